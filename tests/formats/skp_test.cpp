// SketchUp models through the test component: the calls in their order, the
// failures that become result 3 and those that leave as the OLE exception,
// and every reference released on every path.
#include "formats/skpfiler.h"
#include "platform/com/objbase.h"
#include "platform/win/library.h"
#include "tests/formats/formatfiles.h"
#include "tests/formats/skpcomponent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>

namespace {

// A configuration folder of its own (so a class registry of its own) with
// the test component registered in it, and the component's control block.
class Skp : public ::testing::Test {
protected:
    // The environment variable has to be set before anything touches the registry, because
    // registration and class lookup both follow the folder it names. A failed ASSERT leaves this
    // function early, and TearDown still runs, which is why it tests ctl and module for null.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", scratch.dir().c_str(), 1);
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        const std::u16string component = Utf8ToWide(SKP_COMPONENT);
        ASSERT_EQ(RegisterComponentLibrary(component.c_str()), S_OK);
        module = LoadLibraryW(component.c_str());
        ASSERT_NE(module, nullptr);
        auto control = reinterpret_cast<SkpTestControlFn>(GetProcAddress(module, "SkpTestControl"));
        ASSERT_NE(control, nullptr);
        ctl = control();
        // The control block is a static of the library and can carry values over from an earlier
        // test or from the environment, so the fields that steer it are put back to their plain
        // state here.
        ctl->failAt = kSkpNoFailure;
        ctl->failWith = E_FAIL;
        ctl->collectionAs = ctl->itemAs = kSkpDispatch;
        ctl->extraCount = 0;
    }
    void TearDown() override {
        // The counters live inside the library, so they must be read before FreeLibrary.
        if (ctl != nullptr) {
            EXPECT_EQ(ctl->liveObjects, 0) << "objects of the component still alive";
            EXPECT_EQ(ctl->references, 0) << "references not released";
            EXPECT_EQ(ctl->serverLocks, 0);
        }
        if (module != nullptr)
            FreeLibrary(module);
        CoUninitialize();
        unsetenv("XDG_CONFIG_HOME");
    }

    // Three triangles, the middle one degenerate, with normals that are not
    // theirs.
    static void Mesh(CQvTriangleList& list) {
        // Clearing first lets a test call this on a list that already holds triangles.
        list.clear();
        list.append(Tri({9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
        // The corners 0, 1 and 2 on the x axis lie on one line, so the triangle has no area and no
        // normal.
        list.append(Tri({9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}));
        // Values such as 0.1f and 1e-3f have no short exact decimal form, so the comparison by
        // bits would show a rounding anywhere on the way through the file.
        list.append(Tri({9, 9, 9}, {0.1f, -2.5f, 3}, {1e-3f, 7, 1}, {-4, 0.25f, 1e6f}));
    }
    // What a read of Mesh should give: the triangles at 0 and 2, with the stored (9, 9, 9)
    // replaced by a normal computed from the corners.
    static std::vector<TriBits> MeshRead() {
        std::vector<TriBits> out;
        CQvTriangleList list;
        Mesh(list);
        for (uint32_t i : {0u, 2u}) {
            CQvTriangle t = list.at(i);
            EXPECT_TRUE(t.computeNormal());
            out.push_back(BitsOf(t));
        }
        return out;
    }

    ScratchDir scratch;
    HMODULE module = nullptr;
    // Points into module and is valid only while that library stays loaded.
    SkpControl* ctl = nullptr;
};

TEST_F(Skp, TrianglesComeBackInOrderWithoutDegenerateOnesAndWithTheirOwnNormals) {
    CQvTriangleList out;
    Mesh(out);
    ASSERT_EQ(WriteSkp(out, scratch.wpath("m.skp")), kFilerOk);
    // The count line says 3, so the degenerate triangle does reach the file and is dropped on
    // reading.
    EXPECT_EQ(ReadBytes(scratch.path("m.skp")).rfind("qv-test-triangles 1\n3\n", 0), 0u);

    CQvTriangleList in;
    in.append(Tri({1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1})); // ReadSkp starts afresh
    ASSERT_EQ(ReadSkp(in, scratch.wpath("m.skp")), kFilerOk);
    EXPECT_EQ(BitsOf(in), MeshRead());
}

TEST_F(Skp, TrianglesWithNonFiniteCoordinatesAreLeftOutAndCounted) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    CQvTriangleList out;
    Mesh(out);
    out.append(Tri({0, 0, 1}, {nan, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    out.append(Tri({0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, -inf, 0}));
    ASSERT_EQ(WriteSkp(out, scratch.wpath("n.skp")), kFilerOk);
    CQvTriangleList in;
    // Five triangles are in the file and three are dropped, yet the count is 2: the degenerate one
    // is not reported as non-finite.
    uint32_t nonFinite = 0;
    ASSERT_EQ(ReadSkp(in, scratch.wpath("n.skp"), &nonFinite), kFilerOk);
    EXPECT_EQ(BitsOf(in), MeshRead());
    EXPECT_EQ(nonFinite, 2u);
}

TEST_F(Skp, AnEmptyListMakesAnEmptyModel) {
    CQvTriangleList none;
    ASSERT_EQ(WriteSkp(none, scratch.wpath("e.skp")), kFilerOk);
    CQvTriangleList in;
    // The list starts out filled, so a count of 0 shows that reading an empty model clears it.
    Mesh(in);
    EXPECT_EQ(ReadSkp(in, scratch.wpath("e.skp")), kFilerOk);
    EXPECT_EQ(in.count(), 0u);
}

// The collection and each triangle handed back as a dispatch pointer, an
// unknown pointer, or a variant by reference that must be converted first.
TEST_F(Skp, EveryWayOfHandingBackAnObjectIsTaken) {
    // Four ways for the collection times four for the triangle give 16 round trips. The same two
    // settings act on writing, through the builder's collection, and on reading, through the
    // loaded model.
    for (int collectionAs : {kSkpDispatch, kSkpUnknown, kSkpDispatchByRef, kSkpVariantByRef})
        for (int itemAs : {kSkpDispatch, kSkpUnknown, kSkpDispatchByRef, kSkpVariantByRef}) {
            SCOPED_TRACE(testing::Message()
                         << "collection " << collectionAs << ", item " << itemAs);
            ctl->collectionAs = collectionAs;
            ctl->itemAs = itemAs;
            CQvTriangleList out;
            Mesh(out);
            ASSERT_EQ(WriteSkp(out, scratch.wpath("v.skp")), kFilerOk);
            CQvTriangleList in;
            ASSERT_EQ(ReadSkp(in, scratch.wpath("v.skp")), kFilerOk);
            EXPECT_EQ(BitsOf(in), MeshRead());
            // Checked in each round as well as in TearDown, so that a leaked reference is reported
            // with the combination that caused it.
            EXPECT_EQ(ctl->liveObjects, 0);
            EXPECT_EQ(ctl->references, 0);
        }
}

// One row of the table below: the settings copied into the control block and the outcome expected.
// A row fills either result or thrown. An explicit {} in a row sets the field to 0 and does not
// apply the default written here.
struct Failure {
    const char* what;
    bool reading;
    int step;
    HRESULT failWith;
    int collectionAs = kSkpDispatch;
    int itemAs = kSkpDispatch;
    std::int32_t extraCount = 0;
    // The result, or nothing when the call leaves as the OLE exception with
    // thrown as its HRESULT.
    std::optional<int32_t> result;
    HRESULT thrown = S_OK;
};

// The top bit makes this a failure code. Being distinct from the standard codes in the table, it
// shows that the exception carries the component's own HRESULT unchanged.
constexpr HRESULT kMine = static_cast<HRESULT>(0x8004A0A1u);
constexpr bool kRead = true, kWrite = false;

// Failing to create, run or query an object leaves as an exception, while a failing method 1
// becomes a result. A query step with S_OK succeeds but yields a null pointer, hence E_POINTER.
// With kSkpNoFailure the failWith of 0 is not used, and the fault comes from the returned variant
// or the count. When reading, extraCount 2 makes three triangles count as five, so Item(4) fails
// and leaves its variant empty. When writing, extraCount changes the real size, so 1 gives four
// triangles for three.
const Failure kFailures[] = {
    {"reader not created", kRead, kSkpCreateReader, kMine, {}, {}, 0, {}, kMine},
    {"reader not running", kRead, kSkpRunReader, kMine, {}, {}, 0, {}, kMine},
    {"reader without its interface",
     kRead,
     kSkpQueryReader,
     E_NOINTERFACE,
     {},
     {},
     0,
     {},
     E_NOINTERFACE},
    {"reader's interface a null pointer", kRead, kSkpQueryReader, S_OK, {}, {}, 0, {}, E_POINTER},
    {"reader's method 1", kRead, kSkpLoad, kMine, {}, {}, 0, kFilerInvalidInput},
    {"model without the collection interface",
     kRead,
     kSkpQueryTriangles,
     E_NOINTERFACE,
     {},
     {},
     0,
     {},
     E_NOINTERFACE},
    {"triangle without its interface",
     kRead,
     kSkpQueryTriangle,
     E_NOINTERFACE,
     {},
     {},
     0,
     {},
     E_NOINTERFACE},
    {"model as a number", kRead, kSkpNoFailure, 0, kSkpInteger, {}, 0, {}, DISP_E_TYPEMISMATCH},
    {"model as a null dispatch pointer",
     kRead,
     kSkpNoFailure,
     0,
     kSkpNullDispatch,
     {},
     0,
     {},
     E_POINTER},
    {"triangle as a number", kRead, kSkpNoFailure, 0, {}, kSkpInteger, 0, {}, DISP_E_TYPEMISMATCH},
    {"triangle as a null dispatch pointer",
     kRead,
     kSkpNoFailure,
     0,
     {},
     kSkpNullDispatch,
     0,
     {},
     E_POINTER},
    // Item past the end answers an empty variant, which is no object.
    {"collection counting more than it holds",
     kRead,
     kSkpNoFailure,
     0,
     {},
     {},
     2,
     {},
     DISP_E_TYPEMISMATCH},

    {"builder not created", kWrite, kSkpCreateBuilder, kMine, {}, {}, 0, {}, kMine},
    {"builder not running", kWrite, kSkpRunBuilder, kMine, {}, {}, 0, {}, kMine},
    {"builder without its interface",
     kWrite,
     kSkpQueryBuilder,
     E_NOINTERFACE,
     {},
     {},
     0,
     {},
     E_NOINTERFACE},
    {"builder's method 1", kWrite, kSkpBuild, kMine, {}, {}, 0, kFilerInvalidInput},
    {"built collection without its interface",
     kWrite,
     kSkpQueryTriangles,
     E_NOINTERFACE,
     {},
     {},
     0,
     {},
     E_NOINTERFACE},
    {"built triangle without its interface",
     kWrite,
     kSkpQueryTriangle,
     E_NOINTERFACE,
     {},
     {},
     0,
     {},
     E_NOINTERFACE},
    {"built collection as a number",
     kWrite,
     kSkpNoFailure,
     0,
     kSkpInteger,
     {},
     0,
     {},
     DISP_E_TYPEMISMATCH},
    {"built triangle as a null dispatch pointer",
     kWrite,
     kSkpNoFailure,
     0,
     {},
     kSkpNullDispatch,
     0,
     {},
     E_POINTER},
    {"built collection larger than asked", kWrite, kSkpNoFailure, 0, {}, {}, 1, kFilerInvalidInput},
    {"built collection smaller than asked",
     kWrite,
     kSkpNoFailure,
     0,
     {},
     {},
     -1,
     kFilerInvalidInput},
    {"writer not created", kWrite, kSkpCreateWriter, kMine, {}, {}, 0, {}, kMine},
    {"writer not running", kWrite, kSkpRunWriter, kMine, {}, {}, 0, {}, kMine},
    {"writer without its interface",
     kWrite,
     kSkpQueryWriter,
     E_NOINTERFACE,
     {},
     {},
     0,
     {},
     E_NOINTERFACE},
    {"writer's interface a null pointer", kWrite, kSkpQueryWriter, S_OK, {}, {}, 0, {}, E_POINTER},
    {"writer's method 1", kWrite, kSkpSave, kMine, {}, {}, 0, kFilerInvalidInput},
};

TEST_F(Skp, EachFailureIsResultThreeOrTheOleExceptionAndReleasesEverything) {
    CQvTriangleList source;
    Mesh(source);
    // Written before any fault is set, so the reading rows start from a good model.
    ASSERT_EQ(WriteSkp(source, scratch.wpath("in.skp")), kFilerOk);
    for (const Failure& f : kFailures) {
        SCOPED_TRACE(f.what);
        // Every row sets all five fields, so nothing is left over from the row before.
        ctl->failAt = f.step;
        ctl->failWith = f.failWith;
        ctl->collectionAs = f.collectionAs;
        ctl->itemAs = f.itemAs;
        ctl->extraCount = f.extraCount;
        const std::string out = scratch.path("out.skp");
        // A file left by an earlier row would spoil the check below that nothing was written.
        std::filesystem::remove(out);
        CQvTriangleList list;
        Mesh(list);
        std::optional<int32_t> result;
        HRESULT thrown = S_OK;
        try {
            result = f.reading ? ReadSkp(list, scratch.wpath("in.skp"))
                               : WriteSkp(list, Utf8ToWide(out));
        } catch (const COleException& e) {
            thrown = e.m_sc;
        }
        // Both are compared in every row: a returned result must come with thrown still S_OK, and
        // an exception must leave result empty.
        EXPECT_EQ(result, f.result);
        EXPECT_EQ(thrown, f.thrown);
        if (!f.reading) {
            EXPECT_FALSE(std::filesystem::exists(out)) << "a model was written";
        }
        EXPECT_EQ(ctl->liveObjects, 0);
        EXPECT_EQ(ctl->references, 0);
    }
}

TEST_F(Skp, TrianglesBeforeAFailureStay) {
    CQvTriangleList source;
    Mesh(source);
    ASSERT_EQ(WriteSkp(source, scratch.wpath("in.skp")), kFilerOk);
    // Three triangles now count as four. The fourth Item call gives an empty variant, and the
    // exception comes after the first three have been handled.
    ctl->extraCount = 1;
    CQvTriangleList in;
    EXPECT_THROW(ReadSkp(in, scratch.wpath("in.skp")), COleException);
    EXPECT_EQ(BitsOf(in), MeshRead());
}

TEST_F(Skp, WhatTheComponentCannotReadIsResultThree) {
    const std::u16string stl = scratch.write("cube.skp", "solid cube\nendsolid cube\n");
    CQvTriangleList list;
    EXPECT_EQ(ReadSkp(list, stl), kFilerInvalidInput);
    EXPECT_EQ(ReadSkp(list, scratch.wpath("missing.skp")), kFilerInvalidInput);
    CQvSkpFiler filer(list);
    // The bytes are a well-formed empty model, so it is reading from memory that is refused here,
    // not the content.
    EXPECT_EQ(filer.Read(AsBytes("qv-test-triangles 1\n0\n")), kFilerInvalidInput);
}

TEST_F(Skp, WithoutARegistrationTheClassIsNotRegistered) {
    // The library remains loaded through module, yet the class must not be found, since the lookup
    // goes by the registry.
    ASSERT_EQ(RegisterComponentLibrary(Utf8ToWide(SKP_COMPONENT).c_str(), true), S_OK);
    CQvTriangleList list;
    Mesh(list);
    for (bool reading : {true, false}) {
        try {
            // Only the exception matters. Neither call gets as far as the path, so it makes no
            // difference that m.skp does not exist.
            reading ? ReadSkp(list, scratch.wpath("m.skp"))
                    : WriteSkp(list, scratch.wpath("m.skp"));
            ADD_FAILURE() << "no exception";
        } catch (const COleException& e) {
            EXPECT_EQ(e.m_sc, REGDB_E_CLASSNOTREG);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(scratch.path("m.skp")));
}

} // namespace
