// The test stand-in for the SketchUp component: a shared library that plays
// the three classes with a triangle file of its own ("qv-test-triangles"),
// which is plainly not a SketchUp model. A test steers it through the control
// block it exports, and reads there how many of its objects and references
// are still alive.
#pragma once

#include "platform/base/windef.h"

#include <atomic>
#include <cstdint>
#include <type_traits>

enum SkpStep : int {
    kSkpNoFailure,
    kSkpCreateReader,
    kSkpRunReader,
    kSkpQueryReader,
    kSkpLoad, // the reader's method 1
    kSkpCreateBuilder,
    kSkpRunBuilder,
    kSkpQueryBuilder,
    kSkpBuild, // the builder's method 1
    kSkpCreateWriter,
    kSkpRunWriter,
    kSkpQueryWriter,
    kSkpSave,           // the writer's method 1
    kSkpQueryTriangles, // the collection asked for its interface
    kSkpQueryTriangle,  // a triangle asked for its interface
};

// How a VARIANT result hands its object back.
enum SkpHandBack : int {
    kSkpDispatch,      // VT_DISPATCH
    kSkpUnknown,       // VT_UNKNOWN
    kSkpDispatchByRef, // VT_DISPATCH | VT_BYREF, pointing into the component
    kSkpVariantByRef,  // VT_VARIANT | VT_BYREF, at a VT_DISPATCH variant
    kSkpInteger,       // VT_I4: no object at all
    kSkpNullDispatch,  // VT_DISPATCH holding null
};

struct SkpControl {
    int failAt = kSkpNoFailure;
    // What the failing step answers. For an interface query, S_OK answers
    // success with a null pointer.
    HRESULT failWith = 0;
    int collectionAs = kSkpDispatch; // the reader's and the builder's result
    int itemAs = kSkpDispatch;       // the collection's item
    // The reader's collection counts this many more triangles than it holds;
    // the builder's holds this many more than asked for.
    std::int32_t extraCount = 0;

    std::atomic<long> liveObjects{0};
    std::atomic<long> references{0};
    std::atomic<long> serverLocks{0};
};

static_assert(std::is_trivially_destructible_v<SkpControl>);

// Exported with C linkage as "SkpTestControl". The component also reads
// MESHPORT_SKP_TEST_FAIL (a step number) when it is loaded.
using SkpTestControlFn = SkpControl* (*)();
