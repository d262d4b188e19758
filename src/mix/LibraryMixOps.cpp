// The library's mix operations: creating mixes, appending tracks, automatic order
// and the timeline of a stored mix.

#include "library/Library.h"
#include "library/TempoMatcher.h"
#include "library/TrackId.h"
#include "mix/AutoMixer.h"
#include "mix/MixTimeline.h"

#include <cmath>

namespace orvantis
{

namespace
{
    // Master tempos are kept to multiples of 0.5, halves rounded away from zero.
    double roundedMasterBPM (double bpm) noexcept { return std::round (bpm * 2.0) / 2.0; }
}

// Linear search by id. The pointer leads into the `mixes` vector, so adding a mix can leave it
// dangling; fetch it again after anything that may do so.
Mix* Library::mix (const juce::String& id)
{
    for (auto& m : mixes)
        if (m.id == id)
            return &m;
    return nullptr;
}

const Mix* Library::mix (const juce::String& id) const
{
    // Shares the search of the other overload, which only reads; the const return type restores
    // the protection.
    return const_cast<Library*> (this)->mix (id);
}

// Adds one entry under a fresh id, so the same track can stand in a mix more than once. It neither
// checks the track nor saves: both callers save and notify once, after their last append.
void Library::append (Mix& target, const juce::String& trackId)
{
    MixEntry entry;
    entry.id = newTrackId();
    entry.track = trackId;
    entry.transition = TransitionSpec (TransitionPreset::bassSwap, std::nullopt, TempoMatcher::RampMode::ramp);
    target.entries.push_back (std::move (entry));

    // Comes last because the hook may move the vector and leave `target` dangling.
    if (onEntryAppended)
        onEntryAppended (trackId);
}

void Library::addToMix (const juce::String& mixId, const juce::StringArray& trackIds)
{
    const auto* existing = mix (mixId);
    if (existing == nullptr)
        return;

    // Taken before the appends, since `existing` may not survive them. Only a mix that started
    // empty takes its tempo from its first track.
    const bool wasEmpty = existing->entries.empty();

    // Looked up again for every append: the hook runs application code that could
    // add mixes and move the vector.
    for (const auto& id : trackIds)
        if (track (id) != nullptr)
            if (auto* target = mix (mixId))
                append (*target, id);

    // The hook may have changed the mix, so its front entry is read afresh. Without a usable tempo
    // there, the master tempo stays as it was.
    if (auto* target = mix (mixId); target != nullptr && wasEmpty && ! target->entries.empty())
        if (const auto* first = track (target->entries.front().track))
            if (const auto bpm = usableBpm (first->bpm))
                target->masterBPM = roundedMasterBPM (*bpm);

    save();
    sendChangeMessage();
}

juce::String Library::newMix (const juce::String& name, const juce::StringArray& trackIds)
{
    Mix m;
    m.id = newTrackId();
    m.name = name;
    m.masterBPM = 124.0;
    m.followTempo = false;
    m.createdAt = juce::Time::getCurrentTime();

    const auto ordered = trackIds.size() < 2 ? trackIds : autoOrder (trackIds);

    // 124 stands unless the first track in the final order has a usable tempo: 127.3 doubles to
    // 254.6, rounds to 255 and gives 127.5.
    if (! ordered.isEmpty())
        if (const auto* first = track (ordered[0]))
            if (const auto bpm = usableBpm (first->bpm))
                m.masterBPM = roundedMasterBPM (*bpm);

    // Copied out first, as the move leaves `m.id` unspecified.
    const auto id = m.id;
    mixes.push_back (std::move (m));

    for (const auto& trackId : ordered)
        if (auto* target = mix (id))
            append (*target, trackId);

    save();
    sendChangeMessage();
    return id;
}

juce::StringArray Library::autoOrder (const juce::StringArray& trackIds, std::optional<juce::String> startId) const
{
    std::vector<MixCandidate> candidates;
    candidates.reserve ((size_t) trackIds.size());

    // Ids the library does not know are dropped here, so the result can be shorter than the input.
    for (const auto& id : trackIds)
        if (const auto* t = track (id))
            candidates.push_back ({ id.toStdString(), t->bpm, t->key(), t->energy });

    std::optional<std::string> start;
    if (startId)
        start = startId->toStdString();

    juce::StringArray result;
    for (const auto& c : AutoMixer::order (std::move (candidates), start))
        result.add (juce::String::fromUTF8 (c.id.data(), (int) c.id.size()));
    return result;
}

MixTimeline Library::timeline (const Mix& m) const
{
    std::vector<MixTimeline::Entry> entries;
    entries.reserve (m.entries.size());

    for (size_t i = 0; i < m.entries.size(); ++i)
    {
        const auto& entry = m.entries[i];
        const auto* t = track (entry.track);
        if (t == nullptr)
            continue;  // leaves no trace: the transition before it leads into the next

        MixTimeline::Entry e;
        e.entryId = entry.id.toStdString();
        e.duration = t->duration;
        e.bpm = t->bpm;
        e.firstBeat = t->firstBeat;
        // The last stored entry has nothing to lead into, so its timeline entry keeps the default
        // transition.
        if (i + 1 < m.entries.size())
            e.transition = entry.transition;
        e.offsetBars = entry.offsetBars;
        e.stemGains = entry.stemGains;
        e.stemAutomation = entry.stemAutomation;
        e.automation = entry.automation;
        e.cueIn = entry.cueIn;
        e.cueOut = entry.cueOut;
        // Nothing precedes the first stored entry, so its joined flag is ignored.
        e.joined = i > 0 && entry.joined;
        entries.push_back (std::move (e));
    }

    return MixTimeline (entries, m.masterBPM, m.followTempo);
}

} // namespace orvantis
