// The library panel: its strip of search field and buttons, the placeholder of
// an empty library, file drops, new mixes, and the preview bar's layout, seek
// and play square.

#include "LibraryTestSupport.h"

#include "screens/library/LibraryPanel.h"
#include "support/AnalyticsCapture.h"
#include "support/StemModels.h"

using namespace orvantis::test;

namespace
{
// Runs the real library panel against the fixture's app, calling its handlers directly or clicking
// its buttons and then letting the message loop run. Layout tests compare exact rectangles; the
// others follow an action from the panel into the library, the app's state or the preview player.
// The panel is built by make after the tracks it should list have been added, and it is destroyed
// before the app it refers to.
struct Panel : LibraryFixture
{
    std::unique_ptr<LibraryPanel> panel;

    // A second call destroys the earlier panel, so references from the first one dangle.
    LibraryPanel& make (int w = 1000, int h = 700)
    {
        panel = std::make_unique<LibraryPanel> (*app);
        panel->setSize (w, h);
        return *panel;
    }

    void TearDown() override
    {
        // The panel holds a reference to the app, so it has to go before the base class tears the
        // fixture down.
        panel.reset();
        LibraryFixture::TearDown();
    }

    // Selects exactly these tracks. Each must have a row in the table at present, since indexOf
    // gives -1 for an id that is filtered out.
    void select (const juce::StringArray& ids)
    {
        auto& list = panel->table.list();
        // The calls below add to the selection instead of replacing it, so the old one is cleared
        // first.
        list.deselectAllRows();
        for (const auto& id : ids)
            list.selectRow (panel->table.rowIds().indexOf (id), false, false);
    }
};
} // namespace

TEST_F (Panel, TheStripGivesTheButtonsTheirWidthAndTheSearchFieldTheRest)
{
    const auto a = addTrack ("A").id, b = addTrack ("B").id, c = addTrack ("C").id;
    auto& p = make (1000, 700);

    // Nothing selected: both buttons hidden, the search field spans the strip.
    EXPECT_FALSE (p.newMixButton.isVisible());
    EXPECT_FALSE (p.splitButton.isVisible());
    // Margins of 14 on both sides leave 972 of 1000. The strip is 48 high, which centres a 26-high
    // field at y 11 and a 30-high button at y 9; the table starts one pixel below the strip.
    EXPECT_EQ (p.searchField.getBounds(), juce::Rectangle<int> (14, 11, 972, 26));
    EXPECT_EQ (p.table.getBounds(), juce::Rectangle<int> (0, 49, 1000, 700 - 49 - 12));
    EXPECT_EQ (p.empty.getBounds(), p.table.getBounds());

    select ({ a, b, c });
    ASSERT_TRUE (p.newMixButton.isVisible());
    EXPECT_EQ (p.newMixButton.text, "New mix from 3");
    EXPECT_TRUE (p.splitButton.isVisible());  // none of them is split
    // Measured at run time because the width depends on the font and on the count in the label.
    const int n = p.newMixButton.idealWidth(), s = p.splitButton.idealWidth();
    EXPECT_EQ (p.newMixButton.getBounds(), juce::Rectangle<int> (14 + 972 - n, 9, n, 30));
    // Laid out from the right: the new-mix button first, then a gap of 10, the split button,
    // another gap, and what remains goes to the search field.
    EXPECT_EQ (p.splitButton.getBounds(), juce::Rectangle<int> (14 + 972 - n - 10 - s, 9, s, 30));
    EXPECT_EQ (p.searchField.getBounds(), juce::Rectangle<int> (14, 11, 972 - n - 10 - s - 10, 26));

    // Squeezed: each button keeps its ideal width centred in what is left.
    p.setSize (100, 40);
    // 72 pixels remain inside the margins and the strip shrinks to the panel's height of 40. The
    // new-mix button uses up the 72, so the split button is centred in a width of 0 and starts
    // left of the margin. Field width and table height stop at 0 instead of going negative.
    EXPECT_EQ (p.newMixButton.getBounds(), juce::Rectangle<int> (14 + (72 - n) / 2, (40 - 30) / 2, n, 30));
    EXPECT_EQ (p.splitButton.getBounds(), juce::Rectangle<int> (14 + (0 - s) / 2, 5, s, 30));
    EXPECT_EQ (p.searchField.getBounds(), juce::Rectangle<int> (14, 7, 0, 26));
    EXPECT_EQ (p.table.getBounds(), juce::Rectangle<int> (0, 41, 100, 0));
}

TEST_F (Panel, SplitStemsShowsOnlyForTracksNotSplitAndNotQueued)
{
    auto& ready = addTrack ("Ready");
    ready.stemStatus = orvantis::StemStatus::ready;
    // Copied at once, because the next addTrack may move the tracks and leave the reference
    // dangling.
    const auto readyId = ready.id;
    const auto running = addTrack ("Running", 124.0, "8A", true, 20.0).id;
    const auto waiting = addTrack ("Waiting", 124.0, "8A", true, 20.0).id;
    const auto plain = addTrack ("Plain").id;
    auto& p = make();

    select ({ readyId });
    EXPECT_TRUE (p.newMixButton.isVisible());
    EXPECT_EQ (p.newMixButton.text, "New mix from 1");
    EXPECT_FALSE (p.splitButton.isVisible());

    // A running split and a waiting one: both count as queued.
    ScopedEnv slowModel ("ORVANTIS_STEM_MODEL", stemModelFolder().getChildFile ("slow.onnx").getFullPathName());
    app->stems.enqueue ({ running }, 4, false);
    app->stems.enqueue ({ waiting }, 4, false);
    // The first job has to be the current one before selecting, so that the selection holds one
    // running and one waiting split.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return app->stems.currentJobId() == running; }));
    ASSERT_TRUE (app->stems.isQueued (waiting));

    select ({ readyId, running, waiting });
    EXPECT_EQ (p.newMixButton.text, "New mix from 3");
    EXPECT_FALSE (p.splitButton.isVisible());

    // One track that can still be split is enough to show the button, even beside one that is
    // already running.
    select ({ running, plain });
    EXPECT_TRUE (p.splitButton.isVisible());
    // Cancels both jobs so that no split is left running when the fixture is torn down.
    app->stems.cancel ({ running, waiting });
}

TEST_F (Panel, TheSearchFieldFiltersWithTrimmedText)
{
    addTrack ("Night Drive");
    addTrack ("Glass Harbour");
    auto& p = make();
    ASSERT_EQ (p.table.rowIds().size(), 2);
    // The editor reports its text change through the message loop, so the filter has run only
    // after settle. The typed text has blanks on both sides and no capital, and still finds Night
    // Drive.
    p.searchField.getEditor().insertTextAtCaret ("  night ");
    settle();
    EXPECT_EQ (p.table.search, "night");
    ASSERT_EQ (p.table.rowIds().size(), 1);
    EXPECT_EQ (library().track (p.table.rowIds()[0])->title, "Night Drive");
}

TEST_F (Panel, AnEmptyLibraryShowsThePlaceholderWithImport)
{
    auto& p = make();
    EXPECT_FALSE (p.table.isVisible());
    EXPECT_TRUE (p.empty.isVisible());
    // The button is centred by halving both widths as integers, and its top sits 64 pixels below
    // the middle of the placeholder.
    const int i = p.empty.importButton.idealWidth();
    EXPECT_EQ (p.empty.importButton.getBounds(),
               juce::Rectangle<int> (1000 / 2 - i / 2, p.empty.getHeight() / 2 + 64, i, 32));
    EXPECT_EQ (p.empty.importButton.getTooltip(), "Add music files or folders to the library");

    // triggerClick only posts the click; the chooser exists after the messages have run.
    p.empty.importButton.triggerClick();
    settle();
    EXPECT_NE (app->importChooser, nullptr);
    // Releases the open chooser so that it does not outlast the test.
    app->importChooser.reset();

    addTrack ("First");
    // Called directly so that the switch from placeholder to table does not hang on a change
    // message.
    p.showTableOrPlaceholder();
    EXPECT_TRUE (p.table.isVisible());
    EXPECT_FALSE (p.empty.isVisible());
}

TEST_F (Panel, DroppedFilesAndFoldersAreImportedOnce)
{
    // One file lies directly in the folder and one a level deeper, so finding both proves the
    // search goes into subfolders. The text file must be passed over.
    const auto folder = data.folder().getChildFile ("dropped");
    const auto nested = folder.getChildFile ("inner");
    ASSERT_TRUE (nested.createDirectory());
    for (const auto& f : { folder.getChildFile ("one.wav"), nested.getChildFile ("two.wav") })
        ASSERT_TRUE (writeWav (f, 44100.0, 2, 4410, sineSignal (440.0, 44100.0, 0.3), 16));
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("not audio"));
    auto& known = addTrack ("Known", 124.0, "8A", true, 0.1);
    // A copy of the path, since the import adds tracks and may move the one referred to.
    const auto knownPath = known.path;
    auto& p = make();

    // Any drag is accepted; unsuitable files are sorted out on the drop.
    EXPECT_TRUE (p.isInterestedInFileDrag ({ "/anything" }));
    p.fileDragEnter ({ folder.getFullPathName() }, 10, 10);
    EXPECT_TRUE (p.fileDragOver);
    p.fileDragExit ({ folder.getFullPathName() });
    EXPECT_FALSE (p.fileDragOver);

    p.fileDragEnter ({ folder.getFullPathName() }, 10, 10);
    // A drop is not followed by an exit call, so it has to clear the drag flag itself. The known
    // file is already in the library and the relative path adds nothing, which leaves 1 + 2
    // tracks.
    p.filesDropped ({ folder.getFullPathName(), knownPath, "relative/path.wav" }, 10, 10);
    EXPECT_FALSE (p.fileDragOver);
    ASSERT_EQ (library().tracks.size(), 3u);  // the folder's two files; the known one not again
    juce::StringArray paths;
    for (const auto& t : library().tracks)
        paths.add (juce::File (t.path).getFileName());
    // Sorted because the order in which a folder is read is not fixed. The sort is case-sensitive,
    // which puts the capital K first.
    paths.sort (false);
    EXPECT_EQ (paths, juce::StringArray ({ "Known.wav", "one.wav", "two.wav" }));
    // Waits for the analyses started by the import, so that none is still working during teardown.
    pumpMessagesUntil ([&] { return library().analysesInFlight == 0; });
}

TEST_F (Panel, NewMixIsNumberedMadeCurrentAndOpensTheEditorWithoutAScreenView)
{
    auto& previewed = addTrack ("Previewed", 124.0, "8A", true, 3.0);
    const auto a = previewed.id;
    const juce::File previewedFile (previewed.path);   // the next track added may move it
    const auto b = addTrack ("B", 122.0, "8A").id;
    // The number comes from how many mixes there are, not from their names: one mix called
    // Existing makes the next Mix 2, and the one after it Mix 3.
    addMix ("Existing");
    auto& p = make();
    AnalyticsCapture capture (app->settings());
    ASSERT_TRUE (capture.sync());
    app->preview.play (a, previewedFile, 0.0);
    // Attached after the preview has started, so the single change expected below belongs to the
    // new mix alone.
    ChangeCount stateChanges (*app);

    select ({ b });
    p.newMixButton.triggerClick();
    settle();
    ASSERT_EQ (library().mixes.size(), 2u);
    // Refers into the library's list, so it must not be used after the next newMix, which adds to
    // that list.
    const auto& made = library().mixes.back();
    EXPECT_EQ (made.name, "Mix 2");
    ASSERT_EQ (made.entries.size(), 1u);
    EXPECT_EQ (made.entries[0].track, b);
    EXPECT_EQ (app->currentMixId, made.id);
    EXPECT_EQ (app->screen, Screen::MixEditor);
    EXPECT_TRUE (app->preview.getCurrentId().isEmpty());
    // The current mix and the screen both change, yet listeners hear of it once.
    EXPECT_EQ (stateChanges.count, 1);

    // The table's menu and the sidebar use the same way; no ids gives an empty mix.
    p.newMix ({});
    EXPECT_EQ (library().mixes.back().name, "Mix 3");
    EXPECT_TRUE (library().mixes.back().entries.empty());
    ASSERT_TRUE (capture.sync());
    EXPECT_FALSE (capture.names().contains ("screen_view"));
}

TEST_F (Panel, ThePreviewBarFollowsThePreviewPlayer)
{
    auto& track = addTrack ("Tune", 124.0, "8A", true, 2.0);
    const auto id = track.id;
    const auto path = track.path;
    // Keeps the library from becoming empty when Tune is erased, so the table and not the
    // placeholder is laid out at the end.
    addTrack ("Other");
    auto& p = make (1000, 700);
    EXPECT_FALSE (p.preview.isVisible());

    app->preview.play (id, juce::File (path), 0.0);
    // Called by hand, so the checks do not depend on how the player's notice reaches the panel.
    p.previewChanged();
    ASSERT_TRUE (p.preview.isVisible());
    EXPECT_EQ (p.preview.getBounds(), juce::Rectangle<int> (0, 700 - 48, 1000, 48));
    EXPECT_EQ (p.table.getBounds(), juce::Rectangle<int> (0, 49, 1000, 700 - 49 - 48 - 12));

    // A track that has left the library hides the bar, as does stopping.
    library().tracks.erase (library().tracks.begin());
    // The player has not been stopped yet, so the bar hides here because its id no longer finds a
    // track.
    p.previewChanged();
    EXPECT_FALSE (p.preview.isVisible());
    EXPECT_EQ (p.table.getBounds().getHeight(), 700 - 49 - 12);
    app->preview.stop();
    p.previewChanged();
    EXPECT_FALSE (p.preview.isVisible());
}

TEST_F (Panel, ThePreviewBarStripStartsAfterTheLeftBlockAndVanishesWhenNarrow)
{
    auto& p = make();
    auto& bar = p.preview;
    // The margins, stop button, its gap and the 44 pixels take 104, and the left block up to 294
    // more. At 399 that leaves a strip 1 wide, at 398 none. At 200 the left block itself is cut to
    // 96, so the strip starts at 110. At 40 the 12 inner pixels cannot hold the 22-wide stop
    // button, which is centred over them at x 9.
    const struct { int w; juce::Rectangle<int> strip; juce::Rectangle<int> stop; } cases[] = {
        { 1000, { 308, 9, 1000 - 28 - 22 - 10 - 44 - 294, 30 }, { 1000 - 14 - 22, 13, 22, 22 } },
        { 399, { 308, 9, 1, 30 }, { 399 - 36, 13, 22, 22 } },
        { 398, { 308, 9, 0, 30 }, { 398 - 36, 13, 22, 22 } },
        { 200, { 14 + 96, 9, 0, 30 }, { 200 - 36, 13, 22, 22 } },
        { 40, { 14, 9, 0, 30 }, { 14 + (12 - 22) / 2, 13, 22, 22 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.w);
        bar.setSize (c.w, 48);
        EXPECT_EQ (bar.strip, c.strip);
        EXPECT_EQ (bar.stopButton.getBounds(), c.stop);
    }
    EXPECT_EQ (bar.stopButton.getTooltip(), "Stop and close the preview");
}

TEST_F (Panel, SeekingInTheStripClampsToTheTrack)
{
    auto& track = addTrack ("Tune", 124.0, "8A", true, 4.0);
    const auto id = track.id;
    const auto path = track.path;
    auto& p = make (1000, 700);
    app->preview.play (id, juce::File (path), 0.0);
    p.previewChanged();
    auto& bar = p.preview;
    auto& transport = app->preview.getTransport();
    // Stopped so that the position moves only through the seeks under test.
    transport.stop();
    transport.prepareToPlay (512, 44100.0);  // what the device does when it starts
    // Without a sample rate the length would read 0, and the clamped positions below would mean
    // nothing.
    ASSERT_NEAR (transport.getLengthInSeconds(), 4.0, 0.01);

    const auto strip = bar.strip;
    const int y = strip.getCentreY();
    const auto down = [&] (int x) { bar.mouseDown (mouseOn (bar, { (float) x, (float) y }, leftButton())); };
    const auto drag = [&] (int x) { bar.mouseDrag (mouseOn (bar, { (float) x, (float) y }, leftButton())); };

    // A quarter of the strip is a quarter of 4 s. The strip is 602 wide, so integer division gives
    // pixel 150 and about 0.997 s, well within the tolerance.
    down (strip.getX() + strip.getWidth() / 4);
    EXPECT_TRUE (bar.dragging);
    EXPECT_NEAR (transport.getCurrentPosition(), 1.0, 0.05);
    drag (strip.getRight() + 200);
    EXPECT_NEAR (transport.getCurrentPosition(), 4.0, 0.05);
    drag (strip.getX() - 200);
    EXPECT_NEAR (transport.getCurrentPosition(), 0.0, 0.01);
    drag (strip.getX());
    EXPECT_NEAR (transport.getCurrentPosition(), 0.0, 0.01);
    drag (strip.getRight());
    EXPECT_NEAR (transport.getCurrentPosition(), 4.0, 0.05);
    bar.mouseUp (mouseOn (bar, { 0.0f, 0.0f }));
    EXPECT_FALSE (bar.dragging);

    // Outside the strip a press starts no seek, and drags then do nothing.
    down (bar.getWidth() - 2);
    EXPECT_FALSE (bar.dragging);
    drag (strip.getX());
    EXPECT_NEAR (transport.getCurrentPosition(), 4.0, 0.05);

    // A bar too narrow for a strip ignores presses and drags.
    bar.setSize (398, 48);
    down (bar.strip.getX());
    drag (bar.strip.getX() + 5);
    EXPECT_NEAR (transport.getCurrentPosition(), 4.0, 0.05);

    // The play square pauses and resumes in place and tells the player's listener.
    int changes = 0;
    // The handler captures a local variable by reference, so it is removed again before the test
    // ends.
    app->preview.onChange = [&] { ++changes; };
    transport.setPosition (2.0);
    // Playback has to be running first, so that the first press pauses and the second resumes;
    // each press adds one change.
    transport.start();
    const auto square = bar.playSquare().getCentre().toFloat();
    bar.mouseDown (mouseOn (bar, square, leftButton()));
    EXPECT_FALSE (transport.isPlaying());
    bar.mouseDown (mouseOn (bar, square, leftButton()));
    EXPECT_TRUE (transport.isPlaying());
    EXPECT_EQ (changes, 2);
    EXPECT_NEAR (transport.getCurrentPosition(), 2.0, 0.05);
    transport.stop();
    app->preview.onChange = nullptr;
    // Balances the prepareToPlay made by hand above, as no device will do it.
    transport.releaseResources();
}
