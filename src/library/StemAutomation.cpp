/*
 * Keeps a gain lane as points sorted by bar and evaluates it by linear interpolation. The
 * constructor sets up the order, and draw and move preserve it, because gain finds its segment by
 * walking the points in sequence. Bars and gains pass through the same two limiting helpers on
 * construction and in draw.
 */
#include "library/StemAutomation.h"

#include <algorithm>
#include <cmath>

namespace orvantis
{

namespace
{
    // "Not greater than 0" rather than "below 0", so a NaN bar lands at 0 too.
    double laneBar (double bar) noexcept  { return bar > 0.0 ? bar : 0.0; }
    double laneGain (double g) noexcept   { return std::clamp (g, 0.0, 1.0); }
}

StemAutomation::StemAutomation (std::vector<Point> pointsToUse)
    : points (std::move (pointsToUse))
{
    // Sorting before limiting still leaves the bars in order, since raising negatives to 0 cannot
    // swap two points. Points at -2 and -1 both land on 0 and stay in that sequence.
    std::stable_sort (points.begin(), points.end(),
                      [] (const Point& a, const Point& b) { return a.bar < b.bar; });
    for (auto& p : points)
        p = { laneBar (p.bar), laneGain (p.gain) };
}

std::optional<double> StemAutomation::gain (double bar) const noexcept
{
    const auto n = points.size();
    if (n == 0)
        return std::nullopt;
    if (bar < points.front().bar)
        return 1.0;
    if (bar >= points.back().bar)
        return points.back().gain;

    // Finds the last segment starting at or before bar, stopping at n - 2 so that j + 1 exists.
    // Between (0, 1) and (4, 0), bar 1 gives 1 + 1/4 x (0 - 1) = 0.75.
    std::size_t j = 0;
    while (j + 1 < n - 1 && points[j + 1].bar <= bar)
        ++j;

    const auto& a = points[j];
    const auto& b = points[j + 1];
    if (a.bar == b.bar)
        return b.gain;
    return a.gain + (bar - a.bar) / (b.bar - a.bar) * (b.gain - a.gain);
}

int StemAutomation::draw (double bar, double g, double radius)
{
    bar = laneBar (bar);
    g = laneGain (g);

    // The comparison is strict, so a point exactly radius away stays. Erasing comes first, or the
    // index found below would be out of date.
    points.erase (std::remove_if (points.begin(), points.end(),
                                  [&] (const Point& p) { return std::abs (p.bar - bar) < radius; }),
                  points.end());

    const auto at = std::upper_bound (points.begin(), points.end(), bar,
                                      [] (double v, const Point& p) { return v < p.bar; });
    // Taken before the insertion, which may move the storage and invalidate the iterator.
    const auto index = at - points.begin();
    points.insert (at, Point { bar, g });
    return (int) index;
}

void StemAutomation::move (int index, double bar, double g, double minGap)
{
    const int count = (int) points.size();
    if (index < 0 || index >= count)
        return;

    const double lower = index == 0 ? 0.0 : points[(size_t) index - 1].bar + minGap;
    if (index == count - 1)
    {
        // The last point has no neighbour on the right, so it may move outwards without limit.
        bar = std::max (bar, lower);
    }
    else
    {
        const double upper = points[(size_t) index + 1].bar - minGap;
        // With neighbours at 4 and 5 and a gap of 1, lower is 5 and upper is 4; std::clamp
        // requires ordered bounds, so the point goes to 4.5.
        bar = lower > upper ? (lower + upper) / 2.0 : std::clamp (bar, lower, upper);
    }

    points[(size_t) index] = { bar, laneGain (g) };
}

} // namespace orvantis
