#pragma once

#include <vector>

namespace orvantis
{

/** Beat positions of a track: a constant tempo from `firstBeat`, or, with anchors,
    a piecewise-linear map through (beat 0, firstBeat) and the anchors.
    Anchors must be in increasing order of beat and time; nothing here sorts them.
    A plain value: safe to copy to any thread. */
struct BeatGrid
{
    struct Anchor
    {
        double beat = 0.0;  // beat number counted from beat 0, may be fractional
        double time = 0.0;  // seconds

        bool operator== (const Anchor& o) const noexcept { return beat == o.beat && time == o.time; }
    };

    double bpm = 120.0;
    double firstBeat = 0.0;  // seconds: the time of beat 0
    std::vector<Anchor> anchors;

    /** The (fractional) beat number at a time in seconds. */
    double beatAt (double seconds) const noexcept;

    /** The time in seconds of a (fractional) beat number. */
    double beatTime (double beat) const noexcept;

    /** The length of one beat in seconds at a time. */
    double secondsPerBeatAt (double seconds) const noexcept;

    bool operator== (const BeatGrid& o) const noexcept
    {
        return bpm == o.bpm && firstBeat == o.firstBeat && anchors == o.anchors;
    }
};

} // namespace orvantis
