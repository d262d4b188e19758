// The performance hub's demonstration hooks, judged from their printed lines
// as a scripted run is. Faults caught: hooks that start without an activating
// variable, a pad hold at the wrong pad or without its release, a relative pad
// file taken from the wrong folder, a BBC search that sends a sound longer
// than 30 s or one without a known length, a plug-in match that ignores the
// built-ins or case, and a status log that runs too long or not at all.

#include "ScreenRig.h"
#include "screens/decks/OrvantisTesk.h"
#include "support/AudioFixtures.h"
#include "support/FakeCatalogue.h"

using namespace orvantis::test;

namespace
{
/** Every ORVANTIS_DEMO_ variable of the hub, empty unless a test sets it. */
struct DemoEnv
{
    // Takes the variables a test wants set. The rest of the list is set empty too, so a value left
    // in the shell that starts the tests can't switch a hook on. A name passed in `values` that
    // isn't in the list is dropped without a word, so a new hub variable has to be added here
    // before a test can use it.
    explicit DemoEnv (std::initializer_list<std::pair<const char*, juce::String>> values)
    {
        for (auto* name : { "ORVANTIS_DEMO_PAD_FILE", "ORVANTIS_DEMO_SEND_TO_PAD", "ORVANTIS_DEMO_PAD_HOLD",
                            "ORVANTIS_DEMO_PAD_RELEASE", "ORVANTIS_DEMO_LOOPER", "ORVANTIS_DEMO_PLUGIN",
                            "ORVANTIS_DEMO_PLUGIN_EDITOR", "ORVANTIS_DEMO_PLUGIN_BYPASS", "ORVANTIS_DEMO_TESK_LOG" })
        {
            juce::String value;
            // A name given twice takes its last value, as the loop doesn't stop at the first
            // match.
            for (const auto& v : values)
                if (juce::String (v.first) == name)
                    value = v.second;
            vars.push_back (std::make_unique<ScopedEnv> (name, value));
        }
    }
    // The settings last as long as this object. The tests therefore declare it first, before the
    // output capture and the rig, so the rig is destroyed while the variables still stand.
    std::vector<std::unique_ptr<ScopedEnv>> vars;
};

/** A screen whose hub runs its timer; the device is closed so nothing waits. */
struct DemoRig
{
    // `rig` is a member, so the screen is already built when this body closes the device.
    DemoRig() { rig.app->engine.getDeviceManager().closeAudioDevice(); }

    /** Pumps messages until a printed line starts with `prefix`. */
    bool waitForLine (CapturedOutput& output, const juce::String& prefix, int seconds = 20)
    {
        // Each check looks through every line captured so far, so a line printed before the call
        // counts as well. The result is that of pumpMessagesUntil, which the tests assert.
        return pumpMessagesUntil ([&]
        {
            for (const auto& l : output.linesSoFar())
                if (l.startsWith (prefix))
                    return true;
            return false;
        }, std::chrono::seconds (seconds));
    }

    void pumpFor (double seconds)
    {
        // Waits by the clock, for tests that must show that something does not happen and so have
        // no line to wait for. The 60 s given to pumpMessagesUntil is a ceiling, so `seconds` has
        // to stay below it.
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        pumpMessagesUntil ([&] { return juce::Time::getMillisecondCounterHiRes() > end; }, std::chrono::seconds (60));
    }

    static juce::StringArray tesk (const juce::StringArray& lines)
    {
        juce::StringArray out;
        for (const auto& l : lines)
            if (l.startsWith ("[tesk] "))
                out.add (l);
        return out;
    }

    /** The hub's lines without its status lines. */
    static juce::StringArray events (const juce::StringArray& lines)
    {
        // The number of status lines depends on timing, so tests that count lines or index into
        // them use this list. The space after the "t" in the prefix keeps other lines whose first
        // word merely begins with t.
        juce::StringArray out;
        for (const auto& l : tesk (lines))
            if (! l.startsWith ("[tesk] t "))
                out.add (l);
        return out;
    }

    ScreenRig rig;
};
} // namespace

TEST (HubDemo, ModifiersAloneStartNothing)
{
    // These three only adjust another hook: a release time needs a held pad, and editor and bypass
    // need a plug-in. The variables that would start those hooks are empty here, and so is the
    // status log, so not one "[tesk] " line may appear.
    DemoEnv env { { "ORVANTIS_DEMO_PAD_RELEASE", "0.2" }, { "ORVANTIS_DEMO_PLUGIN_EDITOR", "0" },
                  { "ORVANTIS_DEMO_PLUGIN_BYPASS", "1" } };
    CapturedOutput output;
    DemoRig r;
    r.pumpFor (1.0);
    EXPECT_TRUE (DemoRig::tesk (output.lines()).isEmpty());
}

TEST (HubDemo, StatusLogAloneRunsForItsSeconds)
{
    DemoEnv env { { "ORVANTIS_DEMO_TESK_LOG", "3" } };
    CapturedOutput output;
    DemoRig r;
    // Pumps 1.5 s beyond the 3 s asked for, so a log that fails to stop prints lines that the
    // checks below catch.
    r.pumpFor (4.5);
    const auto lines = DemoRig::tesk (output.lines());
    // The bounds are loose because the message loop sets the real spacing: six lines in 3 s is one
    // every half second, three is one a second.
    ASSERT_GE (lines.size(), 3) << lines.joinIntoString ("\n");
    EXPECT_LE (lines.size(), 6) << lines.joinIntoString ("\n");
    // Pins the text of a hub nobody has touched: empty looper, 4 bars, level 0.90, no pad held.
    // The comparison stops at "peak " because a measured value follows; a changed default or
    // wording has to be changed here too.
    EXPECT_TRUE (lines[0].startsWith ("[tesk] t 0.0 | looper empty 0.00 len 0.000 bars 4 level 0.90 | pads held 0,0,0,0,0,0 peak "))
        << lines[0];
    EXPECT_TRUE (lines[0].contains (" names Air horn/Siren/Laser/Riser/Noise sweep/Boom | plug-ins A '-' B '-' | deck A lvl 0.00 playing 0"))
        << lines[0];
    for (const auto& l : lines)
    {
        EXPECT_TRUE (l.startsWith ("[tesk] t ")) << l;
        // The first "t " in the line is the one before the time, as "[tesk] " has no t followed by
        // a space. From "[tesk] t 2.5 | looper" the number read is 2.5, and a line stamped 3.0
        // would fail.
        EXPECT_LT (l.fromFirstOccurrenceOf ("t ", false, false).getDoubleValue(), 3.0) << l;
    }
}

TEST (HubDemo, PadHoldAndRelease)
{
    // The variable counts pads from 0, the printed text from 1: "2" sets the third flag and is
    // released as pad 3. "7" lies beyond the six pads, so no flag is set, yet the release line is
    // still printed, as pad 8.
    const struct
    {
        const char* hold;
        const char* held;
        const char* released;
    } cases[] = {
        { "2", "[tesk] pads held 0,0,1,0,0,0 peak ", "[tesk] pad 3 released" },
        { "7", "[tesk] pads held 0,0,0,0,0,0 peak ", "[tesk] pad 8 released" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hold);
        DemoEnv env { { "ORVANTIS_DEMO_PAD_HOLD", c.hold }, { "ORVANTIS_DEMO_PAD_RELEASE", "0.5" },
                      { "ORVANTIS_DEMO_TESK_LOG", "0.1" } };
        CapturedOutput output;
        DemoRig r;
        // The release is the last event of the hook, so the hold line is already captured once
        // this wait ends.
        ASSERT_TRUE (r.waitForLine (output, c.released));
        EXPECT_FALSE (r.rig.screen->hub->pads.isHeld (2));
        const auto lines = DemoRig::events (output.lines());
        // Exactly two events, hold then release; a repeated hold or a second release would make
        // three.
        ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].startsWith (c.held)) << lines[0];
        EXPECT_TRUE (lines[0].endsWith (" names Air horn/Siren/Laser/Riser/Noise sweep/Boom")) << lines[0];
        EXPECT_EQ (lines[1], c.released);
    }
}

TEST (HubDemo, RelativePadFileFromTheWorkingFolder)
{
    ScopedTempFolder folder;
    ASSERT_TRUE (writeWav (folder / "hit.wav", 44100.0, { sine (440.0, 44100, 44100.0) }));
    // 31 x 8000 frames at 8000 Hz is 31 s, one second over the pad limit. The low rate keeps the
    // file small.
    ASSERT_TRUE (writeWav (folder / "long.wav", 8000.0, 1, 31 * 8000, sineSignal (300.0, 8000.0), 16));
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The folder becomes the working directory before a rig is built, so the bare names in the
    // cases below resolve against it when the hook looks for them.
    folder.folder().setAsCurrentWorkingDirectory();

    const struct
    {
        const char* value;
        juce::String line;
    } cases[] = {
        { "hit.wav", "[tesk] pad 6 file hit.wav: ok, 44100 frames at 44100 Hz" },
        { "long.wav", "[tesk] pad 6 file long.wav: Couldn't use long.wav: Pad sounds can be up to 30 seconds long." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // Every case gets its own variables and its own screen, so the hook runs from the start
        // for each file.
        DemoEnv env { { "ORVANTIS_DEMO_PAD_FILE", c.value }, { "ORVANTIS_DEMO_TESK_LOG", "0.1" } };
        CapturedOutput output;
        DemoRig r;
        // Waits for the part that success and refusal share. A wrong outcome then fails at the
        // next check with the whole output shown, not by running out of time.
        ASSERT_TRUE (r.waitForLine (output, "[tesk] pad 6 file"));
        EXPECT_TRUE (output.lines().contains (c.line)) << output.lines().joinIntoString ("\n");
    }
    previous.setAsCurrentWorkingDirectory();
}

TEST (HubDemo, SendToPadSkipsLongAndUnknownLengths)
{
    // The downloads folder is placed inside a temporary one, and the pad sound is expected in
    // "Sound pads" beside it, so the run writes its file there.
    ScopedTempFolder home { "orvantis-music" };
    ScopedEnv downloads ("ORVANTIS_DOWNLOADS", (home / "Downloads").getFullPathName());
    FakeCatalogue catalogue;
    // The usable sound comes last, behind one of 45000 ms and one with no duration, so a hook that
    // simply takes the first result fails. Durations are in milliseconds: 2000 is printed as 2.0
    // s.
    catalogue.server.setRoute (
        "/bbc/api/sfx/search",
        HttpsRoute::text (R"({"results": [{"id": "LONG1", "description": "Thunder roll", "duration": 45000},)"
                          R"({"id": "NODUR", "description": "Thunder far"},)"
                          R"({"id": "X1", "description": "Thunder clap", "duration": 2000}], "total": 3})"));
    ScopedTempFolder wav;
    // 16000 frames at 8000 Hz is 2 s, the length the search result gives for X1.
    ASSERT_TRUE (writeWav (wav / "x.wav", 8000.0, 1, 16000, sineSignal (500.0, 8000.0), 16));
    juce::MemoryBlock bytes;
    (wav / "x.wav").loadFileAsData (bytes);
    HttpsRoute media;
    media.binaryBody = bytes;
    catalogue.server.setRoute ("/media/wav/X1.wav", media);

    // The value is a pad counted from 0, a colon, then the query: "2:thunder" looks for thunder
    // and fills pad 3.
    DemoEnv env { { "ORVANTIS_DEMO_SEND_TO_PAD", "2:thunder" }, { "ORVANTIS_DEMO_TESK_LOG", "0.1" } };
    CapturedOutput output;
    DemoRig r;
    // The colon after the pad number picks out the line printed when the sound is on the pad; the
    // line naming the chosen sound is already there by then. Search and download both fit in the
    // 30 s.
    ASSERT_TRUE (r.waitForLine (output, "[tesk] send to pad 3: ", 30));
    const auto lines = DemoRig::events (output.lines());
    const auto file = (home / "Sound pads").getChildFile ("BBC - Thunder clap.wav");
    EXPECT_TRUE (lines.contains ("[tesk] send \"Thunder clap\" (2.0 s) to pad 3")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("[tesk] send to pad 3: " + file.getFullPathName() + " as \"Thunder clap\""))
        << lines.joinIntoString ("\n");
    // The slot carries the plain description, while the file name has "BBC - " in front.
    EXPECT_EQ (r.rig.screen->hub->bank.slot (2).name, "Thunder clap");

    // Nothing suitable: the query is named, with the search's error when it failed.
    catalogue.server.setRoute ("/bbc/api/sfx/search", HttpsRoute::text ("oops", 500));
    // Set on top of `env` while the first rig is still alive. Objects go in reverse order, so `r2`
    // and `env2` are gone before `r` and `env`.
    DemoEnv env2 { { "ORVANTIS_DEMO_SEND_TO_PAD", "9:rain" }, { "ORVANTIS_DEMO_TESK_LOG", "0.1" } };
    CapturedOutput output2;
    DemoRig r2;
    ASSERT_TRUE (r2.waitForLine (output2, "[tesk] no BBC sound", 30));
    const auto none = DemoRig::events (output2.lines());
    // The wait above found a matching line, so `none` has a last element to index. The text after
    // the colon is left open, as it holds the reason.
    EXPECT_TRUE (none[none.size() - 1].startsWith ("[tesk] no BBC sound of 30 s or less for \"rain\": ")) << none.joinIntoString ("\n");
}

TEST (HubDemo, PluginMatchesTheBuiltInsFirst)
{
    // "phas" is lower case and only part of "Phaser", so the match must ignore case and accept a
    // piece of the name.
    DemoEnv env { { "ORVANTIS_DEMO_PLUGIN", "phas" }, { "ORVANTIS_DEMO_PLUGIN_BYPASS", "1" },
                  { "ORVANTIS_DEMO_TESK_LOG", "0.1" } };
    CapturedOutput output;
    DemoRig r;
    // Bypass is the last of the three steps, so this one wait covers the scan and the load too.
    // The limit is long because the scan goes through the plug-ins installed on the machine.
    ASSERT_TRUE (r.waitForLine (output, "[tesk] plug-in bypassed", 120));
    const auto lines = DemoRig::events (output.lines());
    ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].startsWith ("[tesk] plug-in scan (VST3, LV2, Orvantis) done in ")) << lines[0];
    // Takes the word after the last ": ", so an ending such as "1.2 s: 9 found" gives "9". It
    // stays text so that it can be put into the load line expected below, which must report the
    // same count.
    const auto count = lines[0].fromLastOccurrenceOf (": ", false, false).upToFirstOccurrenceOf (" ", false, false);
    // A lower bound, because plug-ins installed on the machine may add to the built-in ones.
    EXPECT_GE (count.getIntValue(), 6);
    EXPECT_TRUE (lines[1].startsWith ("[tesk] plug-in loaded Phaser (Orvantis) on deck A, available " + count + ", editor "))
        << lines[1];
    // ORVANTIS_DEMO_PLUGIN_EDITOR is empty here, and an editor is then expected; the JACK run sets
    // it to "0" and expects "editor none".
    EXPECT_FALSE (lines[1].endsWith ("editor none")) << lines[1];
    EXPECT_EQ (lines[2], "[tesk] plug-in bypassed 1");
    EXPECT_TRUE (r.rig.screen->hub->host.isBypassed (0));
}

TEST (HubDemo, PluginNotFoundListsEveryCandidate)
{
    DemoEnv env { { "ORVANTIS_DEMO_PLUGIN", "zzzz" }, { "ORVANTIS_DEMO_TESK_LOG", "0.1" } };
    CapturedOutput output;
    DemoRig r;
    ASSERT_TRUE (r.waitForLine (output, "[tesk] plug-in \"zzzz\" not found; available: ", 120));
    const auto lines = DemoRig::events (output.lines());
    // The scan line and the refusal, nothing more: no load line may follow a name that matches
    // nothing.
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
    const auto line = lines[1];
    EXPECT_TRUE (line.contains ("Phaser (Orvantis), Flanger (Orvantis)")) << line;
}
