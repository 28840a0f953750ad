// Memory for a big array that is written soon after it is taken: aligned to
// the 2 MB of a huge page and marked for them, so that its first touches
// fault once every 2 MB instead of every 4 KB. Small arrays come from the
// ordinary heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace cadmem {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kBigArray = 2 * kHugePage;

inline void* AllocateArray(std::size_t bytes) {
    if (bytes < kBigArray)
        return ::operator new(bytes);
    const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* p = ::operator new (rounded, std::align_val_t{kHugePage});
    ::madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

inline void FreeArray(void* p, std::size_t bytes) noexcept {
    if (p == nullptr)
        return;
    if (bytes < kBigArray)
        ::operator delete(p);
    else
        ::operator delete (p, std::align_val_t{kHugePage});
}

// Memory kept for the life of the program in blocks of a huge page each:
// `blocks` of them, one after the other on a huge page's boundary, mapped
// from the system and marked for huge pages (a fraction of the page faults,
// and fewer misses of the address cache while they are walked). Throws
// std::bad_alloc when the system has no room.
inline unsigned char* MapHugeBlocks(std::size_t blocks) {
    const std::size_t bytes = blocks * kHugePage;
    void* m = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw std::bad_alloc();
    auto* raw = static_cast<unsigned char*>(m);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw);
    unsigned char* block = raw + ((kHugePage - at % kHugePage) % kHugePage);
    if (block > raw)
        ::munmap(raw, std::size_t(block - raw));
    if (block + bytes < raw + bytes + kHugePage)
        ::munmap(block + bytes, std::size_t(raw + bytes + kHugePage - (block + bytes)));
    ::madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

// The same for a container reserved once for millions of elements (a
// vector of ids). It holds nothing, so any two of them are equal.
template <class T> struct BigArrayAllocator {
    using value_type = T;
    BigArrayAllocator() = default;
    template <class U> BigArrayAllocator(const BigArrayAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateArray(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { FreeArray(p, n * sizeof(T)); }
    template <class U> bool operator==(const BigArrayAllocator<U>&) const noexcept { return true; }
};

} // namespace cadmem
