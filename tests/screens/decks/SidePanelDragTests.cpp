// Rows of the side panel's lists dragged onto a deck with the real pointer.

#include "ScreenRig.h"
#include "support/RealPointer.h"
#include "ui/OrvantisLookAndFeel.h"

using namespace orvantis::test;

namespace
{
// Runs the message loop instead of sleeping, so that painting, layout and posted messages go on
// during the wait.
void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

TEST (SidePanelDrag, RowsDraggedOntoTheDecksLoadThere)
{
    if (! realPointerAvailable())
        GTEST_SKIP() << "needs an X display and xdotool";

    OrvantisLookAndFeel lookAndFeel;
    // JUCE keeps only a pointer to the default look and feel. The inner block destroys the screen
    // while that object is still alive, and the default is reset before it goes out of scope.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        ScreenRig rig { twoClickTracks() };
        auto& screen = *rig.screen;
        screen.setBounds (0, 0, 1440, 900);
        // The real pointer acts on what is on the display, so the screen needs a desktop window of
        // its own.
        screen.addToDesktop (0);
        screen.setVisible (true);
        screen.sidePanel.showTab ("library");
        pumpFor (300);

        // Library row 1 (B120) onto deck A's panel.
        auto& list = *screen.sidePanel.libraryList;
        ASSERT_EQ (list.ids[1], "B120");
        // 44 + 22 puts the pointer 66 pixels down the list, on the B120 row checked above.
        const auto from = list.localPointToGlobal (juce::Point<int> (120, 44 + 22));
        auto& deckA = *screen.deckPanels[0];
        const auto to = deckA.localPointToGlobal (deckA.getLocalBounds().getCentre());
        // Noted during the drag, since none is active any more after the drop.
        bool dragging = false;
        ASSERT_TRUE (dragWithRealPointer (from, to, [&] { dragging = screen.isDragAndDropActive(); }));
        EXPECT_TRUE (dragging);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.state (0).trackId == "B120"; }, std::chrono::seconds (5)));
        EXPECT_TRUE (rig.live().browseSelection.isEmpty()) << "a drag is no click";

        // A mix list row (A120, the first) onto deck B's panel.
        const auto mix = rig.app->library.newMix ("Mix", {});
        for (auto* id : { "A120", "B120" })
            rig.app->library.append (*rig.app->library.mix (mix), id);
        rig.app->library.changed();
        pumpFor (50);
        screen.sidePanel.showTab ("mix");
        pumpFor (100);
        auto& mixList = *screen.sidePanel.mixList;
        // Stops here if the list hasn't picked up both appended tracks, as the drag would then
        // start on the wrong row or on none.
        ASSERT_EQ (mixList.rows.size(), 2u);
        auto& deckB = *screen.deckPanels[1];
        ASSERT_TRUE (dragWithRealPointer (mixList.localPointToGlobal (juce::Point<int> (120, 20)),
                           deckB.localPointToGlobal (deckB.getLocalBounds().getCentre())));
        EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.state (1).trackId == "A120"; }, std::chrono::seconds (5)));
        EXPECT_FALSE (rig.live().autoMix) << "a drag starts no auto-mix";

        screen.removeFromDesktop();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
