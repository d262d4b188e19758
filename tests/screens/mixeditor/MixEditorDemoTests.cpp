// The scripted runs of the mix editor (ORVANTIS_DEMO_*): the demonstration mix,
// the scripted edits and their printed lines, in order, and the edge cases of
// the variables. Standard output is captured into a file while the hooks run.

#include "MixEditorTestSupport.h"

#include "live/MidiTestBackend.h"
#include "live/LiveDecks.h"
#include "screens/mixeditor/MixEditorScreen.h"
#include "ui/OrvantisLookAndFeel.h"

#include <cstdio>
#include <unistd.h>

using namespace orvantis::test;

namespace
{
struct Demo : MixEditorFixture
{
    OrvantisLookAndFeel lookAndFeel;
    ScopedEnv mixEnv { "ORVANTIS_DEMO_MIX", "" };
    std::vector<std::unique_ptr<ScopedEnv>> vars;

    void SetUp() override
    {
        MixEditorFixture::SetUp();
        // This member is still alive in TearDown, which clears the default before the fixture and
        // the look-and-feel in it are destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        for (auto* name : { "ORVANTIS_DEMO_ZOOM", "ORVANTIS_DEMO_PRESET", "ORVANTIS_DEMO_FOLLOW", "ORVANTIS_DEMO_CUSTOM",
                            "ORVANTIS_DEMO_REPEAT", "ORVANTIS_DEMO_DROP", "ORVANTIS_DEMO_EXPAND", "ORVANTIS_DEMO_SELECT",
                            "ORVANTIS_DEMO_AUTOMATION", "ORVANTIS_DEMO_DOTS", "ORVANTIS_DEMO_GRID", "ORVANTIS_DEMO_DRAG",
                            "ORVANTIS_DEMO_PLAY", "ORVANTIS_DEMO_EXPORT", "ORVANTIS_DEMO_SHOW_EXPORT", "ORVANTIS_DEMO_LOG",
                            "ORVANTIS_DEMO_AUTOMIX_AFTER" })
            vars.push_back (std::make_unique<ScopedEnv> (name, ""));
    }

    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        MixEditorFixture::TearDown();
    }

    // The ScopedEnv is stored in the fixture, so the value outlasts this call and holds for the
    // rest of the test.
    void set (const char* name, const juce::String& value) { vars.push_back (std::make_unique<ScopedEnv> (name, value)); }

    void tracks (int n)
    {
        // The second argument climbs in steps of two: three tracks get 120, 122 and 124. Numbering
        // starts again at each call, so calling this twice gives two tracks named "Track 1".
        for (int i = 0; i < n; ++i)
            addTrack ("Track " + juce::String (i + 1), 120.0 + 2 * i, 120.0);
    }

    /** Builds a screen, runs the hooks once (stage 0 and 1 in one tick) and returns the lines printed. */
    juce::StringArray run (std::unique_ptr<MixEditorScreen>& screen)
    {
        // The screen goes back through the reference so that a test can look at its state after
        // the run. Capturing starts once it is built and sized, which limits the result to what
        // the hooks print, and it ends on return. Anything printed by a delayed call is therefore
        // not seen here.
        screen = std::make_unique<MixEditorScreen> (*app);
        screen->setSize (1420, 820);
        CapturedOutput captured;
        screen->runDemoHooks();
        return captured.lines();
    }
};

juce::StringArray withPrefix (const juce::StringArray& lines, const juce::String& prefix)
{
    juce::StringArray out;
    for (const auto& l : lines)
        if (l.startsWith (prefix))
            out.add (l);
    return out;
}
} // namespace

TEST_F (Demo, WithoutTheVariableTheHooksStopAtOnce)
{
    // Three tracks are more than the two the hooks wait for, so a shortage of tracks cannot be why
    // no mix appears.
    tracks (3);
    std::unique_ptr<MixEditorScreen> screen;
    EXPECT_TRUE (run (screen).isEmpty());
    // Stage 100 is distinct from 0, where the hooks still wait for tracks, and from 2, reached
    // after a full run.
    EXPECT_EQ (screen->demoStage, 100);
    EXPECT_TRUE (library().mixes.empty());
}

TEST_F (Demo, WaitsForTwoAnalysedTracksThenBuildsTheMix)
{
    set ("ORVANTIS_DEMO_MIX", "1");
    tracks (1);
    std::unique_ptr<MixEditorScreen> screen;
    EXPECT_TRUE (run (screen).isEmpty());
    EXPECT_EQ (screen->demoStage, 0);

    tracks (9);  // ten in all: "1" takes six
    // Without this the old screen would still exist while run() constructs its successor, because
    // the assignment there releases it only afterwards.
    screen.reset();
    const auto lines = run (screen);
    EXPECT_EQ (screen->demoStage, 2);
    ASSERT_NE (controller->mix(), nullptr);
    EXPECT_EQ (controller->mix()->name, "Netlabel Night");
    EXPECT_EQ (controller->mix()->entries.size(), 6u);
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_TRUE (lines[0].startsWith ("[mix] \"Netlabel Night\" master ")) << lines[0];
    // One line for each entry, and one for each pair of neighbours: six entries have five
    // transitions.
    EXPECT_EQ (withPrefix (lines, "[mix]   #").size(), 6);
    EXPECT_EQ (withPrefix (lines, "[mix]   transition ").size(), 5);
}

TEST_F (Demo, ScriptedStepsPrintTheirLinesInOrder)
{
    set ("ORVANTIS_DEMO_MIX", "3");
    set ("ORVANTIS_DEMO_PRESET", "echoOut");
    set ("ORVANTIS_DEMO_FOLLOW", "1");
    set ("ORVANTIS_DEMO_CUSTOM", "1");
    set ("ORVANTIS_DEMO_DROP", "1");
    // With three entries, 0 and 2 exist and 7 does not, so two expanded entries are expected
    // below. The grid variable likewise names an item 9 that is not there and gets a message
    // instead of an edit.
    set ("ORVANTIS_DEMO_EXPAND", "0,2,7");
    set ("ORVANTIS_DEMO_SELECT", "track:1");
    set ("ORVANTIS_DEMO_GRID", "9:0:0.02");
    set ("ORVANTIS_DEMO_DRAG", "1");
    set ("ORVANTIS_DEMO_ZOOM", "1e9");
    tracks (3);
    std::unique_ptr<MixEditorScreen> screen;
    const auto lines = run (screen);

    const auto m = *screen->controller.mix();
    ASSERT_EQ (m.entries.size(), 3u);
    for (const auto& e : m.entries)
        EXPECT_EQ (e.transition.preset, orvantis::TransitionPreset::echoOut);
    EXPECT_TRUE (m.followTempo);
    EXPECT_EQ (m.entries[1].stemGains.at (orvantis::StemKind::vocals), 0.0);
    EXPECT_TRUE (m.entries[0].transition.isCustom);
    EXPECT_EQ (screen->controller.expandedEntries.size(), 2u);
    // The gestures' transition click (after the selection of track 1) selected transition 1.
    EXPECT_EQ (screen->controller.selectedTransition, m.entries[1].id);
    // The requested 1e9 is held to 400 pixels a bar.
    EXPECT_EQ (screen->controller.pixelsPerBar, 400.0);

    // [drop], then the summary, then [grid], then [gesture].
    juce::StringArray order;
    // A tag is added for each matching line, so the comparison also fails if one is printed twice.
    // The quote in the second tag picks out the summary's heading and passes over its entry and
    // transition lines, which have spaces there.
    for (const auto& l : lines)
        for (auto* tag : { "[drop]", "[mix] \"", "[grid]", "[gesture]" })
            if (l.startsWith (tag))
                order.add (tag);
    EXPECT_EQ (order, juce::StringArray ({ "[drop]", "[mix] \"", "[grid]", "[gesture]" }));
    // StringArray gives an empty string for an index out of range, so a missing line fails the
    // comparison and does not crash.
    EXPECT_EQ (withPrefix (lines, "[drop]")[0], "[drop] no drop found");
    EXPECT_EQ (withPrefix (lines, "[grid]")[0], "[grid] no item 9");
    EXPECT_TRUE (withPrefix (lines, "[gesture]")[0].startsWith ("[gesture] drag item 1: offsetBars 0 -> "));
}

TEST_F (Demo, EdgeCasesOfTheVariables)
{
    set ("ORVANTIS_DEMO_MIX", "2");
    // The capital letter differs from the style of "echoOut" above, and the entries are expected
    // to end up with bassSwap.
    set ("ORVANTIS_DEMO_PRESET", "Blend");
    set ("ORVANTIS_DEMO_REPEAT", "1:8");
    set ("ORVANTIS_DEMO_DROP", "2");
    set ("ORVANTIS_DEMO_DRAG", "1");
    set ("ORVANTIS_DEMO_ZOOM", "-3");
    tracks (2);
    std::unique_ptr<MixEditorScreen> screen;
    const auto lines = run (screen);
    const auto& m = *screen->controller.mix();
    EXPECT_EQ (m.entries.size(), 2u);  // no repeat with two fields
    for (const auto& e : m.entries)
        EXPECT_EQ (e.transition.preset, orvantis::TransitionPreset::bassSwap);
    // Two entries have indices 0 and 1, so 2 is just past the end and prints nothing at all. A
    // valid index without a result prints "no drop found", as in the test above.
    EXPECT_TRUE (withPrefix (lines, "[drop]").isEmpty());  // index == entry count
    EXPECT_EQ (withPrefix (lines, "[gesture]"), juce::StringArray ({ "[gesture] need 3 tracks" }));
    EXPECT_EQ (screen->controller.pixelsPerBar, 14.0);
}

TEST_F (Demo, RepeatAndAutomationExercise)
{
    set ("ORVANTIS_DEMO_MIX", "2");
    set ("ORVANTIS_DEMO_REPEAT", "1:8:4");
    set ("ORVANTIS_DEMO_AUTOMATION", "0");
    tracks (2);
    std::unique_ptr<MixEditorScreen> screen;
    const auto lines = run (screen);
    // Entry 0 stays whole, entry 1 becomes three pieces and the piece from 8 to 12 appears once
    // more: 1 + 3 + 1 = 5.
    EXPECT_EQ (screen->controller.mix()->entries.size(), 5u);  // entry 1 split at 8 and 12, the run repeated
    const auto automation = withPrefix (lines, "[automation]");
    ASSERT_EQ (automation.size(), 1);
    // The comparison stops before the filter's value, which is left open.
    EXPECT_TRUE (automation[0].startsWith ("[automation] lanes 4 (stems 4), saved 4: +4.0 filter ")) << automation[0];
}

TEST_F (Demo, AutoMixAfterHandsThePlayingMixToTheDecks)
{
    set ("ORVANTIS_DEMO_MIX", "2");
    set ("ORVANTIS_DEMO_PLAY", "0");
    set ("ORVANTIS_DEMO_LOG", "0");
    set ("ORVANTIS_DEMO_AUTOMIX_AFTER", "0.05");
    addTrack ("A", 120.0, 60.0, true);
    addTrack ("B", 124.0, 60.0, true);

    const auto startedLines = [] (const juce::StringArray& lines)
    { return withPrefix (lines, "[mix] auto-mix started"); };

    // Without a live controller the call finds nothing to hand over to.
    {
        // The steps of run() are written out here because the capture has to stay open while the
        // delayed call comes due.
        std::unique_ptr<MixEditorScreen> screen;
        CapturedOutput captured;
        screen = std::make_unique<MixEditorScreen> (*app);
        screen->setSize (1420, 820);
        screen->runDemoHooks();
        EXPECT_TRUE (screen->controller.playing);
        // The condition is never true, so messages are pumped for the full 200 ms, four times the
        // 0.05 s delay.
        pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (200));
        EXPECT_TRUE (startedLines (captured.lines()).isEmpty());
        screen.reset();
        library().mixes.clear();
    }

    // A screen gone before the delay ends: the posted call does nothing.
    {
        // Live decks exist this time, so the absence of a start line can only be put down to the
        // screen being gone.
        auto live = std::make_unique<LiveDecks> (*app, LiveDecks::Clock::system(), std::make_shared<TestMidiBackend>());
        CapturedOutput captured;
        {
            // No messages are pumped between the hooks and the end of this block, so the screen is
            // destroyed with the call still pending.
            std::unique_ptr<MixEditorScreen> screen;
            screen = std::make_unique<MixEditorScreen> (*app);
            screen->setSize (1420, 820);
            screen->runDemoHooks();
        }
        pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (200));
        EXPECT_TRUE (startedLines (captured.lines()).isEmpty());
        EXPECT_FALSE (live->autoMix.has_value());
        library().mixes.clear();
    }

    // With the live decks: the run starts on the open mix and pauses the editor.
    auto live = std::make_unique<LiveDecks> (*app, LiveDecks::Clock::system(), std::make_shared<TestMidiBackend>());
    std::unique_ptr<MixEditorScreen> screen;
    CapturedOutput captured;
    screen = std::make_unique<MixEditorScreen> (*app);
    screen->setSize (1420, 820);
    screen->runDemoHooks();
    ASSERT_NE (screen->controller.mix(), nullptr);
    // Playing has to be true here for the wait below to prove that the hand-over stopped it.
    EXPECT_TRUE (screen->controller.playing);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! screen->controller.playing; }, std::chrono::seconds (5)));
    EXPECT_EQ (startedLines (captured.lines()),
               juce::StringArray ({ "[mix] auto-mix started on the decks: Mix editor playing before 1, after 0" }));
    EXPECT_TRUE (live->autoMix.has_value());
    // The decks go before the screen. Left to the end of the scope, the order would be the
    // reverse, since the screen is declared later.
    live.reset();
    screen.reset();
}

// The playback log needs a running audio device: ALSA's default, routed to a
// private JACK dummy server. Skipped unless run through scripts/jack-dummy.sh;
// ctest does so in screens_mixeditor.realtime_jack.
using DemoRealtime = Demo;

// The alias shares Demo's fixture but gives this test a suite name of its own, by which it can be
// filtered.
TEST_F (DemoRealtime, PlaybackLogPrintsTwiceASecondWhileTheWindowLasts)
{
    if (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_JACK_DUMMY", {}) != "1")
        GTEST_SKIP() << "needs the JACK dummy server (scripts/jack-dummy.sh run -- ...)";
    ASSERT_NE (app->engine.getDeviceManager().getCurrentAudioDevice(), nullptr) << "ALSA's default device did not open";

    addTrack ("First", 120.0, 40.0, true);
    addTrack ("Second", 124.0, 40.0, true);
    set ("ORVANTIS_DEMO_MIX", "1");
    set ("ORVANTIS_DEMO_PLAY", "2");
    set ("ORVANTIS_DEMO_LOG", "3");

    // The capture opens before the screen exists, because the hooks start from the screen's timer
    // and not from a call in this test.
    CapturedOutput captured;
    auto screen = std::make_unique<MixEditorScreen> (*app);
    screen->setSize (1420, 820);

    // The screen's own timer runs the hooks; the log window is 3 s long. Then
    // 0.8 s more, playing on.
    const bool started = pumpMessagesUntil ([&] { return screen->controller.playing; }, std::chrono::seconds (5));
    pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (4000));
    // The count is taken about a second after the 3 s window. At two lines a second, the further
    // 800 ms would be long enough for another line if logging went on.
    const auto inWindow = withPrefix (captured.linesSoFar(), "[mix] heard").size();
    pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (800));
    const bool stillPlaying = screen->controller.playing;
    screen.reset();
    const auto printed = captured.lines();
    const auto lines = withPrefix (printed, "[mix] heard");

    ASSERT_TRUE (started);
    // Three seconds at two lines a second make six lines, with one either way allowed for timer
    // jitter.
    ASSERT_GE (lines.size(), 5) << printed.joinIntoString ("\n");
    EXPECT_LE (lines.size(), 7);
    EXPECT_TRUE (stillPlaying);
    EXPECT_EQ (lines.size(), inWindow) << "nothing more after the window";

    // Each line: the position heard, the item playing with its rate, the renderer's
    // lanes (idle until it has rendered) and the limiter; the position moves on at
    // the device's pace.
    std::vector<double> heardAt;
    for (const auto& line : lines)
    {
        SCOPED_TRACE (line.toStdString());
        EXPECT_TRUE (line.contains (" tempo ") && line.contains (" #0 rate ") && line.contains (" renderer: ["));
        EXPECT_TRUE (line.contains (" limiter ") && line.endsWith (" dB"));
        // The number directly after the prefix is the position; getDoubleValue stops at the text
        // that follows it.
        heardAt.push_back (line.fromFirstOccurrenceOf ("[mix] heard", false, false).trimStart().getDoubleValue());
    }
    EXPECT_TRUE (lines[lines.size() - 1].contains (" renderer: [#0 rate 1.0000 gain 1.000 src "));
    // Playback starts at 2, so the first line may lie slightly before that or up to about one
    // logging interval after it.
    EXPECT_GE (heardAt.front(), 2.0 - 0.05);
    EXPECT_LT (heardAt.front(), 2.6);
    // The mean over the whole span evens out single late lines. Six lines running from 2.0 to 4.5
    // have five gaps, and 2.5 / 5 = 0.5. The minimum of five lines asserted above keeps the
    // divisor from being zero.
    const double perLine = (heardAt.back() - heardAt.front()) / (double) (heardAt.size() - 1);
    EXPECT_NEAR (perLine, 0.5, 0.15) << "two lines a second of real time";
}
