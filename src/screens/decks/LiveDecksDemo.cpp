// The Live decks screen's scripted demonstration (the ORVANTIS_DEMO_ variables
// of the decks, the mixer, the keyboard, MIDI and the master tap). Every step
// prints what it did and flushes, so a run can be judged from its output alone.

#include "screens/decks/LiveDecksScreen.h"

#include "engine/DeckEngine.h"
#include "library/JsonReader.h"
#include "live/MidiController.h"
#include "live/MidiMapping.h"
#include "live/MidiPresets.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace
{
// An unset variable and an empty one both come back as an empty string, so neither switches a step
// on.
juce::String environment (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

bool isSet (const char* name) { return environment (name).isNotEmpty(); }

// Read from a running counter, not the time of day: only differences between two readings mean
// anything.
double nowSeconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

// Steps that call `printf` directly must call this afterwards; `print` flushes by itself.
void flush() { std::fflush (stdout); }

void print (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

/** A relative path means what it would to a shell user: from the working folder. */
juce::File fileFromEnvironment (const juce::String& value)
{
    return juce::File::isAbsolutePath (value) ? juce::File (value)
                                              : juce::File::getCurrentWorkingDirectory().getChildFile (value);
}

juce::String fixed (double value, int decimals) { return juce::String (value, decimals); }

// Rounding down keeps the result in 0 .. 1 for negative input too: -0.25 gives 0.75, so a position
// before the first beat still has a valid phase.
double frac (double x) { return x - std::floor (x); }

/** The deck's bar phase from its render clock, -1 without a grid or a clock. */
double barPhase (Deck& deck)
{
    const auto clock = deck.renderClock();
    if (! deck.grid || ! clock || ! (deck.grid->bpm > 0.0))
        return -1.0;
    // At 120 BPM a bar of four beats lasts 2 s. With the first beat at 0.5 s, position 5.5 s is
    // 2.5 bars in, which gives a phase of 0.5.
    return frac ((clock->position - deck.grid->firstBeat) / (4.0 * 60.0 / deck.grid->bpm));
}

// The master tap's report; written by the audio thread, read by the message thread.
std::atomic<juce::int64> firstTime { -1 };
// Counts samples per channel, so a stereo block of 512 adds 512.
std::atomic<juce::int64> tapped { 0 };
std::atomic<float> tapPeak { 0.0f };
// The auto-mix index `demoSkip` last handled, so that repeated calls skip once per index; -1
// matches none.
int skippedFor = -1;
} // namespace

//==============================================================================
void LiveDecksScreen::runDemoHooks()
{
    // `demoState` moves from 0 (not started) through 1 (waiting for analyses) and 2 (waiting a
    // second) to 3 (running), and -1 switches the hooks off for good. The blocks below are tested
    // in that order, so one call can pass through several states.
    if (demoState < 0)
        return;
    const double now = nowSeconds();

    if (demoState == 0)
    {
        bool active = false;
        // Only these names start the demonstration. Others read later, such as ORVANTIS_DEMO_PLAY,
        // take effect only when one of these is set as well.
        for (auto* name : { "ORVANTIS_DEMO_DECKS", "ORVANTIS_DEMO_LOAD_A", "ORVANTIS_DEMO_LOAD_B", "ORVANTIS_DEMO_AUTOMIX",
                            "ORVANTIS_DEMO_TAB", "ORVANTIS_DEMO_MIDI_MAP", "ORVANTIS_DEMO_MIDI_PRESET",
                            "ORVANTIS_DEMO_MIDI_EVENTS", "ORVANTIS_DEMO_MIDI_LEARN", "ORVANTIS_DEMO_LOG",
                            "ORVANTIS_DEMO_QUIT", "ORVANTIS_DEMO_TAP" })
            active = active || isSet (name);
        if (! active)
        {
            demoState = -1;
            return;
        }
        const auto quit = environment ("ORVANTIS_DEMO_QUIT");
        // The delay is in seconds and counts from this first call, before the wait for analyses:
        // "2.5" asks the application to quit after 2500 ms.
        if (quit.isNotEmpty())
            juce::Timer::callAfterDelay ((int) (quit.getDoubleValue() * 1000.0), []
            {
                if (auto* application = juce::JUCEApplicationBase::getInstance())
                    application->systemRequestedQuit();
            });
        demoState = 1;
    }

    if (demoState == 1)
    {
        // The first stage picks from tracks whose analysis is done, so starting earlier could miss
        // some or find none.
        if (appState.library.analysesInFlight > 0)
            return;
        demoStageOne (now);
        demoState = 2;
    }

    if (demoState == 2)
    {
        // `demoStart` is set at the end of the first stage. The second stage works on the decks
        // filled there and begins more than a second later.
        if (now - demoStart <= 1.0)
            return;
        demoState = 3;
        demoStageTwo();
    }

    if (demoState == 3)
    {
        // Runs on every call, even after the log period has ended, because later transitions may
        // still need their skip.
        demoSkip (now);
        if (now < logUntil && now >= nextLogAt)
        {
            // Counted from this line's own time, so a late call delays the next line instead of
            // causing a burst of them.
            nextLogAt = now + 0.5;
            print (demoStatusLine (now));
        }
    }
}

void LiveDecksScreen::demoStageOne (double now)
{
    auto& library = appState.library;
    // Tracks with a finished analysis and a tempo, in library order. The pointers refer to the
    // library's own elements and hold only while those stay in place.
    std::vector<const orvantis::Track*> ready;
    for (const auto& t : library.tracks)
        if (t.analysis == orvantis::AnalysisState::done && t.bpm.has_value())
            ready.push_back (&t);

    // The first two ready tracks go to A and B. The title searches below run afterwards and can
    // replace either one.
    if (environment ("ORVANTIS_DEMO_DECKS") == "1" && ready.size() >= 2)
    {
        decks.load (ready[0]->id, 0, true);
        decks.load (ready[1]->id, 1, true);
    }
    for (int d = 0; d < 2; ++d)
    {
        // The text may be any part of a title, in any case, and the first ready match wins.
        // Without a match the deck keeps what it has.
        const auto text = environment (d == 0 ? "ORVANTIS_DEMO_LOAD_A" : "ORVANTIS_DEMO_LOAD_B");
        if (text.isEmpty())
            continue;
        for (auto* t : ready)
        {
            if (t->title.containsIgnoreCase (text))
            {
                decks.load (t->id, d, true);
                break;
            }
        }
    }

    if (const auto tab = environment ("ORVANTIS_DEMO_TAB"); tab.isNotEmpty())
        sidePanel.showTab (tab);

    // Missing or non-numeric text reads as 0, so one comparison covers both "not set" and "not a
    // usable count".
    if (const int count = environment ("ORVANTIS_DEMO_AUTOMIX").getIntValue(); count > 0)
        demoAutoMix (count, ready);

    auto& midi = *decks.midi;
    if (const auto map = environment ("ORVANTIS_DEMO_MIDI_MAP"); map.isNotEmpty())
    {
        // An empty result means success and anything else is the error text. The binding count is
        // printed either way and shows the mapping in force after the attempt.
        const auto error = midi.importMapping (fileFromEnvironment (map));
        print ("[midi] import " + map + ": " + (error.isNotEmpty() ? error : juce::String ("ok")) + " ("
               + juce::String ((int) midi.mapping.bindings.size()) + " bindings)");
    }
    if (const auto preset = environment ("ORVANTIS_DEMO_MIDI_PRESET"); preset.isNotEmpty())
    {
        // The name must match exactly. An unknown name leaves the mapping as it is, so the count
        // printed below is then that of the earlier mapping. A preset is applied after an imported
        // file.
        for (const auto& p : orvantis::midi::presets())
        {
            if (p.name == preset)
            {
                midi.loadPreset (p);
                break;
            }
        }
        print ("[midi] preset " + preset + ": " + juce::String ((int) midi.mapping.bindings.size()) + " bindings");
    }
    if (const auto learn = environment ("ORVANTIS_DEMO_MIDI_LEARN"); learn.isNotEmpty())
    {
        juce::var parsed;
        // Untrusted text: size and depth are checked before JUCE's recursive parser sees it.
        if (learn.getNumBytesAsUTF8() <= 65536 && orvantis::parseJson (learn.toRawUTF8(), parsed, 16))
        {
            if (const auto action = orvantis::midi::Action::fromVar (parsed))
            {
                // The target is a plain field, so the change message has to be sent by hand for
                // listeners to notice it.
                midi.learnTarget = *action;
                midi.sendChangeMessage();
            }
        }
    }

    if (environment ("ORVANTIS_DEMO_TAP") == "1")
        demoTap();

    // The zero point for the second stage's delay, the skip and the times in the status lines.
    demoStart = now;
    const auto log = environment ("ORVANTIS_DEMO_LOG");
    // Status lines run for 12 s unless the variable gives another length; "0" makes the period end
    // at once, so none are printed.
    logUntil = now + (log.isNotEmpty() ? log.getDoubleValue() : 12.0);
    flush();
}

void LiveDecksScreen::demoAutoMix (int count, const std::vector<const orvantis::Track*>& ready)
{
    auto& library = appState.library;
    // An existing mix with at least two entries is preferred. `count` matters only when a new one
    // is built, as the upper limit on the ready tracks put into it.
    orvantis::Mix* mix = nullptr;
    for (auto& m : library.mixes)
    {
        if (m.entries.size() >= 2)
        {
            mix = &m;
            break;
        }
    }
    if (mix == nullptr && ready.size() >= 2)
    {
        juce::StringArray ids;
        for (size_t i = 0; i < ready.size() && (int) i < count; ++i)
            ids.add (ready[i]->id);
        // Creating a mix returns its id, and the pointer is then looked up from that id.
        const auto id = library.newMix ("Netlabel Night", library.autoOrder (ids));
        mix = library.mix (id);
    }
    if (mix == nullptr)
        return;

    // This replaces each entry's whole transition and carries over only the ramp mode, so it has
    // to come before the bar count below, which would otherwise be lost. An unknown preset name
    // changes nothing.
    if (const auto preset = orvantis::presetFromRaw (environment ("ORVANTIS_DEMO_PRESET").toStdString()))
        for (auto& e : mix->entries)
            e.transition = orvantis::TransitionSpec (*preset, std::nullopt, e.transition.rampMode);
    if (const int bars = environment ("ORVANTIS_DEMO_BARS").getIntValue(); bars > 0)
        for (auto& e : mix->entries)
            e.transition.bars = bars;
    if (environment ("ORVANTIS_DEMO_FOLLOW") == "1")
        mix->followTempo = true;

    // The entries were edited in place, so the change is announced by hand before the auto-mix
    // starts.
    library.changed();
    appState.currentMixId = mix->id;
    // Copied out here so that nothing after `startAutoMix` reads through the mix pointer; later
    // steps look the mix up by its id.
    const auto mixId = mix->id;
    const auto name = mix->name;
    const auto entries = (int) mix->entries.size();
    const auto bpm = mix->masterBPM;
    decks.startAutoMix (mixId, 0);
    std::printf ("[decks] auto-mix \"%s\" %d tracks at %.1f BPM\n", name.toRawUTF8(), entries, bpm);
    flush();

    if (const auto dots = environment ("ORVANTIS_DEMO_EDIT_DOTS").getDoubleValue(); dots > 0.0)
    {
        // Becomes null when the screen is deleted, so a timer that fires later does nothing.
        juce::Component::SafePointer<LiveDecksScreen> safe (this);
        juce::Timer::callAfterDelay ((int) (dots * 1000.0), [safe, mixId]
        {
            if (safe == nullptr)
                return;
            auto& lib = safe->appState.library;
            // Looked up afresh, because the mix may have been removed or emptied during the delay.
            auto* m = lib.mix (mixId);
            if (m == nullptr || m->entries.empty())
                return;
            auto& lanes = m->entries.front().stemAutomation;
            // Lanes without points are dropped. `erase` returns the next valid iterator, so the
            // loop advances by hand only when it keeps a lane.
            for (auto it = lanes.begin(); it != lanes.end();)
                it = it->second.points.empty() ? lanes.erase (it) : std::next (it);
            orvantis::StemAutomation vocals;
            vocals.points.push_back ({ 0.0, 0.0 });
            // Replaces the whole vocal lane, so any earlier points in it are gone and a single one
            // remains.
            lanes[orvantis::StemKind::vocals] = vocals;
            lib.save();
            lib.changed();
            print ("[decks] edited the first track's vocal dots to 0");
        });
    }

    if (environment ("ORVANTIS_DEMO_MANUAL_LOAD") == "1")
    {
        // Takes the first ready track that is not in the mix and loads it onto deck B while the
        // auto-mix is on. If the mix holds every ready track, nothing is loaded.
        for (auto* t : ready)
        {
            bool inMix = false;
            if (auto* m = library.mix (mixId))
                for (const auto& e : m->entries)
                    inMix = inMix || e.track == t->id;
            if (inMix)
                continue;
            const auto title = t->title;
            decks.userLoad (t->id, 1);
            std::printf ("[decks] manual load \"%s\" onto B\n", title.toRawUTF8());
            flush();
            break;
        }
    }
}

void LiveDecksScreen::demoTap()
{
    // The tap runs on the audio thread: three atomics, one writer, no allocation.
    appState.engine.setMasterTap ([] (const juce::AudioBuffer<float>& block, juce::int64 position)
    {
        // -1 means no block has been seen. A relaxed read is enough because only the audio thread
        // writes this value.
        if (firstTime.load (std::memory_order_relaxed) < 0)
            firstTime.exchange (position);
        tapped.fetch_add (block.getNumSamples());
        float peak = 0.0f;
        // A buffer marked as cleared is known to be silent, so its samples need no scan and the
        // peak stays 0.
        if (! block.hasBeenCleared())
            for (int c = 0; c < block.getNumChannels(); ++c)
                peak = juce::jmax (peak, block.getMagnitude (c, 0, block.getNumSamples()));
        // A separate read and write are enough to keep the maximum, since no other thread stores
        // to it.
        if (peak > tapPeak.load (std::memory_order_relaxed))
            tapPeak.store (peak);
    });

    juce::Component::SafePointer<LiveDecksScreen> safe (this);
    juce::Timer::callAfterDelay (4000, [safe]
    {
        if (safe == nullptr)
            return;
        auto& engine = safe->appState.engine;
        std::printf ("[tap] %lld samples from engine time %lld, peak %.3f, engine time now %lld\n",
                     (long long) tapped.load(), (long long) firstTime.load(), (double) tapPeak.load(),
                     (long long) engine.sampleClock.load());
        flush();
        // An empty function takes the tap off the engine once the report is printed, about four
        // seconds after it was set.
        engine.setMasterTap ({});
    });
}

//==============================================================================
void LiveDecksScreen::demoStageTwo()
{
    // Tested for text rather than for a non-zero number, so "0" is a valid request to put deck B's
    // pitch back to the middle.
    if (const auto pitch = environment ("ORVANTIS_DEMO_PITCH"); pitch.isNotEmpty())
        decks.setPitch (1, pitch.getDoubleValue());

    if (const auto keyLock = environment ("ORVANTIS_DEMO_KEYLOCK"); keyLock.isNotEmpty())
    {
        for (int d = 0; d < 2; ++d)
        {
            // "1" switches key lock on and any other text switches it off, on both decks. The
            // field is written directly, so `applyMixer` has to follow.
            decks.decks[(size_t) d].keyLock = keyLock == "1";
            decks.applyMixer (d);
            decks.savePrefs();
        }
    }

    if (const auto fx = environment ("ORVANTIS_DEMO_FX"); fx.isNotEmpty())
    {
        auto& a = decks.decks[0];
        // Amounts and echo length are set before the effects are toggled, so an effect is switched
        // with these values already in place.
        if (const auto amount = environment ("ORVANTIS_DEMO_FX_AMOUNT"); amount.isNotEmpty())
            a.fxAmount.fill (amount.getDoubleValue());
        if (const auto beats = environment ("ORVANTIS_DEMO_FX_BEATS"); beats.isNotEmpty())
            a.echoBeats = beats.getDoubleValue();
        // Names are separated by commas, trimmed and compared in lower case exactly as listed;
        // names that match none are passed over.
        const auto names = juce::StringArray::fromTokens (fx, ",", {});
        const std::pair<const char*, Deck::Effect> effects[] = { { "echo", Deck::echo }, { "reverb", Deck::reverb },
                                                                 { "crush", Deck::crush } };
        for (const auto& name : names)
            for (const auto& e : effects)
                if (name.trim() == e.first)
                    decks.toggleEffect (0, e.second);
    }

    // Exactly four numbers, in the order high, mid, low, filter: "0,0,-1,0" cuts only the low
    // band. With any other count the whole setting is ignored.
    if (const auto eq = juce::StringArray::fromTokens (environment ("ORVANTIS_DEMO_EQ"), ",", {}); eq.size() == 4)
    {
        auto& a = decks.decks[0];
        a.eqHigh = eq[0].getDoubleValue();
        a.eqMid = eq[1].getDoubleValue();
        a.eqLow = eq[2].getDoubleValue();
        a.filter = eq[3].getDoubleValue();
        decks.applyMixer (0);
    }

    if (const auto xfade = environment ("ORVANTIS_DEMO_XFADE"); xfade.isNotEmpty())
    {
        // The value is kept in the controller and in the engine, so both are set before the two
        // calls that apply what depends on the fader.
        decks.crossfader = xfade.getDoubleValue();
        appState.engine.setCrossfader (decks.crossfader);
        decks.applyFaderFX();
        decks.applyTempoBlend();
    }

    if (const auto channel = environment ("ORVANTIS_DEMO_CUE_CHANNEL"); channel.isNotEmpty())
        decks.setCueChannel (channel.getIntValue());
    // "B" picks deck B and any other text deck A. The cue channel is set first, so the cue is
    // toggled with that channel chosen.
    if (const auto cue = environment ("ORVANTIS_DEMO_CUE"); cue.isNotEmpty())
        decks.toggleCue (cue == "B" ? 1 : 0);

    if (const auto mute = environment ("ORVANTIS_DEMO_MUTE"); mute.isNotEmpty())
    {
        auto& deckA = appState.engine.deck (0);
        for (const auto& name : juce::StringArray::fromTokens (mute, ",", {}))
        {
            const auto kind = orvantis::stemFromRaw (name.trim().toStdString());
            if (! kind)
                continue;
            // The slot depends on the deck. With stems it is the kind's place in `stemKinds`, so
            // the third kind listed gives 2; without them it is the kind's own number, limited to
            // 0 .. 3. -1 means no slot was found.
            int slot = -1;
            if (deckA.hasStems)
            {
                for (size_t i = 0; i < deckA.stemKinds.size(); ++i)
                    if (deckA.stemKinds[i] == *kind)
                        slot = (int) i;
            }
            else
            {
                const int k = (int) *kind;
                slot = k <= 3 ? k : -1;
            }
            decks.stemPad (0, slot);
        }
    }

    // Comes after the mixer settings, so playback starts with them applied. The letters must be
    // capitals, and "AB" toggles both decks.
    if (const auto play = environment ("ORVANTIS_DEMO_PLAY"); play.isNotEmpty())
    {
        if (play.contains ("A"))
            decks.togglePlay (0);
        if (play.contains ("B"))
            decks.togglePlay (1);
    }

    juce::Component::SafePointer<LiveDecksScreen> safe (this);
    // Runs a step after a delay, unless the screen has gone by then. Delays count from this stage,
    // so the steps follow each other by time and not by their order below: sync at 500 ms, hot cue
    // at 600, loop at 700, MIDI at 800, keys at 1000 and next beat at 1500.
    const auto later = [safe] (int delayMs, std::function<void (LiveDecksScreen&)> step)
    {
        juce::Timer::callAfterDelay (delayMs, [safe, step]
        {
            if (auto* screen = safe.getComponent())
                step (*screen);
        });
    };

    if (const auto keys = environment ("ORVANTIS_DEMO_KEYS"); keys.isNotEmpty())
        later (1000, [keys] (LiveDecksScreen& s) { s.demoKeys (keys); });

    if (environment ("ORVANTIS_DEMO_NEXTBEAT").isNotEmpty())
    {
        later (1500, [] (LiveDecksScreen& s)
        {
            auto& a = s.appState.engine.deck (0);
            const auto position = a.position();
            // "bar" asks for the next bar and any other text for the next beat. A's position is
            // read before the call, so the line shows where A was when B was armed.
            s.decks.playOnNextBeat (1, environment ("ORVANTIS_DEMO_NEXTBEAT") == "bar");
            std::printf ("[nextbeat] armed at A %.3f s: B armed %d playing %d\n", position,
                         s.decks.decks[1].playArmed ? 1 : 0, s.appState.engine.deck (1).isPlaying() ? 1 : 0);
            flush();
        });
        // Two looks at B after arming. When the decks' bars line up, the two phases are nearly
        // equal, or close to 0 and 1 on either side of a bar line; -1 means a deck has no grid or
        // clock.
        for (int ms : { 2300, 3500 })
        {
            later (ms, [ms] (LiveDecksScreen& s)
            {
                auto& b = s.appState.engine.deck (1);
                std::printf ("[nextbeat] t %.1f s: B playing %d armed %d | bar phase A %.3f B %.3f\n", ms / 1000.0,
                             b.isPlaying() ? 1 : 0, s.decks.decks[1].playArmed ? 1 : 0,
                             barPhase (s.appState.engine.deck (0)), barPhase (b));
                flush();
            });
        }
    }

    if (environment ("ORVANTIS_DEMO_SYNC") == "1")
    {
        later (500, [] (LiveDecksScreen& s)
        {
            s.decks.sync (1);
            std::printf ("[decks] sync B -> A: pitch %+.2f%% synced %d\n", s.decks.decks[1].pitch,
                         s.decks.decks[1].synced ? 1 : 0);
            flush();
        });
    }

    if (const int beats = environment ("ORVANTIS_DEMO_LOOP").getIntValue(); beats > 0)
    {
        later (700, [beats] (LiveDecksScreen& s)
        {
            s.decks.toggleLoop (0, beats);
            // -1 in the output means the deck holds no loop start after the call.
            std::printf ("[decks] loop %d beats from %.3f s\n", beats, s.decks.decks[0].loopStart.value_or (-1.0));
            flush();
        });
    }

    if (environment ("ORVANTIS_DEMO_HOTCUE") == "1")
    {
        later (600, [] (LiveDecksScreen& s)
        {
            s.decks.hotCue (0, 0);
            // Prints -1 if the slot is still empty after the call.
            std::printf ("[decks] hot cue 1 set at %.3f s\n", s.decks.decks[0].hotCues[0].value_or (-1.0));
            flush();
        });
        later (2600, [] (LiveDecksScreen& s)
        {
            s.decks.hotCue (0, 0);
            std::printf ("[decks] jump to hot cue 1 from %.3f s\n", s.appState.engine.deck (0).position());
            flush();
        });
    }

    if (const auto events = environment ("ORVANTIS_DEMO_MIDI_EVENTS"); events.isNotEmpty())
    {
        const auto tokens = juce::StringArray::fromTokens (events, ",", {});
        later (800, [tokens] (LiveDecksScreen& s) { s.injectMidi (tokens, 0); });
    }
    flush();
}

void LiveDecksScreen::demoKeys (const juce::String& script)
{
    // '^' adds shift to the next key only, and '<' and '>' stand for the arrow keys: "^a<" sends
    // shift+A and then a plain left arrow.
    bool shiftNext = false;
    for (auto p = script.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '^')
        {
            shiftNext = true;
            continue;
        }
        const auto mods = shiftNext ? juce::ModifierKeys::shiftModifier : 0;
        shiftNext = false;
        // Other characters are sent with an upper-case key code, while the typed character keeps
        // the case it has in the script.
        if (c == '<')
            keyPressed (juce::KeyPress (juce::KeyPress::leftKey, mods, 0));
        else if (c == '>')
            keyPressed (juce::KeyPress (juce::KeyPress::rightKey, mods, 0));
        else
            keyPressed (juce::KeyPress ((int) juce::CharacterFunctions::toUpperCase (c), mods, c));
    }

    auto& a = appState.engine.deck (0);
    auto& b = appState.engine.deck (1);
    const auto& sa = decks.decks[0];
    const auto& sb = decks.decks[1];
    // The four digits after "muted" are stem slots 0 to 3 in order, so 0100 means only the second
    // is muted.
    std::printf ("[keys] '%s': A playing %d muted %d%d%d%d cue %d | B playing %d synced %d pitch %+.2f%% cue %d | "
                 "xfade %.1f | overlay %d\n",
                 script.toRawUTF8(), a.isPlaying() ? 1 : 0, sa.stemMutes[0] ? 1 : 0, sa.stemMutes[1] ? 1 : 0,
                 sa.stemMutes[2] ? 1 : 0, sa.stemMutes[3] ? 1 : 0, decks.cueOn[0] ? 1 : 0, b.isPlaying() ? 1 : 0,
                 sb.synced ? 1 : 0, sb.pitch, decks.cueOn[1] ? 1 : 0, decks.crossfader, shortcutsShown ? 1 : 0);
    flush();
}

//==============================================================================
void LiveDecksScreen::injectMidi (juce::StringArray events, int first)
{
    auto& midi = *decks.midi;
    for (int i = first; i < events.size(); ++i)
    {
        // A token is either "wait:ms" or "kind:channel:number:value". "cc:0:7:127" sends
        // controller 7 with value 127 on the first channel and is printed as channel 1. Kinds
        // other than "cc" and "pb" count as notes.
        const auto parts = juce::StringArray::fromTokens (events[i], ":", {});
        if (parts.size() == 2 && parts[0] == "wait")
        {
            juce::Component::SafePointer<LiveDecksScreen> safe (this);
            // The remaining tokens continue from the next index in a later call, so the message
            // thread is not blocked. Returning here also puts off the export below until the last
            // token is done.
            juce::Timer::callAfterDelay (parts[1].getIntValue(), [safe, events, i]
            {
                if (auto* screen = safe.getComponent())
                    screen->injectMidi (events, i + 1);
            });
            return;
        }
        if (parts.size() != 4)
            continue;

        orvantis::midi::Event event;
        event.kind = parts[0] == "cc" ? orvantis::midi::Control::cc
                                      : (parts[0] == "pb" ? orvantis::midi::Control::pitchBend : orvantis::midi::Control::note);
        event.channel = parts[1].getIntValue();
        event.number = parts[2].getIntValue();
        event.value = parts[3].getIntValue();
        midi.receive (event, "demo");

        juce::String text;
        if (event.kind == orvantis::midi::Control::note)
            text << "Note " << event.number;
        else if (event.kind == orvantis::midi::Control::cc)
            text << "CC " << event.number;
        else
            text << "Pitch bend";
        text << juce::String::fromUTF8 (" \xc2\xb7 ch ") << (event.channel + 1);
        if (event.kind == orvantis::midi::Control::note)
            text << (event.value > 0 ? " on" : " off");
        else
            text << " = " << event.value;

        juce::String target ("unmapped");
        // The report looks the event up after `receive` has handled it, so it reflects the mapping
        // as that call left it. Only the first binding with the same kind, channel and number is
        // considered.
        for (const auto& binding : midi.mapping.bindings)
        {
            const auto& c = binding.control;
            if (c.kind != event.kind || c.channel != event.channel || c.number != event.number)
                continue;
            // For a relative action some values mean no movement: a note's release, zero in the
            // low seven bits for two's complement, or 64 for the offset encoding. With the offset
            // encoding 65 prints the action's title, while 64 leaves "unmapped".
            bool noStep = false;
            if (binding.action.isRelative())
            {
                if (event.kind == orvantis::midi::Control::note)
                    noStep = event.value == 0;
                else if (binding.encoding == orvantis::midi::relativeTwosComplement)
                    noStep = (event.value & 0x7f) == 0;
                else if (binding.encoding == orvantis::midi::relativeOffset64)
                    noStep = event.value == 64;
                else
                    noStep = true;
            }
            if (! noStep)
                target = binding.action.title();
            break;
        }
        print ("[midi] " + text + " -> " + target);
    }

    if (const auto exportPath = environment ("ORVANTIS_DEMO_MIDI_EXPORT"); exportPath.isNotEmpty())
    {
        // Written through a temporary file beside it, then renamed over it.
        const bool ok = orvantis::midi::writeMappingFile (midi.mapping, fileFromEnvironment (exportPath));
        std::printf ("[midi] export %s: %d\n", exportPath.toRawUTF8(), ok ? 1 : 0);
    }
    flush();
}

//==============================================================================
void LiveDecksScreen::demoSkip (double now)
{
    // How many seconds before the next transition playback should land. This runs on every call,
    // so the conditions below decide when it acts.
    const auto value = environment ("ORVANTIS_DEMO_SKIP");
    if (value.isEmpty() || ! decks.autoMix.has_value())
        return;
    auto& run = *decks.autoMix;
    auto& deck = appState.engine.deck (run.deck);
    // Acts once per index, outside a transition, with the deck loaded and more than 1.5 s after
    // the first stage.
    if (run.index == skippedFor || run.inTransition || ! deck.isLoaded() || now - demoStart <= 1.5)
        return;

    // Recorded before the timeline is looked at, so an index without a usable region also counts
    // as handled and is not tried again.
    skippedFor = run.index;
    const auto seconds = value.getDoubleValue();
    const auto i = (size_t) run.index;
    if (i < run.timeline.regions.size() && i < run.timeline.items.size())
    {
        const auto& item = run.timeline.items[i];
        if (item.trackBPM > 0.0)
        {
            // Turns the distance in bars into seconds of the track: a transition 32 bars after the
            // item's start, at 120 BPM, lies at 64 s.
            const auto t = (run.timeline.regions[i].startBar - item.startBar) * 4.0 * 60.0 / item.trackBPM;
            // The lead is scaled by the playback rate so that it is heard as that many seconds: 10
            // s at rate 1.05 takes 10.5 s off 64 s and seeks to 53.5 s. Results before the track's
            // start become 0.
            deck.seek (juce::jmax (0.0, t - seconds * deck.rate.load()));
        }
    }
    std::printf ("[decks] skip to %.1f s before transition %d\n", seconds, run.index);
    flush();
}

juce::String LiveDecksScreen::demoStatusLine (double now)
{
    auto& engine = appState.engine;
    juce::String line;
    line << "[decks] t " << fixed (now - demoStart, 1) << " |";

    // Lists the stem gains the mix sets, or "-" when it sets none. At least four are shown, more
    // when the deck has more kinds, but never beyond the stored gains.
    const auto levels = [] (const DeckState& s, const Deck& deck) -> juce::String
    {
        if (! s.mixStemGains)
            return "-";
        juce::StringArray v;
        const auto n = deck.stemKinds.size() > 4 ? deck.stemKinds.size() : (size_t) 4;
        for (size_t k = 0; k < n && k < s.mixStemGains->size(); ++k)
            v.add (fixed ((*s.mixStemGains)[k], 2));
        return v.joinIntoString (",");
    };

    for (int d = 0; d < 2; ++d)
    {
        auto& deck = engine.deck (d);
        const auto& s = decks.decks[(size_t) d];
        line << (d == 0 ? " A" : " B") << " pos " << fixed (deck.position(), 3) << " play " << (deck.isPlaying() ? 1 : 0)
             << " rate " << fixed (deck.rate.load(), 4) << " pitch " << fixed (s.pitch, 2) << "% bpm "
             << fixed (decks.effectiveBPM (d).value_or (0.0), 2) << " lvl " << fixed (deck.meter.load(), 2) << " wraps "
             << deck.loopWraps.load();
        // `stemKinds` counts only while the deck has stems; otherwise the count is 0 and the names
        // are left out.
        const auto stems = deck.hasStems ? deck.stemKinds.size() : (size_t) 0;
        line << " stems " << (int) stems;
        if (stems > 0)
        {
            juce::StringArray names, muted;
            for (size_t k = 0; k < stems; ++k)
            {
                const auto raw = juce::String (orvantis::stemRawValue (deck.stemKinds[k]));
                names.add (raw);
                if (k < s.stemMutes.size() && s.stemMutes[k])
                    muted.add (raw);
            }
            line << " (" << names.joinIntoString (",") << ")";
            if (! muted.isEmpty())
                line << " muted " << muted.joinIntoString (" ");
        }
        line << " lv " << levels (s, deck) << " key " << (deck.keyLock.load() ? 1 : 0) << " |";
    }

    auto& a = engine.deck (0);
    auto& b = engine.deck (1);
    const auto ca = a.renderClock();
    const auto cb = b.renderClock();
    // A sync or nudge the audio thread has not taken yet is not in the clocks:
    // the phase is only measured once both decks have caught up.
    if (ca && cb && a.isPlaying() && b.isPlaying() && a.grid && b.grid && a.commandsTaken() && b.commandsTaken())
    {
        // While the engine is stopped its device rate is not used, and 44100 stands in.
        const auto rate = engine.running.load() ? engine.deviceRate.load() : 44100.0;
        // The two clocks may come from different blocks, so both positions are carried forward to
        // the later sample. With A at sample 44100 and B at 44612, A moves on by 512 samples,
        // about 11.6 ms times its rate.
        const auto common = juce::jmax (ca->sample, cb->sample);
        const auto carried = [&] (const Deck::Clock& c) { return c.position + (double) (common - c.sample) / rate * c.rate; };
        const auto pa = carried (*ca);
        const auto pb = carried (*cb);
        // The beat difference is wrapped to half a beat either way, so decks on two sides of a
        // beat line read as close: 0.95 against 0.05 gives 0.9, which becomes -0.1. A positive
        // result means A is ahead.
        auto diff = frac (a.grid->beatAt (pa)) - frac (b.grid->beatAt (pb));
        if (diff > 0.5)
            diff -= 1.0;
        else if (diff < -0.5)
            diff += 1.0;
        // A beat's length as heard: 0.5 s in the track lasts 0.4 s at rate 1.25, so a difference
        // of -0.1 beats prints as -40.0 ms.
        const auto period = a.grid->secondsPerBeatAt (pa) / ca->rate;
        line << " phase " << fixed (diff * period * 1000.0, 1) << " ms |";
    }

    if (decks.autoMix)
    {
        const auto& run = *decks.autoMix;
        const auto describe = [&] (int d)
        {
            auto& deck = engine.deck (d);
            const auto* track = appState.library.track (decks.decks[(size_t) d].trackId);
            juce::String text;
            text << (d == 0 ? "A " : "B ") << (track != nullptr ? track->title : juce::String ("-")) << " play "
                 << (deck.isPlaying() ? 1 : 0) << " t " << fixed (deck.position(), 1) << " rate "
                 << fixed (deck.rate.load(), 4) << " lv " << levels (decks.decks[(size_t) d], deck);
            return text;
        };
        juce::StringArray titles;
        // Ids the library no longer knows are left out, so the printed order can be shorter than
        // the run.
        for (const auto& id : run.trackIds)
            if (const auto* t = appState.library.track (id))
                titles.add (t->title);
        // "next" is 1 during a transition, and "pending" shows the index waiting to be loaded, or
        // "-" when there is none.
        line << " automix index " << run.index << " deck " << run.deck << " next " << (run.inTransition ? 1 : 0)
             << " pending " << (run.pendingLoad ? juce::String (run.pendingIndex) : juce::String ("-")) << " | "
             << describe (0) << " | " << describe (1) << " | order: " << titles.joinIntoString (" > ");
    }
    return line;
}
