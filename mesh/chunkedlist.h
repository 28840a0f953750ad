// A list kept in separately allocated chunks of fixed capacity. Element i is
// in chunk i / chunkSize at slot i % chunkSize. A chunk is given its full
// capacity when it is created and never grows past it, so no element ever
// moves once stored, and no single allocation is larger than one chunk.
#pragma once

#include "platform/base/bigarray.h"

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

template <typename T> class CQvChunkedList {
    static_assert(std::is_trivially_copyable_v<T>, "elements are plain records");

public:
    explicit CQvChunkedList(int32_t chunkSize) : chunkSize_(chunkSize > 0 ? chunkSize : 1) {}
    CQvChunkedList(const CQvChunkedList&) = delete;
    CQvChunkedList& operator=(const CQvChunkedList&) = delete;
    ~CQvChunkedList() { clear(); }

    int32_t chunkSize() const { return chunkSize_; }
    size_t chunkCount() const { return chunks_.size(); }
    // Elements held and capacity reserved by chunk k (for the invariants'
    // sake; callers work by position).
    uint32_t chunkLength(size_t k) const { return chunks_[k].length; }
    uint32_t chunkCapacity(size_t k) const { return chunks_[k].data ? uint32_t(chunkSize_) : 0; }
    // The elements of chunk k, for loops that walk the whole list in order.
    const T* chunkData(size_t k) const { return chunks_[k].data; }

    // Calls f(element, position) for every element in order.
    template <typename F> void forEach(F&& f) const {
        uint32_t pos = 0;
        for (const Chunk& c : chunks_)
            for (uint32_t s = 0; s < c.length; ++s)
                f(c.data[s], pos++);
    }

    // Calls f(element, position) for the elements at positions [begin, end)
    // in order, a chunk at a time (no division per element): a share of a
    // walk that runs on several threads.
    template <typename F> void forRange(uint32_t begin, uint32_t end, F&& f) const {
        const uint32_t size = uint32_t(chunkSize_);
        for (uint32_t pos = begin; pos < end;) {
            const uint32_t k = pos / size;
            const T* data = chunks_[k].data;
            const uint32_t first = k * size;
            const uint32_t stop = end - first < size ? end : first + size;
            for (; pos < stop; ++pos)
                f(data[pos - first], pos);
        }
    }

    // Walks the chunks, so callers take it once before a loop.
    uint32_t count() const {
        uint32_t n = 0;
        for (const Chunk& c : chunks_)
            n += c.length;
        return n;
    }

    T& at(uint32_t i) { return chunks_[i / uint32_t(chunkSize_)].data[i % uint32_t(chunkSize_)]; }
    const T& at(uint32_t i) const {
        return chunks_[i / uint32_t(chunkSize_)].data[i % uint32_t(chunkSize_)];
    }

    void reserve(uint32_t n) {
        uint64_t have = uint64_t(chunks_.size()) * uint32_t(chunkSize_);
        if (have >= n)
            return;
        size_t want = (n - 1) / uint32_t(chunkSize_) + 1;
        // Growing the array of chunks hands each chunk over as a whole; the
        // elements stay where they are.
        chunks_.resize(want);
        for (Chunk& c : chunks_)
            c.allocate(chunkSize_);
    }

    void append(const T& x) {
        uint32_t n = count();
        size_t k = n / uint32_t(chunkSize_);
        if (k >= chunks_.size()) {
            chunks_.emplace_back();
            chunks_.back().allocate(chunkSize_);
        }
        Chunk& c = chunks_[k];
        c.data[c.length++] = x;
    }

    void clear() { chunks_.clear(); }

    // Keeps the first `keep` elements (all when there are fewer); the
    // chunks stay, with their capacity.
    void truncate(uint32_t keep) {
        for (Chunk& c : chunks_) {
            const uint32_t l = c.length < keep ? c.length : keep;
            c.length = l;
            keep -= l;
        }
    }

    // Fast filling for readers: room for up to `want` elements at the end of
    // the list, within one chunk, creating that chunk when needed. The caller
    // writes them and then calls commit with how many it wrote. Equivalent to
    // that many appends.
    T* appendSpan(uint32_t want, uint32_t& got) {
        uint32_t n = count();
        size_t k = n / uint32_t(chunkSize_);
        if (k >= chunks_.size()) {
            chunks_.emplace_back();
            chunks_.back().allocate(chunkSize_);
        }
        Chunk& c = chunks_[k];
        uint32_t room = uint32_t(chunkSize_) - c.length;
        got = want < room ? want : room;
        return c.data + c.length;
    }
    void commit(uint32_t written) {
        // The chunk being filled is the last non-full one.
        for (Chunk& c : chunks_)
            if (c.length < uint32_t(chunkSize_)) {
                c.length += written;
                return;
            }
    }

    // Filling ranges of the reserved capacity side by side, for readers
    // that cut their work into parts: room for up to `want` elements from
    // position `pos` on, within one chunk of the capacity reserve() made.
    // The list does not hold them until setCount takes them. Writers of
    // disjoint ranges may use it on several threads at once.
    T* reservedSpan(uint32_t pos, uint32_t want, uint32_t& got) {
        const uint32_t size = uint32_t(chunkSize_);
        const uint32_t slot = pos % size;
        const uint32_t room = size - slot;
        got = want < room ? want : room;
        return chunks_[pos / size].data + slot;
    }
    // The list holds its first n positions from now on: those past count()
    // were written through reservedSpan, those past n are let go. n is
    // within the reserved capacity.
    void setCount(uint32_t n) {
        const uint32_t size = uint32_t(chunkSize_);
        for (Chunk& c : chunks_) {
            c.length = n < size ? n : size;
            n -= c.length;
        }
    }

private:
    struct Chunk {
        T* data = nullptr;
        uint32_t length = 0;
        size_t bytes = 0;

        Chunk() = default;
        Chunk(Chunk&& o) noexcept : data(o.data), length(o.length), bytes(o.bytes) {
            o.data = nullptr;
            o.length = 0;
        }
        Chunk& operator=(Chunk&& o) noexcept {
            if (this != &o) {
                release();
                data = o.data;
                length = o.length;
                bytes = o.bytes;
                o.data = nullptr;
                o.length = 0;
            }
            return *this;
        }
        ~Chunk() { release(); }
        void allocate(int32_t size) {
            // Untouched capacity costs address space only: the pages are
            // taken when the elements are written.
            if (!data) {
                bytes = sizeof(T) * size_t(size);
                data = static_cast<T*>(cadmem::AllocateArray(bytes));
            }
        }
        void release() {
            cadmem::FreeArray(data, bytes);
            data = nullptr;
        }
    };

    int32_t chunkSize_;
    std::vector<Chunk> chunks_;
};
