#include "LargestAllocation.h"

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ORVANTIS_WATCH_MALLOC 0
#else
 #define ORVANTIS_WATCH_MALLOC 1
#endif

namespace
{
    // Constant-initialised: reading them inside malloc allocates nothing.
    thread_local bool armed = false;
    thread_local std::size_t largestSize = 0;

    inline void note (std::size_t size) noexcept
    {
        if (armed && size > largestSize)
            largestSize = size;
    }
}

#if ORVANTIS_WATCH_MALLOC
// glibc's own entry points; the definitions below take the place of malloc,
// calloc and realloc for the whole program, shared libraries included.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);

extern "C" void* malloc (std::size_t size)
{
    note (size);
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    if (size != 0 && count <= ~std::size_t (0) / size)
        note (count * size);
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    note (size);
    return __libc_realloc (p, size);
}
#endif

namespace orvantis::test
{

bool largestAllocationAvailable() noexcept { return ORVANTIS_WATCH_MALLOC != 0; }

WatchLargestAllocation::WatchLargestAllocation() noexcept
{
    largestSize = 0;
    armed = true;
}

WatchLargestAllocation::~WatchLargestAllocation() noexcept { armed = false; }

std::size_t WatchLargestAllocation::largest() const noexcept { return largestSize; }

} // namespace orvantis::test
