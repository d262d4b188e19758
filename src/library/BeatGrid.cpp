/*
 * Converts between seconds and beat numbers. Without anchors a single tempo runs from firstBeat.
 * With anchors, pickSegment chooses the stretch for the query and the methods follow its straight
 * line, so times before beat 0 or after the last anchor extend the nearest stretch.
 */
#include "library/BeatGrid.h"

namespace orvantis
{

namespace
{
    // The segment (previous point, chosen anchor) used for a look-up. The previous
    // point of the first anchor is the implicit origin (beat 0 at firstBeat).
    struct Segment
    {
        BeatGrid::Anchor from, to;
    };

    // Needs at least one anchor, because size() - 1 would wrap around on an empty list; the
    // callers handle that case first.
    template <typename Qualifies>
    Segment pickSegment (const BeatGrid& grid, Qualifies&& qualifies) noexcept
    {
        const auto& a = grid.anchors;
        size_t k = a.size() - 1;  // no anchor qualifies: extend the last segment
        for (size_t i = 0; i < a.size(); ++i)
        {
            if (qualifies (a[i]))
            {
                k = i;
                break;
            }
        }
        const BeatGrid::Anchor origin { 0.0, grid.firstBeat };
        return { k == 0 ? origin : a[k - 1], a[k] };
    }
}

double BeatGrid::beatAt (double t) const noexcept
{
    if (anchors.empty())
        return (t - firstBeat) / (60.0 / bpm);

    const auto s = pickSegment (*this, [t] (const Anchor& p) { return p.time >= t; });
    // A stretch without duration would divide by zero.
    if (s.to.time == s.from.time)
        return s.from.beat;
    // With firstBeat 0 and anchors (4, 2.0) and (8, 5.0), time 3.5 gives 4 + 1.5 * 4 / 3 = beat 6.
    return s.from.beat + (t - s.from.time) * (s.to.beat - s.from.beat) / (s.to.time - s.from.time);
}

double BeatGrid::beatTime (double b) const noexcept
{
    if (anchors.empty())
        return (60.0 / bpm) * b + firstBeat;

    const auto s = pickSegment (*this, [b] (const Anchor& p) { return p.beat >= b; });
    if (s.to.beat == s.from.beat)
        return s.from.time;
    return s.from.time + (b - s.from.beat) * (s.to.time - s.from.time) / (s.to.beat - s.from.beat);
}

double BeatGrid::secondsPerBeatAt (double t) const noexcept
{
    if (anchors.empty())
        return 60.0 / bpm;

    const auto s = pickSegment (*this, [t] (const Anchor& p) { return p.time >= t; });
    if (s.to.beat > s.from.beat)
        return (s.to.time - s.from.time) / (s.to.beat - s.from.beat);
    return 60.0 / bpm;
}

} // namespace orvantis
