#pragma once

#include "library/StemKind.h"
#include "library/AutoParam.h"
#include "library/StemAutomation.h"
#include "library/TransitionSpec.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace orvantis
{

/** One track of a mix: how it leads into the next entry, where it sits and how
    its stems and effects are shaped. A plain value. */
struct MixEntry
{
    juce::String id;     // upper-case dashed UUID
    juce::String track;  // id of the library track this entry plays

    /** Into the next entry; the last entry's transition has no effect. */
    TransitionSpec transition { TransitionPreset::bassSwap, std::nullopt, TempoMatcher::RampMode::ramp };

    /** Bars by which this entry starts later (or earlier) than its transition
        places it; no effect on the first entry. */
    std::int32_t offsetBars = 0;

    std::map<StemKind, double> stemGains;                 // a stem without a value plays at 1
    std::map<StemKind, StemAutomation> stemAutomation;    // drawn level lane per stem
    std::map<AutoParam, StemAutomation> automation;       // drawn effect lane per parameter

    std::optional<double> cueIn;   // track bar (from the first beat) where the entry starts sounding
    std::optional<double> cueOut;  // track bar (from the first beat) where it stops sounding

    /** Continues the previous entry seamlessly (the second half of a split track);
        ignored on the first entry. */
    bool joined = false;

    /** Replaces the stem lanes by `lanes`, leaving out lanes without points. */
    void setAutomation (const std::map<StemKind, StemAutomation>& lanes);

    bool operator== (const MixEntry& o) const;
    bool operator!= (const MixEntry& o) const { return ! (*this == o); }
};

/** A stored mix: an ordered list of library tracks played as one set. */
struct Mix
{
    juce::String id;            // upper-case dashed UUID
    juce::String name;
    double masterBPM = 124.0;   // the mix tempo when it does not follow the tracks
    bool followTempo = false;   // follow each track's tempo, gliding through transitions
    juce::Time createdAt;       // milliseconds since 1970; 0 when unknown
    std::vector<MixEntry> entries;  // in play order

    bool operator== (const Mix& o) const;
    bool operator!= (const Mix& o) const { return ! (*this == o); }
};

} // namespace orvantis
