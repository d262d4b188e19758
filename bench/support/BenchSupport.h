#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvantis::bench
{

/** Peak resident set size of this process so far, in megabytes. */
double peakMemoryMB();

/** CPU time used by this process so far, in seconds (all threads). */
double processCpuSeconds();

/** CPU time used by the calling thread so far, in seconds. */
double threadCpuSeconds();

/** Wall-clock seconds since an arbitrary start. */
inline double wallSeconds()
{
    using namespace std::chrono;
    return duration<double> (steady_clock::now().time_since_epoch()).count();
}

/** Percentile of a set of samples (p in 0..100); sorts a copy. */
double percentile (std::vector<double> samples, double p);

/** Runs `work` `runs` times and returns the calling thread's CPU time of each
    run in milliseconds. `work` may take the run's index (0, 1, ...). */
template <typename Work>
std::vector<double> cpuMsEach (int runs, Work&& work)
{
    std::vector<double> ms;
    ms.reserve ((size_t) std::max (runs, 0));
    for (int i = 0; i < runs; ++i)
    {
        const double t0 = threadCpuSeconds();
        if constexpr (std::is_invocable_v<Work&, int>)
            work (i);
        else
            work();
        ms.push_back ((threadCpuSeconds() - t0) * 1000.0);
    }
    return ms;
}

/** The median of cpuMsEach. */
template <typename Work>
double medianCpuMs (int runs, Work&& work)
{
    return percentile (cpuMsEach (runs, std::forward<Work> (work)), 50.0);
}

/** Prints one result line in the shared format: "[bench] <name>: <value> <unit>". */
void report (const char* name, double value, const char* unit);

/** Which side of its goal a figure must stay on. */
enum class Goal { atMost, atLeast };

/** Prints a figure beside its goal and their ratio, and whether it holds:
    "[bench] <name>: <value> <unit> | goal at most <goal> | 0.83 of goal | holds". */
void report (const char* name, double value, const char* unit, Goal kind, double goal);

} // namespace orvantis::bench
