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
#if defined(__SSE2__)
// One 16-byte third of a triangle: all ones in each float lane whose
// exponent bits are all set.
__attribute__((always_inline)) inline __m128i NonFiniteLanes(__m128i v) {
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    return _mm_cmpeq_epi32(_mm_and_si128(v, exponent), exponent);
}
#endif

__attribute__((always_inline)) inline bool HasNonFiniteBytes(const unsigned char* p) {
#if defined(__SSE2__)
    const auto third = [p](int at) {
        return NonFiniteLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)));
    };
    return _mm_movemask_epi8(_mm_or_si128(third(0), _mm_or_si128(third(16), third(32)))) != 0;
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

// Which part of a triangle's 48 bytes is not finite: a vertex coordinate
// leaves the triangle out, a normal alone does not (the normal is the file's
// remark on the vertices, and a reader of the mesh can recompute it).
struct CQvNonFiniteParts {
    bool vertex = false;
    bool normal = false;
};
__attribute__((always_inline)) inline CQvNonFiniteParts NonFiniteParts(const unsigned char* p) {
#if defined(__SSE2__)
    const auto third = [p](int at) {
        return _mm_movemask_epi8(
            NonFiniteLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at))));
    };
    // The first third is the normal's three floats and the first x.
    const int first = third(0);
    return {((first & 0xF000) | third(16) | third(32)) != 0, (first & 0x0FFF) != 0};
#else
    uint32_t w[12];
    std::memcpy(w, p, sizeof w);
    CQvNonFiniteParts parts;
    for (int i = 0; i < 12; ++i)
        if ((w[i] & 0x7F800000u) == 0x7F800000u)
            (i < 3 ? parts.normal : parts.vertex) = true;
    return parts;
#endif
}

// Copies a binary STL record's triangle (48 bytes of little-endian floats,
// the order of the list's own) to out and says which of its parts are not
// finite; the record is tested where it lies, each third loaded once for
// the test and the copy.
__attribute__((always_inline)) inline CQvNonFiniteParts
CopyRecordTriangle(const unsigned char* record, CQvTriangle* out) {
#if defined(__SSE2__)
    const __m128i* in = reinterpret_cast<const __m128i*>(record);
    const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2);
    const int first = _mm_movemask_epi8(NonFiniteLanes(a));
    const CQvNonFiniteParts parts{
        ((first & 0xF000) |
         _mm_movemask_epi8(_mm_or_si128(NonFiniteLanes(b), NonFiniteLanes(c)))) != 0,
        (first & 0x0FFF) != 0};
    __m128i* to = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(to, a);
    _mm_storeu_si128(to + 1, b);
    _mm_storeu_si128(to + 2, c);
    return parts;
#else
    const CQvNonFiniteParts parts = NonFiniteParts(record);
    std::memcpy(out, record, 48);
    return parts;
#endif
}

// What keeps a copied triangle: false when a vertex coordinate is not
// finite (the triangle is left out), else true, with a normal that is not
// finite made the zero normal.
__attribute__((always_inline)) inline bool KeepIfFinite(CQvTriangle& t, CQvNonFiniteParts parts) {
    if (parts.vertex) [[unlikely]]
        return false;
    if (parts.normal) [[unlikely]]
        t.normal[0] = t.normal[1] = t.normal[2] = 0.0f;
    return true;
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
    // added, unless the triangle at next() has a vertex coordinate that is
    // not finite; a normal that is not finite alone becomes the zero normal.
    __attribute__((always_inline)) void addedIfFinite() {
        keepIfFinite(NonFiniteParts(reinterpret_cast<const unsigned char*>(&span_[used_])));
    }
    // A binary STL record's triangle (48 bytes of little-endian floats, the
    // order of the list's own), tested where it lies before it is copied.
    // Inlined by force: a call per record costs more than the whole test.
    __attribute__((always_inline)) void copyIfFinite(const unsigned char* record) {
        keepIfFinite(CopyRecordTriangle(record, &next()));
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
    __attribute__((always_inline)) void keepIfFinite(CQvNonFiniteParts parts) {
        if (KeepIfFinite(span_[used_], parts)) [[likely]]
            ++used_;
        else
            leftOut();
    }
    void leftOut() {
        if (nonFinite_ != nullptr)
            ++*nonFinite_;
    }

    CQvTriangleList& list_;
    uint32_t* nonFinite_;
    CQvTriangle* span_ = nullptr;
    uint32_t room_ = 0, used_ = 0;
};

// The same copying into a range of a list's reserved capacity
// (CQvChunkedList::reservedSpan) from position `from` on, for one of several
// parts filling the list side by side. The list takes the triangles only
// when its count is set; kept() says how many were written, leftOut() how
// many were left out.
class CQvTriangleRangeSink {
public:
    CQvTriangleRangeSink(CQvTriangleList& list, uint32_t from) : list_(list), at_(from) {}
    CQvTriangleRangeSink(const CQvTriangleRangeSink&) = delete;
    CQvTriangleRangeSink& operator=(const CQvTriangleRangeSink&) = delete;

    __attribute__((always_inline)) void copyIfFinite(const unsigned char* record) {
        if (used_ == room_) {
            at_ += used_;
            kept_ += used_;
            used_ = 0;
            span_ = list_.reservedSpan(at_, 1u << 20, room_);
        }
        CQvTriangle& t = span_[used_];
        if (KeepIfFinite(t, CopyRecordTriangle(record, &t))) [[likely]]
            ++used_;
        else
            ++leftOut_;
    }
    uint32_t kept() const { return kept_ + used_; }
    uint32_t leftOut() const { return leftOut_; }

private:
    CQvTriangleList& list_;
    CQvTriangle* span_ = nullptr;
    uint32_t at_, room_ = 0, used_ = 0, kept_ = 0, leftOut_ = 0;
};
