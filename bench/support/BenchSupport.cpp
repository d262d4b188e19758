/*
 * Supplies the clocks, the percentile and the result lines that the benchmarks share. A caller
 * subtracts two readings of one clock, collects the differences, reduces them to one figure and
 * prints it.
 */
#include "support/BenchSupport.h"

#include <sys/resource.h>
#include <ctime>

namespace orvantis::bench
{

double peakMemoryMB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    // Linux counts ru_maxrss in kilobytes.
    return (double) usage.ru_maxrss / 1024.0;
}

static double clockSeconds (clockid_t id)
{
    timespec ts {};
    clock_gettime (id, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

double processCpuSeconds() { return clockSeconds (CLOCK_PROCESS_CPUTIME_ID); }
double threadCpuSeconds()  { return clockSeconds (CLOCK_THREAD_CPUTIME_ID); }

double percentile (std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0.0;
    std::sort (samples.begin(), samples.end());
    // The index is cut down, not interpolated: with 60 samples, p = 50 gives 29.5 and so index 29,
    // p = 95 gives 56.05 and so index 56.
    const auto index = (size_t) std::clamp (p / 100.0 * (double) (samples.size() - 1), 0.0, (double) (samples.size() - 1));
    return samples[index];
}

void report (const char* name, double value, const char* unit)
{
    std::printf ("[bench] %s: %.3f %s\n", name, value, unit);
    std::fflush (stdout);
}

void report (const char* name, double value, const char* unit, Goal kind, double goal)
{
    // A value equal to its goal holds. With atLeast, a ratio above 1 is the good side.
    const bool holds = kind == Goal::atMost ? value <= goal : value >= goal;
    std::printf ("[bench] %s: %.3f %s | goal %s %.3f | %.2f of goal | %s\n", name, value, unit,
                 kind == Goal::atMost ? "at most" : "at least", goal, goal != 0.0 ? value / goal : 0.0,
                 holds ? "holds" : "MISSES");
    std::fflush (stdout);
}

} // namespace orvantis::bench
