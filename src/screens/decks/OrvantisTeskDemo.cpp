// The performance hub's scripted demonstration: ORVANTIS_DEMO_PAD_FILE,
// _SEND_TO_PAD, _PAD_HOLD (+ _PAD_RELEASE), _LOOPER, _PLUGIN (+ _PLUGIN_EDITOR,
// _PLUGIN_BYPASS) and _TESK_LOG. Every step prints one "[tesk]" line, so a run
// can be judged from its output alone.

#include "screens/decks/OrvantisTesk.h"

#include "app/AppState.h"
#include "engine/Deck.h"
#include "engine/builtin/BuiltInKinds.h"
#include "live/LiveDecks.h"
#include "online/OnlineMusic.h"

#include <cstdio>
#include <exception>

namespace
{
// An unset variable reads as an empty string, so the demo treats unset and empty alike.
juce::String environment (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

bool isSet (const char* name) { return environment (name).isNotEmpty(); }

// A running counter, good for measuring intervals but not a time of day.
double nowSeconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

void log (const juce::String& text)
{
    std::printf ("[tesk] %s\n", text.toRawUTF8());
    std::fflush (stdout);
}

/** A relative path means what it would to a shell user: from the working folder. */
juce::File fileFromEnvironment (const juce::String& value)
{
    // With the working folder /home/demo, "horn.wav" becomes /home/demo/horn.wav, while an
    // absolute path is used as it stands.
    return juce::File::isAbsolutePath (value) ? juce::File (value)
                                              : juce::File::getCurrentWorkingDirectory().getChildFile (value);
}

/** A device rate is normally whole: print it without forced decimals. */
juce::String plainNumber (double value)
{
    // The round trip through an integer detects whole values: 48000.0 prints as "48000", while
    // 44100.5 keeps its fraction.
    return value == (double) (juce::int64) value ? juce::String ((juce::int64) value) : juce::String (value);
}

// Takes the looper's state as a number; a value outside 0 to 4 prints as "?" instead of failing.
const char* looperStateName (int state)
{
    switch (state)
    {
        case 0: return "empty";
        case 1: return "waiting";
        case 2: return "recording";
        case 3: return "playing";
        case 4: return "stopped";
        default: break;
    }
    return "?";
}
} // namespace

// Works as a small state machine that never blocks: a step that has to wait returns, and the next
// timer tick tries again. One tick can pass through several states, since each block tests
// `demoState` afresh.
void OrvantisTesk::runDemoHooks()
{
    if (demoState < 0)
        return;
    const double now = nowSeconds();

    if (demoState == 0)
    {
        // The release, editor and bypass variables only refine other steps, so setting them alone
        // leaves the demo off.
        const bool active = isSet ("ORVANTIS_DEMO_SEND_TO_PAD") || isSet ("ORVANTIS_DEMO_PAD_FILE")
                            || isSet ("ORVANTIS_DEMO_PAD_HOLD") || isSet ("ORVANTIS_DEMO_LOOPER")
                            || isSet ("ORVANTIS_DEMO_PLUGIN") || isSet ("ORVANTIS_DEMO_TESK_LOG");
        if (! active)
        {
            // Remembered, so later ticks stop at the first test without reading the environment
            // again.
            demoState = -1;
            return;
        }
        startDemo (now);
    }

    if (demoState == 1)
    {
        const auto hold = environment ("ORVANTIS_DEMO_PAD_HOLD");
        // `padHoldDone` starts at 0 and becomes -1 after the press, which makes this step run
        // once.
        if (hold.isNotEmpty() && padHoldDone >= 0.0)
        {
            // Returning here also holds back the looper step until 1.5 s after the start.
            if (now - demoStart < 1.5)
                return;
            // Counts from 0, so "2" means the third pad. Text that is not a number reads as 0, the
            // first pad.
            const int pad = hold.getIntValue();
            if (pad >= 0 && pad < tesk::SoundPads::numPads && ! pads.isHeld (pad))
            {
                if (pads.hasSound (pad))
                    pads.press (pad);
                bank.sendChangeMessage();
            }
            // Reading the description resets the peak, so the next status line measures from here.
            log ("pads " + padsDescription());

            const auto release = environment ("ORVANTIS_DEMO_PAD_RELEASE");
            if (release.isNotEmpty())
            {
                // The value is in seconds: "2.5" gives a delay of 2500 ms. The hub may be gone by
                // then, hence the weak token.
                juce::Timer::callAfterDelay ((int) (release.getDoubleValue() * 1000.0),
                                             [this, pad, weak = std::weak_ptr<bool> (alive)]
                                             {
                                                 if (weak.lock() == nullptr)
                                                     return;
                                                 if (pad >= 0 && pad < tesk::SoundPads::numPads && pads.isHeld (pad))
                                                 {
                                                     pads.release (pad);
                                                     bank.sendChangeMessage();
                                                 }
                                                 log ("pad " + juce::String (pad + 1) + " released");
                                             });
            }
            padHoldDone = -1.0;
        }

        const int bars = environment ("ORVANTIS_DEMO_LOOPER").getIntValue();
        // Unset or zero means no looper step. Setting `nextTime` to now lets the first status line
        // print in this same tick.
        if (bars < 1)
        {
            demoState = 2;
            nextTime = now;
        }
        else
        {
            auto& deckA = app.engine.deck (0);
            // Keeps state 1, so the check repeats on each tick until deck A has a track.
            if (! deckA.isLoaded())
                return;
            // Zero marks that the deck has not been handled yet. The first pass starts it and sets
            // a time 1.5 s ahead; later passes wait for that time.
            if (nextTime == 0.0)
            {
                // `togglePlay` would stop a deck that is already playing, so it is called just for
                // a stopped one.
                if (! deckA.isPlaying())
                    decks.togglePlay (0);
                nextTime = now + 1.5;
                return;
            }
            if (now < nextTime)
                return;

            looperBars = bars;
            looperRecord();
            log ("looper record " + juce::String (bars) + " bar(s): " + looperStateName ((int) looper.getState()));
            // Without a log length, status lines continue for at least 8 s after the recording
            // request: a start at 0 gives an end at 10, and a request at 5 moves it to 13. A
            // length set by the user is not stretched past the present.
            logUntil = isSet ("ORVANTIS_DEMO_TESK_LOG") ? juce::jmax (logUntil, now) : juce::jmax (logUntil, now + 8.0);
            demoState = 2;
            nextTime = now;
        }
    }

    if (demoState == 2 && now < logUntil && nextTime <= now)
    {
        // Spaces the status lines at least half a second apart, although the timer ticks far more
        // often.
        nextTime = now + 0.5;
        demoStatusLine (now);
    }
}

void OrvantisTesk::startDemo (double now)
{
    demoStart = now;
    const auto seconds = environment ("ORVANTIS_DEMO_TESK_LOG");
    // Both `logUntil` and `demoStart` are on the `nowSeconds` scale; without a given length the
    // log runs for 10 s.
    logUntil = now + (seconds.isNotEmpty() ? seconds.getDoubleValue() : 10.0);

    const auto padFile = environment ("ORVANTIS_DEMO_PAD_FILE");
    if (padFile.isNotEmpty())
    {
        const int pad = tesk::SoundPads::numPads - 1;
        juce::String outcome;
        if (bank.assignFile (fileFromEnvironment (padFile), pad))
        {
            // The sound may be null, in which case the line reports 0 frames.
            const auto* sound = pads.soundOf (pad);
            outcome = "ok, " + juce::String (sound != nullptr ? sound->getNumSamples() : 0) + " frames at "
                      + plainNumber (pads.sampleRate.load()) + " Hz";
        }
        else
        {
            // The timer shows the same text in its "Sound pad" warning.
            outcome = bank.lastError;
        }
        log ("pad 6 file " + padFile + ": " + outcome);
    }

    const auto send = environment ("ORVANTIS_DEMO_SEND_TO_PAD");
    // Split at the first colon only, so the query may contain more: "2:door: creak" searches for
    // "door: creak" for pad index 2. A pad number out of range is moved to the nearest valid one,
    // and text without a colon is ignored.
    if (send.contains (":"))
        demoSendToPad (juce::jlimit (0, tesk::SoundPads::numPads - 1, send.upToFirstOccurrenceOf (":", false, false).getIntValue()),
                       send.fromFirstOccurrenceOf (":", false, false));

    const auto plugin = environment ("ORVANTIS_DEMO_PLUGIN");
    if (plugin.isNotEmpty())
    {
        // Set before a scan is requested, so its end is not missed. If the constructor's scan is
        // still running, that one serves.
        host.onScanFinished = [this, plugin] { demoScanFinished (plugin); };
        if (! host.isScanning())
            host.refresh();
    }

    demoState = 1;
}

// Searches on the pool thread, then returns to the message thread to pick a result, because
// `sendToPad` must be called there. It queues the download as a second job on the same pool.
void OrvantisTesk::demoSendToPad (int pad, const juce::String& query)
{
    padDownloads.addJob ([this, pad, query, weak = std::weak_ptr<bool> (alive)]
    {
        std::vector<orvantis::OnlineTrack> results;
        juce::String error;
        try
        {
            results = orvantis::OnlineMusic::search (orvantis::OnlineTrack::Source::BBCSoundEffects, query, 1, {},
                                                     [weak] { return weak.expired(); });
        }
        catch (const orvantis::OnlineMusicError& e)
        {
            error = e.message();
        }
        catch (const std::exception& e)
        {
            error = juce::String::fromUTF8 (e.what());
        }

        juce::MessageManager::callAsync ([this, pad, query, results = std::move (results), error, weak]
        {
            if (weak.lock() == nullptr)
                return;
            for (const auto& r : results)
            {
                // Takes the first result with a known length of at most 30 s; one of exactly 30.0
                // s qualifies, one without a length does not.
                if (r.source == orvantis::OnlineTrack::Source::BBCSoundEffects && r.duration.has_value()
                    && *r.duration <= 30.0)
                {
                    log ("send \"" + r.title + "\" (" + juce::String (*r.duration, 1) + " s) to pad "
                         + juce::String (pad + 1));
                    // Both callbacks may be empty, as they are tested before use; the outcome
                    // still appears in the log.
                    sendToPad (r, pad, {}, {});
                    return;
                }
            }
            log ("no BBC sound of 30 s or less for \"" + query + "\"" + (error.isNotEmpty() ? ": " + error : juce::String()));
        });
    });
}

// `wanted` is taken by value because clearing `onScanFinished` destroys the lambda that holds the
// original string.
void OrvantisTesk::demoScanFinished (juce::String wanted)
{
    // Runs once: the first completed scan decides.
    host.onScanFinished = nullptr;

    // Built-in effects come first, so they win over a scanned plug-in when both names contain the
    // wanted text.
    auto list = builtin::descriptions();
    for (auto& d : host.available())
        list.push_back (d);

    log ("plug-in scan (" + host.formatNames().joinIntoString (", ") + ") done in "
         + juce::String (host.lastScanSeconds, 1) + " s: " + juce::String ((int) list.size()) + " effects");

    const juce::PluginDescription* match = nullptr;
    for (const auto& d : list)
    {
        if (d.name.containsIgnoreCase (wanted))
        {
            // Points into `list`, which must not grow after this.
            match = &d;
            break;
        }
    }

    if (match == nullptr)
    {
        juce::StringArray names;
        for (const auto& d : list)
            names.add (d.name + " (" + d.pluginFormatName + ")");
        log ("plug-in \"" + wanted + "\" not found; available: " + names.joinIntoString (", "));
        return;
    }

    // A copy for the callback, since `match` points into a local list that ends with this
    // function.
    const auto description = *match;
    const int count = (int) list.size();
    host.load (description, 0, [this, description, count]
    {
        // The editor opens unless the variable is exactly "0"; leaving it unset opens it too.
        if (environment ("ORVANTIS_DEMO_PLUGIN_EDITOR") != "0")
            host.openEditor (0);
        juce::String editor ("none");
        if (auto* window = host.window (0))
            editor = juce::String (window->getWidth()) + "x" + juce::String (window->getHeight());
        log ("plug-in loaded " + host.name (0) + " (" + description.pluginFormatName + ") on deck A, available "
             + juce::String (count) + ", editor " + editor);

        if (environment ("ORVANTIS_DEMO_PLUGIN_BYPASS") == "1")
        {
            // Waits 2 s after loading, so the effect is first active and then bypassed within one
            // run.
            juce::Timer::callAfterDelay (2000, [this, weak = std::weak_ptr<bool> (alive)]
            {
                if (weak.lock() == nullptr)
                    return;
                // Flips the flag, stores it in the insert atomically, saves the slot, announces it.
                host.toggleBypass (0);
                log (juce::String ("plug-in bypassed ") + (host.isBypassed (0) ? "1" : "0"));
            });
        }
    });
}

// Gathers looper, pads, plug-ins and deck A into one line. Since `padsDescription` resets the
// peak, each line shows the peak since the last reading.
void OrvantisTesk::demoStatusLine (double now)
{
    juce::String line;
    line << "t " << juce::String (now - demoStart, 1) << " | looper " << looperStateName ((int) looper.getState())
         << " " << juce::String (looper.progress(), 2) << " len " << juce::String (looper.getLoopSeconds(), 3)
         << " bars " << looperBars << " level " << juce::String (looper.getLevel(), 2) << " | pads "
         << padsDescription() << " | plug-ins";
    for (int slot = 0; slot < 2; ++slot)
    {
        const auto name = host.name (slot);
        line << " " << (slot == 0 ? "A" : "B") << " '" << (name.isNotEmpty() ? name : juce::String ("-")) << "'";
        if (host.isBypassed (slot))
            line << " bypassed";
        if (host.window (slot) != nullptr)
            line << " editor";
    }
    auto& deckA = app.engine.deck (0);
    line << " | deck A lvl " << juce::String (deckA.meter.load(), 2) << " playing " << (deckA.isPlaying() ? 1 : 0);
    log (line);
}
