// The live controller's periodic upkeep, run by its 16 ms timer.

#include "live/LiveDecks.h"

#include "engine/DeckEngine.h"
#include "library/TempoMatcher.h"
#include "live/LiveTime.h"
#include "stems/StemCache.h"

#include <cmath>

using namespace orvantis;

void LiveDecks::tick (double dt)
{
    const auto nowMs = now();
    const bool onceASecond = livetime::elapsed (nowMs, lastStemCheck) > 1000;
    if (onceASecond)
        lastStemCheck = nowMs;

    for (int d = 0; d < 2; ++d)
    {
        auto& s = decks[(size_t) d];
        auto& D = engine.deck (d);
        const int o = 1 - d;

        if (auto* t = trackOf (d))
        {
            // Grid edits made anywhere else reach the loaded deck here.
            const auto g = usableGrid (*t);
            if (! (g == D.grid))
            {
                D.grid = g;
                D.bpm.store (g ? g->bpm : 0.0);
            }

            if (onceASecond && (t->stemStatus == StemStatus::ready || ! D.hasStems))
                reloadWithStems (d);
        }

        // Read back what the audio thread did.
        s.position = D.position();
        s.meter = D.meter.load();
        s.playing = D.isPlaying();

        // An armed start ends once the deck plays, or when its leader stops.
        if (s.playArmed && (s.playing || ! engine.deck (o).isPlaying()))
            s.playArmed = false;

        if (s.playing)
            s.platterAngle += 200.0 * dt * D.tempo;

        auto& bend = jogBend[(size_t) d];
        if (bend.active && livetime::reached (nowMs, bend.releaseAt))
        {
            setRate (d, bend.baseRate);
            bend.active = false;
        }

        if (s.status.isNotEmpty() && livetime::elapsed (nowMs, s.statusTime) > 3000)
            s.status.clear();

        // A sync control held past 599 ms locks, once per press.
        if (syncPressTime[(size_t) d] != 0 && ! syncHoldLocked[(size_t) d] && ! s.syncLock
            && syncHeld[(size_t) d] && livetime::elapsed (nowMs, syncPressTime[(size_t) d]) > 599)
        {
            syncHoldLocked[(size_t) d] = true;
            setSyncLock (d, true);
        }

        auto& resync = resyncAt[(size_t) d];
        if (s.syncLock)
            followTempo (d, nowMs);

        if (! s.syncLock)
        {
            resync = 0;
        }
        else if (resync != 0 && ! autoMix && (resync == 1 || livetime::reached (nowMs, resync)))
        {
            // Due: re-align the beat phase once both decks play; until then it waits.
            if (D.isPlaying() && engine.deck (o).isPlaying())
            {
                resync = 0;
                if (const auto r = engine.sync (d, o, s.pitchRange))
                    s.pitch = (r->rate - 1.0) * 100.0;
            }
        }

        if (s.slipAnchor.active && ! s.loopStart)
            s.slipAnchor.active = false;
    }

    // After a tempo-blend move the deck on the far side of the crossfader
    // follows the phase of the deck the crossfader favours.
    if (blendAlignAt != 0 && livetime::reached (nowMs, blendAlignAt))
    {
        blendAlignAt = 0;
        if (engine.deck (0).isPlaying() && engine.deck (1).isPlaying())
        {
            const int follower = crossfader < 0.0 ? 1 : 0;
            if (const auto r = engine.sync (follower, 1 - follower, 1000.0))
                decks[(size_t) follower].pitch = (r->rate - 1.0) * 100.0;
        }
    }

    if (onceASecond && isRecording())
        logRecordedTrack();
}

void LiveDecks::reloadWithStems (int d)
{
    auto* t = trackOf (d);
    if (t == nullptr)
        return;
    auto& s = decks[(size_t) d];
    auto& D = engine.deck (d);

    const auto onDisk = StemCache::stemsFor (s.trackId).size();
    const auto loaded = D.hasStems ? D.stemKinds.size() : 0;
    if (onDisk == loaded)
        return;
    const auto files = StemCache::files (s.trackId);
    if (! files || files->empty() || (D.hasStems && files->size() == D.stemKinds.size()))
        return;

    const double position = D.position();
    const double rate = D.tempo;
    const bool wasPlaying = D.isPlaying();
    const auto grid = usableGrid (*t);

    D.load (juce::File (t->path), *files, grid);
    setRate (d, rate);
    D.seek (position);
    if (wasPlaying && D.media != nullptr)
        D.play();

    // The new media starts without a loop: set the active one again.
    std::optional<double> loopEnd = s.loopEnd;
    if (s.loopStart && ! loopEnd && s.loopBeats && grid)
        loopEnd = grid->beatTime (grid->beatAt (*s.loopStart) + *s.loopBeats);
    if (s.loopStart && loopEnd)
    {
        Deck::Command c;
        c.kind = Deck::Command::setLoop;
        c.a = *s.loopStart;
        c.b = *loopEnd;
        D.post (c);
    }

    // The load cleared the deck's mutes, solo and voice gains.
    s.stemMutes.fill (false);
    s.soloStem = -1;
    applyMixer (d);
    applyFaderFX();
}

void LiveDecks::followTempo (int d, std::uint32_t nowMs)
{
    if (autoMix || jogBend[(size_t) d].active)
        return;
    auto* t = trackOf (d);
    if (t == nullptr || ! t->bpm || ! (*t->bpm > 0.0))
        return;
    const int o = 1 - d;
    auto& O = engine.deck (o);
    if (trackOf (o) == nullptr || ! O.grid)
        return;

    const auto otherTempo = gridTempo (o);
    const auto ownTempo = gridTempo (d);
    if (! otherTempo || ! ownTempo)
        return;
    const double other = *otherTempo * O.tempo;

    auto& s = decks[(size_t) d];
    auto& D = engine.deck (d);
    auto r = TempoMatcher::match (*ownTempo, other, s.pitchRange);
    if (std::abs (r.rate - D.tempo) < 1e-5)
        return;

    if (! r.inRange)
    {
        const auto wide = TempoMatcher::match (*ownTempo, other, 1000.0);
        const auto range = rangeFor ((wide.rate - 1.0) * 100.0);
        if (! range)
            return;
        s.pitchRange = *range;
        savePrefs();
        setStatus (d, juce::String::fromUTF8 ("Pitch range widened to \xc2\xb1") + juce::String ((int) *range) + "% to follow");
        r = TempoMatcher::match (*ownTempo, other, *range);
    }

    const double old = D.tempo;
    setRate (d, r.rate);
    s.pitch = (r.rate - 1.0) * 100.0;

    // A small correction leaves a pending re-alignment where it is; a large one pushes it back.
    auto& resync = resyncAt[(size_t) d];
    if (std::abs (r.rate / old - 1.0) > 0.002 || resync == 0)
        resync = livetime::scheduled (nowMs, 250);
}
