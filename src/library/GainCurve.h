#pragma once

#include <optional>
#include <vector>

namespace orvantis
{

/** The gain of one stem across a transition: points (x, gain) with x from 0 (the
    transition's start) to 1 (its end), joined linearly. A step is two points at the
    same x, the earlier one holding the level before the step. A plain value. */
struct GainCurve
{
    struct Point
    {
        double x = 0.0;     // position across the transition, 0..1
        double gain = 1.0;  // 0..1

        bool operator== (const Point& o) const noexcept { return x == o.x && gain == o.gain; }
        bool operator!= (const Point& o) const noexcept { return ! (*this == o); }
    };

    std::vector<Point> points;  // sorted by x

    GainCurve() = default;

    /** Sorts the points stably by x (equal x keep their order); does not clamp. */
    explicit GainCurve (std::vector<Point> pointsToUse);

    static GainCurve fadeOut();              // (0, 1), (1, 0)
    static GainCurve fadeIn();               // (0, 0), (1, 1)
    static GainCurve cutIn (double x);       // silent, then full from x on
    static GainCurve cutOut (double x);      // full, then silent from x on
    static GainCurve quickFadeOut();         // gone a quarter of the way in
    static GainCurve holdThenFadeOut();      // full to half-way, then fades

    /** The value at x: 1 without points, the end values outside them, linear
        between; exactly at a step, the level after the step. */
    double gain (double x) const noexcept;

    /** Adds a point strictly inside (0, 1) at x, with the given gain or the
        curve's current gain there (clamped to 0..1), after any points of equal x.
        Returns its index. */
    int insert (double x, std::optional<double> gainToUse = std::nullopt);

    bool operator== (const GainCurve& o) const noexcept { return points == o.points; }
    bool operator!= (const GainCurve& o) const noexcept { return ! (*this == o); }
};

} // namespace orvantis
