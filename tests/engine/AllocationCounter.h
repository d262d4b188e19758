#pragma once

// The test executable's global allocator counts allocations and frees made by
// a thread while that thread has armed the counter. One definition for the
// whole executable: every allocation test shares it.

#include <atomic>

namespace orvantis::test
{

/** Allocations and frees counted so far by armed threads. */
extern std::atomic<long> countedAllocations;

/** Arms the counter on the calling thread for its lifetime. */
struct ArmAllocationCounter
{
    ArmAllocationCounter() noexcept;
    ~ArmAllocationCounter() noexcept;
    ArmAllocationCounter (const ArmAllocationCounter&) = delete;
    ArmAllocationCounter& operator= (const ArmAllocationCounter&) = delete;
};

} // namespace orvantis::test
