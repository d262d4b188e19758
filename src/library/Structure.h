#pragma once

#include "library/BeatGrid.h"
#include "library/Waveform.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvantis
{

namespace Structure
{
    /** A run of whole 8-bar blocks of one kind. */
    struct Section
    {
        enum Kind : int { intro = 0, breakdown = 1, drop = 2, outro = 3, other = 4 };

        double time = 0.0;  // seconds: grid time of the section's first beat
        int bar = 0;        // index of the first bar (bar b starts at beat 4 b)
        int kind = other;

        bool operator== (const Section& o) const noexcept { return time == o.time && bar == o.bar && kind == o.kind; }
    };

    /** An automatic cue: time in seconds and its name ("Start", "Drop", "Break", ...). */
    using Cue = std::pair<double, std::string>;

    /** Bars per block, the unit sections are made of. */
    constexpr int defaultBarsPerBlock = 8;

    /** Sections from the energy of each bar of the waveform; empty without columns
        or without a usable grid. */
    std::vector<Section> sections (const Waveform& waveform, const BeatGrid& grid, int barsPerBlock = defaultBarsPerBlock);

    /** "Start" plus the interesting section starts, at most `maximumCount` cues,
        an "Outro" kept last when trimming. */
    std::vector<Cue> autoCues (const Waveform& waveform, const BeatGrid& grid, int maximumCount);
}

namespace BeatMarkers
{
    /** One beat-grid line drawn over a placed track. */
    struct Line
    {
        double bar = 0.0;    // timeline bar of the line
        bool isBar = false;  // falls on a whole bar of the track
        int number = 0;      // bar counted from the track's first downbeat (0), negative before it
    };

    /** The start of the steepest rise of the waveform within `halfWidthSeconds`
        of `seconds`, if one stands out from the surrounding level. */
    std::optional<double> onsetNear (const Waveform& waveform, double seconds, double halfWidthSeconds);
}

} // namespace orvantis
