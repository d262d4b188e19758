/*
 * Drains a juce::ThreadPool, reporting each time a wait runs out.
 */
#include "platform/ThreadPools.h"

#include <cstdio>

namespace orvantis
{

void stopAllJobs (juce::ThreadPool& pool, const char* owner)
{
    // Each pass waits up to 4000 ms.
    while (! pool.removeAllJobs (true, 4000))
    {
        std::fprintf (stderr, "[%s] still waiting for a job to stop\n", owner);
        std::fflush (stderr);
    }
}

} // namespace orvantis
