/*
 * Builds and evaluates piecewise-linear gain curves. The factories describe their shapes as
 * points, the constructor puts these in order, and gain interpolates between neighbours. Both gain
 * and insert rely on the points being sorted by x, so code that edits them directly must keep that
 * order.
 */
#include "library/GainCurve.h"

#include <algorithm>

namespace orvantis
{

GainCurve::GainCurve (std::vector<Point> pointsToUse)
    : points (std::move (pointsToUse))
{
    std::stable_sort (points.begin(), points.end(),
                      [] (const Point& a, const Point& b) { return a.x < b.x; });
}

GainCurve GainCurve::fadeOut()         { return GainCurve ({ { 0.0, 1.0 }, { 1.0, 0.0 } }); }
GainCurve GainCurve::fadeIn()          { return GainCurve ({ { 0.0, 0.0 }, { 1.0, 1.0 } }); }
GainCurve GainCurve::quickFadeOut()    { return GainCurve ({ { 0.0, 1.0 }, { 0.25, 0.0 }, { 1.0, 0.0 } }); }
GainCurve GainCurve::holdThenFadeOut() { return GainCurve ({ { 0.0, 1.0 }, { 0.5, 1.0 }, { 1.0, 0.0 } }); }

GainCurve GainCurve::cutIn (double x)
{
    // The two points at x form the step. Their order here matters, and the stable sort preserves
    // it.
    return GainCurve ({ { 0.0, 0.0 }, { x, 0.0 }, { x, 1.0 }, { 1.0, 1.0 } });
}

GainCurve GainCurve::cutOut (double x)
{
    return GainCurve ({ { 0.0, 1.0 }, { x, 1.0 }, { x, 0.0 }, { 1.0, 0.0 } });
}

double GainCurve::gain (double x) const noexcept
{
    const auto n = points.size();
    if (n == 0)
        return 1.0;
    if (x <= points.front().x)
        return points.front().gain;
    if (x >= points.back().x)
        return points.back().gain;

    // Walking forward over every point at or before x lands a query exactly on a
    // step on the level after the step.
    std::size_t j = 0;
    // Stops at n - 2 so that points[j + 1] exists. For cutIn (0.5) at 0.5, j ends at 2, past both
    // step points, and the gain is 1.
    while (j + 1 < n - 1 && points[j + 1].x <= x)
        ++j;

    const auto& a = points[j];
    const auto& b = points[j + 1];
    if (a.x == b.x)
        return b.gain;
    return a.gain + (x - a.x) / (b.x - a.x) * (b.gain - a.gain);
}

int GainCurve::insert (double x, std::optional<double> gainToUse)
{
    // The end points at 0 and 1 frame the transition: a new point stays inside.
    x = std::clamp (x, 0.0001, 0.9999);
    // Read at the clamped x, so a point without a given gain leaves the curve's shape unchanged.
    const double g = std::clamp (gainToUse.value_or (gain (x)), 0.0, 1.0);

    const auto at = std::upper_bound (points.begin(), points.end(), x,
                                      [] (double v, const Point& p) { return v < p.x; });
    // Taken before the insertion, which may invalidate the iterator.
    const auto index = at - points.begin();
    points.insert (at, Point { x, g });
    return (int) index;
}

} // namespace orvantis
