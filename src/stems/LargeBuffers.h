#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace orvantis
{

/** An allocator for the separator's large per-split buffers (a hundred megabytes
    in all). Blocks of 512 kB and more are rounded up to whole 2 MB pages, aligned
    to them and marked for transparent huge pages: each first touch then maps 2 MB
    at once instead of 4 kB. On a virtual machine, where a page fault is expensive,
    faulting in a split's buffers 4 kB at a time cost as much as the pipeline's
    own minute of work. Where the kernel has no huge pages to give, the blocks
    behave as any other. */
template <typename T>
struct LargePageAllocator
{
    using value_type = T;

    static constexpr std::size_t hugePage = std::size_t { 2 } << 20;
    static constexpr std::size_t smallest = hugePage / 4;

    LargePageAllocator() noexcept = default;
    template <typename U>
    LargePageAllocator (const LargePageAllocator<U>&) noexcept {}

    T* allocate (std::size_t n)
    {
        const auto bytes = n * sizeof (T);
        if (bytes < smallest)
            return static_cast<T*> (::operator new (bytes));

        const auto rounded = (bytes + hugePage - 1) / hugePage * hugePage;
        void* p = std::aligned_alloc (hugePage, rounded);
        if (p == nullptr)
            throw std::bad_alloc();
        madvise (p, rounded, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
        return static_cast<T*> (p);
    }

    void deallocate (T* p, std::size_t n) noexcept
    {
        if (n * sizeof (T) < smallest)
            ::operator delete (p);
        else
            std::free (p);
    }

    template <typename U>
    bool operator== (const LargePageAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!= (const LargePageAllocator<U>&) const noexcept { return false; }
};

template <typename T>
using LargeVector = std::vector<T, LargePageAllocator<T>>;

} // namespace orvantis
