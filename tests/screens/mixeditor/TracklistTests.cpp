// The tracklist: row geometry, clicks on the track and transition parts, the
// reorder drag with its drop boundary, removal, and the texts of a row.

#include "MixEditorTestSupport.h"

#include "screens/mixeditor/Tracklist.h"
#include "../../ui/UiTestHelpers.h"

using namespace orvantis::test;

namespace
{
struct TracklistTest : MixEditorFixture
{
    std::unique_ptr<Tracklist> list;

    void SetUp() override
    {
        MixEditorFixture::SetUp();
        list = std::make_unique<Tracklist> (*controller);
        list->setSize (230, 600);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        list.reset();
        MixEditorFixture::TearDown();
    }

    juce::StringArray threeEntries()
    {
        juce::StringArray tracks;
        for (auto title : { "A", "B", "C" })
            tracks.add (addTrack (title, 124.0));
        addMix ("Mix", tracks);
        list->sizeRows();
        return entryIds();
    }

    void click (float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        auto& rows = list->rows;
        const juce::Point<float> p (100.0f, y);
        rows.mouseDown (mouseEvent (rows, p, p, 1, mods));
        rows.mouseUp (mouseEvent (rows, p, p, 1, mods));
    }

    void drag (float fromY, float toY)
    {
        auto& rows = list->rows;
        const juce::Point<float> from (100.0f, fromY), to (100.0f, toY);
        rows.mouseDown (mouseEvent (rows, from));
        rows.mouseDrag (mouseEvent (rows, to, from));
        rows.mouseUp (mouseEvent (rows, to, from));
    }
};
} // namespace

TEST_F (TracklistTest, RowListIs66PerEntryLess12AndZeroWhenEmpty)
{
    EXPECT_EQ (Tracklist::Rows::heightFor (0), 0);
    EXPECT_EQ (Tracklist::Rows::heightFor (1), 54);
    EXPECT_EQ (Tracklist::Rows::heightFor (3), 186);

    addMix ("Empty", {});
    list->sizeRows();
    EXPECT_EQ (list->rows.getHeight(), 0);
    EXPECT_EQ (list->viewport.getBounds(), juce::Rectangle<int> (12, 34, 206, 554));

    threeEntries();
    EXPECT_EQ (list->rows.getHeight(), 186);
    EXPECT_EQ (list->rows.getWidth(), 206);
}

TEST_F (TracklistTest, ClicksChooseTheTransitionOrTheTrack)
{
    const auto ids = threeEntries();

    // Row 0's lower strip: the transition from entry 0 to entry 1.
    click (50.0f);
    EXPECT_EQ (controller->selectedTransition, ids[0]);
    EXPECT_TRUE (controller->selectedEntry.isEmpty());

    // Row 1's track part opens its stems; again, back to the transition leaving it.
    click (66.0f + 20.0f);
    EXPECT_EQ (controller->selectedEntry, ids[1]);
    EXPECT_TRUE (controller->selectedTransition.isEmpty());
    click (66.0f + 20.0f);
    EXPECT_TRUE (controller->selectedEntry.isEmpty());
    EXPECT_EQ (controller->selectedTransition, ids[1]);

    // The last entry: selected, then clicked again, clears both.
    click (132.0f + 10.0f);
    EXPECT_EQ (controller->selectedEntry, ids[2]);
    click (132.0f + 10.0f);
    EXPECT_TRUE (controller->selectedEntry.isEmpty());
    EXPECT_TRUE (controller->selectedTransition.isEmpty());

    // Its lower part (y 40 or more in the row) selects it when not selected, clears when it is.
    click (132.0f + 44.0f);
    EXPECT_EQ (controller->selectedEntry, ids[2]);
    click (132.0f + 44.0f);
    EXPECT_TRUE (controller->selectedEntry.isEmpty());
    EXPECT_TRUE (controller->selectedTransition.isEmpty());

    // Below the last row: nothing.
    const int before = viewChanges;
    click (300.0f);
    EXPECT_EQ (viewChanges, before);
}

TEST_F (TracklistTest, DragMovesToTheNearestBoundaryAndShortDragsAreClicks)
{
    EXPECT_EQ (Tracklist::Rows::dropIndexAt (-120.0f, 3), 0);
    EXPECT_EQ (Tracklist::Rows::dropIndexAt (-40.0f, 3), 0);
    EXPECT_EQ (Tracklist::Rows::dropIndexAt (32.0f, 3), 0);
    EXPECT_EQ (Tracklist::Rows::dropIndexAt (33.0f, 3), 1);
    EXPECT_EQ (Tracklist::Rows::dropIndexAt (170.0f, 3), 3);
    EXPECT_EQ (Tracklist::Rows::dropIndexAt (900.0f, 3), 3);

    auto ids = threeEntries();
    // Four entries: row 0 dragged to the boundary after row 2 lands at index 2.
    controller->addTracks ({ library().tracks[0].id });
    ids = entryIds();
    ASSERT_EQ (ids.size(), 4);
    drag (20.0f, 66.0f * 3.0f - 10.0f);
    EXPECT_EQ (entryIds(), juce::StringArray (ids[1], ids[2], ids[0], ids[3]));

    // Less than 5 pixels is a click on the track part.
    auto& rows = list->rows;
    const juce::Point<float> from (100.0f, 20.0f), to (100.0f, 24.0f);
    rows.mouseDown (mouseEvent (rows, from));
    rows.mouseDrag (mouseEvent (rows, to, from));
    EXPECT_FALSE (rows.dragging);
    rows.mouseUp (mouseEvent (rows, to, from));
    EXPECT_EQ (entryIds(), juce::StringArray (ids[1], ids[2], ids[0], ids[3]));
    EXPECT_EQ (controller->selectedEntry, ids[1]);

    // While dragging, the drop index is shown and the pressed entry highlighted.
    rows.mouseDown (mouseEvent (rows, from));
    rows.mouseDrag (mouseEvent (rows, { 100.0f, 140.0f }, from));
    EXPECT_TRUE (rows.dragging);
    EXPECT_EQ (rows.dropIndex, 2);
    rows.mouseUp (mouseEvent (rows, { 100.0f, 140.0f }, from));
    EXPECT_EQ (rows.dropIndex, -1);
    EXPECT_FALSE (rows.dragging);
}

TEST_F (TracklistTest, RightClickNeverSelectsOrDragsAndRemovalClearsTheSelections)
{
    const auto ids = threeEntries();
    auto& rows = list->rows;
    const juce::Point<float> p (100.0f, 70.0f);
    const auto right = juce::ModifierKeys::rightButtonModifier;
    rows.mouseDown (mouseEvent (rows, p, p, 1, right));
    EXPECT_EQ (rows.pressedRow, -1);
    rows.mouseDrag (mouseEvent (rows, p.translated (0.0f, 80.0f), p, 1, right));
    rows.mouseUp (mouseEvent (rows, p.translated (0.0f, 80.0f), p, 1, right));
    EXPECT_EQ (entryIds(), ids);
    EXPECT_TRUE (controller->selectedEntry.isEmpty());
    juce::PopupMenu::dismissAllActiveMenus();

    controller->selectedEntry = ids[1];
    controller->selectedTransition = ids[1];
    controller->expandedEntries.insert (ids[1]);
    rows.removeEntry (ids[1]);
    EXPECT_EQ (entryIds(), juce::StringArray (ids[0], ids[2]));
    EXPECT_TRUE (controller->selectedEntry.isEmpty());
    EXPECT_TRUE (controller->selectedTransition.isEmpty());
    EXPECT_TRUE (controller->expandedEntries.empty());
    EXPECT_EQ (storedBytes().find (ids[1].toStdString()), std::string::npos);

    // An id no longer in the mix still commits and changes nothing else.
    rows.removeEntry (ids[1]);
    EXPECT_EQ (entryIds(), juce::StringArray (ids[0], ids[2]));
}

TEST_F (TracklistTest, RowTextsAndClashes)
{
    orvantis::MixEntry e;
    orvantis::Track t;
    t.bpm = 124.0;
    EXPECT_EQ (Tracklist::Rows::detailsText (e, &t), "124.0");
    e.cueIn = 8.0;
    EXPECT_EQ (Tracklist::Rows::detailsText (e, &t), juce::String::fromUTF8 ("124.0 \xc2\xb7 bars 9-end"));
    e.cueOut = 40.7;
    EXPECT_EQ (Tracklist::Rows::detailsText (e, &t), juce::String::fromUTF8 ("124.0 \xc2\xb7 bars 9-40"));
    e.cueIn.reset();
    t.bpm.reset();
    EXPECT_EQ (Tracklist::Rows::detailsText (e, &t), juce::String::fromUTF8 ("\xe2\x80\x94 \xc2\xb7 bars 1-40"));
    EXPECT_EQ (Tracklist::Rows::detailsText (orvantis::MixEntry(), nullptr), "");

    orvantis::Track a, b;
    a.bpm = 120.0;
    b.bpm = 125.0;
    a.keyText = "8A";
    b.keyText = "9A";
    EXPECT_FALSE (Tracklist::Rows::transitionClashes (a, b));
    b.keyText = "3B";
    EXPECT_TRUE (Tracklist::Rows::transitionClashes (a, b));
    b.keyText = "";
    b.bpm = 140.0;  // 100/140 would need -16.7 %; 120/140 is within reach
    EXPECT_FALSE (Tracklist::Rows::transitionClashes (a, b));
    a.bpm = 100.0;
    EXPECT_TRUE (Tracklist::Rows::transitionClashes (a, b));
    b.bpm = 200.0;  // double time
    EXPECT_FALSE (Tracklist::Rows::transitionClashes (a, b));
}
