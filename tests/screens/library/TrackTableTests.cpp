// The Library screen's track table: which tracks it shows and in which order,
// the selection kept by id, clicks, keys, the drag description and the row menu.

#include "screens/library/TrackTable.h"
#include "library/TrackId.h"
#include "support/AppStateDevices.h"
#include "support/AudioFixtures.h"
#include "support/Pictures.h"
#include "support/StemModels.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"
#include "ui/OrvantisLookAndFeel.h"
#include "ui/TrackDrag.h"
#include "ui/UiTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using orvantis::AnalysisState;
using orvantis::test::savePicture;
using orvantis::StemStatus;
using orvantis::Track;
using orvantis::test::DataFolderTest;
using orvantis::test::ScopedEnv;
using orvantis::test::mouseEvent;
using orvantis::test::pumpMessagesUntil;

namespace
{
// Writes a stereo 16-bit 440 Hz tone and hands the file back, so it can initialise a member or a
// local in one expression. As it returns a value, it has to use EXPECT, because ASSERT needs a
// void function.
juce::File writeTone (const juce::File& file, double seconds)
{
    EXPECT_TRUE (orvantis::test::writeWav (file, 44100.0, 2, (int) (seconds * 44100.0),
                                           orvantis::test::sineSignal (440.0, 44100.0, 0.3), 16));
    return file;
}

// Fixture for a real TrackTable on a real AppState. Tests push made-up tracks straight into the
// library, build the table, and then either call its callbacks or send mouse events to its row
// components. Results are read back as ids or titles in display order. The library is not told
// about tracks added this way, so a table that already exists has to be refreshed before it shows
// them.
struct TrackTableFixture : DataFolderTest
{
    // Members are initialised in the order they are declared, so these variables must stay above
    // the AppState, which is then built with them in force.
    ScopedEnv screenEnv { "ORVANTIS_SCREEN", "" };
    ScopedEnv importEnv { "ORVANTIS_IMPORT", "" };
    ScopedEnv demoEnv { "ORVANTIS_DEMO_SPLIT", "" };
    // Neither model file is ever created in the data folder, so splitting finds no model. Tests
    // use this to make a click on "Split" report instead of starting work.
    ScopedEnv model4 { "ORVANTIS_STEM_MODEL", data.folder().getChildFile ("none4.onnx").getFullPathName() };
    ScopedEnv model6 { "ORVANTIS_STEM_MODEL_6S", data.folder().getChildFile ("none6.onnx").getFullPathName() };

    AppState state { orvantis::test::appStateDevices() };
    // Declared after the state it refers to, so it is destroyed first.
    std::unique_ptr<TrackTable> table;
    // One short file shared by the made-up tracks, so a preview of any of them has something to
    // play.
    juce::File audio = writeTone (data.folder().getChildFile ("tone.wav"), 1.0);
    // JUCE counts months from 0, so this is a day in January.
    juce::int64 baseTime = juce::Time (2026, 0, 10, 12, 0, 0).toMilliseconds();

    /** A fake track, analysed, added one minute after the previous one. */
    Track& add (const juce::String& title, const std::function<void (Track&)>& edit = {})
    {
        Track t;
        t.id = orvantis::newTrackId();
        t.title = title;
        t.artist = "Artist";
        t.path = audio.getFullPathName();
        t.duration = 1.0;
        t.analysis = AnalysisState::done;
        // Uses the number of tracks already there: the third one gets two minutes past the base
        // time. Sorting by date added therefore matches library order.
        t.addedAt = baseTime + (juce::int64) state.library.tracks.size() * 60000;
        // Runs after the defaults, so a test can override any of them, the date and the path
        // included.
        if (edit)
            edit (t);
        state.library.tracks.push_back (t);
        return state.library.tracks.back();
    }

    // Builds a new table before the old one goes, so references from an earlier call are dead
    // afterwards. The size is needed because row components exist just for rows that are in view.
    TrackTable& makeTable (int w = 1200, int h = 600)
    {
        table = std::make_unique<TrackTable>(state);
        table->setSize (w, h);
        return *table;
    }

    juce::StringArray titles()
    {
        juce::StringArray result;
        // Looks each id up without a null check, so this may be called only while every shown
        // track is still in the library.
        for (const auto& id : table->rowIds())
            result.add (state.library.track (id)->title);
        return result;
    }

    // Calls the table's own callback and bypasses the header, so the header's sort mark does not
    // follow.
    void sortBy (int column, bool forwards) { table->sortOrderChanged (column, forwards); }

    /** x of a point inside a column, in row (header) coordinates. */
    int columnX (int columnId, int xInColumn)
    {
        // Columns are stretched to the table's width, so their positions have to be asked for and
        // cannot be written down as numbers.
        auto& header = table->list().getHeader();
        return header.getColumnPosition (header.getIndexOfColumnId (columnId, true)).getX() + xInColumn;
    }

    /** A click (or double-click) as the row component receives it. */
    void click (int row, int columnId, int xInColumn, int clicks = 1, juce::ModifierKeys mods = {})
    {
        // Null for a row that is scrolled out of view, so the row to be clicked has to fit into
        // the table's height.
        auto* rowComp = table->list().getComponentForRowNumber (row);
        ASSERT_NE (rowComp, nullptr);
        // A height of 20 lies well inside the 46 px row, so a test varies just x.
        const juce::Point<float> at ((float) columnX (columnId, xInColumn), 20.0f);
        const auto e = mouseEvent (*rowComp, at, at, clicks, mods);
        // A double-click is sent alone, without the presses that come before it on screen. What
        // follows is therefore the work of the double-click handler and not of a single click.
        if (clicks == 2)
        {
            rowComp->mouseDoubleClick (e);
            return;
        }
        // Both halves are needed: JUCE selects an unselected row on the press but leaves some
        // selection changes to the release.
        rowComp->mouseDown (e);
        rowComp->mouseUp (e);
    }
};
} // namespace

//==============================================================================
TEST_F (TrackTableFixture, ColumnsAndLayout)
{
    auto& t = makeTable();
    auto& header = t.list().getHeader();
    ASSERT_EQ (header.getNumColumns (true), 11);

    struct Column { int id; const char* name; int flags; };
    const Column columns[] {
        { 1, "Title", 19 }, { 2, "Overview", 3 }, { 3, "BPM", 19 }, { 4, "Key", 19 }, { 5, "Time", 19 },
        { 6, "Stems", 3 }, { 7, "Energy", 19 }, { 8, "Label", 19 }, { 9, "Genre", 19 }, { 10, "Year", 19 },
        { 11, "Added", 19 },
    };
    for (int i = 0; i < 11; ++i)
    {
        SCOPED_TRACE (columns[i].name);
        EXPECT_EQ (header.getColumnIdOfIndex (i, true), columns[i].id);
        EXPECT_EQ (header.getColumnName (columns[i].id), columns[i].name);
    }
    EXPECT_TRUE (header.isStretchToFitActive());
    // Column 11 backwards, so a new table shows the latest additions at the top.
    EXPECT_EQ (header.getSortColumnId(), 11);
    EXPECT_FALSE (header.isSortedForwards());
    EXPECT_EQ (t.list().getHeaderHeight(), 34);
    EXPECT_EQ (t.list().getRowHeight(), 46);
    EXPECT_TRUE (t.list().getViewport()->isVerticalScrollBarShown());
    EXPECT_FALSE (t.list().getViewport()->isHorizontalScrollBarShown());
    EXPECT_EQ (t.list().findColour (juce::ListBox::backgroundColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (t.list().getOutlineThickness(), 0);
    // Stretched to the width, within the columns' limits.
    int total = 0;
    for (int i = 0; i < 11; ++i)
        total += header.getColumnWidth (header.getColumnIdOfIndex (i, true));
    // The scroll bar is shown even for an empty library, so its width is taken off the 1200. The
    // tolerance leaves about a pixel for each of the eleven columns.
    EXPECT_NEAR (total, 1200 - t.list().getVerticalScrollBar().getWidth(), 12);
    EXPECT_EQ (t.getNumRows(), 0);  // an empty library
}

// The crate rules come from one predicate (tested in the app tests); here the
// table applies the selected crate and falls back to all tracks.
TEST_F (TrackTableFixture, SelectedCrateAndSearch)
{
    // The tempos are chosen for a crate from 120 to 128. 62 fits when doubled to 124, 250 when
    // halved to 125, and 119.96 counts as 120.0, while 119.9 stays out. The keys and codes are
    // traps for the search: "18A" contains "8A", and two codes differ in case.
    add ("Slow", [] (Track& t) { t.bpm = 62.0; t.keyText = "8A"; });
    add ("Fast 8a mix", [] (Track& t) { t.bpm = 250.0; t.keyText = "3B"; });
    add ("Edge", [] (Track& t) { t.bpm = 119.96; t.isrc = "GBAYE0000123"; t.label = "Blue Note"; });
    add ("Below", [] (Track& t) { t.bpm = 119.9; t.isrc = "gbaye0000456"; t.keyText = "18A"; });
    add ("No tempo", [] (Track& t) { t.genre = "Deep house"; });

    // Limits the tempo alone, so a track without one cannot match.
    orvantis::SmartCrate crate;
    crate.id = "CRATE";
    crate.bpmMin = 120;
    crate.bpmMax = 128;
    state.smartCrates = { crate };

    auto& t = makeTable();
    sortBy (TrackTable::titleColumn, true);
    EXPECT_EQ (titles(), juce::StringArray ({ "Below", "Edge", "Fast 8a mix", "No tempo", "Slow" }));

    state.selectedSmartCrate = "CRATE";
    t.refresh();
    EXPECT_EQ (titles(), juce::StringArray ({ "Edge", "Fast 8a mix", "Slow" }));

    // An id that belongs to no crate must not leave the user with an empty table.
    state.selectedSmartCrate = "DELETED";
    t.refresh();
    EXPECT_EQ (t.getNumRows(), 5);
    state.selectedSmartCrate = {};

    // Words are matched in any case against several fields, but keys and ISRCs have to match
    // whole.
    struct Case { const char* search; juce::StringArray shown; };
    const std::vector<Case> cases {
        { "8a", { "Fast 8a mix", "Slow" } },           // key 8A whole, the title by its words; not 18A
        { "HOUSE", { "No tempo" } },                  // genre, any case
        { "blue", { "Edge" } },                       // label
        { "gbaye0000123", { "Edge" } },               // a whole ISRC typed in any case
        { "GBAYE00001", {} },                         // never a part of one
        { "GBAYE0000456", {} },                       // stored in lower case: not found
        { "artist", { "Below", "Edge", "Fast 8a mix", "No tempo", "Slow" } },
        { "", { "Below", "Edge", "Fast 8a mix", "No tempo", "Slow" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.search);
        t.search = c.search;
        t.refresh();
        EXPECT_EQ (titles(), c.shown);
    }

    // Crate and search together.
    state.selectedSmartCrate = "CRATE";
    // Both filters apply together. Here the search alone already gives these two, and the crate
    // must not lose them although neither has a tempo between 120 and 128 as stored.
    t.search = "8a";
    t.refresh();
    EXPECT_EQ (titles(), juce::StringArray ({ "Fast 8a mix", "Slow" }));
}

TEST_F (TrackTableFixture, SortOrders)
{
    // Titles differ in case and in the length of their number, keys have one and two digits, and
    // several values repeat or are missing, so that each sort rule has something to decide.
    add ("Track 10", [] (Track& t) { t.keyText = "12B"; t.bpm = 128.0; t.year = 2001; t.label = "b"; });
    add ("", [] (Track& t) { t.keyText = "1B"; t.bpm = 90.0; t.year = 1999; });
    add ("track 2", [] (Track& t) { t.keyText = "1A"; t.year = 2001; t.label = "A"; });
    add ("Track 1", [] (Track& t) { t.keyText = "10A"; t.bpm = 128.0; t.year = 1999; t.label = "a"; });
    add ("Alpha", [] (Track& t) { t.bpm = 100.0; t.year = 2020; });

    makeTable();
    struct Case { const char* name; int column; bool forwards; juce::StringArray order; };
    // Descending is not the ascending list turned round: Track 10 and Track 1 share 128 BPM and
    // keep their library order both ways. Labels "A" and "a" tie in the same manner.
    const std::vector<Case> cases {
        { "added, newest first (the start)", TrackTable::addedColumn, false, { "Alpha", "Track 1", "track 2", "", "Track 10" } },
        { "title ascending: natural, any case, untitled last", TrackTable::titleColumn, true, { "Alpha", "Track 1", "track 2", "Track 10", "" } },
        { "title descending: untitled first", TrackTable::titleColumn, false, { "", "Track 10", "track 2", "Track 1", "Alpha" } },
        { "key ascending, no key last", TrackTable::keyColumn, true, { "track 2", "", "Track 1", "Track 10", "Alpha" } },
        { "key descending, no key first", TrackTable::keyColumn, false, { "Alpha", "Track 10", "Track 1", "", "track 2" } },
        // Equal values keep library order both ways.
        { "bpm ascending (none counts as 0)", TrackTable::bpmColumn, true, { "track 2", "", "Alpha", "Track 10", "Track 1" } },
        { "bpm descending", TrackTable::bpmColumn, false, { "Track 10", "Track 1", "Alpha", "", "track 2" } },
        { "year ascending", TrackTable::yearColumn, true, { "", "Track 1", "Track 10", "track 2", "Alpha" } },
        { "year descending", TrackTable::yearColumn, false, { "Alpha", "Track 10", "track 2", "", "Track 1" } },
        { "label: equal ignoring case keep order", TrackTable::labelColumn, true, { "track 2", "Track 1", "Track 10", "", "Alpha" } },
        { "overview sorts by added", TrackTable::overviewColumn, true, { "Track 10", "", "track 2", "Track 1", "Alpha" } },
    };
    // One table goes through all the cases. Ties must come out in library order, whatever order
    // the case before has left.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sortBy (c.column, c.forwards);
        EXPECT_EQ (titles(), c.order);
    }
}

// The number is padded to two digits so that plain text order is right: "08A" comes before "12B",
// where "8A" would come after it. Text that is no key becomes empty and is sorted together with
// the tracks that have none.
TEST (TrackTableRules, SortKeyText)
{
    struct Case { const char* key; const char* sort; };
    const Case cases[] { { "8A", "08A" }, { "12B", "12B" }, { "1a", "01a" }, { "", "" }, { "A", "" }, { "0A", "" }, { "x5A", "" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_EQ (TrackTable::sortKeyFor (c.key), c.sort);
    }
}

// The selection lives as ids: it survives re-sorting, and a search that hides
// a selected track drops it (and says so); clearing the search does not bring
// it back. Refresh itself restores rows without a notification.
TEST_F (TrackTableFixture, SelectionByIds)
{
    for (const char* title : { "One", "Two", "Three", "Four" })
        add (title);
    auto& t = makeTable();
    sortBy (TrackTable::titleColumn, true);  // Four, One, Three, Two

    int notified = 0;
    // Counts just the changes the table reports. Checking that the count stands still is as much
    // the point here as checking that it rises.
    t.onSelectionChanged = [&notified] { ++notified; };
    t.list().selectRow (1);                                   // One
    // The last argument keeps the rows already selected. Left out, as in the call above, it would
    // clear them first.
    t.list().selectRow (3, false, false);                     // Two
    EXPECT_EQ (notified, 2);
    const auto one = t.rowIds()[1];
    const auto two = t.rowIds()[3];
    // The ids come in display order, which is why the same two change places after the sort is
    // reversed.
    EXPECT_EQ (t.selectedIDs(), juce::StringArray (one, two));

    sortBy (TrackTable::titleColumn, false);  // Two, Three, One, Four
    EXPECT_EQ (notified, 2);
    EXPECT_EQ (t.selectedIDs(), juce::StringArray (two, one));
    // Two and One are now rows 0 and 2. A selection kept by row number would still be on 1 and 3
    // and so on other tracks.
    EXPECT_TRUE (t.list().isRowSelected (0));
    EXPECT_TRUE (t.list().isRowSelected (2));

    // "tw" is found in Two alone, so One leaves the selection and that makes one notification.
    t.search = "tw";
    t.refresh();
    EXPECT_EQ (notified, 3);
    EXPECT_EQ (t.selectedIDs(), juce::StringArray ({ two }));

    t.search = {};
    t.refresh();
    EXPECT_EQ (notified, 3);
    EXPECT_EQ (t.selectedIDs(), juce::StringArray ({ two }));

    // A library change that keeps the rows changes nothing.
    state.library.tracks.push_back (state.library.tracks.front());
    // The copy needs its own id, because rows and the selection are told apart by id.
    state.library.tracks.back().id = orvantis::newTrackId();
    t.refresh();
    EXPECT_EQ (notified, 3);

    // The background click deselects everything.
    t.backgroundClicked (mouseEvent (t.list(), { 10.0f, 580.0f }));
    EXPECT_TRUE (t.selectedIDs().isEmpty());
    EXPECT_EQ (notified, 4);
}

//==============================================================================
TEST (TrackDragFormat, DescribeAndParse)
{
    // The format is a prefix and ids joined by commas, with no quoting or escaping: quotes come
    // back as part of an id, and a comma inside an id would split it.
    EXPECT_EQ (TrackDrag::describe ({ "A", "B", "C" }).toString(), "track:A,B,C");
    // A void description tells JUCE not to start a drag.
    EXPECT_TRUE (TrackDrag::describe ({}).isVoid());
    EXPECT_EQ (TrackDrag::parse (juce::var ("track:A,B")), juce::StringArray ({ "A", "B" }));
    // The prefix is taken off once at the front, so a second one is read as part of an id.
    EXPECT_EQ (TrackDrag::parse (juce::var ("track:A,track:B")), juce::StringArray ({ "A", "track:B" }));
    EXPECT_EQ (TrackDrag::parse (juce::var ("track:\"A,B\"")), juce::StringArray ({ "\"A", "B\"" }));
    EXPECT_TRUE (TrackDrag::parse (juce::var ("mix:A")).isEmpty());
    EXPECT_TRUE (TrackDrag::parse (juce::var (5)).isEmpty());
    // The bare prefix counts as a track drag although it carries no id, so code that accepts a
    // drag still has to cope with an empty list.
    EXPECT_TRUE (TrackDrag::isTrackDrag (juce::var ("track:")));
    EXPECT_FALSE (TrackDrag::isTrackDrag (juce::var (" track:A")));
}

TEST_F (TrackTableFixture, DraggedRowsInDisplayOrder)
{
    for (int i = 0; i < 12; ++i)
        add ("T" + juce::String (i).paddedLeft ('0', 2));
    auto& t = makeTable();
    sortBy (TrackTable::titleColumn, true);
    t.list().selectRow (5);
    // Selected as 5, 2, 9, but the ids are expected as 2, 5, 9: a drop keeps the order seen on
    // screen.
    t.list().selectRow (2, false, false);
    t.list().selectRow (9, false, false);
    const auto& ids = t.rowIds();
    EXPECT_EQ (t.getDragSourceDescription (t.list().getSelectedRows()).toString(),
               "track:" + ids[2] + "," + ids[5] + "," + ids[9]);

    juce::SparseSet<int> outside;
    // Rows 40 and 41, as the end of a range does not count. Selected rows beyond the twelve that
    // exist must be skipped and not read.
    outside.addRange ({ 40, 42 });
    EXPECT_TRUE (t.getDragSourceDescription (outside).isVoid());
}

//==============================================================================
// Clicks through the row components, as JUCE delivers them.
TEST_F (TrackTableFixture, PreviewButtonAndInfoEdges)
{
    add ("A");
    add ("B");
    auto& t = makeTable();
    sortBy (TrackTable::titleColumn, true);
    juce::StringArray opened;
    state.onShowTrackInfo = [&opened] (const juce::String& id) { opened.add (id); };

    struct Case { int x; bool toggles; };
    // The four points are the edges of the preview button in the title column, which reacts from x
    // 6 to x 34.
    const Case cases[] { { 5, false }, { 6, true }, { 34, true }, { 35, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        // Clears the previous case's preview. Otherwise the click at 34 would switch off the one
        // started at 6, and the click at 35 would still find its id.
        state.preview.stop();
        click (0, TrackTable::titleColumn, c.x);
        EXPECT_EQ (state.preview.getCurrentId() == t.rowIds()[0], c.toggles);
        EXPECT_EQ (t.selectedIDs(), juce::StringArray (t.rowIds()[0]));  // the row is selected either way
    }

    // The same edge divides double-clicks: 34 belongs to the button and opens nothing, while 35
    // opens the info sheet.
    click (1, TrackTable::titleColumn, 34, 2);
    EXPECT_TRUE (opened.isEmpty());
    click (1, TrackTable::titleColumn, 35, 2);
    EXPECT_EQ (opened, juce::StringArray (t.rowIds()[1]));
    // The overview is for previewing, so a double-click there opens no sheet, unlike one in the
    // BPM column.
    click (1, TrackTable::overviewColumn, 40, 2);
    EXPECT_EQ (opened.size(), 1);
    click (1, TrackTable::bpmColumn, 10, 2);
    EXPECT_EQ (opened.size(), 2);

    t.returnKeyPressed (0);
    EXPECT_EQ (opened[2], t.rowIds()[0]);
    // A row number past the end must be ignored, because it would otherwise index outside the ids.
    t.returnKeyPressed (7);  // no such row
    EXPECT_EQ (opened.size(), 3);
    state.preview.stop();
}

TEST_F (TrackTableFixture, SpaceTogglesTheFirstSelectedPreview)
{
    add ("A");
    add ("B");
    auto& t = makeTable();
    sortBy (TrackTable::titleColumn, true);
    const juce::KeyPress space (juce::KeyPress::spaceKey);

    EXPECT_FALSE (t.keyPressed (space));  // nothing selected: left to the parents
    // Row 1 is selected before row 0, yet row 0 is previewed: what counts is the first in display
    // order, not the first chosen.
    t.list().selectRow (1);
    t.list().selectRow (0, false, false);
    EXPECT_TRUE (t.keyPressed (space));
    EXPECT_EQ (state.preview.getCurrentId(), t.rowIds()[0]);
    EXPECT_TRUE (state.preview.getTransport().isPlaying());
    EXPECT_TRUE (t.keyPressed (space));
    EXPECT_FALSE (state.preview.getTransport().isPlaying());
    // With a modifier the key is not used up, so a shortcut elsewhere can have it.
    EXPECT_FALSE (t.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (t.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (t.keyPressed (juce::KeyPress ('a')));
    state.preview.stop();
}

TEST_F (TrackTableFixture, StemsAndOverviewClicks)
{
    // Only "Split" (none) and "Retry split" (failed) start a split; with no model
    // installed the service reports that instead of queueing.
    struct Case { const char* name; AnalysisState analysis; StemStatus stems; bool splits; };
    const Case cases[] {
        { "analysing", AnalysisState::analysing, StemStatus::none, false },
        { "can't read", AnalysisState::failed, StemStatus::none, false },
        { "ready", AnalysisState::done, StemStatus::ready, false },
        { "none", AnalysisState::done, StemStatus::none, true },
        { "failed split", AnalysisState::done, StemStatus::failed, true },
    };
    for (const auto& c : cases)
        add (c.name, [&c] (Track& t) { t.analysis = c.analysis; t.stemStatus = c.stems; });

    juce::StringArray reports;
    // Stands in for the message the user would see. With no model present, a report is the proof
    // that a click really asked for a split.
    state.stems.reporter = [&reports] (const juce::String& m) { reports.add (m); };
    auto& t = makeTable();
    for (int row = 0; row < (int) std::size (cases); ++row)
    {
        // Rows are newest first: the last case is row 0.
        const auto& c = cases[std::size (cases) - 1 - (size_t) row];
        SCOPED_TRACE (c.name);
        reports.clear();
        // The label starts further right than x 3. Clicking just outside first shows that the cell
        // as a whole does not start a split.
        click (row, TrackTable::stemsColumn, 3);   // just outside the label
        EXPECT_TRUE (reports.isEmpty());
        click (row, TrackTable::stemsColumn, 90);  // its last pixel
        EXPECT_EQ (reports.size(), c.splits ? 1 : 0);
    }

    // The overview starts the preview of its track.
    click (2, TrackTable::overviewColumn, 6);
    EXPECT_EQ (state.preview.getCurrentId(), t.rowIds()[2]);
    state.preview.stop();
}

//==============================================================================
namespace
{
// Turns a menu into plain strings so that its order and its separators can be compared in one go.
juce::StringArray texts (const std::vector<TrackTable::MenuItem>& items)
{
    juce::StringArray result;
    for (const auto& i : items)
        result.add (i.isSeparator() ? juce::String ("---") : i.text);
    return result;
}

// The pointer leads into the vector passed in, so it is good only until that vector is assigned
// again or goes away. Null means there is no such item.
const TrackTable::MenuItem* item (const std::vector<TrackTable::MenuItem>& items, const juce::String& text)
{
    for (const auto& i : items)
        if (i.text == text)
            return &i;
    return nullptr;
}

const juce::String dots (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
} // namespace

TEST_F (TrackTableFixture, RowMenuItemsAndActions)
{
    add ("A");
    add ("B");
    add ("C");
    auto& t = makeTable();
    sortBy (TrackTable::titleColumn, true);
    // A copy, since the ids are still needed after the table has been destroyed.
    const auto ids = t.rowIds();

    // No mixes, no deck: "Add to mix" holds only "New mix…"; the load items are disabled.
    auto items = t.menuItems (1);
    const juce::String expected[] { "Preview", "Get info" + dots, "---", "Load to deck A", "Load to deck B", "---",
                                    "Add to mix", "New mix from selection", "---", "Split stems", "Re-analyse",
                                    "Show in folder", "---", "Remove from library" };
    EXPECT_EQ (texts (items), juce::StringArray (expected, (int) std::size (expected)));
    EXPECT_EQ (t.selectedIDs(), juce::StringArray (ids[1]));  // right-clicked: only it
    EXPECT_FALSE (item (items, "Load to deck A")->enabled);
    EXPECT_EQ (texts (item (items, "Add to mix")->subMenu), juce::StringArray ({ "New mix" + dots }));

    // Actions hold their ids.
    juce::StringArray newMix, info;
    std::vector<std::pair<juce::String, int>> loads;
    t.onNewMix = [&newMix] (const juce::StringArray& a) { newMix = a; };
    state.onShowTrackInfo = [&info] (const juce::String& id) { info.add (id); };
    state.onLoadToDeck = [&loads] (const juce::String& id, int deck) { loads.emplace_back (id, deck); };
    // Built again now that the handlers are set. The items are then run directly, as the menu
    // would run them.
    items = t.menuItems (1);
    item (items, "Get info" + dots)->action();
    item (items, "Load to deck B")->action();
    item (items, "New mix from selection")->action();
    EXPECT_EQ (info, juce::StringArray (ids[1]));
    ASSERT_EQ (loads.size(), 1u);
    // Deck A is 0, so deck B arrives as 1.
    EXPECT_EQ (loads[0], std::make_pair (ids[1], 1));
    EXPECT_EQ (newMix, juce::StringArray (ids[1]));

    // A multiple selection stays when one of its rows is right-clicked.
    t.list().selectRow (0);
    t.list().selectRow (2, false, false);
    state.library.newMix ("Friday", {});
    items = t.menuItems (2);
    // The clicked row belongs to the selection, so both rows stay. The first call, on a row that
    // was not selected, made that row the selection.
    EXPECT_EQ (t.selectedIDs(), juce::StringArray (ids[0], ids[2]));
    EXPECT_TRUE (item (items, "New mix from 2 tracks") != nullptr);
    EXPECT_TRUE (item (items, "Split stems for 2 tracks") != nullptr);
    EXPECT_TRUE (item (items, "Remove 2 tracks from library") != nullptr);
    // A reference into items, so it must not be used after items is assigned again further down.
    const auto& addTo = item (items, "Add to mix")->subMenu;
    EXPECT_EQ (texts (addTo), juce::StringArray (juce::String ("Friday"), juce::String ("---"), "New mix" + dots));
    addTo[0].action();
    ASSERT_EQ (state.library.mixes.size(), 1u);
    ASSERT_EQ (state.library.mixes[0].entries.size(), 2u);
    // The tracks are added in display order, so the lower of the two rows becomes the second
    // entry.
    EXPECT_EQ (state.library.mixes[0].entries[1].track, ids[2]);

    // Re-analyse puts each track back into analysis.
    item (items, "Re-analyse")->action();
    EXPECT_EQ (state.library.track (ids[0])->analysis, AnalysisState::analysing);
    // Row 1 lies between the two selected rows and must not be drawn in with them.
    EXPECT_EQ (state.library.track (ids[1])->analysis, AnalysisState::done);

    // After the table has gone, actions do nothing.
    items = t.menuItems (0);
    // The items outlive the table here, as an open menu can. Their actions have to notice that it
    // is gone, or they would call into a destroyed object.
    table.reset();
    newMix.clear();
    item (items, "New mix from 2 tracks")->action();
    item (items, "Remove 2 tracks from library")->action();
    EXPECT_TRUE (newMix.isEmpty());
    EXPECT_EQ (state.library.tracks.size(), 3u);
}

// Which stem items the menu offers for the selected tracks' stem states.
TEST_F (TrackTableFixture, StemMenuTable)
{
    add ("none");
    add ("ready4", [] (Track& t) { t.stemStatus = StemStatus::ready; t.stemCount = 4; });
    add ("ready4b", [] (Track& t) { t.stemStatus = StemStatus::ready; t.stemCount = 4; });
    add ("ready6", [] (Track& t) { t.stemStatus = StemStatus::ready; t.stemCount = 6; });
    add ("failed", [] (Track& t) { t.stemStatus = StemStatus::failed; });
    auto& t = makeTable();
    sortBy (TrackTable::titleColumn, true);  // failed, none, ready4, ready4b, ready6

    const auto stemTexts = [] (const std::vector<TrackTable::MenuItem>& items)
    {
        juce::StringArray result;
        for (const auto& i : items)
            if (i.text.contains ("plit"))
                result.add (i.text + (i.enabled ? "" : " [off]"));
        return result;
    };

    struct Case { const char* name; std::vector<int> rows; juce::StringArray items; };
    // The plain split counts just the tracks that have no stems yet, so one unsplit and one ready
    // track give "Split stems" without a number. Ready tracks are offered the other stem count, 6
    // for those with 4 and 4 for those with 6, and a number appears from two tracks on.
    const std::vector<Case> cases {
        { "one unsplit", { 1 }, { "Split stems" } },
        { "unsplit and failed", { 0, 1 }, { "Split stems for 2 tracks" } },
        { "one ready with 4", { 2 }, { "Split stems [off]", "Split again with 6 stems" } },
        { "two ready with 4", { 2, 3 }, { "Split stems [off]", "Split again with 6 stems (2 tracks)" } },
        { "ready with 4 and 6", { 2, 4 }, { "Split stems [off]", "Split again with 6 stems", "Split again with 4 stems" } },
        { "unsplit and ready", { 1, 4 }, { "Split stems", "Split again with 4 stems" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Needed because the rows below are added to the selection and would pile up from case to
        // case.
        t.list().deselectAllRows();
        for (auto row : c.rows)
            t.list().selectRow (row, false, false);
        // The row clicked is one of those selected, so building the menu leaves the selection as
        // it is.
        EXPECT_EQ (stemTexts (t.menuItems (c.rows.front())), c.items);
    }
}

TEST_F (TrackTableFixture, RemovingThePreviewedTrackStopsItFirst)
{
    add ("A");
    add ("B");
    auto& t = makeTable();
    const auto id = t.rowIds()[0];
    t.togglePreview (id);
    ASSERT_EQ (state.preview.getCurrentId(), id);

    // The library must not be asked to remove the track while the preview reads it.
    bool previewStoppedFirst = false;
    // Looks at the preview at the very moment the library reports the removal. A check after the
    // action could not tell which of the two came first.
    state.library.onTracksRemoved = [&] (const juce::StringArray&) { previewStoppedFirst = state.preview.getCurrentId().isEmpty(); };
    const auto items = t.menuItems (0);
    item (items, "Remove from library")->action();
    EXPECT_TRUE (previewStoppedFirst);
    EXPECT_EQ (state.library.track (id), nullptr);
    // Removing the track does not by itself guarantee new rows in this test, so they are rebuilt
    // before they are counted.
    t.refresh();
    EXPECT_EQ (t.getNumRows(), 1);
}

TEST_F (TrackTableFixture, Tooltips)
{
    add ("A");
    auto& t = makeTable();
    EXPECT_EQ (t.getCellTooltip (0, 1), "Preview track (Space)");
    EXPECT_EQ (t.getCellTooltip (0, 2), "Click to preview from here");
    // Six stems by default, and no model at all counts as six.
    EXPECT_EQ (t.getCellTooltip (0, 6), "Split: separate vocals, drums, bass, guitar, piano and other");
    // The tooltip has to name the stems that the chosen count will really give, so it changes
    // along with the setting.
    state.stems.defaultCount = 4;
    EXPECT_EQ (t.getCellTooltip (0, 6), "Split: separate vocals, drums, bass and other");
    EXPECT_EQ (t.getCellTooltip (0, 3), "");
}

// A row whose track went between refresh and paint paints nothing, and its
// clicks do nothing.
TEST_F (TrackTableFixture, VanishedTrack)
{
    add ("A");
    auto& t = makeTable();
    // Empties the library behind the table's back. Without a refresh the table still holds the row
    // and its id, but looking the id up gives nothing.
    state.library.tracks.clear();
    const auto image = orvantis::test::render (300, 46, [&] (juce::Graphics& g)
    {
        // Painted as selected, so that the selection pill has to be left out too and not just the
        // text.
        for (int column = 1; column <= 11; ++column)
            t.paintCell (g, 0, column, 300, 46, true);
    });
    EXPECT_EQ (orvantis::test::inkCount (image, image.getBounds()), 0);
    click (0, TrackTable::titleColumn, 10);
    click (0, TrackTable::overviewColumn, 10);
    EXPECT_TRUE (state.preview.getCurrentId().isEmpty());
}

//==============================================================================
// The table in a window: nine tracks in every state of the Stems cell, a
// selection and the row menu, saved as pictures for a person to look over and
// checked at known pixels (header 34, rows 46, stripes, the selection pill).
namespace
{
// Gives the table, whose list background is transparent, a solid ground to be painted on, and
// makes its first child fill it.
struct Window : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (Theme::face); }
    void resized() override
    {
        // The window can be resized while it is still empty, so the child may be null.
        if (auto* c = getChildComponent (0))
            c->setBounds (getLocalBounds());
    }
};

} // namespace

TEST_F (TrackTableFixture, Pictures)
{
    OrvantisLookAndFeel lookAndFeel;
    // JUCE keeps just the pointer to this local, so it has to be set back before the test ends.
    // That is why the checks here are EXPECTs: an ASSERT could leave early and skip the clean-up.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    const auto long1 = writeTone (data.folder().getChildFile ("long.wav"), 20.0);

    // A bpm of 0 stands for a track that gets no tempo at all.
    struct Fixture { const char* title; const char* artist; AnalysisState analysis; StemStatus stems; int count; const char* key; double bpm; };
    const Fixture fixtures[] {
        { "Analysing", "Pending Analysis", AnalysisState::analysing, StemStatus::none, 0, "", 0.0 },
        { "Unreadable", "Broken File", AnalysisState::failed, StemStatus::none, 0, "", 0.0 },
        { "Four stems", "Ready Artist", AnalysisState::done, StemStatus::ready, 4, "8A", 124.0 },
        { "Six stems", "Ready Artist", AnalysisState::done, StemStatus::ready, 6, "11B", 128.0 },
        { "Being split", "Busy Artist", AnalysisState::done, StemStatus::none, 0, "3A", 122.5 },
        { "Waiting", "Queue Artist", AnalysisState::done, StemStatus::none, 0, "5B", 118.0 },
        { "Retry me", "Failed Split", AnalysisState::done, StemStatus::failed, 0, "1A", 100.0 },
        { "Not split", "Fresh Artist", AnalysisState::done, StemStatus::none, 0, "12B", 140.0 },
        { "Queued bare", "Queue Artist", AnalysisState::done, StemStatus::splitting, 0, "", 90.0 },
    };
    for (const auto& f : fixtures)
        add (f.title, [&] (Track& t)
        {
            t.artist = f.artist;
            t.album = "Album";
            t.analysis = f.analysis;
            t.stemStatus = f.stems;
            t.stemCount = f.count;
            t.keyText = f.key;
            t.energy = 0.65;
            t.label = "Label";
            t.genre = "House";
            t.year = 2024;
            t.path = long1.getFullPathName();
            t.duration = 20.0;
            if (f.bpm > 0.0)
                t.bpm = f.bpm;
        });

    // A real split on the slow stand-in model gives the running and queued states.
    ScopedEnv slowModel ("ORVANTIS_STEM_MODEL", orvantis::test::stemModelFolder().getChildFile ("slow.onnx").getFullPathName());
    // Indexes 4 and 5 are "Being split" and "Waiting" in the list above. The order of that list
    // matters here and for the row numbers below.
    const auto running = state.library.tracks[4].id;
    const auto waiting = state.library.tracks[5].id;
    // Two separate jobs: the first one runs and keeps the second in the queue, which gives the
    // picture both states at once.
    state.stems.enqueue ({ running }, 4, false);
    state.stems.enqueue ({ waiting }, 4, false);
    // Just remembered here and checked at the very end, so the pictures are saved and everything
    // is put back even if the split never starts.
    const bool splitting = pumpMessagesUntil ([&] { return state.stems.currentJobId() == running; });

    // The first size leaves room below the nine rows. The second shows about (330 - 34) / 46 = 6.4
    // of them, so the table has to scroll.
    for (const auto size : { juce::Point<int> (1200, 600), juce::Point<int> (760, 330) })
    {
        SCOPED_TRACE (size.x);
        Window window;
        auto& t = makeTable (size.x, size.y);
        window.addAndMakeVisible (t);
        window.setSize (size.x, size.y);
        // Oldest first, so that row r is entry r of the list and the selected rows 2 and 3 are the
        // two tracks with finished stems.
        sortBy (TrackTable::addedColumn, true);
        t.list().selectRow (2);
        t.list().selectRow (3, false, false);

        // At scale 1 a pixel of the picture is a pixel of the component, which the coordinates
        // below rely on.
        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (savePicture (image, "track-table-" + juce::String (size.x) + ".png"));

        // Header 34, rows 46: row r starts at 34 + 46 r. Row 1 (odd) is striped,
        // rows 2 and 3 carry the pill, inset 4 px at the sides and 1 px at the top.
        const auto face = Theme::face;
        // Blending rounds: a channel may differ by one from the exact mix.
        const auto at = [&image] (int x, int y) { return image.getPixelAt (x, y); };
        const auto near = [] (juce::Colour a, juce::Colour b)
        {
            return std::abs (a.getRed() - b.getRed()) <= 1 && std::abs (a.getGreen() - b.getGreen()) <= 1
                && std::abs (a.getBlue() - b.getBlue()) <= 1;
        };
        const int x = size.x - 30;  // right of the last column's text
        EXPECT_EQ (at (x, 34 + 10), face);                           // row 0: plain
        EXPECT_NE (at (x, 34 + 46 + 10), face);                      // row 1: a stripe
        // An alpha of 0x07 is 7 / 255, a white of not quite 3 per cent, so the stripe is faint and
        // the check above demands first that it differs at all.
        EXPECT_TRUE (near (at (x, 34 + 46 + 10), face.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0x07))));
        // An alpha of 0xbf is 191 / 255, about 75 per cent of the accent colour over the face.
        const auto pill = face.overlaidWith (Theme::accentBlue.withAlpha ((juce::uint8) 0xbf));
        const int row2 = 34 + 2 * 46;
        EXPECT_TRUE (near (at (x, row2 + 10), pill));
        // x 6 lies inside the 4 px inset and x 2 outside it, so the two checks together fix the
        // pill's left edge.
        EXPECT_TRUE (near (at (6, row2 + 23), pill));
        EXPECT_EQ (at (2, row2 + 23), face);                          // left of the pill's inset
        EXPECT_EQ (at (x, row2), face);                               // the pill starts 1 px down
        // Stripes go on below the last row (9 rows end at 34 + 9 * 46 = 448).
        if (size.y > 34 + 10 * 46)
        {
            EXPECT_NE (at (x, 34 + 9 * 46 + 10), face);
        }
        // The table belongs to the fixture and the window is a local, so they are parted before
        // the window goes.
        window.removeChildComponent (&t);
    }

    // The row menu of a two-track selection, next to the table.
    {
        Window window;
        auto& t = makeTable (1200, 600);
        window.addAndMakeVisible (t);
        window.setSize (1200, 600);
        // The menu is opened from a table that is really on screen, so this window goes onto the
        // desktop, unlike the ones above.
        window.addToDesktop (0);
        window.setVisible (true);
        t.list().selectRow (2);
        t.list().selectRow (3, false, false);
        t.showMenu (3);
        juce::Component* menu = nullptr;
        // The menu is a desktop component of its own and nothing hands out a pointer to it, so it
        // is found as the showing component that is not the test's window.
        pumpMessagesUntil ([&menu, &window]
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c != nullptr && c != &window && c->isShowing())
                    menu = c;
            return menu != nullptr;
        }, std::chrono::seconds (3));
        // Not an ASSERT, so the picture is still saved without the menu and the clean-up below
        // still runs.
        EXPECT_NE (menu, nullptr);
        auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        if (menu != nullptr)
        {
            const auto menuImage = menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f);
            juce::Graphics g (image);
            // Drawn at a fixed place in the picture, wherever the menu really opened on the
            // desktop.
            g.drawImageAt (menuImage, 320, 150);
        }
        EXPECT_TRUE (savePicture (image, "track-table-menu.png"));
        juce::PopupMenu::dismissAllActiveMenus();
        // Pumps for another 200 ms so that the closing of the menu is dealt with while the table
        // it belongs to still exists.
        const auto until = juce::Time::getMillisecondCounter() + 200;
        pumpMessagesUntil ([until] { return juce::Time::getMillisecondCounter() >= until; });
        window.removeChildComponent (&t);
    }

    // Both jobs are cancelled before the rest is taken down, the waiting one too, or it would
    // start as soon as the first had gone.
    state.stems.cancel ({ running, waiting });
    // Goes before the look and feel it was drawn with is taken away.
    table.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    EXPECT_TRUE (splitting) << "the slow model never started: the picture shows no running split";
}
