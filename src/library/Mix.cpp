/*
 * Replaces the stem lanes of a mix entry and compares entries and whole mixes field by field.
 */
#include "library/Mix.h"

namespace orvantis
{

void MixEntry::setAutomation (const std::map<StemKind, StemAutomation>& lanes)
{
    // Built aside first: callers may pass this entry's own map.
    std::map<StemKind, StemAutomation> kept;
    for (const auto& [stem, lane] : lanes)
        if (! lane.points.empty())
            kept.emplace (stem, lane);
    stemAutomation = std::move (kept);
}

// Every field takes part, and doubles must match exactly. A field added to the struct has to be
// added here too, or two entries differing only in it compare equal.
bool MixEntry::operator== (const MixEntry& o) const
{
    return id == o.id && track == o.track && transition == o.transition && offsetBars == o.offsetBars
        && stemGains == o.stemGains && stemAutomation == o.stemAutomation && automation == o.automation
        && cueIn == o.cueIn && cueOut == o.cueOut && joined == o.joined;
}

bool Mix::operator== (const Mix& o) const
{
    return id == o.id && name == o.name && masterBPM == o.masterBPM && followTempo == o.followTempo
        && createdAt == o.createdAt && entries == o.entries;
}

} // namespace orvantis
