// The Library screen: its layout, the Find music switch, the preview hook and
// its timer, the library's change handling, the Get Info sheet and the order
// in which it takes itself apart.

#include "LibraryTestSupport.h"

#include "screens/library/LibraryScreen.h"
#include "support/AnalyticsCapture.h"

using namespace orvantis::test;
using Kind = LibrarySidebar::RowKind;

namespace
{
// Tests the Library screen as a whole, with its sidebar, track panel, Find music view and Get Info
// sheet working on one shared app state. make() builds the screen, clickRow() and direct calls
// stand in for the user, and the checks read both the child components and the app. Some effects
// are immediate, while library changes, button clicks and closing the sheet arrive through the
// message loop, so those tests call settle() before they look. Just one screen should be alive at
// a time, because it hooks itself into callbacks of the app.
struct LibraryScreenTest : LibraryFixture
{
    OrvantisLookAndFeel lookAndFeel;
    std::unique_ptr<LibraryScreen> screen;

    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }

    LibraryScreen& make (int w = 1404, int h = 800)
    {
        screen = std::make_unique<LibraryScreen> (*app);
        screen->setSize (w, h);
        return *screen;
    }

    // The screen must go while the app it refers to still exists, and the default look and feel is
    // withdrawn before the member behind it is destroyed.
    void TearDown() override
    {
        screen.reset();
        LibraryFixture::TearDown();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // An empty id matches the first row of that kind. The result is -1 when nothing matches, and
    // that must not be passed on to clickRow(), which uses it as an index unchecked.
    int rowOf (Kind kind, const juce::String& id = {})
    {
        const auto rows = screen->sidebar.rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == kind && (id.isEmpty() || rows[i].id == id))
                return (int) i;
        return -1;
    }

    // Sends just the mouse-up, which is the event the sidebar acts on. The rows are asked for
    // again at each call, since their places move with the crates and mixes.
    void clickRow (int index)
    {
        auto& s = screen->sidebar;
        s.mouseUp (mouseOn (s, s.rows()[(size_t) index].bounds().getCentre().toFloat(), leftButton()));
    }
};
} // namespace

TEST_F (LibraryScreenTest, TheSidebarTakesUpTo240AndTheRestGoesBesideIt)
{
    auto& s = make();
    // The panel starts 10 px right of the sidebar, so 1404 leaves 1404 - 250 = 1154 for it. At 245
    // the gap has just 5 px left: x stops at the right edge and the width is 0, not negative.
    const struct { int w; int sidebar, x, panel; } cases[] = {
        { 1404, 240, 250, 1154 }, { 245, 240, 245, 0 }, { 250, 240, 250, 0 }, { 200, 200, 200, 0 }, { 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.w);
        s.setSize (c.w, 800);
        EXPECT_EQ (s.sidebar.getBounds(), juce::Rectangle<int> (0, 0, c.sidebar, 800));
        EXPECT_EQ (s.panel.getBounds(), juce::Rectangle<int> (c.x, 0, c.panel, 800));
        EXPECT_EQ (s.findMusic.getBounds(), s.panel.getBounds());
    }
}

TEST_F (LibraryScreenTest, FindMusicShowsFromTheStateOrTheEnvironmentAndFromTheSidebar)
{
    addTrack ("One");
    ChangeCount stateChanges (*app);
    {
        auto& s = make();
        EXPECT_FALSE (app->findMusicVisible);
        EXPECT_TRUE (s.panel.isVisible());
        EXPECT_FALSE (s.findMusic.isVisible());

        clickRow (rowOf (Kind::findMusic));
        EXPECT_TRUE (app->findMusicVisible);
        EXPECT_FALSE (s.panel.isVisible());
        EXPECT_TRUE (s.findMusic.isVisible());
        settle();
        EXPECT_GE (stateChanges.count, 1);
        // Ends the first screen, so what the next one shows can come only from the app's state.
        screen.reset();
    }

    // The state survives the screen: a new one starts on Find music.
    auto& s = make();
    EXPECT_TRUE (s.findMusic.isVisible());
    clickRow (rowOf (Kind::allTracks));
    EXPECT_FALSE (app->findMusicVisible);
    EXPECT_TRUE (s.panel.isVisible());
    screen.reset();

    // The flag is false at this point, after the click on All tracks, so finding it true below is
    // the work of the variable.
    ScopedEnv find ("ORVANTIS_DEMO_FIND", "jamendo:ambient");
    auto& f = make();
    EXPECT_TRUE (app->findMusicVisible);
    EXPECT_TRUE (f.findMusic.isVisible());
    EXPECT_FALSE (f.panel.isVisible());
    EXPECT_FALSE (f.demoPending);  // FIND alone starts no demonstration hooks
}

TEST_F (LibraryScreenTest, AnEmptyLibraryShowsTheCardAndTheFirstImportTheTable)
{
    auto& s = make();
    EXPECT_TRUE (s.panel.empty.isVisible());
    EXPECT_FALSE (s.panel.table.isVisible());

    const auto file = data.folder().getChildFile ("first.wav");
    ASSERT_TRUE (writeWav (file, 44100.0, 2, 4410, sineSignal (440.0, 44100.0, 0.3), 16));
    ASSERT_EQ (library().importFiles ({ file }), 1);
    settle();
    EXPECT_FALSE (s.panel.empty.isVisible());
    EXPECT_TRUE (s.panel.table.isVisible());
    EXPECT_EQ (s.panel.table.rowIds().size(), 1);
    // The import started an analysis in the background; the test waits for it to end before the
    // fixture is taken down.
    pumpMessagesUntil ([&] { return library().analysesInFlight == 0; });
}

TEST_F (LibraryScreenTest, TheSidebarsNewMixesOpenTheMixEditorWithoutAScreenView)
{
    const auto a = addTrack ("A").id, b = addTrack ("B", 126.0).id;
    addCrate ("Peak");
    auto& s = make();
    AnalyticsCapture capture (app->settings());
    ASSERT_TRUE (capture.sync());

    // With one crate the new-crate row covers y 150 to 173, so this point lies on it. A drop there
    // counts as a new mix, as it does from y 120 down to the status lines.
    s.sidebar.itemDropped ({ juce::var ("track:" + a + "," + b), nullptr, { 100, 170 } });  // below the crate: a new mix
    ASSERT_EQ (library().mixes.size(), 1u);
    EXPECT_EQ (library().mixes[0].name, "Mix 1");
    EXPECT_EQ (library().mixes[0].entries.size(), 2u);
    EXPECT_EQ (app->currentMixId, library().mixes[0].id);
    EXPECT_EQ (app->screen, Screen::MixEditor);

    // Put back by hand, so that the later check proves the button opened the editor and does not
    // just see the result of the drop.
    app->screen = Screen::Library;
    s.sidebar.newMixButton.triggerClick();
    settle();
    ASSERT_EQ (library().mixes.size(), 2u);
    EXPECT_EQ (library().mixes[1].name, "Mix 2");
    EXPECT_TRUE (library().mixes[1].entries.empty());
    EXPECT_EQ (app->currentMixId, library().mixes[1].id);
    EXPECT_EQ (app->screen, Screen::MixEditor);
    ASSERT_TRUE (capture.sync());
    EXPECT_FALSE (capture.names().contains ("screen_view"));
}

TEST_F (LibraryScreenTest, DeletingTheSelectedCrateShowsAllTracks)
{
    addTrack ("Slow", 90.0);
    addTrack ("Fast", 126.0);
    const auto crate = addCrate ("Peak", [] (auto& c) { c.bpmMin = 120; c.bpmMax = 130; }).id;
    auto& s = make();
    // Of the two tempos just 126 lies within 120 to 130. The track at 90 stays out even at half or
    // double time, 45 or 180.
    clickRow (rowOf (Kind::crate, crate));
    settle();
    ASSERT_EQ (s.panel.table.rowIds().size(), 1);

    s.sidebar.deleteCrate (crate);
    settle();
    EXPECT_TRUE (app->selectedSmartCrate.isEmpty());
    EXPECT_EQ (s.panel.table.rowIds().size(), 2);
}

TEST_F (LibraryScreenTest, ThePreviewHookChainsTheOldCallbackAndPutsItBack)
{
    auto& t = addTrack ("Tune", 124.0, "8A", true, 2.0);
    const auto id = t.id;
    const auto path = t.path;
    juce::StringArray calls;
    // Installed before make(), so the screen finds a callback to chain. It notes whether a track
    // was loaded at the moment it ran.
    std::function<void()> before = [&] { calls.add ("old:" + juce::String (app->preview.getCurrentId().isNotEmpty() ? "loaded" : "empty")); };
    app->preview.onChange = before;

    auto& s = make();
    // The old callback runs first, then the screen has already shown the bar.
    app->preview.onChange = [&, hook = app->preview.onChange]
    {
        // The capture took the screen's hook before the assignment replaced it. The hook calls the
        // old callback and then updates the bar, so the entry added after it must read "shown".
        hook();
        calls.add (juce::String ("bar:") + (screen->panel.preview.isVisible() ? "shown" : "hidden"));
    };
    app->preview.play (id, juce::File (path), 0.0);
    EXPECT_EQ (calls, juce::StringArray ({ "old:loaded", "bar:shown" }));
    EXPECT_TRUE (s.previewTimerRunning());

    // Taken out first, so that stopping neither adds to the list nor reaches the screen. It also
    // shows that the screen puts back the callback it saved, whatever is installed when it is
    // destroyed.
    app->preview.onChange = nullptr;
    app->preview.stop();
    screen.reset();
    ASSERT_TRUE ((bool) app->preview.onChange);
    calls.clear();
    app->preview.onChange();
    EXPECT_EQ (calls, juce::StringArray ({ "old:empty" }));
    EXPECT_EQ (app->onShowTrackInfo, nullptr);
}

TEST_F (LibraryScreenTest, TheTimerRunsWhilePlayingAndStopsOneTickAfter)
{
    auto& t = addTrack ("Tune", 124.0, "8A", true, 2.0);
    const auto id = t.id;
    const auto path = t.path;
    auto& s = make();
    EXPECT_FALSE (s.previewTimerRunning());

    app->preview.play (id, juce::File (path), 0.0);
    EXPECT_TRUE (s.previewTimerRunning());
    pumpFor (100);
    EXPECT_TRUE (s.previewTimerRunning());
    EXPECT_TRUE (s.panel.preview.isVisible());

    // Paused behind the player's back: the next tick refreshes once and stops.
    app->preview.getTransport().stop();
    // Stopping the transport directly bypasses onChange, and no message has been handled since, so
    // the timer cannot have noticed yet.
    EXPECT_TRUE (s.previewTimerRunning());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! s.previewTimerRunning(); }, std::chrono::seconds (2)));
    EXPECT_TRUE (s.panel.preview.isVisible());  // still loaded: the bar stays

    // Playing again through the bar's square restarts it; the stop button ends it at once.
    const auto square = s.panel.preview.playSquare().getCentre().toFloat();
    s.panel.preview.mouseDown (mouseOn (s.panel.preview, square, leftButton()));
    EXPECT_TRUE (s.previewTimerRunning());
    s.panel.preview.stopButton.triggerClick();
    settle();
    EXPECT_FALSE (s.previewTimerRunning());
    EXPECT_FALSE (s.panel.preview.isVisible());
}

TEST_F (LibraryScreenTest, RemovingThePreviewedTrackHidesTheBar)
{
    auto& t = addTrack ("Tune", 124.0, "8A", true, 2.0);
    const auto id = t.id;
    const auto path = t.path;
    // A second track keeps the library from becoming empty, so the table stays in use and one row
    // must remain.
    addTrack ("Other");
    auto& s = make();
    app->preview.play (id, juce::File (path), 0.0);
    ASSERT_TRUE (s.panel.preview.isVisible());

    library().remove ({ id });
    settle();
    EXPECT_FALSE (s.panel.preview.isVisible());
    EXPECT_EQ (s.panel.table.rowIds().size(), 1);
}

TEST_F (LibraryScreenTest, GetInfoForAThenBKeepsATypedTitleAndEscapeCommitsB)
{
    const auto a = addTrack ("Alpha", 120.0).id, b = addTrack ("Beta", 124.0).id;
    library().save();
    juce::Component window;
    auto& s = make();
    window.setSize (1404, 800);
    window.addAndMakeVisible (s);

    s.showInfo ("no-such-track");
    EXPECT_EQ (s.infoOverlay, nullptr);

    app->onShowTrackInfo (a);  // the table's way in
    ASSERT_NE (s.infoSheet, nullptr);
    ASSERT_NE (s.infoOverlay, nullptr);
    EXPECT_EQ (s.infoOverlay->getParentComponent(), &window);
    auto& title = s.infoSheet->field (0).editor;
    title.setText ("Alpha (edit)", juce::dontSendNotification);
    // The text before was set without notification; this insertion is what the editor reports as
    // typing.
    title.insertTextAtCaret ("!");
    settle();  // the editor reports typing on the next turn of the loop
    s.infoSheet->tempoEditor().setText ("99", juce::dontSendNotification);

    s.showInfo (b);  // A's sheet goes without commit; its typed title is kept and saved
    settle();
    EXPECT_EQ (library().track (a)->title, "Alpha (edit)!");
    EXPECT_EQ (library().track (a)->bpm, 120.0);  // the tempo field is not committed
    // A fresh library reads what was saved, so this shows that the title reached the disk and not
    // just the track in memory.
    orvantis::Library reloaded;
    ASSERT_NE (reloaded.track (a), nullptr);
    EXPECT_EQ (reloaded.track (a)->title, "Alpha (edit)!");

    // Escape on B: the typed tempo is committed, the sheet closes on the next turn.
    s.infoSheet->tempoEditor().setText ("126", juce::dontSendNotification);
    // Kept to compare addresses and to send the key. It dangles once settle() has let the sheet
    // close.
    auto* overlay = s.infoOverlay.get();
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (library().track (b)->bpm, 126.0);
    EXPECT_EQ (s.infoOverlay.get(), overlay);  // not yet
    settle();
    EXPECT_EQ (s.infoOverlay, nullptr);
    EXPECT_EQ (s.infoSheet, nullptr);
    // The window is local and is destroyed before TearDown() frees the screen, so the two are
    // separated here.
    window.removeAllChildren();
}

TEST_F (LibraryScreenTest, APostedCloseDoesNothingOnceTheScreenOrItsSheetIsGone)
{
    const auto a = addTrack ("Alpha").id, b = addTrack ("Beta").id;
    auto& s = make();
    s.showInfo (a);
    // A copy, because opening the sheet for B destroys A's sheet together with its own onClose.
    auto closeA = s.infoSheet->onClose;
    closeA();           // posted
    s.showInfo (b);     // replaced before the post arrives
    settle();
    // The close posted for A must recognise that its sheet was replaced; otherwise it would shut
    // B.
    EXPECT_NE (s.infoSheet, nullptr);  // B stays open

    s.infoSheet->onClose();
    screen.reset();     // gone before the post arrives: it must not touch the freed screen
    settle();
    EXPECT_EQ (app->onShowTrackInfo, nullptr);
}
