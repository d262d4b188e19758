#pragma once

// The ui test program's C allocator (malloc, calloc, realloc) records the
// largest block asked for by a thread while that thread has armed it, so a test
// can show that a decoder allocated nothing large. Image decoders (libpng,
// libjpeg, JUCE's HeapBlock) allocate with malloc, not operator new.
// Sanitizer builds keep their own allocator: `available` is false there.

#include <cstddef>

namespace orvantis::test
{

/** False when the allocator cannot be watched (sanitizer builds). */
bool largestAllocationAvailable() noexcept;

/** Records the largest allocation of the calling thread for its lifetime. */
class WatchLargestAllocation
{
public:
    WatchLargestAllocation() noexcept;
    ~WatchLargestAllocation() noexcept;

    /** Bytes of the largest single allocation so far. */
    std::size_t largest() const noexcept;

    WatchLargestAllocation (const WatchLargestAllocation&) = delete;
    WatchLargestAllocation& operator= (const WatchLargestAllocation&) = delete;
};

} // namespace orvantis::test
