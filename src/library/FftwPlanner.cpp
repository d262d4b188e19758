#include "library/FftwPlanner.h"

#include <fftw3.h>

namespace orvantis
{

void makeFftwPlannerThreadSafe() noexcept
{
    // A function-local static: the first callers wait here until FFTW has
    // installed its lock, so no plan is ever made without it.
    static const bool installed = []
    {
        fftwf_make_planner_thread_safe();
        return true;
    }();
    (void) installed;
}

} // namespace orvantis
