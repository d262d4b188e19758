// The Library screen's sidebar: where its rows lie, what a point drops on, the
// texts of crate tooltips and status lines, the counts and their cache, clicks,
// the crate menu and track drops.

#include "LibraryTestSupport.h"

#include "screens/library/LibrarySidebar.h"
#include "support/AnalyticsCapture.h"
#include "ui/TrackDrag.h"

using namespace orvantis::test;
using Kind = LibrarySidebar::RowKind;

namespace
{
// Tests the sidebar by itself, without the Library screen around it. make() fills two of its
// callbacks with recorders, so a test can see what the sidebar asked for while nothing acts on the
// request. Positions come from rows(), and mouse and drag events are handed straight to the
// component. What a click or drop changes in the app can be read at once, whereas change messages
// and button clicks need settle(). Rows, drop targets and counts all follow the same crates and
// mixes, so tests edit those lists and ask again.
struct Sidebar : LibraryFixture
{
    std::unique_ptr<LibrarySidebar> sidebar;
    juce::StringArray shownFindMusic;   // "true"/"false" per call of onShowFindMusic
    std::vector<juce::StringArray> newMixes;

    // onNewMix is not among the recorders; the test of the plus button sets it itself. The
    // callbacks are in place before the first size is given.
    LibrarySidebar& make (int w = 240, int h = 800)
    {
        sidebar = std::make_unique<LibrarySidebar> (*app);
        sidebar->onShowFindMusic = [this] (bool v) { shownFindMusic.add (v ? "true" : "false"); };
        sidebar->onNewMixFromTracks = [this] (const juce::StringArray& ids) { newMixes.push_back (ids); };
        sidebar->setSize (w, h);
        return *sidebar;
    }

    // The sidebar refers to *app, so it has to go before the base fixture is torn down.
    void TearDown() override
    {
        sidebar.reset();
        LibraryFixture::TearDown();
    }

    // Without an id the first row of the kind is returned. A result of -1 means no such row, for
    // example a mix cut off by a low window, and must not be used with centreOf() or click().
    int indexOf (Kind kind, const juce::String& id = {})
    {
        const auto rows = sidebar->rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == kind && (id.isEmpty() || rows[i].id == id))
                return (int) i;
        return -1;
    }

    juce::Point<float> centreOf (int index) { return sidebar->rows()[(size_t) index].bounds().getCentre().toFloat(); }

    void click (int index, juce::ModifierKeys mods = leftButton()) { sidebar->mouseUp (mouseOn (*sidebar, centreOf (index), mods)); }

    // Builds the payload with TrackDrag, as the sidebar expects it. The point is in the sidebar's
    // own coordinates, and no source component is given.
    juce::DragAndDropTarget::SourceDetails drag (const juce::StringArray& ids, juce::Point<int> at)
    {
        return { TrackDrag::describe (ids), nullptr, at };
    }
};
} // namespace

TEST_F (Sidebar, RowsFollowTheCratesAndTheMixesStopAboveTheStatusLines)
{
    for (auto* name : { "Warm", "Peak", "Deep" })
        addCrate (name);
    for (int i = 0; i < 4; ++i)
        addMix ("Mix " + juce::String (i + 1));

    auto& s = make (240, 800);
    const auto rows = s.rows();
    ASSERT_EQ (rows.size(), 10u);
    // Crates and mixes repeat every 36 px, a 32 px row and a 4 px gap. Three crates from 114
    // therefore put the new-crate row at 114 + 3 * 36 = 222, and the mixes begin at 289. The width
    // is 240 less 14 px on both sides, which makes 212.
    const struct { Kind kind; int y, height; } expected[] = {
        { Kind::allTracks, 36, 32 }, { Kind::findMusic, 78, 32 }, { Kind::crate, 114, 32 }, { Kind::crate, 150, 32 },
        { Kind::crate, 186, 32 }, { Kind::newCrate, 222, 24 }, { Kind::mix, 289, 32 }, { Kind::mix, 325, 32 },
        { Kind::mix, 361, 32 }, { Kind::mix, 397, 32 },
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (rows[i].kind, expected[i].kind);
        EXPECT_EQ (rows[i].bounds(), juce::Rectangle<int> (14, expected[i].y, 212, expected[i].height));
    }
    EXPECT_EQ (rows[2].id, app->smartCrates[0].id);
    EXPECT_EQ (rows[6].id, library().mixes[0].id);
    // The button ends at 206 + 20 = 226, flush with the right edge of the rows.
    EXPECT_EQ (s.newMixButton.getBounds(), juce::Rectangle<int> (240 - 34, 263, 20, 20));

    // The j-th mix is listed only while y + 31 < H - 40: the last one at y 397
    // needs H > 468.
    const struct { int height; size_t mixes; } cuts[] = { { 469, 4 }, { 468, 3 }, { 433, 3 }, { 432, 2 }, { 360, 0 }, { 100, 0 } };
    for (const auto& c : cuts)
    {
        SCOPED_TRACE (c.height);
        // The limit is exclusive. The third mix at y 361 ends on pixel 392, so it is listed at
        // height 433, where 392 < 393, and dropped at 432. At 360 the first one fails too, since
        // 289 + 31 = 320 is not below 320.
        s.setSize (240, c.height);
        size_t mixes = 0;
        for (const auto& r : s.rows())
            mixes += r.kind == Kind::mix ? 1u : 0u;
        EXPECT_EQ (mixes, c.mixes);
    }

    // A cut mix can be neither clicked nor dropped on.
    s.setSize (240, 432);
    // This is y 377, still above the status lines, which begin at 432 - 40 = 392. That is why the
    // drop answer is a new mix and not -1.
    const juce::Point<int> whereThirdMixWas { 100, 361 + 16 };
    EXPECT_EQ (s.rowAt (whereThirdMixWas), -1);
    EXPECT_EQ (s.dropTarget (whereThirdMixWas), -2);  // empty space: a new mix
    s.mouseUp (mouseOn (s, whereThirdMixWas.toFloat(), leftButton()));
    EXPECT_EQ (app->screen, Screen::Library);

    // Without crates the new-crate row sits right below Find music.
    app->smartCrates.clear();
    // rows() is worked out afresh, but the button is placed by the layout, which runs because the
    // height changes from 432 to 800. With three crates gone everything below moves up by 108: 222
    // to 114, 289 to 181 and 263 to 155.
    s.setSize (240, 800);
    EXPECT_EQ (s.rows()[2].kind, Kind::newCrate);
    EXPECT_EQ (s.rows()[2].y, 114);
    EXPECT_EQ (s.rows()[3].y, 181);
    EXPECT_EQ (s.newMixButton.getY(), 155);
}

TEST_F (Sidebar, DropTargetsAreMixRowsGrownTwoPixelsThenTheNewMixZone)
{
    for (auto* name : { "Warm", "Peak", "Deep" })
        addCrate (name);
    addMix ("First");
    addMix ("Second");
    auto& s = make (240, 600);
    // The mixes are listed in library order, one directly after the other.
    const int first = indexOf (Kind::mix, library().mixes[0].id), second = first + 1;
    ASSERT_EQ (s.rows()[(size_t) first].y, 289);

    // The first row covers y 289 to 320 and reaches 287 to 322 when grown; the second starts at
    // 325 and reaches up to 323, so the two meet without overlapping. Sideways nothing is added: x
    // 13 and 226 are both outside. The 120 limit cuts through the first crate row, which starts at
    // 114, so its top 6 px accept no drop.
    const struct { int x, y, expected; const char* what; } cases[] = {
        { 100, 289, first, "top edge of the first mix" },
        { 100, 287, first, "2 px above it" },
        { 100, 286, -2, "3 px above it: the new-mix zone" },
        { 100, 322, first, "2 px below its last pixel" },
        { 100, 323, second, "2 px above the second row" },
        { 13, 300, -2, "left of the row" },
        { 226, 300, -2, "right of the row (exclusive end)" },
        { 225, 300, first, "last column of the row" },
        { 100, 50, -1, "All tracks" },
        { 100, 119, -1, "just above 120" },
        { 100, 120, -2, "from 120 on: crate rows make a new mix" },
        { 100, 130, -2, "a crate row" },
        { 100, 450, -2, "empty space below the mixes" },
        { 100, 559, -2, "just above H - 40" },
        { 100, 560, -1, "the status lines" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (s.dropTarget ({ c.x, c.y }), c.expected);
    }
}

TEST_F (Sidebar, CrateDescriptionsNameTheRulesThatApply)
{
    using orvantis::SmartCrate;
    const auto crate = [] (const std::function<void (SmartCrate&)>& edit)
    {
        SmartCrate c;
        edit (c);
        return c;
    };
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 right-click to edit");
    // A lower limit alone gives "120+", an upper one alone "up to 100", and whole tempos lose
    // their decimals. The key is shown in capitals even when stored as "8a". For stems, 1 means
    // ready and 2 not split; for vocals, 1 means with and 2 without. A crate with no rules reads
    // "every track".
    const struct { SmartCrate crate; const char* rules; } cases[] = {
        { crate ([] (SmartCrate&) {}), "every track" },
        { crate ([] (SmartCrate& c) { c.bpmMin = 120; c.key = "8a"; }), "120+ BPM, fits 8A" },
        { crate ([] (SmartCrate& c) { c.bpmMin = 122.5; c.bpmMax = 128; }), "122.5-128 BPM" },
        { crate ([] (SmartCrate& c) { c.bpmMax = 100; }), "up to 100 BPM" },
        { crate ([] (SmartCrate& c) { c.genre = "Deep House"; c.text = "dub mix"; }), "Deep House, \"dub mix\"" },
        { crate ([] (SmartCrate& c) { c.addedDays = 7; c.stems = 1; c.vocals = 2; }), "last 7 days, stems ready, instrumental" },
        { crate ([] (SmartCrate& c) { c.stems = 2; c.vocals = 1; }), "not split, vocals" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rules);
        EXPECT_EQ (LibrarySidebar::crateDescription (c.crate), juce::String (c.rules) + dot);
    }
}

TEST_F (Sidebar, StatusLinesCountAnalysesAndSplits)
{
    const auto dots = juce::String::fromUTF8 ("\xe2\x80\xa6");
    EXPECT_EQ (LibrarySidebar::analysisLine (0), "Idle");
    EXPECT_EQ (LibrarySidebar::analysisLine (1), "Analysing 1 track" + dots);
    EXPECT_EQ (LibrarySidebar::analysisLine (2), "Analysing 2 tracks" + dots);
    // With nothing to split the line is empty, and the number of tracks is named just when there
    // is more than one.
    EXPECT_EQ (LibrarySidebar::splitLine (0, 0), "");
    EXPECT_EQ (LibrarySidebar::splitLine (1, 42), "Splitting stems" + dots + " 42%");
    EXPECT_EQ (LibrarySidebar::splitLine (3, 42), "Splitting stems (3 tracks)" + dots + " 42%");

    // The lines read the library and the stem service as they are now.
    auto& s = make();
    EXPECT_FALSE (s.status().analysing);
    EXPECT_EQ (s.status().analysis, "Idle");
    EXPECT_EQ (s.status().split, "");
    // No change message is sent: status() has to read the counter at the moment it is asked.
    library().analysesInFlight = 2;
    EXPECT_TRUE (s.status().analysing);
    EXPECT_EQ (s.status().analysis, "Analysing 2 tracks" + dots);
    library().analysesInFlight = 0;
}

TEST_F (Sidebar, CountsUseTheCrateRulesAndAreKeptUntilSomethingChanges)
{
    addTrack ("Slow", 100.0, "3B");
    addTrack ("Fast", 126.0, "8A").license = "CC BY 4.0";
    addTrack ("Faster", 128.0, "9A");
    addTrack ("No tempo", std::nullopt, "");
    // Takes 126 and 128. The track at 100 stays out even at 50 or 200, and a track without a tempo
    // does not match a tempo rule.
    addCrate ("Peak", [] (auto& c) { c.bpmMin = 120; c.bpmMax = 130; });  // half and double time count too
    addCrate ("Fits 8A", [] (auto& c) { c.key = "8A"; });
    addCrate ("Everything");
    auto& s = make();

    const auto& first = s.counts();
    EXPECT_EQ (first.all, 4);
    EXPECT_EQ (first.licensed, 1);
    EXPECT_EQ (first.crates, (std::vector<int> { 2, 2, 4 }));  // 8A fits 8A and 9A

    // An edit in place without a broadcast: the cached counts stay.
    library().tracks[0].bpm = 121.0;
    EXPECT_EQ (s.counts().crates[0], 2);

    // The library's change message drops them.
    library().sendChangeMessage();
    settle();
    EXPECT_EQ (s.counts().crates[0], 3);

    // So does a changed crate list, and a track more or less.
    app->smartCrates[2].genre = "Techno";
    EXPECT_EQ (s.counts().crates[2], 0);
    addTrack ("Fifth", 130.0, "8A");
    EXPECT_EQ (s.counts().all, 5);

    // And age: the "added in the last days" rule follows the clock.
    library().tracks[4].bpm = 90.0;
    EXPECT_EQ (s.counts().crates[0], 4);
    // With a limit of 0 ms the few milliseconds pumped next are enough to make the cached counts
    // stale.
    s.countsMaxAgeMs = 0.0;
    pumpFor (5);
    EXPECT_EQ (s.counts().crates[0], 3);
}

TEST_F (Sidebar, ClicksSelectCratesFindMusicAndAllTracks)
{
    addTrack ("One");
    const auto crateId = addCrate ("Peak", [] (auto& c) { c.bpmMin = 120; }).id;
    auto& s = make();
    ChangeCount libraryChanges (library());

    click (indexOf (Kind::crate, crateId));
    EXPECT_EQ (app->selectedSmartCrate, crateId);
    EXPECT_EQ (shownFindMusic, juce::StringArray ({ "false" }));
    settle();
    EXPECT_EQ (libraryChanges.count, 1);

    // Find music clears the crate, so coming back shows All tracks selected.
    click (indexOf (Kind::findMusic));
    EXPECT_TRUE (app->selectedSmartCrate.isEmpty());
    EXPECT_EQ (shownFindMusic, juce::StringArray ({ "false", "true" }));
    // Lets this click's message arrive by itself. JUCE merges change messages that are still
    // pending, so without a settle() between the clicks the final count would fall short of 3.
    settle();

    // Set without any message, so that the click on All tracks has a selection to clear.
    app->selectedSmartCrate = crateId;
    click (indexOf (Kind::allTracks), rightButton());  // a right-click acts as a click
    EXPECT_TRUE (app->selectedSmartCrate.isEmpty());
    EXPECT_EQ (shownFindMusic, juce::StringArray ({ "false", "true", "false" }));
    settle();
    EXPECT_EQ (libraryChanges.count, 3);

    // Outside the rows nothing happens.
    s.mouseUp (mouseOn (s, { 100.0f, 20.0f }, leftButton()));
    EXPECT_EQ (shownFindMusic.size(), 3);
}

TEST_F (Sidebar, RightClickOnACrateOnlyOpensItsMenu)
{
    const auto crateId = addCrate ("Peak").id;
    auto& s = make();
    ChangeCount libraryChanges (library());

    click (indexOf (Kind::crate, crateId), rightButton());
    EXPECT_TRUE (app->selectedSmartCrate.isEmpty());
    EXPECT_TRUE (shownFindMusic.isEmpty());
    EXPECT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // The click left a real menu open; it is closed here so that it does not stay modal for the
    // checks and tests that follow.
    juce::PopupMenu::dismissAllActiveMenus();
    settle();
    EXPECT_EQ (libraryChanges.count, 0);

    juce::StringArray items;
    const auto menu = s.crateMenu (crateId);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (it.getItem().text);
    EXPECT_EQ (items, juce::StringArray (juce::String::fromUTF8 ("Edit rules\xe2\x80\xa6"), juce::String ("Delete smart crate")));
}

TEST_F (Sidebar, TheMenuEditsOrDeletesTheCrate)
{
    const auto keep = addCrate ("Keep").id;
    const auto gone = addCrate ("Gone", [] (auto& c) { c.bpmMin = 120; }).id;
    addCrate ("Also kept");
    app->selectedSmartCrate = gone;
    auto& s = make();

    // Runs a menu entry by its position, 0 to edit and 1 to delete, by calling its action without
    // showing the menu. The menu is a local because the iterator walks over it. A failed ASSERT
    // leaves just this lambda, not the whole test.
    const auto run = [&] (const juce::String& crateId, int item)
    {
        const auto menu = s.crateMenu (crateId);
        juce::PopupMenu::MenuItemIterator it (menu);
        // next() has to be called once to reach the first entry, hence item + 1 calls.
        for (int i = 0; i <= item; ++i)
            ASSERT_TRUE (it.next());
        it.getItem().action();
    };

    run (gone, 0);
    ASSERT_NE (app->smartCrateDialog, nullptr);
    EXPECT_TRUE (app->smartCrateDialog->getTitle().contains ("Edit"));
    EXPECT_EQ (app->smartCrateDialog->getTextEditorContents ("bpmMin"), "120");
    app->smartCrateDialog.reset();

    ChangeCount libraryChanges (library());
    run (gone, 1);
    ASSERT_EQ (app->smartCrates.size(), 2u);
    EXPECT_EQ (app->smartCrates[0].id, keep);
    EXPECT_EQ (app->smartCrates[1].name, "Also kept");
    EXPECT_TRUE (app->selectedSmartCrate.isEmpty());
    // Deleting also writes the settings: the crate's id must be gone from the stored text, not
    // just from the list in memory.
    EXPECT_FALSE (app->settings()->getValue ("library.smartCrates").contains (gone));
    settle();
    EXPECT_EQ (libraryChanges.count, 1);

    // Deleting a crate that is not selected keeps the selection.
    app->selectedSmartCrate = keep;
    // Index 1 is "Also kept" after the first deletion, so the selected crate at index 0 is not the
    // one removed.
    s.deleteCrate (app->smartCrates[1].id);
    EXPECT_EQ (app->selectedSmartCrate, keep);
    EXPECT_EQ (app->smartCrates.size(), 1u);
}

TEST_F (Sidebar, TheNewCrateRowOpensAnEmptyDialog)
{
    make();
    click (indexOf (Kind::newCrate));
    ASSERT_NE (app->smartCrateDialog, nullptr);
    EXPECT_TRUE (app->smartCrateDialog->getTitle().contains ("New"));
    app->smartCrateDialog.reset();
}

TEST_F (Sidebar, AMixRowOpensTheMixEditorWithoutAScreenView)
{
    auto& playing = addTrack ("Playing", 124.0, "8A", true, 3.0);
    addMix ("First");
    const auto second = addMix ("Second");
    make();
    AnalyticsCapture capture (app->settings());
    ASSERT_TRUE (capture.sync());
    app->preview.play (playing.id, juce::File (playing.path), 0.0);
    ASSERT_EQ (app->preview.getCurrentId(), playing.id);
    // Created after the preview has started, so the single change counted below belongs to the
    // click.
    ChangeCount stateChanges (*app);

    click (indexOf (Kind::mix, second), rightButton());  // a right-click acts as a click
    EXPECT_EQ (app->currentMixId, second);
    EXPECT_EQ (app->screen, Screen::MixEditor);
    EXPECT_TRUE (app->preview.getCurrentId().isEmpty());
    settle();
    EXPECT_EQ (stateChanges.count, 1);
    ASSERT_TRUE (capture.sync());
    EXPECT_FALSE (capture.names().contains ("screen_view"));
}

TEST_F (Sidebar, HoverSetsTheTooltipAndTheCursor)
{
    addCrate ("Peak", [] (auto& c) { c.bpmMin = 120; c.key = "8a"; });
    auto& s = make();
    // All tracks comes last on purpose of the check: its empty tooltip shows that the text of the
    // row hovered before it was taken away.
    const struct { Kind kind; juce::String tip; } cases[] = {
        { Kind::findMusic, "Search Creative Commons music on the Internet Archive and Jamendo" },
        { Kind::crate, juce::String::fromUTF8 ("120+ BPM, fits 8A \xc2\xb7 right-click to edit") },
        { Kind::newCrate, "A saved filter: tempo range, key, genre, words, recently added, stems or vocals. It fills itself." },
        { Kind::allTracks, "" },
    };
    for (const auto& c : cases)
    {
        const int index = indexOf (c.kind);
        s.mouseMove (mouseOn (s, centreOf (index)));
        EXPECT_EQ (s.hoverRow, index);
        EXPECT_EQ (s.getTooltip(), c.tip);
        EXPECT_EQ (s.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    }
    s.mouseMove (mouseOn (s, { 100.0f, 10.0f }));
    EXPECT_EQ (s.hoverRow, -1);
    EXPECT_EQ (s.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    s.mouseMove (mouseOn (s, centreOf (0)));
    // Row 0 was hovered just before, so the -1 comes from leaving the component and not from the
    // earlier move.
    s.mouseExit (mouseOn (s, { 0.0f, 0.0f }));
    EXPECT_EQ (s.hoverRow, -1);
}

TEST_F (Sidebar, TrackDropsJoinAMixOrMakeANewOne)
{
    const auto a = addTrack ("A").id, b = addTrack ("B").id;
    addCrate ("Peak");
    const auto mixId = addMix ("First", { a });
    auto& s = make (240, 600);
    const int mixRow = indexOf (Kind::mix, mixId);
    // With one crate the mix row starts at 289 - 72 = 217 and its centre is at y 233. Going up 17
    // px gives 216, inside the 2 px margin above the row.
    const auto onMix = s.rows()[(size_t) mixRow].bounds().getCentre();

    EXPECT_TRUE (s.isInterestedInDragSource (drag ({ a }, onMix)));
    // Other payloads are turned away by their prefix; tracks are described as "track:" and their
    // ids.
    EXPECT_FALSE (s.isInterestedInDragSource ({ "file:/x.wav", nullptr, onMix }));

    // Moving over the rows tracks the target; leaving clears it.
    s.itemDragEnter (drag ({ b }, { 100, 50 }));
    EXPECT_EQ (s.currentDrop, -1);
    s.itemDragMove (drag ({ b }, onMix.translated (0, -17)));  // 1 px above the row, in its margin
    EXPECT_EQ (s.currentDrop, mixRow);
    s.itemDragMove (drag ({ b }, { 100, 130 }));
    EXPECT_EQ (s.currentDrop, -2);
    s.itemDragExit (drag ({ b }, { 100, 130 }));
    EXPECT_EQ (s.currentDrop, -1);

    // On the mix row: the tracks are appended (saved and announced).
    s.itemDragMove (drag ({ b }, onMix));
    // Track a is in the mix already and is appended again, so duplicates are allowed: 1 + 2 = 3
    // entries. The dropped order is kept, with b right behind the original entry.
    s.itemDropped (drag ({ b, a }, onMix));
    EXPECT_EQ (s.currentDrop, -1);
    ASSERT_EQ (library().mix (mixId)->entries.size(), 3u);
    EXPECT_EQ (library().mix (mixId)->entries[1].track, b);
    EXPECT_TRUE (newMixes.empty());

    // Above 120 and in the status lines nothing happens.
    s.itemDropped (drag ({ b }, { 100, 90 }));
    // At height 600 the status lines begin at 560, so this point is below the drop zone, while y
    // 90 before it lies on Find music.
    s.itemDropped (drag ({ b }, { 100, 570 }));
    EXPECT_EQ (library().mix (mixId)->entries.size(), 3u);
    EXPECT_TRUE (newMixes.empty());

    // Anywhere else in between, crate rows included, asks for a new mix.
    s.itemDropped (drag ({ a, b }, { 100, 130 }));
    ASSERT_EQ (newMixes.size(), 1u);
    EXPECT_EQ (newMixes[0], juce::StringArray (a, b));
    EXPECT_EQ (library().mixes.size(), 1u);  // the screen makes it, not the sidebar
}

TEST_F (Sidebar, ThePlusButtonAsksForAnEmptyMix)
{
    auto& s = make();
    int asked = 0;
    s.onNewMix = [&] { ++asked; };
    s.newMixButton.triggerClick();
    // triggerClick() delivers the click through the message loop, so the callback has not run
    // before this.
    settle();
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (s.newMixButton.getTooltip(), "New mix");
}
