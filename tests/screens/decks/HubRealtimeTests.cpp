// Scripted runs of the Live decks screen with its performance hub, end to end:
// the screen in a window, audio through ALSA's default device routed to a
// private JACK dummy server, analysed click tracks of 120, 122 and 128 BPM in
// a temporary data folder, judged from what the run prints. Skipped unless
// run through scripts/jack-dummy.sh; ctest does so in screens_decks.realtime_jack.

#include "ScreenRig.h"
#include "screens/decks/OrvantisTesk.h"
#include "support/AppStateDevices.h"
#include "support/AudioFixtures.h"
#include "support/FakeCatalogue.h"
#include "ui/OrvantisLookAndFeel.h"

using namespace orvantis::test;

namespace
{
// What ScriptedRun sets, empty or not. A variable passed to a run but not listed here never
// reaches the environment, so new ones must be added.
const char* const demoVariables[] = {
    "ORVANTIS_DEMO_QUIT", "ORVANTIS_DEMO_DECKS", "ORVANTIS_DEMO_LOAD_A", "ORVANTIS_DEMO_LOAD_B", "ORVANTIS_DEMO_TAB",
    "ORVANTIS_DEMO_AUTOMIX", "ORVANTIS_DEMO_PRESET", "ORVANTIS_DEMO_BARS", "ORVANTIS_DEMO_FOLLOW",
    "ORVANTIS_DEMO_EDIT_DOTS", "ORVANTIS_DEMO_MANUAL_LOAD", "ORVANTIS_DEMO_MIDI_MAP", "ORVANTIS_DEMO_MIDI_PRESET",
    "ORVANTIS_DEMO_MIDI_LEARN", "ORVANTIS_DEMO_TAP", "ORVANTIS_DEMO_LOG", "ORVANTIS_DEMO_PITCH", "ORVANTIS_DEMO_KEYLOCK",
    "ORVANTIS_DEMO_FX", "ORVANTIS_DEMO_FX_AMOUNT", "ORVANTIS_DEMO_FX_BEATS", "ORVANTIS_DEMO_EQ", "ORVANTIS_DEMO_XFADE",
    "ORVANTIS_DEMO_CUE_CHANNEL", "ORVANTIS_DEMO_CUE", "ORVANTIS_DEMO_MUTE", "ORVANTIS_DEMO_PLAY", "ORVANTIS_DEMO_KEYS",
    "ORVANTIS_DEMO_NEXTBEAT", "ORVANTIS_DEMO_SYNC", "ORVANTIS_DEMO_LOOP", "ORVANTIS_DEMO_HOTCUE",
    "ORVANTIS_DEMO_MIDI_EVENTS", "ORVANTIS_DEMO_MIDI_EXPORT", "ORVANTIS_DEMO_SKIP", "ORVANTIS_SMOKE", "ORVANTIS_LOAD_A",
    "ORVANTIS_LOAD_B", "ORVANTIS_DEMO_PAD_FILE", "ORVANTIS_DEMO_SEND_TO_PAD", "ORVANTIS_DEMO_PAD_HOLD",
    "ORVANTIS_DEMO_PAD_RELEASE", "ORVANTIS_DEMO_LOOPER", "ORVANTIS_DEMO_PLUGIN", "ORVANTIS_DEMO_PLUGIN_EDITOR",
    "ORVANTIS_DEMO_PLUGIN_BYPASS", "ORVANTIS_DEMO_TESK_LOG",
};

/** One scripted run: every demonstration variable cleared, then the given ones
    set; the screen in a window on the real (JACK-routed) device. */
struct ScriptedRun
{
    // Prepares everything up to the AppState but not the screen, which showUntil builds. The order
    // matters: variables first, then the library on disk, then the look and feel, and the AppState
    // last, so it starts with all of these in place.
    explicit ScriptedRun (std::initializer_list<std::pair<const char*, juce::String>> values)
    {
        for (auto* name : demoVariables)
        {
            juce::String value;
            for (const auto& v : values)
                if (juce::String (v.first) == name)
                    value = v.second;
            vars.push_back (std::make_unique<ScopedEnv> (name, value));
        }
        std::vector<TrackSpec> tracks;
        // Gives the tracks T120, T122 and T128, each 30 s long. The tests' expected tempos, rates
        // and loop lengths follow from these numbers.
        for (int bpm : { 120, 122, 128 })
        {
            TrackSpec s;
            s.id = "T" + juce::String (bpm);
            s.file = clickTrack (bpm, 30);
            s.bpm = (double) bpm;
            s.duration = 30.0;
            tracks.push_back (s);
        }
        writeLibrary (data.folder(), tracks);
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        app = std::make_unique<AppState> (appStateDevices());
    }

    // The screen refers to the AppState and sits in the window, so it goes first and the AppState
    // last. Left to the members' own destruction, the three would go only after this body, with
    // the default look and feel already cleared.
    ~ScriptedRun()
    {
        screen.reset();
        window.reset();
        app.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Says that a device is open, not that sound is flowing. Tests assert it before showing the
    // screen, so a server that isn't there fails at once rather than as a long wait.
    bool deviceRuns() { return app->engine.getDeviceManager().getCurrentAudioDevice() != nullptr; }

    /** Shows the screen and pumps messages until a line starts with `prefix`
        (or the time runs out); returns every line printed so far. */
    juce::StringArray showUntil (const juce::String& prefix, int seconds)
    {
        // The system clock keeps the decks in real time, while MIDI comes from a test backend and
        // not from the machine's own ports. A second call would build a new screen, so tests that
        // must wait further pump messages themselves and read `output`.
        screen = std::make_unique<LiveDecksScreen> (*app, LiveDecks::Clock::system(), std::make_shared<TestMidiBackend>());
        window = std::make_unique<ChassisWindow>();
        window->setSize (1440, 900);
        window->addAndMakeVisible (*screen);
        screen->setBounds (window->getLocalBounds());
        // The screen is really shown on the desktop here, unlike the picture tests, which draw
        // into an image.
        window->addToDesktop (0);
        window->setVisible (true);
        // Running out of time isn't reported: the result is ignored, so the caller has to check
        // that its line is among those returned.
        pumpMessagesUntil ([&]
        {
            for (const auto& l : output.linesSoFar())
                if (l.startsWith (prefix))
                    return true;
            return false;
        }, std::chrono::seconds (seconds));
        return output.linesSoFar();
    }

    static juce::StringArray withPrefix (const juce::StringArray& lines, const juce::String& prefix)
    {
        juce::StringArray out;
        for (const auto& l : lines)
            if (l.startsWith (prefix))
                out.add (l);
        return out;
    }

    static juce::String number (const juce::String& line, const juce::String& after)
    {
        // Gives the word after the first `after`: from "[decks] t 1.5 A pos" with "[decks] t " it
        // returns "1.5". If `after` isn't in the line the result is empty and reads as 0, so a
        // check for a value above 0 fails, but one for a value below a limit would pass.
        return line.fromFirstOccurrenceOf (after, false, false).upToFirstOccurrenceOf (" ", false, false);
    }

    std::vector<std::unique_ptr<ScopedEnv>> vars;
    ScopedTempFolder data;
    // Reads `data`, so it must stay declared after it. As a member it is set before the
    // constructor body creates the AppState.
    ScopedEnv dataEnv { "ORVANTIS_DATA", data.folder().getFullPathName() };
    OrvantisLookAndFeel lookAndFeel;
    // Starts capturing before the AppState exists, so lines printed while it starts are included.
    CapturedOutput output;
    std::unique_ptr<AppState> app;
    std::unique_ptr<ChassisWindow> window;
    std::unique_ptr<LiveDecksScreen> screen;
};

// True unless the variable is exactly "1". The tests then skip instead of failing, so a plain run
// on a machine without the server still passes.
bool needsJack()
{
    return juce::SystemStats::getEnvironmentVariable ("ORVANTIS_JACK_DUMMY", {}) != "1";
}
} // namespace

TEST (HubRealtime, SmokeSyncsDeckBToDeckA)
{
    if (needsJack())
        GTEST_SKIP() << "needs the JACK dummy server (scripts/jack-dummy.sh run -- ...)";
    ScriptedRun run { { "ORVANTIS_SMOKE", "1" }, { "ORVANTIS_LOAD_A", clickTrack (120, 30).getFullPathName() },
              { "ORVANTIS_LOAD_B", clickTrack (122, 30).getFullPathName() } };
    ASSERT_TRUE (run.deviceRuns());
    const auto smoke = ScriptedRun::withPrefix (run.showUntil ("SMOKE", 30), "SMOKE");
    // Exactly one line, so a smoke run that reports twice fails too.
    ASSERT_EQ (smoke.size(), 1);
    const auto& line = smoke[0];
    EXPECT_TRUE (line.contains (" playing=1 ")) << line;
    // Deck B's 122 BPM is slowed to deck A's 120: 120 / 122 = 0.9836, after which both decks read
    // 120.00.
    EXPECT_TRUE (line.contains (" rate=0.9836 synced=1 bpmA=120.00 bpmB=120.00")) << line;
    EXPECT_GT (ScriptedRun::number (line, "a=").getDoubleValue(), 1.0) << line;
}

TEST (HubRealtime, DecksPlaySyncLogTapAndMidi)
{
    if (needsJack())
        GTEST_SKIP() << "needs the JACK dummy server (scripts/jack-dummy.sh run -- ...)";
    ScopedTempFolder out;
    const auto exportFile = out / "mapping.json";
    // A slow (sanitizer) build's message thread starts the status log late and
    // stretches its gaps: it logs for longer, and fewer lines are asked of it.
    const bool slow = orvantis::test::slowBuildFactor > 1;
    const double logSeconds = slow ? 10.0 : 5.0;
    // The MIDI script holds two messages with a 500 ms wait between them, and a last entry of no
    // known kind. Channels count from 0 in the script and from 1 in the output, so "cc:0:7:100" is
    // printed as CC 7 on channel 1.
    ScriptedRun run { { "ORVANTIS_DEMO_DECKS", "1" }, { "ORVANTIS_DEMO_PLAY", "AB" }, { "ORVANTIS_DEMO_SYNC", "1" },
              { "ORVANTIS_DEMO_LOG", juce::String (logSeconds) }, { "ORVANTIS_DEMO_TAP", "1" },
              { "ORVANTIS_DEMO_MIDI_EVENTS", "cc:0:7:100,wait:500,note:1:36:0,bad:1:2" },
              { "ORVANTIS_DEMO_MIDI_EXPORT", exportFile.getFullPathName() } };
    ASSERT_TRUE (run.deviceRuns());
    // The tap line can come before the status log has ended, so what is returned here is replaced
    // once the log has gone quiet.
    auto lines = run.showUntil ("[tap]", 40);
    // The status log runs to logSeconds after the loading stage: it is over once it has
    // been quiet for several of its periods (a slow build gets there later).
    auto statusLines = [&] { return ScriptedRun::withPrefix (run.output.linesSoFar(), "[decks] t ").size(); };
    auto seen = statusLines();
    auto quietSinceMs = juce::Time::getMillisecondCounter();
    // Quiet means no new status line for 2 s, four of the log's half-second periods. The counter
    // is unsigned, so the difference stays right even if it wraps round. After 30 s the wait ends
    // anyway and the checks below judge what was printed.
    pumpMessagesUntil ([&]
    {
        if (const auto n = statusLines(); n != seen)
        {
            seen = n;
            quietSinceMs = juce::Time::getMillisecondCounter();
        }
        return juce::Time::getMillisecondCounter() - quietSinceMs > 2000;
    }, std::chrono::seconds (30));
    lines = run.output.linesSoFar();

    const auto sync = ScriptedRun::withPrefix (lines, "[decks] sync");
    ASSERT_EQ (sync.size(), 1) << lines.joinIntoString ("\n");
    // 120 / 122 - 1 = -0.0164, so B is pitched down by 1.64% to meet A.
    EXPECT_EQ (sync[0], "[decks] sync B -> A: pitch -1.64% synced 1");

    // A line every half second from t 1 to the end of the log.
    const auto status = ScriptedRun::withPrefix (lines, "[decks] t ");
    EXPECT_GE (status.size(), slow ? 4 : 7) << lines.joinIntoString ("\n");
    // At most 8 lines for a 5 s log and 18 for a 10 s one. The lower bounds above leave room for a
    // late start.
    EXPECT_LE (status.size(), (int) (2.0 * (logSeconds - 1.0))) << lines.joinIntoString ("\n");
    // Stops the test here if there are no lines, as status[0] is read next.
    ASSERT_FALSE (status.isEmpty());
    const auto first = ScriptedRun::number (status[0], "[decks] t ").getDoubleValue();
    EXPECT_GE (first, 1.0) << status[0];
    EXPECT_LT (first, slow ? 4.0 : 2.0) << status[0];
    for (const auto& l : status)
    {
        EXPECT_LE (ScriptedRun::number (l, "[decks] t ").getDoubleValue(), logSeconds) << l;
        EXPECT_TRUE (l.contains (" A pos ") && l.contains (" B pos ") && l.contains (" bpm 120.00 ")) << l;
    }

    // Every status line printed after the sync that measures a phase (one printed
    // before the audio thread has taken the sync has none) shows the decks within
    // 10 ms of each other.
    int phased = 0;
    bool synced = false;
    // Walks the full output and not `status`, because the sync line has to be met in its place
    // among the status lines to tell before from after.
    for (const auto& l : lines)
    {
        synced = synced || l.startsWith ("[decks] sync");
        if (synced && l.startsWith ("[decks] t ") && l.contains (" phase "))
        {
            ++phased;
            // The phase may have either sign, depending on which deck is ahead, so its size is
            // compared.
            EXPECT_LT (std::abs (ScriptedRun::number (l, " phase ").getDoubleValue()), 10.0) << l;
        }
    }
    // Without a minimum count, a run that never printed a phase would pass the loop above
    // unnoticed.
    EXPECT_GE (phased, slow ? 2 : 4) << lines.joinIntoString ("\n");

    const auto tap = ScriptedRun::withPrefix (lines, "[tap]");
    ASSERT_EQ (tap.size(), 1);
    EXPECT_GT (ScriptedRun::number (tap[0], "peak ").getDoubleValue(), 0.0) << tap[0];
    // 44100 x 3 = 132300 frames, which is 3 s at 44100 Hz: the tap must have gone on receiving
    // audio, not just a first block.
    EXPECT_GT (ScriptedRun::number (tap[0], "[tap] ").getLargeIntValue(), 44100 * 3) << tap[0];

    const auto midi = ScriptedRun::withPrefix (lines, "[midi]");
    // Two messages and the export; the "bad:1:2" entry leaves no line. The note has velocity 0, so
    // it is printed as off.
    ASSERT_EQ (midi.size(), 3) << lines.joinIntoString ("\n");
    EXPECT_EQ (midi[0], juce::String::fromUTF8 ("[midi] CC 7 \xc2\xb7 ch 1 = 100 -> unmapped"));
    EXPECT_EQ (midi[1], juce::String::fromUTF8 ("[midi] Note 36 \xc2\xb7 ch 2 off -> unmapped"));
    EXPECT_EQ (midi[2], "[midi] export " + exportFile.getFullPathName() + ": 1");
    // The exported mapping is written with CR LF line ends.
    EXPECT_TRUE (exportFile.loadFileAsString().contains ("\r\n"));
}

TEST (HubRealtime, KeysReplayed)
{
    if (needsJack())
        GTEST_SKIP() << "needs the JACK dummy server (scripts/jack-dummy.sh run -- ...)";
    ScriptedRun run { { "ORVANTIS_DEMO_DECKS", "1" }, { "ORVANTIS_DEMO_KEYS", "^1 ?" }, { "ORVANTIS_DEMO_LOG", "0.1" } };
    ASSERT_TRUE (run.deviceRuns());
    const auto keys = ScriptedRun::withPrefix (run.showUntil ("[keys]", 30), "[keys]");
    ASSERT_EQ (keys.size(), 1);
    // The line repeats the key script in quotes. Deck A's state in the middle is left open, and
    // the end must show the overlay up after the "?".
    EXPECT_TRUE (keys[0].startsWith ("[keys] '^1 ?': A playing ")) << keys[0];
    EXPECT_TRUE (keys[0].endsWith (" | overlay 1")) << keys[0];
}

TEST (HubRealtime, PadsLooperPluginAndSendToPad)
{
    if (needsJack())
        GTEST_SKIP() << "needs the JACK dummy server (scripts/jack-dummy.sh run -- ...)";
    ScopedTempFolder home { "orvantis-music" };
    ScopedEnv downloads ("ORVANTIS_DOWNLOADS", (home / "Downloads").getFullPathName());
    FakeCatalogue catalogue;
    // A single result of 2000 ms, since HubDemo already covers the choice among several. The file
    // below matches it: 88200 frames at 44100 Hz is 2 s.
    catalogue.server.setRoute ("/bbc/api/sfx/search",
                               HttpsRoute::text (R"({"results": [{"id": "X1", "description": "Thunder clap", "duration": 2000}]})"));
    ScopedTempFolder wav;
    ASSERT_TRUE (writeWav (wav / "x.wav", 44100.0, 2, 88200, sineSignal (300.0, 44100.0), 16));
    HttpsRoute media;
    (wav / "x.wav").loadFileAsData (media.binaryBody);
    catalogue.server.setRoute ("/media/wav/X1.wav", media);

    // Starts the looper, plug-in, pad and search hooks in one run, so they have to work side by
    // side. ORVANTIS_DEMO_TESK_LOG stays empty, yet the wait and checks below read "[tesk] t "
    // lines, so the test relies on the hub printing its status without it.
    ScriptedRun run { { "ORVANTIS_DEMO_DECKS", "1" }, { "ORVANTIS_DEMO_LOG", "0.1" }, { "ORVANTIS_DEMO_LOOPER", "2" },
              { "ORVANTIS_DEMO_PLUGIN", "phas" }, { "ORVANTIS_DEMO_PLUGIN_EDITOR", "0" },
              { "ORVANTIS_DEMO_PAD_HOLD", "2" }, { "ORVANTIS_DEMO_PAD_RELEASE", "0.5" },
              { "ORVANTIS_DEMO_SEND_TO_PAD", "2:thunder" } };
    ASSERT_TRUE (run.deviceRuns());
    // The returned lines aren't needed: this builds the screen and waits for the looper to be
    // armed. The wait for the loop to play is pumped separately, on the same screen.
    run.showUntil ("[tesk] looper record", 60);
    // Waiting for the beat, 4 s of recording at 120 BPM, then the loop plays.
    pumpMessagesUntil ([&]
    {
        for (const auto& l : run.output.linesSoFar())
            if (l.startsWith ("[tesk] t ") && l.contains (" | looper playing "))
                return true;
        return false;
    }, std::chrono::seconds (30));
    // One snapshot serves the checks that follow, so the pad, plug-in and send hooks must have
    // printed their lines by the time the loop plays.
    const auto lines = ScriptedRun::withPrefix (run.output.linesSoFar(), "[tesk] ");
    const auto all = lines.joinIntoString ("\n");

    EXPECT_TRUE (lines.contains ("[tesk] looper record 2 bar(s): waiting")) << all;
    // Both states must turn up in the status lines, so a loop that went straight from waiting to
    // playing would fail.
    bool recording = false, playing = false;
    for (const auto& l : lines)
    {
        recording = recording || l.contains (" | looper recording ");
        if (l.contains (" | looper playing "))
        {
            playing = true;
            // Two bars of four beats at 120 BPM: 8 beats x 0.5 s = 4.000 s.
            EXPECT_TRUE (l.contains (" len 4.000 bars 2 ")) << l;
        }
    }
    EXPECT_TRUE (recording) << all;
    EXPECT_TRUE (playing) << all;

    // "pads " with its s picks the hold line and leaves out "[tesk] pad 3 released", which is
    // looked for on its own.
    const auto pads = ScriptedRun::withPrefix (lines, "[tesk] pads ");
    ASSERT_EQ (pads.size(), 1) << all;
    EXPECT_TRUE (pads[0].startsWith ("[tesk] pads held 0,0,1,0,0,0 peak ")) << pads[0];
    EXPECT_TRUE (lines.contains ("[tesk] pad 3 released")) << all;

    const auto scan = ScriptedRun::withPrefix (lines, "[tesk] plug-in scan (");
    ASSERT_EQ (scan.size(), 1) << all;
    EXPECT_TRUE (scan[0].startsWith ("[tesk] plug-in scan (VST3, LV2, Orvantis) done in ")) << scan[0];
    // The stricter count applies only where the LV2 example plug-ins are installed. More than 6
    // then shows that the scan found something besides the built-in ones, which HubDemo counts as
    // at least 6.
    if (juce::File ("/usr/lib/lv2/eg-amp.lv2").isDirectory())
    {
        EXPECT_GT (ScriptedRun::number (scan[0], " s: ").getIntValue(), 6) << "the LV2 examples were found: " << scan[0];
    }
    const auto loaded = ScriptedRun::withPrefix (lines, "[tesk] plug-in loaded ");
    ASSERT_EQ (loaded.size(), 1) << all;
    EXPECT_TRUE (loaded[0].startsWith ("[tesk] plug-in loaded Phaser (Orvantis) on deck A, available ")) << loaded[0];
    // The editor variable is "0" in this run, so the plug-in loads without its window.
    EXPECT_TRUE (loaded[0].endsWith (", editor none")) << loaded[0];

    EXPECT_TRUE (lines.contains ("[tesk] send \"Thunder clap\" (2.0 s) to pad 3")) << all;
    const auto file = (home / "Sound pads").getChildFile ("BBC - Thunder clap.wav");
    EXPECT_TRUE (lines.contains ("[tesk] send to pad 3: " + file.getFullPathName() + " as \"Thunder clap\"")) << all;
}
