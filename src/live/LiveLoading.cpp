// Putting tracks onto the live decks, and the stem pads.

#include "live/LiveDecks.h"

#include "engine/DeckEngine.h"
#include "live/LiveTime.h"
#include "stems/StemCache.h"

using namespace orvantis;

namespace
{
    // Puts a track on one of the two decks: load checks the file, queues a stem split if none was
    // made, hands audio, stems and grid to the engine, then resets the deck's state to match.
    // userLoad stands in front of it and, while an auto-mix runs, edits the queue instead of
    // loading at once. loadFile turns a path into a library id and goes through userLoad. The pad
    // methods mute on a tap, solo during a hold, or start a split when the deck has no stems.
    constexpr int padHoldMs = 350;

    const char* splittingText = "Splitting stems\xe2\x80\xa6 the pads light up when it's done";
}

int LiveDecks::splitStemCount() const
{
    int count = app.stems.defaultCount;
    // Falls back to 4 only when the six-stem model is absent and the four-stem one is there. With
    // neither installed the count stays 6, so the unavailable reason is asked for the user's own
    // setting.
    if (count == 6 && ! StemService::modelFile (6).existsAsFile() && StemService::modelFile (4).existsAsFile())
        count = 4;
    return count;
}

void LiveDecks::load (const juce::String& id, int d, bool showScreen)
{
    auto* t = app.library.track (id);
    if (t == nullptr)
        return;

    // A relative path in a hand-edited library.json names no file here.
    const juce::File file = juce::File::isAbsolutePath (t->path) ? juce::File (t->path) : juce::File();
    if (file == juce::File() || ! file.existsAsFile())
    {
        AppState::showError ("Couldn't load " + t->title + ": the file is missing.");
        return;
    }

    if (t->stemStatus == StemStatus::none && StemService::unavailableReason (splitStemCount()).isEmpty())
    {
        app.stems.split ({ id });
        // The entry is looked up again so that nothing below depends on a pointer taken before
        // split ran.
        t = app.library.track (id);
        if (t == nullptr)
            return;
    }

    auto& D = engine.deck (d);
    const auto grid = usableGrid (*t);
    // A track without cached stems passes an empty list, and the pads stay in their split-starting
    // role.
    D.load (file, StemCache::files (id).value_or (std::vector<StemFile> {}), grid);
    setRate (d, 1.0);
    if (t->cuePoint)
        D.seek (*t->cuePoint);

    // Mutes, solo, loops and pitch belong to the old track and are cleared. Sync lock, fader, EQ
    // and filter are left alone and carry over to the new one.
    auto& s = decks[(size_t) d];
    s.trackId = id;
    s.stemMutes.fill (false);
    s.playing = false;
    s.pitch = 0.0;
    s.synced = false;
    s.soloStem = -1;
    s.loopBeats.reset();
    s.loopStart.reset();
    s.loopEnd.reset();
    s.loopInPoint.reset();
    s.lastLoop.reset();
    s.slipAnchor.active = false;
    s.mixStemGains.reset();
    s.fxStems = 0;
    D.fxStems.store (0);
    for (size_t i = 0; i < (size_t) DeckState::numPads; ++i)
    {
        s.hotCues[i] = t->hotCues[i];
        s.hotCueLoops[i] = t->hotCueLoops[i];
    }
    // The cue point wins, then the grid's first beat, then 0.0 for a track with neither.
    s.position = t->cuePoint ? *t->cuePoint : grid ? grid->firstBeat : 0.0;
    s.status.clear();

    // A jog bend of the old track would put its rate back over the new one's 1.0.
    jogBend[(size_t) d].active = false;

    if (s.syncLock)
        resyncAt[(size_t) d] = 1;

    // These run after D.load because the fader effect builds its gains from the new track's stem
    // kinds.
    applyMixer (d);
    applyFaderFX();

    if (isRecording())
        logRecordedTrack();

    if (showScreen)
        app.setScreen (Screen::LiveDecks);
}

void LiveDecks::userLoad (const juce::String& id, int d)
{
    if (! autoMix)
    {
        load (id, d, true);
        return;
    }

    auto& run = *autoMix;
    if (d == run.deck)
    {
        setStatus (d, juce::String::fromUTF8 (d == 0 ? "Deck A is playing the mix \xe2\x80\x94 load onto deck B to change what's next"
                                                     : "Deck B is playing the mix \xe2\x80\x94 load onto deck A to change what's next"));
        return;
    }
    if (run.inTransition)
    {
        setStatus (d, "Wait for the transition to finish, then load the next track");
        return;
    }

    // With index 2 and four tracks queued, slot 3 is replaced; with three tracks there is no slot
    // 3, so the new one is appended.
    const int next = run.index + 1;
    if (next < run.trackIds.size())
    {
        run.trackIds.set (next, id);
        // The bar offset and stem settings were made for the replaced track, so they are emptied;
        // the slot's transition is kept.
        run.offsetBars[(size_t) next] = 0;
        run.stemGains[(size_t) next].clear();
        run.stemAutomation[(size_t) next].clear();
    }
    else
    {
        // The run's lists are parallel, so an append has to extend them together.
        run.trackIds.add (id);
        run.transitions.emplace_back (TransitionPreset::bassSwap, std::nullopt, TempoMatcher::RampMode::ramp);
        run.offsetBars.push_back (0);
        run.stemGains.emplace_back();
        run.stemAutomation.emplace_back();
        run.cues.emplace_back();
    }
    run.pendingLoad = false;
    run.timeline = buildTimeline (run);
    if (autoMix)
        prepare (next, d);
    setStatus (d, "Up next in the mix");
}

void LiveDecks::loadFile (const juce::File& file, int d)
{
    const auto find = [&]() -> juce::String
    {
        const auto path = file.getFullPathName();
        for (const auto& t : app.library.tracks)
            if (t.path == path)
                return t.id;
        return {};
    };

    if (auto id = find(); id.isNotEmpty())
    {
        userLoad (id, d);
        return;
    }
    app.library.importFiles ({ file });
    // The same search runs again after the import; a second miss means the file did not get into
    // the library.
    if (auto id = find(); id.isNotEmpty())
    {
        userLoad (id, d);
        return;
    }
    setStatus (d, "Couldn't open " + file.getFileName());
}

//==============================================================================
void LiveDecks::stemPad (int d, int slot)
{
    auto* t = trackOf (d);
    if (t == nullptr)
        return;
    auto& s = decks[(size_t) d];
    auto& D = engine.deck (d);

    if (D.hasStems)
    {
        if (slot < 0 || slot >= (int) D.stemKinds.size() || slot >= Deck::maxStems)
            return;
        s.stemMutes[(size_t) slot] = ! s.stemMutes[(size_t) slot];
        D.mutes[(size_t) slot] = s.stemMutes[(size_t) slot];
        D.applyVoiceGains();
        return;
    }

    // A copy of the id, taken before split is called. From here on the slot number plays no part:
    // any pad starts the split.
    const auto id = s.trackId;
    if (t->stemStatus == StemStatus::splitting || app.stems.isQueued (id))
    {
        setStatus (d, juce::String::fromUTF8 (splittingText));
        return;
    }

    // The service explains a missing model itself.
    const auto reason = StemService::unavailableReason (splitStemCount());
    app.stems.split ({ id });
    if (reason.isEmpty())
        setStatus (d, juce::String::fromUTF8 (splittingText));
}

void LiveDecks::stemPadDown (int d, int slot)
{
    if (d < 0 || d > 1 || slot < 0 || slot >= DeckState::numStemSlots)
        return;

    const auto token = livetime::scheduled (now(), 0);
    // The token identifies this press. A release sets it to 0 and a new press replaces it, so a
    // timer left from an earlier press finds a mismatch and does nothing.
    padPressToken[(size_t) d][(size_t) slot] = token;

    std::weak_ptr<bool> weakAlive = alive;
    auto check = [this, weakAlive, d, slot, token]
    {
        // Must come before any member is read, since the timer can fire after this object is gone.
        if (weakAlive.expired())
            return;   // the controller went before the hold was decided
        if (padPressToken[(size_t) d][(size_t) slot] != token)
            return;
        auto& D = engine.deck (d);
        if (! D.hasStems || slot >= (int) D.stemKinds.size())
            return;
        decks[(size_t) d].soloStem = slot;
        D.solo = slot;
        D.applyVoiceGains();
    };

    if (callAfter)
        callAfter (padHoldMs, std::move (check));
    else
        juce::Timer::callAfterDelay (padHoldMs, std::move (check));
}

void LiveDecks::stemPadUp (int d, int slot)
{
    if (d < 0 || d > 1 || slot < 0 || slot >= DeckState::numStemSlots)
        return;

    padPressToken[(size_t) d][(size_t) slot] = 0;

    auto& s = decks[(size_t) d];
    // The hold already did its work, so releasing ends the solo without also toggling the mute. A
    // release at 200 ms comes before the 350 ms check and falls through to stemPad as a tap.
    if (s.soloStem == slot)
    {
        s.soloStem = -1;
        auto& D = engine.deck (d);
        D.solo = -1;
        D.applyVoiceGains();
        return;
    }
    stemPad (d, slot);
}
