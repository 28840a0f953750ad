// Appends triangles a span at a time, which is the same as appending them
// one by one but does not walk the chunks for every triangle.
#pragma once

#include "mesh/triangle.h"

#include <cstdint>
#include <cstring>

// True when one of the triangle's twelve numbers is an infinity or not a
// number: all exponent bits set. Written over the bits so that the twelve
// tests run side by side; the readers call it for every triangle.
inline bool HasNonFinite(const CQvTriangle& t) {
    static_assert(sizeof(CQvTriangle) == 12 * sizeof(uint32_t));
    uint32_t w[12];
    std::memcpy(w, &t, sizeof w);
    uint32_t any = 0;
    for (uint32_t x : w)
        any |= uint32_t((x & 0x7F800000u) == 0x7F800000u);
    return any != 0;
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
    void addedIfFinite() {
        if (HasNonFinite(span_[used_])) [[unlikely]]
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
