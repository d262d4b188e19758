// The top bar: its children and their layout, the buttons' actions, the help
// page per screen, and the update notice: the badge on every start that finds
// a newer version, the question once per version, and links that open only
// through the program's checked opener.

#include "ShellTestSupport.h"

#include "app/UpdateChecker.h"
#include "platform/AppVersion.h"
#include "support/AnalyticsCapture.h"
#include "support/AppStateDevices.h"
#include "support/HttpsTestServer.h"
#include "support/Pictures.h"
#include "ui/Globals.h"

using namespace orvantis::test;

namespace
{
/** A top bar on an application state of its own, laid out at the size the
    root gives it in a 1440 x 900 window. */
struct TopBarTest : ShellFixture
{
    // Built first because the bar is constructed from `*state`. It is held by pointer so that a
    // test can end one state and start another on the same data folder, as a restart of the
    // program would.
    std::unique_ptr<AppState> state = std::make_unique<AppState> (appStateDevices());
    std::unique_ptr<TopBar> bar;

    // May be called again within a test. The new bar is complete before the assignment destroys
    // the old one, so both use the same state for a moment, and each bar built makes its own
    // start-up check when one is due.
    void makeBar()
    {
        bar = std::make_unique<TopBar> (*state);
        bar->setSize (1404, 56);
    }

    void TearDown() override
    {
        // Order matters: the boxes go while the bar and state behind them still exist, and the
        // state goes last because the bar was built on it.
        closeAlerts();
        bar = nullptr;
        UpdateChecker::shutdown();
        state = nullptr;
    }

    /** The message boxes on the desktop. */
    static std::vector<juce::AlertWindow*> alerts()
    {
        // Message boxes are top-level windows, so walking the desktop's components finds them, and
        // the cast leaves out other windows. The pointers hold only until messages run again, so
        // callers ask anew each time.
        std::vector<juce::AlertWindow*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* a = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                found.push_back (a);
        return found;
    }

    static void closeAlerts()
    {
        // The click is posted, not carried out here, so a box goes only once messages are pumped.
        // A box without a "Later" button is left as it is.
        for (auto* a : alerts())
            a->triggerButtonClick ("Later");
        pumpMessagesUntil ([] { return alerts().empty(); }, std::chrono::seconds (5));
    }
};

/** A stand-in xdg-open, first on PATH, that writes the arguments it gets. */
struct FakeBrowser
{
    // The members are initialised before this body runs, so PATH already names `bin` when the
    // folder is created. That is early enough, since the folder is searched only when something is
    // launched.
    FakeBrowser()
    {
        bin.createDirectory();
        const auto script = bin.getChildFile ("xdg-open");
        // The quoted "$@" puts each argument on a line of its own without splitting it at spaces,
        // and >> adds to the log, so repeated launches can be counted. The log's path reaches the
        // script through the inherited environment.
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$ORVANTIS_FAKE_XDG_LOG\"\n", false, false, "\n");
        script.setExecutePermission (true);
    }

    // One entry for each argument of each launch. Before the first launch there is no log; that
    // reads as empty text and gives an empty list.
    juce::StringArray opened() const
    {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString().trim());
        lines.removeEmptyStrings();
        return lines;
    }

    // The order of these members counts: `log` and `bin` are made from `temp`, and the two
    // variables from them.
    ScopedTempFolder temp;
    juce::File log = temp / "opened.txt";
    juce::File bin = temp / "bin";
    // `bin` comes first, so the script is found ahead of an installed xdg-open, while the system
    // folders still supply ordinary tools.
    ScopedEnv path { "PATH", bin.getFullPathName() + ":/usr/bin:/bin" };
    ScopedEnv logEnv { "ORVANTIS_FAKE_XDG_LOG", log.getFullPathName() };
};

// The release is at x = 60, which on a label with an update lies in the badge part, starting at
// 46. With `dragged` the press is put 30 pixels to the left, at x = 30, and the event is marked as
// a drag; otherwise press and release share one point.
juce::MouseEvent mouseUpOn (juce::Component& c, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at (60.0f, 10.0f);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, dragged ? at.translated (-30.0f, 0.0f) : at, now, 1, dragged);
}
} // namespace

//==============================================================================
TEST_F (TopBarTest, ChildrenTextsAndTooltips)
{
    makeBar();

    const juce::Component* expected[] = { &bar->version, &bar->tabs[0], &bar->tabs[1], &bar->tabs[2],
                                          &bar->help, &bar->settings, &bar->importButton, &bar->exportButton };
    // Asserted before the loop so that an extra child fails the test, and a missing one stops it
    // before a null child is compared.
    ASSERT_EQ (bar->getNumChildComponents(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (bar->getChildComponent (i), expected[i]) << "child " << i;
        EXPECT_TRUE (expected[i]->isVisible());
    }

    struct Tab { const char* label; Icons::Name icon; juce::Colour colour; };
    const Tab tabs[] = { { "Library", Icons::Name::Library, Theme::deckA },
                         { "Mix editor", Icons::Name::Mix, Theme::deckA },
                         { "Live decks", Icons::Name::Decks, Theme::deckB } };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (bar->tabs[(size_t) i].label, tabs[i].label);
        EXPECT_EQ (bar->tabs[(size_t) i].icon, tabs[i].icon);
        EXPECT_EQ (bar->tabs[(size_t) i].colour, tabs[i].colour);
    }

    EXPECT_EQ (bar->importButton.text, "Import");
    EXPECT_EQ (bar->importButton.icon, Icons::Name::Plus);
    EXPECT_EQ (bar->importButton.colour, juce::Colour (0xffebebeb));
    EXPECT_EQ (bar->exportButton.text, "Export");
    EXPECT_EQ (bar->exportButton.icon, Icons::Name::Export);
    EXPECT_EQ (bar->exportButton.colour, Theme::fx);
    EXPECT_EQ (bar->exportButton.fontSize, 11.0f);

    // Worked out from `orvantisSite`, so a change of address needs no change here.
    const auto host = juce::URL (orvantisSite).getDomain();
    EXPECT_EQ (bar->help.getTooltip(), "Open help for this screen on " + host);
    EXPECT_EQ (bar->settings.getTooltip(), "Settings (Ctrl+,)");
    EXPECT_EQ (bar->importButton.getTooltip(), "Add music files or folders to the library");
    EXPECT_EQ (bar->exportButton.getTooltip(), "Render the open mix to an audio file");
    // The program's version is written out here and in the tests below, so they have to be changed
    // along with it.
    EXPECT_EQ (bar->version.getTooltip(), "Orvantis 0.1.8");
    EXPECT_FALSE (bar->version.update.has_value());
}

TEST_F (TopBarTest, LayoutCentresTheTabsAndPacksTheRightGroup)
{
    makeBar();

    // Measured at run time because the width depends on the font in use. The label starts 66
    // pixels after the word mark, rounded up to a whole pixel.
    const int wordMark = (int) std::ceil (Theme::font (24.0f, Theme::Weight::Black, true).getStringWidthFloat ("Orvantis"));
    EXPECT_EQ (bar->version.getBounds(), juce::Rectangle<int> (wordMark + 66, 22, 46, 20));

    // Tabs: 10 from the top, 20 shorter than the bar, 6 apart, centred in the
    // inner width (1404 - 32) with 6 after each and 12 more in the total.
    int total = 12;
    for (auto& t : bar->tabs)
        total += t.idealWidth() + 6;
    // With tabs 100, 120 and 110 wide the total is 12 + 330 + 18 = 360, so the first starts at
    // (1372 - 360) / 2 + 16 = 522 and the others at 628 and 754. Whole-number division drops a
    // half pixel when the difference is odd.
    int x = (1372 - total) / 2 + 16;
    for (auto& t : bar->tabs)
    {
        EXPECT_EQ (t.getBounds(), juce::Rectangle<int> (x, 10, t.idealWidth(), 36));
        x += t.idealWidth() + 6;
    }

    // From the right edge (16 in): Export, 10, Import, 10, help, 6, gear.
    const auto& ex = bar->exportButton;
    const auto& im = bar->importButton;
    // With both buttons 90 wide, Export starts at 1388 - 90 = 1298, Import at 1198, help at 1156
    // and the gear at 1118. Each place depends on the one before, so one wrong width moves all
    // that follow.
    EXPECT_EQ (ex.getBounds(), juce::Rectangle<int> (1388 - ex.idealWidth(), 11, ex.idealWidth(), 34));
    EXPECT_EQ (im.getBounds(), juce::Rectangle<int> (ex.getX() - 10 - im.idealWidth(), 11, im.idealWidth(), 34));
    EXPECT_EQ (bar->help.getBounds(), juce::Rectangle<int> (im.getX() - 10 - 32, 10, 32, 36));
    EXPECT_EQ (bar->settings.getBounds(), juce::Rectangle<int> (bar->help.getX() - 6 - 32, 10, 32, 36));

    // Squeezed: nothing gets a negative size, and the right group keeps its
    // order without overlapping.
    for (const int width : { 600, 200, 40, 0 })
    {
        SCOPED_TRACE (width);
        bar->setSize (width, 30);
        for (auto* c : bar->getChildren())
            EXPECT_TRUE (c->getWidth() >= 0 && c->getHeight() >= 0);
        EXPECT_LE (bar->settings.getRight(), bar->help.getX());
        EXPECT_LE (bar->help.getRight(), bar->importButton.getX());
        EXPECT_LE (bar->importButton.getRight(), bar->exportButton.getX());
        // The right margin ends the group at 584, 184 and 24 for the first three widths. At width
        // 0 it would be -16, so there the limit is the left margin, 16.
        EXPECT_LE (bar->exportButton.getRight(), juce::jmax (16, width - 16));
        // The tabs are checked only against each other; whether they meet the right group in a
        // narrow bar is left open.
        EXPECT_LE (bar->tabs[0].getRight(), bar->tabs[1].getX());
        EXPECT_LE (bar->tabs[1].getRight(), bar->tabs[2].getX());
    }
}

TEST_F (TopBarTest, HelpPagePerScreen)
{
    struct Case { int screen; bool findMusic; const char* page; };
    // Find music changes the page only on screen 0. Numbers outside the three screens, above or
    // below, fall back to the getting-started page.
    const Case cases[] = {
        { 0, false, "library" },
        { 0, true, "find-music" },
        { 1, false, "mix-editor" },
        { 1, true, "mix-editor" },
        { 2, false, "live-decks" },
        { 3, false, "getting-started" },
        { -1, false, "getting-started" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.screen) + (c.findMusic ? " with Find music" : ""));
        EXPECT_EQ (TopBar::helpPageFor (c.screen, c.findMusic), c.page);
    }

    // `update` applies it and lights only the current tab.
    makeBar();
    state->screen = Screen::LiveDecks;
    bar->update();
    EXPECT_EQ (bar->help.page, "live-decks");
    EXPECT_FALSE (bar->tabs[0].selected || bar->tabs[1].selected);
    EXPECT_TRUE (bar->tabs[2].selected);
}

TEST_F (TopBarTest, ButtonsActThroughTheState)
{
    makeBar();

    // Without callbacks installed nothing happens (and nothing breaks).
    bar->settings.triggerClick();
    bar->exportButton.triggerClick();
    // Clicks are posted, so these two must be delivered before the callbacks go in. Otherwise they
    // could be counted below, and the exact totals would not match.
    settle();

    int settingsOpened = 0, exportsAsked = 0;
    state->onOpenSettings = [&] { ++settingsOpened; };
    state->onExportMix = [&] { ++exportsAsked; };
    bar->settings.triggerClick();
    bar->exportButton.triggerClick();
    bar->exportButton.triggerClick();
    // Exact counts: two quick clicks on Export must ask twice, not be merged into one.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return settingsOpened == 1 && exportsAsked == 2; }));

    bar->tabs[1].triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return state->screen == Screen::MixEditor; }));

    bar->importButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return state->importChooser != nullptr; }));
    // Nobody is there to answer the file dialog, so dropping the chooser ends it before the next
    // test.
    state->importChooser.reset();
}

TEST_F (TopBarTest, QuestionTextWithAndWithoutNotes)
{
    const auto host = juce::URL (orvantisSite).getDomain();
    const auto head = "You have 0.1.8. Download the new version from " + host + "?";
    EXPECT_EQ (TopBar::questionText ({}), head) << "no blank line without notes";
    EXPECT_EQ (TopBar::questionText ("Faster analysis."), head + "\n\nFaster analysis.");

    const auto longNotes = juce::String::repeatedString ("abcdefghij", 500);
    const auto shown = TopBar::questionText (longNotes);
    // The two are the line breaks before the notes, and the last one is the ellipsis, a single
    // character although it is three bytes in UTF-8. The 5000-character notes must stay longer
    // than the cap for this to test the cut.
    EXPECT_EQ (shown.length(), head.length() + 2 + TopBar::maxNotesShown + 1);
    EXPECT_TRUE (shown.endsWith (juce::String::fromUTF8 ("\xe2\x80\xa6")));
    EXPECT_EQ (TopBar::questionText (longNotes.substring (0, TopBar::maxNotesShown)).length(),
               head.length() + 2 + TopBar::maxNotesShown) << "exactly at the cap: not cut";
}

TEST_F (TopBarTest, UpdateFoundShowsTheBadgeAndAsksOncePerVersion)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // In place before `updateFound` is called, so that the event it sends is captured.
    AnalyticsCapture capture (state->settings());
    makeBar();
    const int labelX = bar->version.getX();

    bar->updateFound ("0.2.0", "https://example.org/get", "");
    EXPECT_EQ (bar->version.update, juce::String ("0.2.0"));
    EXPECT_EQ (bar->version.url, "https://example.org/get");
    // The label stays where it was and grows to the right: 46 for the version and 100 for the
    // badge.
    EXPECT_EQ (bar->version.getBounds(), juce::Rectangle<int> (labelX, 22, 146, 20));
    EXPECT_EQ (bar->version.getTooltip(), "Orvantis 0.2.0 is available (you have 0.1.8). Click to download it.");
    EXPECT_EQ (bar->version.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // Remembered on disk at once, before the user answers.
    EXPECT_EQ (state->settings()->getValue ("update.asked"), "0.2.0");
    // Reads the file itself, because `getValue` would also answer from a value held only in
    // memory.
    EXPECT_TRUE (state->settings()->getFile().loadFileAsString().contains ("0.2.0"));

    ASSERT_TRUE (pumpMessagesUntil ([] { return alerts().size() == 1; }));
    EXPECT_EQ (alerts()[0]->getName(), "Orvantis 0.2.0 is available");
    EXPECT_EQ (alerts()[0]->getNumButtons(), 2);
    closeAlerts();

    ASSERT_TRUE (capture.sync());
    const auto events = capture.events();
    ASSERT_FALSE (events.empty());
    // Looks at the last event, so anything sent after the update notice would make this fail.
    EXPECT_EQ (events.back().name, "update_available");
    EXPECT_EQ (events.back().params["new_version"].toString(), "0.2.0");

    // The next start (a new state reading the saved file) finds 0.2.0 again:
    // the badge, no question. Then 0.2.1 asks again.
    bar = nullptr;
    // Cleared on its own line so that the old state is gone before the new one opens the same data
    // folder; assigning directly would have both alive at once.
    state = nullptr;
    state = std::make_unique<AppState> (appStateDevices());
    makeBar();
    struct Step { const char* version; bool asks; };
    // The saved value is 0.2.0 at the start, so the first step is silent. The second asks and
    // saves 0.2.1, which silences the third.
    for (const Step step : { Step { "0.2.0", false }, Step { "0.2.1", true }, Step { "0.2.1", false } })
    {
        SCOPED_TRACE (step.version);
        bar->updateFound (step.version, "https://example.org/get", "Notes.");
        EXPECT_EQ (bar->version.getWidth(), 146);
        // A box that must not come cannot be waited for, so every step gets the same fixed time
        // before the count.
        settle (300);
        EXPECT_EQ (alerts().size(), step.asks ? 1u : 0u);
        closeAlerts();
        EXPECT_EQ (state->settings()->getValue ("update.asked"), step.version);
    }
}

TEST_F (TopBarTest, DownloadPageOpensOnlyThroughTheOpener)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    FakeBrowser browser;
    makeBar();

    // No update known: a click on the label opens nothing.
    bar->version.mouseUp (mouseUpOn (bar->version, false));

    // A forged address never reaches the browser, whichever way it is asked for.
    bar->updateFound ("0.3.0", "https://example.org/$(touch pwned)", "");
    ASSERT_TRUE (pumpMessagesUntil ([] { return alerts().size() == 1; }));
    alerts()[0]->triggerButtonClick ("Download");
    bar->version.mouseUp (mouseUpOn (bar->version, false));
    settle (300);
    // The log holds every launch since `browser` was made, so this covers all three attempts: the
    // click with no update known, the Download button and the click on the badge.
    EXPECT_TRUE (browser.opened().isEmpty());

    // A clean one: "Download" and a click open it; a press that became a drag does not.
    bar->updateFound ("0.4.0", "https://example.org/get", "");
    // A new version number is needed here: 0.3.0 has been asked about, so it would bring no second
    // box.
    ASSERT_TRUE (pumpMessagesUntil ([] { return alerts().size() == 1; }));
    alerts()[0]->triggerButtonClick ("Download");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return browser.opened().size() == 1; }, std::chrono::seconds (20)));
    bar->version.mouseUp (mouseUpOn (bar->version, true));
    bar->version.mouseUp (mouseUpOn (bar->version, false));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return browser.opened().size() == 2; }, std::chrono::seconds (20)));
    // Leaves time for a third launch to show up. The drag was sent before the click, so if it
    // opened the page too, the list below would be too long.
    settle (300);
    EXPECT_EQ (browser.opened(), juce::StringArray ({ "https://example.org/get", "https://example.org/get" }));
}

TEST_F (TopBarTest, UpdateCheckFromALocalServer)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    ScopedTestCa ca;
    HttpsTestServer server;
    ASSERT_TRUE (server.isRunning());
    // Replaces the fixture's empty address, and must come before `makeBar`, since building the bar
    // starts the check.
    ScopedEnv url ("ORVANTIS_UPDATE_URL", server.url ("/latest.json"));

    // Nothing newer: the label stays as it is.
    server.setRoute ("/latest.json", HttpsRoute::text (R"J({"version": "0.1.8", "url": "https://example.org/get"})J"));
    makeBar();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! server.requests().empty(); }, std::chrono::seconds (20)));
    // The server has seen the request, but the answer may still be on its way to the bar, so it
    // gets time to arrive before the label is checked.
    settle (300);
    EXPECT_FALSE (bar->version.update.has_value());
    EXPECT_EQ (bar->version.getWidth(), 46);

    // Newer: the badge, and (with a display) the question.
    server.setRoute ("/latest.json", HttpsRoute::text (R"J({"version": "0.2.0", "url": "https://example.org/get", "notes": ""})J"));
    makeBar();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return bar->version.update.has_value(); }, std::chrono::seconds (20)));
    EXPECT_EQ (*bar->version.update, "0.2.0");
    EXPECT_EQ (bar->version.getWidth(), 146);
    EXPECT_EQ (state->settings()->getValue ("update.asked"), "0.2.0");

    // A bar gone before the answer comes: the answer is dropped.
    server.setRoute ("/latest.json", HttpsRoute::text (R"J({"version": "0.2.5", "url": "https://example.org/get"})J"));
    // Earlier checks are in the list already, so only a count above this one shows that the third
    // check reached the server.
    const auto asked = server.requests().size();
    makeBar();
    bar = nullptr;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return server.requests().size() > asked; }, std::chrono::seconds (20)));
    settle (500);
    // `updateFound` saves the version it is given, so 0.2.0 still standing here, not 0.2.5, shows
    // that the late answer was not acted on.
    EXPECT_EQ (state->settings()->getValue ("update.asked"), "0.2.0");
}

TEST_F (TopBarTest, NoCheckWithATestDataFolderAndNoAddress)
{
    // ORVANTIS_DATA is set by the fixture and ORVANTIS_UPDATE_URL is empty.
    EXPECT_FALSE (UpdateChecker::shouldCheckAtStart());
}

// A picture of the bar with the update badge, for a person to look over; the
// badge's colour and size are checked on it.
TEST_F (TopBarTest, PictureWithTheUpdateBadge)
{
    state->settings()->setValue ("update.asked", "0.2.0");  // asked on an earlier start: no question
    makeBar();
    state->screen = Screen::MixEditor;
    bar->update();

    // Taken before the update as a baseline: the same area must hold no badge colour yet, or the
    // count afterwards would prove nothing.
    const auto plain = bar->createComponentSnapshot (bar->getLocalBounds());
    bar->updateFound ("0.2.0", "https://example.org/get", "");
    EXPECT_TRUE (alerts().empty());
    const auto withBadge = bar->createComponentSnapshot (bar->getLocalBounds());
    ASSERT_TRUE (savePicture (plain, "topbar-1404x56.png"));
    ASSERT_TRUE (savePicture (withBadge, "topbar-update-badge-1404x56.png"));

    const auto label = bar->version.getBounds();
    // The label is at y = 22 and 20 high, so its centre is 32 and the badge runs from 23 to 41,
    // starting 46 pixels into the label.
    const juce::Rectangle<int> badge (label.getX() + 46, label.getCentreY() - 9, 100, 18);
    EXPECT_EQ (countNear (plain, badge, Theme::fx), 0);
    // More than half of the 1800 pixels, which leaves room for the text drawn over the colour.
    EXPECT_GT (countNear (withBadge, badge, Theme::fx), 100 * 18 / 2) << "the orange badge";
    EXPECT_GT (countNear (withBadge, badge.reduced (10, 4), juce::Colours::black, 60), 10) << "its black text";
    // A strip 10 wide, starting 4 pixels past the badge's right edge, catches a badge drawn too
    // wide.
    EXPECT_EQ (countNear (withBadge, badge.withX (badge.getRight() + 4).withWidth (10), Theme::fx), 0)
        << "146 wide, no more";
}
