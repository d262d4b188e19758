#pragma once

#include <optional>
#include <vector>

namespace orvantis
{

/** A drawn level lane: points (bar, gain) with bars counted from the start of the
    entry's item on the timeline, joined linearly. Neutral (1) before its first
    point, holding its last value after the last. A plain value. */
struct StemAutomation
{
    struct Point
    {
        double bar = 0.0;   // bars from the item's start, >= 0
        double gain = 1.0;  // 0..1

        bool operator== (const Point& o) const noexcept { return bar == o.bar && gain == o.gain; }
        bool operator!= (const Point& o) const noexcept { return ! (*this == o); }
    };

    std::vector<Point> points;  // sorted by bar

    StemAutomation() = default;

    /** Sorts the points stably by bar, then raises bars below 0 to 0 and clamps
        gains to 0..1. */
    explicit StemAutomation (std::vector<Point> pointsToUse);

    /** Empty without points; 1 before the first point, the last gain at or after
        the last, linear between. */
    std::optional<double> gain (double bar) const noexcept;

    /** Freehand drawing: removes every point closer than `radius` to `bar` and
        inserts (bar, gain) in bar order (bar raised to 0, gain clamped to 0..1).
        Returns the new point's index. */
    int draw (double bar, double gain, double radius);

    /** Drags point `index` to (bar, gain), keeping it at least `minGap` after the
        previous point and before the next (half-way when the gap is too small);
        an index out of range changes nothing. */
    void move (int index, double bar, double gain, double minGap);

    bool operator== (const StemAutomation& o) const noexcept { return points == o.points; }
    bool operator!= (const StemAutomation& o) const noexcept { return ! (*this == o); }
};

} // namespace orvantis
