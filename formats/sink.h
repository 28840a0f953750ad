// Appends triangles a span at a time, which is the same as appending them
// one by one but does not walk the chunks for every triangle.
#pragma once

#include "mesh/triangle.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// True when one of the twelve floats in these 48 bytes (a triangle, as the
// list and a binary STL record hold it) is an infinity or not a number: all
// eight exponent bits set. The readers ask it of every triangle, so the
// twelve tests run side by side: three 16-byte compares and one mask.
__attribute__((always_inline)) inline bool HasNonFiniteBytes(const unsigned char* p) {
#if defined(__SSE2__)
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    auto allOnes = [&](int at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return _mm_cmpeq_epi32(_mm_and_si128(v, exponent), exponent);
    };
    return _mm_movemask_epi8(_mm_or_si128(allOnes(0), _mm_or_si128(allOnes(16), allOnes(32)))) != 0;
#else
    uint32_t w[12];
    std::memcpy(w, p, sizeof w);
    uint32_t any = 0;
    for (uint32_t x : w)
        any |= uint32_t((x & 0x7F800000u) == 0x7F800000u);
    return any != 0;
#endif
}

// The same for a triangle of the list.
inline bool HasNonFinite(const CQvTriangle& t) {
    static_assert(sizeof(CQvTriangle) == 48);
    return HasNonFiniteBytes(reinterpret_cast<const unsigned char*>(&t));
}

class CQvTriangleSink {
public:
    // Triangles with a number that is not finite are left out, and counted in
    // *nonFinite when it is given: no drawing or mesh file can hold them.
    explicit CQvTriangleSink(CQvTriangleList& list, uint32_t* nonFinite = nullptr)
        : list_(list), nonFinite_(nonFinite) {}
    CQvTriangleSink(const CQvTriangleSink&) = delete;
    CQvTriangleSink& operator=(const CQvTriangleSink&) = delete;
    ~CQvTriangleSink() { flush(); }

    // Room for the next triangle; write it, then call added.
    CQvTriangle& next() {
        if (used_ == room_) {
            flush();
            span_ = list_.appendSpan(1u << 20, room_);
        }
        return span_[used_];
    }
    void added() { ++used_; }
    // added, unless the triangle at next() has a number that is not finite.
    __attribute__((always_inline)) void addedIfFinite() {
        if (HasNonFinite(span_[used_])) [[unlikely]]
            leftOut();
        else
            ++used_;
    }
    // A binary STL record's triangle (48 bytes of little-endian floats, the
    // order of the list's own), tested where it lies before it is copied.
    // Inlined by force: a call per record costs more than the whole test.
    __attribute__((always_inline)) void copyIfFinite(const unsigned char* record) {
        const bool bad = HasNonFiniteBytes(record);
        std::memcpy(&next(), record, 48);
        if (bad) [[unlikely]]
            leftOut();
        else
            ++used_;
    }
    void push(const CQvTriangle& t) {
        next() = t;
        added();
    }
    void pushIfFinite(const CQvTriangle& t) {
        next() = t;
        addedIfFinite();
    }
    void flush() {
        if (used_)
            list_.commit(used_);
        span_ = nullptr;
        used_ = room_ = 0;
    }

private:
    void leftOut() {
        if (nonFinite_ != nullptr)
            ++*nonFinite_;
    }

    CQvTriangleList& list_;
    uint32_t* nonFinite_;
    CQvTriangle* span_ = nullptr;
    uint32_t room_ = 0, used_ = 0;
};
