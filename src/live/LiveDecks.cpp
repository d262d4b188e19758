/*
 * Keeps two sets of state in step for two decks: a DeckState record holding what the user asked
 * for (pitch, range, sync lock, armed start) and the engine deck that plays. Pitch and jog changes
 * reach the engine through setRate, while sync lets the engine make the match and copies the
 * resulting pitch back. Work due later is left as a time in a member, such as resyncAt or a bend's
 * releaseAt. The constructor restores settings into both sides before starting the timer, and the
 * destructor cuts the callbacks before the members go.
 */
#include "live/LiveDecks.h"

#include "app/Analytics.h"
#include "engine/DeckEngine.h"
#include "library/TempoMatcher.h"
#include "live/LiveTime.h"
#include "live/MidiController.h"

#include <cmath>
#include <cstdio>
#include <utility>

using namespace orvantis;

namespace
{
    // The process's one live controller, for the settings sections.
    LiveDecks* current = nullptr;

    // Limits of the rate sent to a deck, not of the stored pitch: a pitch of -90 % stays -90 in
    // the record but plays at 0.25, not 0.1.
    constexpr double minRate = 0.25, maxRate = 4.0;

    /** "1:05.3": minutes, seconds (two digits) and tenths, all truncated. */
    juce::String minutesSecondsTenths (double seconds)
    {
        // The epsilon keeps 65.3 (stored as 65.2999...) from showing as 1:05.2.
        const auto tenths = (juce::int64) std::floor (seconds * 10.0 + 1e-6);
        // 65.3 s is 653 tenths, so whole is 65 and the text is 1:05.3. Expects seconds of 0 or
        // more, because / and % would carry a minus sign into every part.
        const auto whole = tenths / 10;
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2)
             + "." + juce::String (tenths % 10);
    }

    /** printf's %g: six significant digits, no trailing zeros, a minus sign when negative. */
    juce::String sixDigits (double value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%g", value);
        return text;
    }

    double finiteOr (double value, double fallback)
    {
        // Guards values read from settings: jlimit works by comparison and would pass a NaN
        // straight through.
        return std::isfinite (value) ? value : fallback;
    }
}

juce::String deckKey (const char* name, int deck)
{
    // These strings are the keys of saved settings, for example decks.keyLockB for deck 1, so
    // changing the pattern loses users' stored values.
    return juce::String ("decks.") + name + (deck == 0 ? "A" : "B");
}

LiveDecks::Clock LiveDecks::Clock::system()
{
    return { [] { return juce::Time::getMillisecondCounter(); },
             [] { return juce::Time::getMillisecondCounterHiRes(); } };
}

//==============================================================================
LiveDecks::LiveDecks (AppState& appState, Clock clockToUse, std::shared_ptr<orvantis::midi::Backend> midiBackend)
    : app (appState), engine (appState.engine), clock (std::move (clockToUse))
{
    decks[0].index = 0;
    decks[1].index = 1;

    // The newest controller takes the slot, even if an older one still exists; the destructor
    // allows for that.
    current = this;

    auto* settings = app.settings();
    for (int d = 0; d < 2; ++d)
    {
        auto& s = decks[(size_t) d];
        const auto range = settings->getDoubleValue (deckKey ("pitchRange", d), 8.0);
        // Accepts only the three steps that cyclePitchRange and rangeFor know; a stored 12 or a
        // NaN becomes 8.
        s.pitchRange = (range == 8.0 || range == 16.0 || range == 50.0) ? range : 8.0;
        s.keyLock = settings->getBoolValue (deckKey ("keyLock", d), true);
        // Runs after keyLock is read, since it publishes the key lock along with the strip.
        applyMixer (d);
    }
    quantize = settings->getBoolValue ("decks.quantize", true);
    faderFX = juce::jlimit (0, 3, settings->getIntValue ("decks.faderFX", off));
    tempoBlend = settings->getBoolValue ("decks.tempoBlend", false);
    cueMix = finiteOr (settings->getDoubleValue ("decks.cueMix", 0.0), 0.0);
    cueVolume = finiteOr (settings->getDoubleValue ("decks.cueVolume", 0.8), 0.8);
    previewInHeadphones = settings->getBoolValue ("decks.previewInHeadphones", true);

    // Only the engine's copies are clamped. The members keep the finite value from the settings,
    // and savePrefs writes that back.
    engine.cueMix.store ((float) juce::jlimit (0.0, 1.0, cueMix));
    engine.cueVolume.store ((float) juce::jlimit (0.0, 1.0, cueVolume));
    engine.cueChannel.store (settings->getIntValue ("decks.cueChannel", -1));
    engine.setCrossfader (0.0);

    applyFaderFX();
    applyTempoBlend();
    routePreview();

    midi = std::make_unique<MidiController> (*settings, midiBackend != nullptr ? std::move (midiBackend)
                                                                               : orvantis::midi::makeSystemBackend());
    midi->onCommand = [this] (const orvantis::midi::Command& c) { handleMIDI (c); };
    midi->lightState = [this] (const orvantis::midi::Action& a) { return controllerLight (a); };
    app.onLoadToDeck = [this] (const juce::String& trackId, int d) { userLoad (trackId, d); };

    // Set before the timer starts; otherwise the first step would measure from zero and run with
    // the full 0.1 s.
    lastTimerMs = clock.hiResMillis();
    startTimer (16);
}

LiveDecks::~LiveDecks()
{
    // Goes first so that no timer step runs on a half-dismantled controller.
    stopTimer();
    // A recording still running is ended here, so its file gets its final name;
    // no tracklist is written, as when the engine ends it at shut-down.
    if (isRecording())
    {
        engine.stopRecording();
        finishRecordingFile();
    }
    // The callback captures this and sits in the app state, so it must not outlive the controller.
    if (app.onLoadToDeck)
        app.onLoadToDeck = nullptr;
    // Reset by hand because its callbacks use this object. Left to member destruction it would go
    // after the clock and the other members declared below it.
    midi.reset();
    // If a newer controller has taken the slot, its pointer stays.
    if (current == this)
        current = nullptr;
}

LiveDecks* LiveDecks::instance() noexcept
{
    return current;
}

void LiveDecks::savePrefs()
{
    auto* settings = app.settings();
    for (int d = 0; d < 2; ++d)
    {
        settings->setValue (deckKey ("pitchRange", d), decks[(size_t) d].pitchRange);
        settings->setValue (deckKey ("keyLock", d), decks[(size_t) d].keyLock);
    }
    settings->setValue ("decks.quantize", quantize);
    settings->setValue ("decks.faderFX", faderFX);
    settings->setValue ("decks.tempoBlend", tempoBlend);
    settings->setValue ("decks.cueMix", cueMix);
    settings->setValue ("decks.cueVolume", cueVolume);
    // The engine holds the only copy of the headphone channel, so it is read back from there.
    settings->setValue ("decks.cueChannel", engine.cueChannel.load());
    settings->setValue ("decks.previewInHeadphones", previewInHeadphones);
}

void LiveDecks::timerCallback()
{
    timerStep();
}

void LiveDecks::timerStep()
{
    // The previous time is this controller's own: two controllers never share it.
    const double nowMs = clock.hiResMillis();
    // After a 2 s stall dt is 0.1, and the rest of the time is dropped because lastTimerMs moves
    // fully to now.
    const double dt = juce::jlimit (0.0, 0.1, (nowMs - lastTimerMs) / 1000.0);
    lastTimerMs = nowMs;
    tick (dt);
    driveAutoMix();
}

//==============================================================================
Track* LiveDecks::trackOf (int d)
{
    // as_const selects the const overload, which does the search; a plain call would recurse
    // forever. The result points into the library's list, so fetch it again after the list may
    // have changed.
    return const_cast<Track*> (std::as_const (*this).trackOf (d));
}

const Track* LiveDecks::trackOf (int d) const
{
    const auto& id = decks[(size_t) d].trackId;
    if (id.isEmpty())
        return nullptr;

    // The timer looks the decks' tracks up many times a second in libraries of
    // thousands: try where the track was last found before walking the list.
    auto& tracks = app.library.tracks;
    auto& hint = trackHints[(size_t) (d & 1)];
    // The id is compared each time, so a stale hint after a removal or reordering costs one walk
    // of the list and cannot return the wrong track.
    if (hint < tracks.size() && tracks[hint].id == id)
        return &tracks[hint];
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        if (tracks[i].id == id)
        {
            hint = i;
            return &tracks[i];
        }
    }
    return nullptr;
}

std::optional<BeatGrid> LiveDecks::usableGrid (const Track& track)
{
    auto grid = track.grid();
    // Written as a negated comparison so that a NaN tempo is rejected as well as zero and negative
    // ones.
    if (grid && ! (grid->bpm > 0.0))
        return std::nullopt;
    return grid;
}

std::optional<double> LiveDecks::rangeFor (double percent)
{
    // The slack absorbs rounding: a rate of 1.08 turns into 8.000000000000007 %, which must still
    // fit the range of 8. A need of -12.5 gives 16, and 50.1 gives nothing.
    const double need = std::abs (percent) - 1e-9;
    for (double range : { 8.0, 16.0, 50.0 })
        if (range >= need)
            return range;
    return std::nullopt;
}

std::optional<double> LiveDecks::gridTempo (int d)
{
    auto& D = engine.deck (d);
    // The beat length is taken at the play position, so a grid with changing tempo gives the local
    // value: 0.48 s per beat is 125 BPM. The deck's rate is not included; callers multiply it in.
    if (D.grid && D.grid->bpm > 0.0)
    {
        const double spb = D.grid->secondsPerBeatAt (D.position());
        if (spb > 0.0)
            return 60.0 / spb;
    }
    if (auto* t = trackOf (d); t != nullptr && t->bpm && *t->bpm > 0.0)
        return *t->bpm;
    return std::nullopt;
}

void LiveDecks::setRate (int d, double rate)
{
    auto& D = engine.deck (d);
    const double r = juce::jlimit (minRate, maxRate, rate);
    // tempo and rate change together: sync, jog and playOnNextBeat read tempo back, so a mismatch
    // would make them calculate from a rate the deck isn't playing.
    D.tempo = r;
    D.rate.store (r);
}

void LiveDecks::setStatus (int d, const juce::String& text)
{
    auto& s = decks[(size_t) d];
    s.status = text;
    s.statusTime = now();
}

void LiveDecks::publishEffects (int d)
{
    auto& s = decks[(size_t) d];
    auto& D = engine.deck (d);
    D.echoOn.store (s.fxOn[0]);
    D.reverbOn.store (s.fxOn[1]);
    D.crushOn.store (s.fxOn[2]);
    // The order must match the fxAmount and fxOn indices: echo, reverb, crush. A non-finite amount
    // is skipped, which leaves the engine's last value in place.
    std::atomic<float>* amounts[] = { &D.echoAmount, &D.reverbAmount, &D.crushAmount };
    for (size_t i = 0; i < 3; ++i)
        if (std::isfinite (s.fxAmount[i]))
            amounts[i]->store ((float) juce::jlimit (0.0, 1.0, s.fxAmount[i]));
    if (std::isfinite (s.echoBeats))
        D.echoBeats.store ((float) s.echoBeats);
}

//==============================================================================
void LiveDecks::togglePlay (int d)
{
    if (trackOf (d) == nullptr)
        return;
    auto& s = decks[(size_t) d];
    auto& D = engine.deck (d);

    // Checked before isPlaying, so a press during an armed start cancels it instead of starting
    // the deck at once.
    if (s.playArmed)
    {
        D.pause();
        s.playArmed = false;
        return;
    }

    if (D.isPlaying())
        D.pause();
    else
        D.play();

    s.playing = D.isPlaying();
    // A locked deck can be started at any moment, off the other deck's beat, so a resync is booked
    // for 80 ms later.
    if (s.playing && s.syncLock)
        resyncAt[(size_t) d] = livetime::scheduled (now(), 80);
}

void LiveDecks::cue (int d)
{
    auto& s = decks[(size_t) d];
    auto& D = engine.deck (d);
    s.playArmed = false;
    if (D.isPlaying())
        D.pause();

    double target = 0.0;
    if (auto* t = trackOf (d))
    {
        // Tests whether a cue point exists, not its value: a cue at 0.0 wins over a first beat at
        // 0.35.
        if (t->cuePoint)
            target = *t->cuePoint;
        else if (auto g = t->grid())
            target = g->firstBeat;
    }
    D.seek (target);
    s.playing = false;
}

void LiveDecks::setCue (int d)
{
    auto* t = trackOf (d);
    if (t == nullptr)
        return;

    const double position = juce::jmax (0.0, engine.deck (d).position());
    t->cuePoint = position;
    app.library.changed();
    Analytics::event ("set_cue", {});
    setStatus (d, "Cue set at " + minutesSecondsTenths (position));
}

void LiveDecks::playOnNextBeat (int d, bool bar)
{
    if (trackOf (d) == nullptr)
        return;
    auto& s = decks[(size_t) d];
    auto& D = engine.deck (d);
    const int o = 1 - d;
    auto& O = engine.deck (o);

    if (s.playArmed)
    {
        D.pause();
        s.playArmed = false;
        setStatus (d, "Cancelled");
        return;
    }
    if (D.isPlaying())
    {
        setStatus (d, "Already playing");
        return;
    }

    if (O.isPlaying() && O.grid && O.grid->bpm > 0.0)
    {
        const double unit = bar ? 4.0 : 1.0;
        // Look 60 ms ahead (in the other track's time) so the command reaches the
        // audio thread before the beat it aims at.
        const double look = O.position() + 0.06 * O.tempo;
        // Rounds up to a multiple of the unit: beat 13.2 gives 14, or 16 for a bar. This counts
        // downbeats as the beats divisible by 4.
        const double targetBeat = std::ceil (O.grid->beatAt (look) / unit) * unit;
        const double leaderTime = O.grid->beatTime (targetBeat);

        double start = D.position();
        if (D.grid && D.grid->bpm > 0.0)
        {
            // The own start snaps to the nearest unit, not the next: beat 5.9 becomes 6, or 4 for
            // a bar. Snapping can land before the start of the track, hence the floor at 0.
            start = D.grid->beatTime (std::round (D.grid->beatAt (start) / unit) * unit);
            if (! (start > 0.0))
                start = 0.0;
        }

        Deck::Command c;
        c.kind = Deck::Command::startAligned;
        c.a = leaderTime;
        c.b = start;
        c.deck = o;
        D.post (c);

        juce::NamedValueSet params;
        params.set ("on", bar ? "bar" : "beat");
        Analytics::event ("play_on_next", params);

        s.playArmed = true;
        s.playArmedBar = bar;
        setStatus (d, bar ? "Starts on the next downbeat" : "Starts on the next beat");
        return;
    }

    D.play();
    s.playing = true;
    setStatus (d, "The other deck isn't playing: started now");
}

void LiveDecks::brake (int d)
{
    auto& D = engine.deck (d);
    if (! D.isPlaying())
        return;

    Deck::Command c;
    c.kind = Deck::Command::brake;
    c.a = 1.0;
    D.post (c);
    // The record shows the deck as stopped as soon as the brake is posted, without waiting for the
    // engine to carry it out.
    decks[(size_t) d].playing = false;
    Analytics::event ("deck_brake", {});
}

void LiveDecks::setPitch (int d, double percent)
{
    // A non-finite pitch (a broken controller value) would reach the audio thread as its rate.
    if (! std::isfinite (percent))
        return;

    auto& s = decks[(size_t) d];
    s.pitch = percent;
    setRate (d, 1.0 + percent / 100.0);
    // Drops the bend because it remembers the rate from before this change, and the next jog would
    // calculate from that old base.
    jogBend[(size_t) d].active = false;
    s.synced = false;
    if (s.syncLock)
    {
        s.syncLock = false;
        setStatus (d, "Sync off (pitch moved)");
    }
}

void LiveDecks::cyclePitchRange (int d)
{
    auto& range = decks[(size_t) d].pitchRange;
    // Only the range changes; a pitch of 30 % stays in force when the range goes from 50 back to
    // 8.
    range = range == 8.0 ? 16.0 : range == 16.0 ? 50.0 : 8.0;
    savePrefs();
}

void LiveDecks::sync (int d)
{
    auto& s = decks[(size_t) d];
    const int o = 1 - d;
    auto* own = trackOf (d);
    auto* other = trackOf (o);
    const auto hasBpm = [] (const Track* t) { return t != nullptr && t->bpm && *t->bpm > 0.0; };
    if (! hasBpm (own) || ! hasBpm (other))
    {
        setStatus (d, "Load an analysed track on both decks");
        return;
    }

    Analytics::event ("deck_sync", {});

    auto& O = engine.deck (o);
    if (! O.grid)
        return;

    const auto otherTempo = gridTempo (o);
    const auto ownTempo = gridTempo (d);
    if (! otherTempo || ! ownTempo)
        return;
    // The tempo actually heard from the other deck: a 125 BPM grid at rate 1.04 gives 130.
    const double target = *otherTempo * O.tempo;

    // Passes 1000 instead of the deck's range to learn what change is needed before choosing a
    // range. A needed 10 % doesn't fit 8, so the range becomes 16.
    const auto probe = TempoMatcher::match (*ownTempo, target, 1000.0);
    const double pct = (probe.rate - 1.0) * 100.0;

    double range = s.pitchRange;
    if (! (range >= std::abs (pct) - 1e-9))
    {
        const auto wider = rangeFor (pct);
        if (! wider)
        {
            setStatus (d, "Too far apart to match (" + sixDigits (pct) + "% even at half or double time)");
            return;
        }
        range = *wider;
    }
    // Must be worked out before the next line overwrites the old range.
    const bool widened = range != s.pitchRange;
    s.pitchRange = range;

    const auto r = engine.sync (d, o, range);
    if (! r)
        return;

    jogBend[(size_t) d].active = false;
    // setSyncLock reads this flag to decide whether the lock may engage.
    s.synced = r->inRange;
    s.pitch = (r->rate - 1.0) * 100.0;

    juce::String suffix;
    if (r->halfOrDouble)
        suffix = r->bpm < target ? " at half time" : " at double time";

    if (widened)
    {
        savePrefs();
        setStatus (d, juce::String::fromUTF8 ("Pitch range widened to \xc2\xb1") + juce::String ((int) range)
                          + "% to match" + suffix);
    }
    else
    {
        setStatus (d, "Matched" + suffix);
    }
}

void LiveDecks::setSyncLock (int d, bool on)
{
    auto& s = decks[(size_t) d];
    if (s.syncLock == on)
        return;

    if (on)
    {
        // Only this sync may engage the lock: a match left over from an earlier
        // sync must not lock a deck whose sync was just refused.
        s.synced = false;
        sync (d);
        // On success this status replaces the one sync wrote; on refusal sync's explanation stays
        // visible.
        if (s.synced)
        {
            s.syncLock = true;
            Analytics::event ("deck_sync_lock", {});
            setStatus (d, "Sync on: follows the other deck's tempo");
        }
    }
    else
    {
        s.syncLock = false;
        setStatus (d, "Sync off");
    }
}

void LiveDecks::syncDown (int d)
{
    syncPressTime[(size_t) d] = livetime::scheduled (now(), 0);
    syncHoldLocked[(size_t) d] = false;
    syncHeld[(size_t) d] = true;
    // A locked deck is left alone on the press, since the release may turn out to be the tap that
    // unlocks it.
    if (! decks[(size_t) d].syncLock)
        sync (d);
}

void LiveDecks::syncUp (int d)
{
    syncHeld[(size_t) d] = false;
    // The hold engaged the lock during this press, so the release only clears the flag; going on
    // could undo the lock just set.
    if (syncHoldLocked[(size_t) d])
    {
        syncHoldLocked[(size_t) d] = false;
        return;
    }
    if (decks[(size_t) d].syncLock && livetime::elapsed (now(), syncPressTime[(size_t) d]) <= 599)
        setSyncLock (d, false);
}

std::optional<double> LiveDecks::effectiveBPM (int d)
{
    auto* t = trackOf (d);
    if (t == nullptr || ! t->bpm)
        return std::nullopt;
    const auto tempo = gridTempo (d);
    if (! tempo)
        return std::nullopt;
    // Uses the stored pitch and not the engine's rate, so a jog bend doesn't move the figure: 125
    // BPM at +4 % is 130.
    return *tempo * (1.0 + decks[(size_t) d].pitch / 100.0);
}

void LiveDecks::jog (int d, double delta)
{
    if (trackOf (d) == nullptr || ! std::isfinite (delta))
        return;
    auto& D = engine.deck (d);
    auto& bend = jogBend[(size_t) d];

    if (! D.isPlaying())
    {
        D.nudge (delta * 0.012);
        decks[(size_t) d].position = D.position();
        return;
    }

    const double amount = delta * 0.02;
    // The bend is capped at a quarter either way: a delta of 5 gives 1.1, and 20 gives 1.25 rather
    // than 1.4.
    const double factor = amount < -0.25 ? 0.75 : amount > 0.25 ? 1.25 : 1.0 + amount;
    // setRate overwrites D.tempo with the bent rate, so the base from the first move is kept.
    // Otherwise two moves of 5 would compound from 1.1 to 1.21.
    const double base = bend.active ? bend.baseRate : D.tempo;
    setRate (d, base * factor);
    bend.baseRate = base;
    // Each move pushes the release back. The active flag marks a running bend, so the sum may wrap
    // to any value, 0 included.
    bend.releaseAt = now() + 120;
    bend.active = true;
}

void LiveDecks::toggleKeyLock (int d)
{
    decks[(size_t) d].keyLock = ! decks[(size_t) d].keyLock;
    // Publishes the flipped key lock, so it has to follow the change above.
    applyMixer (d);
    savePrefs();
}

void LiveDecks::toggleQuantize()
{
    // Changes the member and its setting only; nothing is sent to the engine here.
    quantize = ! quantize;
    savePrefs();
}
