// Auto-mix: a saved mix played by itself across both live decks, driven by the
// controller's timer from the mix's timeline.

#include "live/LiveDecks.h"

#include "app/Analytics.h"
#include "engine/DeckEngine.h"
#include "stems/StemCache.h"

#include <cmath>
#include <cstdio>

using namespace orvantis;

namespace
{
    constexpr double minRate = 0.25, maxRate = 4.0;

    juce::String fixed (double value, int decimals)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.*f", decimals, value);
        return text;
    }

    /** The engine publishes a deck as not playing until its media is decoded:
        a deck asked to play whose media is still decoding counts as playing, so
        a run never ends or hands over while its entry decodes. */
    bool playingOrStarting (const Deck& deck)
    {
        if (deck.isPlaying())
            return true;
        // Taken once, so that the null test and both flags look at the same object. Media that
        // failed to decode does not count as starting, which lets the run move on.
        const auto m = deck.media;
        return deck.pendingPlaying && m != nullptr && ! m->ready.load() && ! m->failed.load();
    }

    /** The rate that fits a track's tempo to a target within +-100 %. */
    std::optional<double> fitRate (double trackBPM, double targetBPM)
    {
        // Written as negated comparisons so that a NaN tempo is refused as well.
        if (! (trackBPM > 0.0) || ! (targetBPM > 0.0))
            return std::nullopt;
        return TempoMatcher::match (trackBPM, targetBPM, 100.0).rate;
    }
}

//==============================================================================
double LiveDecks::trackTime (const MixTimeline& timeline, int item, double bar)
{
    if (item < 0 || item >= (int) timeline.items.size())
        return 0.0;
    const auto& it = timeline.items[(size_t) item];
    if (! (it.trackBPM > 0.0))
        return it.anchorTime;
    // A bar is four beats, so it lasts 240 / BPM seconds of the track. At 120 BPM with anchorBar 8
    // and anchorTime 1.0, bar 10 is 2 * 2 + 1 = 5 seconds.
    return (bar - it.anchorBar) * 240.0 / it.trackBPM + it.anchorTime;
}

// The inverse of trackTime(): with the same numbers, 5 seconds gives 8 + 4 * 120 / 240 = bar 10. A
// track tempo of 0 yields the anchor bar at any time.
double LiveDecks::itemBar (const MixTimeline& timeline, int item, double seconds)
{
    if (item < 0 || item >= (int) timeline.items.size())
        return 0.0;
    const auto& it = timeline.items[(size_t) item];
    return it.anchorBar + (seconds - it.anchorTime) * it.trackBPM / 240.0;
}

void LiveDecks::clearMixGains (int d)
{
    auto& D = engine.deck (d);
    // The gains live in the engine's deck and outlast the run, so they have to be emptied and
    // applied again, or stems turned down by a transition would stay down.
    D.voiceGains.clear();
    D.applyVoiceGains();
    D.transitionEcho.store (0.0f);
    D.transitionEchoBeats.store (0.75f);
    decks[(size_t) d].mixStemGains.reset();
}

//==============================================================================
void LiveDecks::startAutoMix (const juce::String& mixId, int startIndex)
{
    const auto* mix = app.library.mix (mixId);
    if (mix == nullptr)
        return;

    {
        juce::NamedValueSet params;
        params.set ("tracks", (int) mix->entries.size());
        Analytics::event ("auto_mix_start", params);
    }

    // The run is put together in a local first. A missing track or a bad start index returns
    // before the decks or a run already going are touched.
    AutoMixRun run;
    for (const auto& entry : mix->entries)
    {
        // One missing track refuses the whole mix; skipping it would shift the run's parallel
        // lists against the mix's entries.
        if (app.library.track (entry.track) == nullptr)
            return;
        run.trackIds.add (entry.track);
        run.offsetBars.push_back (entry.offsetBars);
        run.stemGains.push_back (entry.stemGains);
        run.stemAutomation.push_back (entry.stemAutomation);
        run.cues.push_back ({ entry.cueIn, entry.cueOut, entry.joined });
    }
    const int count = (int) mix->entries.size();
    if (count == 0 || startIndex < 0 || startIndex >= count)
        return;
    // A transition belongs to the gap after its entry, so n entries give n - 1 of them and the
    // last entry's is not used.
    for (int j = 0; j + 1 < count; ++j)
        run.transitions.push_back (mix->entries[(size_t) j].transition);

    run.mixId = mix->id;
    run.masterBPM = mix->masterBPM;
    run.followTempo = mix->followTempo;
    run.index = startIndex;
    run.deck = 0;
    run.timeline = buildTimeline (run);

    if (app.onPauseMixPlayback)
        app.onPauseMixPlayback();
    app.preview.stop();

    for (int d = 0; d < 2; ++d)
    {
        engine.deck (d).pause();
        clearMixGains (d);
    }

    // The run blends with stem gains, and driveAutoMix() does not move the crossfader, so it is
    // put in its place once here.
    crossfader = 0.0;
    engine.setCrossfader (0.0);
    applyFaderFX();
    applyTempoBlend();

    // Has to come before prepare(), which reads the run from autoMix and does nothing without one.
    autoMix = std::move (run);

    prepare (startIndex, 0);
    if (startIndex + 1 < count)
        prepare (startIndex + 1, 1);

    // prepare() loads a track, and the run may be gone after that.
    if (! autoMix)
        return;
    const auto& timeline = autoMix->timeline;
    double start = 0.0;
    // The first track starts at its own start bar. A later one starts where the transition into it
    // begins: startIndex 2 uses regions[1], the one between entries 1 and 2.
    if (startIndex == 0 && ! timeline.items.empty())
        start = trackTime (timeline, 0, timeline.items[0].startBar);
    else if (startIndex > 0 && startIndex - 1 < (int) timeline.regions.size())
        start = trackTime (timeline, startIndex, timeline.regions[(size_t) startIndex - 1].startBar);

    auto& A = engine.deck (0);
    // The bar can fall before the beginning of the track, which would give a negative time.
    A.seek (juce::jmax (0.0, start));
    if (decks[0].trackId.isNotEmpty())
        A.play();
    decks[0].playing = A.isPlaying();

    app.setScreen (Screen::LiveDecks);
}

void LiveDecks::stopAutoMix()
{
    if (! autoMix)
        return;
    // Only the run and its gains go; the decks are not paused and play on at their current rate.
    autoMix.reset();
    for (int d = 0; d < 2; ++d)
        clearMixGains (d);
}

MixTimeline LiveDecks::buildTimeline (const AutoMixRun& run) const
{
    std::vector<MixTimeline::Entry> entries;
    entries.reserve ((size_t) run.trackIds.size());
    for (int j = 0; j < run.trackIds.size(); ++j)
    {
        const auto J = (size_t) j;
        MixTimeline::Entry e;
        // The position serves as the id, so a track that occurs twice in the mix still gives two
        // distinct entries.
        e.entryId = juce::String (j).toStdString();
        // A track no longer in the library leaves default values but keeps its place, so timeline
        // items and run entries go on sharing one index.
        if (const auto* t = app.library.track (run.trackIds[j]))
        {
            e.duration = t->duration;
            e.bpm = t->bpm;
            e.firstBeat = t->firstBeat;
        }
        if (J < run.transitions.size())
            e.transition = run.transitions[J];
        if (J < run.offsetBars.size())
            e.offsetBars = run.offsetBars[J];
        if (J < run.stemGains.size())
            e.stemGains = run.stemGains[J];
        if (J < run.stemAutomation.size())
            e.stemAutomation = run.stemAutomation[J];
        if (J < run.cues.size())
        {
            e.cueIn = run.cues[J].cueIn;
            e.cueOut = run.cues[J].cueOut;
            // The first entry has no predecessor to be joined to.
            e.joined = j > 0 && run.cues[J].joined;
        }
        entries.push_back (std::move (e));
    }
    return MixTimeline (entries, run.masterBPM, run.followTempo);
}

void LiveDecks::prepare (int i, int d)
{
    if (! autoMix || i < 0 || i >= autoMix->trackIds.size())
        return;

    load (autoMix->trackIds[i], d, false);
    // Loading can end the run, so autoMix is tested again before its timeline is read.
    if (! autoMix)
        return;

    const auto& timeline = autoMix->timeline;
    if (i >= (int) timeline.items.size())
        return;
    const auto& item = timeline.items[(size_t) i];
    // The rate is fitted to the mix tempo at the item's anchor bar. When the run follows the
    // tempo, driveAutoMix() adjusts it from there.
    if (const auto r = fitRate (item.trackBPM, timeline.tempo (item.anchorBar)))
    {
        setRate (d, *r);
        decks[(size_t) d].synced = true;
        decks[(size_t) d].pitch = (*r - 1.0) * 100.0;
    }
    applyMixer (d);
}

void LiveDecks::setRate (int d, int k, double bar, const MixTimeline& timeline)
{
    if (k < 0 || k >= (int) timeline.items.size())
        return;
    const auto r = fitRate (timeline.items[(size_t) k].trackBPM, timeline.tempo (bar));
    // Runs on every tick, so a difference of up to 0.00001, a thousandth of a percent, is left
    // alone instead of setting the rate again.
    if (! r || std::abs (engine.deck (d).tempo - *r) <= 0.00001)
        return;
    setRate (d, *r);
    decks[(size_t) d].pitch = (*r - 1.0) * 100.0;
}

void LiveDecks::setGains (int d, int k, double bar, const MixTimeline& timeline)
{
    if (k < 0 || k >= (int) timeline.items.size())
        return;
    auto& D = engine.deck (d);

    // The deck's own stems come first, then the cached stems of the track, then the standard four,
    // so gains can be set even while the deck lists no stems.
    std::vector<StemKind> kinds = D.stemKinds;
    if (kinds.empty() && autoMix && k < autoMix->trackIds.size())
        kinds = StemCache::stemsFor (autoMix->trackIds[k]);
    if (kinds.empty())
        kinds.assign (fourStems.begin(), fourStems.end());

    std::map<StemKind, double> gains;
    bool unity = true;
    for (auto kind : kinds)
    {
        const double g = timeline.gain (k, kind, bar);
        gains[kind] = g;
        // Negated so that a NaN gain does not pass for full level.
        if (! (g >= 0.999))
            unity = false;
    }

    D.voiceGains = gains;
    D.applyVoiceGains();

    auto& shown = decks[(size_t) d].mixStemGains;
    // No shown levels means that all stems play at full level; the engine has its gains by now in
    // either case.
    if (unity)
    {
        shown.reset();
        return;
    }
    std::array<double, DeckState::numStemSlots> values;
    // Slots without a stem stay at 1, so a track with four stems shows 1 in slots 4 and 5; stems
    // beyond the last slot are not shown.
    values.fill (1.0);
    for (size_t j = 0; j < kinds.size() && j < values.size(); ++j)
        values[j] = gains[kinds[j]];
    shown = values;
}

//==============================================================================
void LiveDecks::driveAutoMix()
{
    // One tick of the run. The position of the leading deck, turned into a bar of the mix, is the
    // clock for everything below: tempo, gains, the delayed load, the start of the next track and
    // the hand-over. The run goes from playing alone to inTransition and back with the roles of
    // the decks swapped.
    if (! autoMix)
        return;

    // Follow later edits of the stem levels and lanes of entries that still hold
    // the same track; everything else of the mix stays as it was at the start.
    if (const auto* mix = app.library.mix (autoMix->mixId); mix != nullptr && ! mix->entries.empty())
    {
        auto& run = *autoMix;
        bool changed = false;
        // The mix may have grown or shrunk since the start, so only positions that both lists have
        // are compared.
        const int n = juce::jmin ((int) mix->entries.size(), run.trackIds.size());
        for (int j = 0; j < n; ++j)
        {
            const auto& entry = mix->entries[(size_t) j];
            if (entry.track != run.trackIds[j])
                continue;
            if ((size_t) j < run.stemAutomation.size() && entry.stemAutomation != run.stemAutomation[(size_t) j])
            {
                run.stemAutomation[(size_t) j] = entry.stemAutomation;
                changed = true;
            }
            if ((size_t) j < run.stemGains.size() && entry.stemGains != run.stemGains[(size_t) j])
            {
                run.stemGains[(size_t) j] = entry.stemGains;
                changed = true;
            }
        }
        if (changed)
            run.timeline = buildTimeline (run);
    }

    // Loads below may change the run; the call works on this copy of its timeline.
    const MixTimeline timeline = autoMix->timeline;
    auto& run = *autoMix;
    // Entry i plays on deck v; the other deck, o, holds entry i + 1 or waits for it.
    const int i = run.index;
    const int v = run.deck;
    const int o = 1 - v;
    auto& V = engine.deck (v);
    auto& O = engine.deck (o);

    const double b = itemBar (timeline, i, V.position());

    if (run.followTempo)
    {
        setRate (v, i, b, timeline);
        // Both decks take the tempo of the same bar, which keeps them together through a tempo
        // change.
        if (run.inTransition)
            setRate (o, i + 1, b, timeline);
    }

    // During a transition the gains of both decks are set further down instead.
    if (! run.inTransition)
        setGains (v, i, b, timeline);

    // There is one region fewer than there are items, so the last entry has none and simply plays
    // to its end.
    const bool hasRegion = i >= 0 && i < (int) timeline.regions.size();

    if (run.pendingLoad)
    {
        // Normally waits for pendingBar, but loads sooner when the next transition is less than a
        // bar away, as the incoming deck would otherwise have nothing to start.
        if (b >= run.pendingBar || (hasRegion && b >= timeline.regions[(size_t) i].startBar - 1.0))
        {
            // Cleared before prepare(), because the load can end the run that this reference
            // points into.
            run.pendingLoad = false;
            prepare (run.pendingIndex, run.pendingDeck);
            if (! autoMix)
                return;
        }
    }

    // A position tested against the track's end means nothing until the
    // duration is known: while the entry still decodes its duration reads 0.
    const auto atEnd = [] (Deck& deck)
    {
        const double duration = deck.duration();
        return duration > 0.0 && deck.position() >= duration - 0.05;
    };

    if (! hasRegion)
    {
        if (! playingOrStarting (V) || atEnd (V))
        {
            V.pause();
            decks[(size_t) v].playing = false;
            stopAutoMix();
        }
        return;
    }

    const auto& region = timeline.regions[(size_t) i];
    const double S = region.startBar;
    const double L = region.bars;

    if (! run.inTransition)
    {
        // The next track cannot be started while its deck still waits for the delayed load.
        if (! playingOrStarting (V) || run.pendingLoad)
            return;
        const double tempo = timeline.tempo (b);
        // Bars left, turned into seconds at the mix tempo: with S = 64 and 120 BPM, bar 63.4
        // leaves 1.2 s and waits, bar 63.6 leaves 0.8 s and goes on. A bar already past S gives a
        // negative time and starts as well.
        const double secondsToGo = tempo > 0.0 ? (S - b) * 240.0 / tempo : 0.0;
        if (! (secondsToGo < 1.0))
            return;

        // Gains and rate are set before the start is posted, so the incoming track opens at the
        // levels and tempo of the region's first bar.
        setGains (o, i + 1, S, timeline);
        setRate (o, i + 1, S, timeline);

        // Posted up to a second ahead with the meeting point on each track: a is the time on the
        // leading deck v, b the time on the incoming one. The start thus does not hang on the
        // moment of a timer tick.
        Deck::Command c;
        c.kind = Deck::Command::startAligned;
        c.a = trackTime (timeline, i, S);
        c.b = juce::jmax (0.0, trackTime (timeline, i + 1, S));
        c.deck = v;
        O.post (c);
        run.inTransition = true;
    }

    // Begins 0.05 bar early, 0.1 s at 120 BPM; until then the incoming deck keeps the gains set
    // when it was armed.
    if (b >= S - 0.05)
    {
        setGains (v, i, b, timeline);
        setGains (o, i + 1, b, timeline);
        if (region.spec.preset == TransitionPreset::echoOut && b >= S)
        {
            V.transitionEcho.store (45.0f);
            V.transitionEchoBeats.store (0.75f);
        }
    }

    // Also hands over when the leading track stops or runs out before the region is finished; its
    // position would no longer advance and the run would stay here.
    if (! (b >= S + L || ! playingOrStarting (V) || atEnd (V)))
        return;

    // Hand-over: the incoming deck carries on alone.
    V.pause();
    decks[(size_t) v].playing = false;
    // Comes after the pause, since full gains on a sounding deck would bring the faded track back.
    V.voiceGains.clear();
    V.applyVoiceGains();
    decks[(size_t) v].mixStemGains.reset();

    // Takes at least the region's end bar: after an early hand-over 3 bars into an 8-bar region,
    // the gains are those of S + 8, not ones from halfway through the blend.
    setGains (o, i + 1, juce::jmax (S + L, b), timeline);
    run.index = i + 1;
    run.deck = o;
    run.inTransition = false;

    // The freed deck gets the entry after next: once track 0 on deck A gives way to track 1 on
    // deck B, track 2 goes to deck A.
    if (i + 2 < run.trackIds.size())
    {
        if (region.spec.preset == TransitionPreset::echoOut)
        {
            // The echo rings out on the old track for two more bars first.
            run.pendingIndex = i + 2;
            run.pendingDeck = v;
            run.pendingBar = S + L + 2.0;
            run.pendingLoad = true;
        }
        else
        {
            prepare (i + 2, v);
        }
    }
}

juce::String LiveDecks::autoMixDescription() const
{
    if (! autoMix)
        return "off";
    const auto& run = *autoMix;

    const auto deckLine = [this] (int d)
    {
        const auto& s = decks[(size_t) d];
        auto& D = engine.deck (d);
        const auto* t = trackOf (d);
        juce::String line = d == 0 ? "A " : "B ";
        line << (t != nullptr ? t->title : juce::String ("-"));
        line << " play " << (D.isPlaying() ? 1 : 0);
        line << " t " << fixed (D.position(), 1);
        line << " rate " << fixed (D.tempo, 4);
        line << " lv ";
        if (s.mixStemGains)
        {
            // Lists at least four levels, even when the deck has no stems yet, and at most the
            // number of slots.
            const int n = juce::jmin (DeckState::numStemSlots, juce::jmax (4, (int) D.stemKinds.size()));
            juce::StringArray values;
            for (int j = 0; j < n; ++j)
                values.add (fixed ((*s.mixStemGains)[(size_t) j], 2));
            line << values.joinIntoString (",");
        }
        else
        {
            line << "-";
        }
        return line;
    };

    juce::StringArray titles;
    for (const auto& id : run.trackIds)
        if (const auto* t = app.library.track (id))
            titles.add (t->title);

    juce::String text;
    text << "index " << run.index << " deck " << run.deck << " next " << (run.inTransition ? 1 : 0)
         << " pending " << (run.pendingLoad ? juce::String (run.pendingIndex) : juce::String ("-"))
         << " | " << deckLine (0) << " | " << deckLine (1) << " | order: " << titles.joinIntoString (" > ");
    return text;
}
