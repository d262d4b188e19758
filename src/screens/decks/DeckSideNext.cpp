// The Next tab: which deck the audience hears, the tracks that fit after its
// track, and the tab's caption.

#include "screens/decks/DeckSidePanel.h"

#include "live/LiveDecks.h"
#include "live/Suggest.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr int maxSuggestions = 60;

// Copies the fields that the ranking compares. The id becomes a std::string here and is turned
// back into a juce::String when the results are listed.
orvantis::SuggestCandidate candidateOf (const orvantis::Track& t)
{
    orvantis::SuggestCandidate c;
    c.id = t.id.toStdString();
    c.bpm = t.bpm;
    c.key = t.key();
    c.energy = t.energy;
    c.vocals = t.vocalPresence;
    return c;
}
} // namespace

// Rebuilds the suggestions only when nextKey no longer matches the inputs, so it can be called
// often. Callers clear nextKey to force a rebuild.
void DeckSidePanel::updateNext()
{
    auto& library = decks.app.library;

    // The crossfader's gains, on the engine's curve.
    const auto x = juce::jlimit (-1.0, 1.0, std::isfinite (decks.crossfader) ? decks.crossfader : 0.0);
    // Maps -1..1 to 0..pi/2. In the centre both gains are 1; at x = 0.5, A falls to about 0.54
    // while B is capped at 1.
    const auto t = (x + 1.0) / 2.0 * juce::MathConstants<double>::halfPi;
    const float gains[2] = { (float) juce::jmin (1.0, std::sqrt (2.0) * std::cos (t)),
                             (float) juce::jmin (1.0, std::sqrt (2.0) * std::sin (t)) };

    // The deck the audience hears most: playing (else 0.01) x fader x gain, A on ties.
    int reference = -1;
    double best = 0.0;
    const orvantis::Track* referenceTrack = nullptr;
    for (int d = 0; d < 2; ++d)
    {
        const auto& s = decks.decks[(size_t) d];
        if (s.trackId.isEmpty())
            continue;
        const auto* track = library.track (s.trackId);
        if (track == nullptr)
            continue;
        // A playing deck at half fader and full gain weighs 0.501, a stopped one at full fader
        // only 0.011.
        const auto weight = (s.playing ? 1.0 : 0.01) * s.fader * (double) gains[d] + 0.001;
        if (reference < 0 || weight > best)
        {
            reference = d;
            best = weight;
            referenceTrack = track;
        }
    }

    const auto effective = reference >= 0 ? decks.effectiveBPM (reference) : std::nullopt;
    char bpm[32];
    // Six significant digits, so smaller tempo changes do not cause a rebuild.
    std::snprintf (bpm, sizeof (bpm), "%.6g", effective ? *effective : 0.0);
    const auto filter = vocalsFilter.selected;
    juce::String key;
    // Of the library only the track count is included; an edit that leaves the count alone needs
    // nextKey cleared, as changeListenerCallback() does.
    key << reference << "|" << (referenceTrack != nullptr ? referenceTrack->id : juce::String()) << "|" << bpm << "|"
        << filter << "|" << (int) library.tracks.size();
    if (key == nextKey)
        return;
    nextKey = key;
    libraryList->ids.clear();

    if (referenceTrack == nullptr)
    {
        // paint() shows this text in the list's place while ids is empty.
        nextText = "Load a track on a deck to see what fits next";
        libraryList->setSize (libraryList->getWidth(), 0);
        libraryList->repaint();
        repaint();
        return;
    }

    // The deck's effective tempo replaces the track's own, so the ranking starts from the speed at
    // which the track is played.
    auto referenceCandidate = candidateOf (*referenceTrack);
    if (effective)
        referenceCandidate.bpm = effective;

    std::vector<orvantis::SuggestCandidate> candidates;
    candidates.reserve (library.tracks.size());
    juce::StringArray unmeasured;
    for (const auto& track : library.tracks)
    {
        // A track already on either deck is not suggested.
        if (track.id == decks.decks[0].trackId || track.id == decks.decks[1].trackId)
            continue;
        candidates.push_back (candidateOf (track));
        // Only tracks whose stems are ready are queued for measuring, and only while a vocals
        // filter is on.
        if (! track.vocalPresence && track.stemStatus == orvantis::StemStatus::ready)
            unmeasured.add (track.id);
    }
    // The results come back as library changes, which recompute the list.
    if (filter != 0)
        decks.app.stems.measureVocals (unmeasured);

    const auto ranked = orvantis::Suggest::rank (referenceCandidate, candidates, { filter });
    for (size_t i = 0; i < ranked.size() && i < (size_t) maxSuggestions; ++i)
        libraryList->ids.add (juce::String (ranked[i].first));
    decks.browseIds = libraryList->ids;

    if (ranked.empty())
    {
        nextText = filter != 0 ? "Nothing fits yet (vocals are measured once a track's stems are split)"
                               : "Nothing in the library is within 6% and a compatible key";
    }
    else
    {
        nextText = "Fits deck " + juce::String (reference == 0 ? "A" : "B") + ": " + referenceTrack->title
                   + juce::String::fromUTF8 (" \xc2\xb7 ");
        if (effective)
            nextText << juce::String (*effective, 1) << " BPM ";
        nextText << referenceTrack->keyText;
    }

    // The viewport scrolls by this height, so it must follow the number of ids.
    libraryList->setSize (libraryList->getWidth(), libraryList->ids.size() * LibraryList::rowHeight);
    libraryList->repaint();
    repaint();
}
