/*
 * Replaces the executable's global operator new and delete with versions that add one to a shared
 * atomic count for each allocation or non-null free made while the calling thread is armed.
 * ArmAllocationCounter sets and clears that thread's flag, so other threads go uncounted. A
 * matched new and delete therefore add two.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace orvantis::test
{
std::atomic<long> countedAllocations { 0 };
}

namespace
{
    // A plain flag, not a depth: when an inner guard ends, counting stops even if an outer one is
    // still alive.
    thread_local bool armed = false;

    void* countedAlloc (std::size_t size)
    {
        if (armed)
            orvantis::test::countedAllocations.fetch_add (1);
        // malloc (0) may return null, which would be taken for a failure here.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* countedAlignedAlloc (std::size_t size, std::align_val_t align)
    {
        if (armed)
            orvantis::test::countedAllocations.fetch_add (1);
        // posix_memalign needs a multiple of the pointer size, so an alignment of 4 becomes 8 on a
        // 64-bit build.
        const auto a = std::max<std::size_t> ((std::size_t) align, sizeof (void*));
        void* p = nullptr;
        if (posix_memalign (&p, a, size == 0 ? a : size) != 0)
            throw std::bad_alloc();
        return p;
    }

    void countedFree (void* p) noexcept
    {
        if (armed && p != nullptr)
            orvantis::test::countedAllocations.fetch_add (1);
        // Memory from posix_memalign is also released with free, so the aligned deletes can share
        // this function.
        std::free (p);
    }
}

namespace orvantis::test
{
ArmAllocationCounter::ArmAllocationCounter() noexcept { armed = true; }
ArmAllocationCounter::~ArmAllocationCounter() noexcept { armed = false; }
}

void* operator new (std::size_t n) { return countedAlloc (n); }
void* operator new[] (std::size_t n) { return countedAlloc (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { try { return countedAlloc (n); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { try { return countedAlloc (n); } catch (...) { return nullptr; } }
void* operator new (std::size_t n, std::align_val_t a) { return countedAlignedAlloc (n, a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return countedAlignedAlloc (n, a); }
void operator delete (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
