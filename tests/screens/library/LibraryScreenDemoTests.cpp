// The Library screen's scripted runs (ORVANTIS_DEMO_SELECT, _PREVIEW, _INFO,
// _ADD_TO_MIX, _SWITCH): what they do, the "[library]" lines they print (standard
// output is captured into a file meanwhile), and their edge cases.

#include "LibraryTestSupport.h"

#include "screens/library/LibraryScreen.h"
#include "support/StemModels.h"

#include <cstdio>
#include <unistd.h>

using namespace orvantis::test;

namespace
{
// Drives the Library screen through its environment variables and checks what that leaves in the
// table, the preview, the mixes and the printed lines. A test seeds the library, puts its
// variables in place with set() and then calls make(), whose screen posts its scripted work
// instead of doing it in the constructor. settle() lets that posted work run, so checks before it
// see a pending screen and checks after it see the results. The delayed switch needs a further
// wait on the captured output.
struct LibraryDemo : LibraryFixture
{
    OrvantisLookAndFeel lookAndFeel;
    std::unique_ptr<LibraryScreen> screen;
    std::vector<std::unique_ptr<ScopedEnv>> vars;

    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }

    // The screen is built on *app, so it goes before the base fixture is torn down. The default
    // look and feel is cleared while the member still exists, because JUCE does not own the object
    // it was given.
    void TearDown() override
    {
        screen.reset();
        LibraryFixture::TearDown();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // The fixture holds the variables, so they outlast this call and stay set through TearDown().
    void set (const char* name, const juce::String& value) { vars.push_back (std::make_unique<ScopedEnv> (name, value)); }

    /** Two tracks in a mix, then "Intro Tune" (with a file) and "Outro". */
    juce::String seed()
    {
        const auto a = addTrack ("Opening", 122.0).id, b = addTrack ("Middle", 124.0).id;
        addTrack ("Intro Tune", 124.0, "8A", true, 4.0);
        addTrack ("Outro", 126.0);
        return addMix ("Sunset set", { a, b });
    }

    LibraryScreen& make()
    {
        screen = std::make_unique<LibraryScreen> (*app);
        screen->setSize (1404, 800);
        // Setting the delay after the constructor is early enough, because the scripted work waits
        // for the message loop. A test can still replace the value before its own settle().
        screen->demoSwitchDelayMs = 50;
        return *screen;
    }

    const orvantis::Track& titled (const juce::String& title)
    {
        for (const auto& t : library().tracks)
            if (t.title == title)
                return t;
        // A reference cannot say "not found", so a wrong title ends the test with an exception
        // instead.
        throw std::runtime_error ("no such track");
    }
};
} // namespace

TEST_F (LibraryDemo, SelectPreviewAddAndSwitchPrintTheirLines)
{
    const auto mixId = seed();
    set ("ORVANTIS_DEMO_SELECT", "3");
    set ("ORVANTIS_DEMO_PREVIEW", "Intro");
    set ("ORVANTIS_DEMO_ADD_TO_MIX", "Intro");
    set ("ORVANTIS_DEMO_SWITCH", "decks");

    CapturedOutput captured;
    auto& s = make();
    s.demoSwitchDelayMs = 1000;  // the checks below run before the switch
    EXPECT_TRUE (s.demoPending);
    EXPECT_TRUE (captured.linesSoFar().isEmpty());  // posted, not run in the constructor
    settle();
    EXPECT_FALSE (s.demoPending);

    EXPECT_EQ (s.panel.table.selectedIDs().size(), 3);
    EXPECT_EQ (app->preview.getCurrentId(), titled ("Intro Tune").id);
    EXPECT_TRUE (s.panel.preview.isVisible());
    const auto& entries = library().mix (mixId)->entries;
    ASSERT_EQ (entries.size(), 3u);
    // The seeded mix has two entries, so an appended track lands at index 2.
    EXPECT_EQ (entries[2].track, titled ("Intro Tune").id);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return captured.linesSoFar().size() >= 3; }, std::chrono::seconds (5)));
    EXPECT_EQ (captured.linesSoFar(), juce::StringArray ({ "[library] added \"Intro Tune\" to Sunset set (3 tracks); stems not split",
                                                          "[library] before switch: preview playing 1",
                                                          "[library] after switch to decks: preview playing 0" }));
    EXPECT_EQ (app->screen, Screen::LiveDecks);

    // Once per start: a later library change runs nothing again.
    library().sendChangeMessage();
    // Delivers the change message; a second run of the add step would make the mix four entries
    // long.
    settle();
    EXPECT_EQ (entries.size(), 3u);
}

TEST_F (LibraryDemo, SelectTakesLeadingDigitsAndAtMostTheShownRows)
{
    addTrack ("One");
    addTrack ("Two");
    // Two tracks are shown, so "3" is cut to 2, while "2 rows" is read as 2. Text without leading
    // digits, the minus sign included, selects nothing.
    const struct { const char* value; int selected; } cases[] = { { "3", 2 }, { "1", 1 }, { "2 rows", 2 }, { "0", 0 }, { "three", 0 }, { "-2", 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        ScopedEnv select ("ORVANTIS_DEMO_SELECT", c.value);
        make();
        settle();
        EXPECT_EQ (screen->panel.table.selectedIDs().size(), c.selected);
        // make() builds the new screen before its assignment frees the old one, so without this
        // reset two screens would share the app for a moment.
        screen.reset();
    }
}

TEST_F (LibraryDemo, UnmatchedTitlesAndAMissingMixDoNothing)
{
    addTrack ("Opening", 122.0, "8A", true, 2.0);
    set ("ORVANTIS_DEMO_PREVIEW", "Nowhere");
    set ("ORVANTIS_DEMO_INFO", "Nowhere");
    set ("ORVANTIS_DEMO_ADD_TO_MIX", "opening");  // matches, but there is no mix

    CapturedOutput captured;
    auto& s = make();
    settle();
    EXPECT_FALSE (s.demoPending);
    EXPECT_TRUE (app->preview.getCurrentId().isEmpty());
    EXPECT_EQ (s.infoOverlay, nullptr);
    EXPECT_TRUE (library().mixes.empty());
    EXPECT_TRUE (captured.linesSoFar().isEmpty());
}

TEST_F (LibraryDemo, InfoOpensTheSheetOfTheFirstMatchIgnoringCase)
{
    seed();
    set ("ORVANTIS_DEMO_INFO", "TUNE");
    auto& s = make();
    settle();
    ASSERT_NE (s.infoSheet, nullptr);
    EXPECT_EQ (s.infoSheet->field (0).editor.getText(), "Intro Tune");
}

TEST_F (LibraryDemo, TheHooksWaitForTheLastAnalysis)
{
    seed();
    set ("ORVANTIS_DEMO_ADD_TO_MIX", "Outro");
    // The counter is set by hand, so the test decides when the analyses "end". Going from 2 to 1
    // must keep the work pending, and only 0 with a change message lets it run.
    library().analysesInFlight = 2;  // as if two analyses were still running

    CapturedOutput captured;
    auto& s = make();
    settle();
    EXPECT_TRUE (s.demoPending);
    library().analysesInFlight = 1;
    library().sendChangeMessage();
    settle();
    EXPECT_TRUE (s.demoPending);
    EXPECT_TRUE (captured.linesSoFar().isEmpty());

    library().analysesInFlight = 0;
    library().sendChangeMessage();
    settle();
    EXPECT_FALSE (s.demoPending);
    EXPECT_EQ (captured.linesSoFar(), juce::StringArray ({ "[library] added \"Outro\" to Sunset set (3 tracks); stems not split" }));
}

TEST_F (LibraryDemo, TheAddedLineNamesTheStemState)
{
    seed();
    set ("ORVANTIS_DEMO_ADD_TO_MIX", "Outro");
    const auto outro = titled ("Outro").id;
    library().track (outro)->stemStatus = orvantis::StemStatus::ready;

    CapturedOutput captured;
    make();
    settle();
    // The first screen has done its add and must be gone before the second is built. Its track
    // stays in the mix, which is why the next line counts 2 + 1 + 1 = 4 tracks.
    screen.reset();

    // With a model installed, a track added to a mix is split in the background.
    ScopedEnv slowModel ("ORVANTIS_STEM_MODEL", stemModelFolder().getChildFile ("slow.onnx").getFullPathName());
    ScopedEnv intro ("ORVANTIS_DEMO_ADD_TO_MIX", "Intro");
    make();
    settle();
    // Adding the track started a split with the slow model; it is cancelled here so that it does
    // not go on behind the rest of the test.
    app->stems.cancel ({ titled ("Intro Tune").id });

    EXPECT_EQ (captured.linesSoFar(), juce::StringArray ({ "[library] added \"Outro\" to Sunset set (3 tracks); stems ready",
                                                          "[library] added \"Intro Tune\" to Sunset set (4 tracks); stems splitting" }));
}

TEST_F (LibraryDemo, AnotherSwitchValueOpensTheMixEditorAndAGoneScreenPrintsNothing)
{
    seed();
    set ("ORVANTIS_DEMO_SWITCH", "editor");
    CapturedOutput captured;
    make();
    settle();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return captured.linesSoFar().size() >= 2; }, std::chrono::seconds (5)));
    EXPECT_EQ (captured.linesSoFar(), juce::StringArray ({ "[library] before switch: preview playing 0",
                                                          "[library] after switch to editor: preview playing 0" }));
    EXPECT_EQ (app->screen, Screen::MixEditor);

    app->screen = Screen::Library;
    make().demoSwitchDelayMs = 300;
    settle();
    screen.reset();  // before the delay is over
    // 400 ms is longer than the 300 ms delay, so a switch that outlived its screen would show up
    // here. The count staying at 2 also shows that the "before switch" line is not printed until
    // the delay is over.
    pumpFor (400);
    EXPECT_EQ (captured.linesSoFar().size(), 2);
    EXPECT_EQ (app->screen, Screen::Library);
}
