// Track rows dragged from the table onto the sidebar with the real pointer. The
// Library screen is the drag container.

#include "LibraryTestSupport.h"

#include "screens/library/LibraryScreen.h"
#include "support/RealPointer.h"

using namespace orvantis::test;

namespace
{
struct LibraryDrag : LibraryFixture
{
    OrvantisLookAndFeel lookAndFeel;
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    void TearDown() override
    {
        LibraryFixture::TearDown();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
};
} // namespace

TEST_F (LibraryDrag, RowsDroppedOnAMixRowOrTheNewMixZoneAddTheTracks)
{
    if (! realPointerAvailable())
        GTEST_SKIP() << "needs an X display and xdotool";

    const auto first = addTrack ("First", 122.0).id;
    addTrack ("Second", 124.0);
    addTrack ("Third", 126.0);
    const auto mixId = addMix ("Set", { first });

    LibraryScreen screen (*app);
    screen.setBounds (40, 40, 1404, 800);
    screen.addToDesktop (0);
    screen.setVisible (true);
    pumpFor (300);

    auto& table = screen.panel.table;
    auto& list = table.list();
    const auto rowPoint = [&] (int row)
    {
        const auto title = list.getHeader().getColumnPosition (0);
        const auto r = list.getRowPosition (row, true);
        return list.localPointToGlobal (juce::Point<int> (title.getX() + 120, r.getCentreY()));
    };
    const auto idAt = [&] (int row) { return table.rowIds()[row]; };

    // Onto the mix row: the dragged row joins the mix.
    const auto draggedOntoMix = idAt (0);
    const auto mixRow = screen.sidebar.rows()[3];  // no crates: All, Find music, new crate, then the mix
    ASSERT_EQ (mixRow.id, mixId);
    ASSERT_TRUE (dragWithRealPointer (rowPoint (0), screen.sidebar.localPointToGlobal (mixRow.bounds().getCentre())));
    pumpMessagesUntil ([&] { return library().mix (mixId)->entries.size() == 2; }, std::chrono::seconds (5));
    ASSERT_EQ (library().mix (mixId)->entries.size(), 2u);
    EXPECT_EQ (library().mix (mixId)->entries[1].track, draggedOntoMix);
    EXPECT_EQ (screen.sidebar.currentDrop, -1);
    EXPECT_EQ (app->screen, Screen::Library);

    // Into the zone below the mixes: a new mix of the dragged row opens in the editor.
    const auto draggedIntoZone = idAt (2);
    ASSERT_TRUE (dragWithRealPointer (rowPoint (2), screen.sidebar.localPointToGlobal (juce::Point<int> (120, 420))));
    pumpMessagesUntil ([&] { return library().mixes.size() == 2; }, std::chrono::seconds (5));
    ASSERT_EQ (library().mixes.size(), 2u);
    EXPECT_EQ (library().mixes[1].name, "Mix 2");
    ASSERT_EQ (library().mixes[1].entries.size(), 1u);
    EXPECT_EQ (library().mixes[1].entries[0].track, draggedIntoZone);
    EXPECT_EQ (app->currentMixId, library().mixes[1].id);
    EXPECT_EQ (app->screen, Screen::MixEditor);
    pumpFor (100);
    EXPECT_EQ (library().mixes.size(), 2u);  // the drop made it once
}
