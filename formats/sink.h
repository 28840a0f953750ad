// Appends triangles a span at a time, which is the same as appending them
// one by one but does not walk the chunks for every triangle.
#pragma once

#include "mesh/triangle.h"

class CQvTriangleSink {
public:
    explicit CQvTriangleSink(CQvTriangleList& list) : list_(list) {}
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
    void push(const CQvTriangle& t) {
        next() = t;
        added();
    }
    void flush() {
        if (used_)
            list_.commit(used_);
        span_ = nullptr;
        used_ = room_ = 0;
    }

private:
    CQvTriangleList& list_;
    CQvTriangle* span_ = nullptr;
    uint32_t room_ = 0, used_ = 0;
};
