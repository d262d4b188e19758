/*
 * Picks whichever of the target, its double or its half lies nearest the source tempo, then limits
 * the resulting rate.
 */
#include "library/TempoMatcher.h"

#include <algorithm>
#include <cmath>

namespace orvantis
{

TempoMatcher::Result TempoMatcher::match (double source, double target, double maxPercent) noexcept
{
    struct Candidate { double bpm; bool halfOrDouble; };
    const Candidate candidates[] = { { target, false }, { target * 2.0, true }, { target * 0.5, true } };

    // Smallest distance in log-tempo wins; on a tie the earlier candidate stays.
    const Candidate* best = &candidates[0];
    // Logarithms make equal ratios equally far. Source 140, target 75: 150 wins, ratio 1.071; a 6
    // % limit gives rate 1.06 and 148.4 BPM, out of range.
    double bestDistance = std::abs (std::log (best->bpm / source));
    for (const auto& c : candidates)
    {
        const double d = std::abs (std::log (c.bpm / source));
        if (d < bestDistance)
        {
            best = &c;
            bestDistance = d;
        }
    }

    const double m = maxPercent / 100.0;
    const double ratio = best->bpm / source;

    Result r;
    r.rate = std::clamp (ratio, 1.0 - m, 1.0 + m);
    r.bpm = source * r.rate;
    r.halfOrDouble = best->halfOrDouble;
    // The small margin keeps a ratio exactly on the limit in range despite rounding.
    r.inRange = m + 1e-9 >= std::abs (ratio - 1.0);
    return r;
}

} // namespace orvantis
