// A track dragged from the browser onto the timeline with the real pointer.

#include "MixEditorTestSupport.h"

#include "screens/mixeditor/MixLibraryBrowser.h"
#include "screens/mixeditor/MixTimelineView.h"
#include "support/RealPointer.h"
#include "ui/OrvantisLookAndFeel.h"

using namespace orvantis::test;

namespace
{
/** The editor's centre column in a window: the timeline above the browser. */
struct Editor : juce::Component, juce::DragAndDropContainer
{
    Editor (MixEditorController& c) : timeline (c), browser (c)
    {
        addAndMakeVisible (timeline);
        addAndMakeVisible (browser);
    }

    void resized() override
    {
        // The browser keeps a fixed 190 pixels at the bottom and 10 more go to the gap, so at 900
        // by 600 the timeline is left with a height of 400.
        auto r = getLocalBounds();
        browser.setBounds (r.removeFromBottom (190));
        r.removeFromBottom (10);
        timeline.setBounds (r);
    }

    MixTimelineView timeline;
    MixLibraryBrowser browser;
};

struct MixDrag : MixEditorFixture {};
} // namespace

TEST_F (MixDrag, ABrowserRowDraggedOntoTheTimelineJoinsTheMix)
{
    if (! realPointerAvailable())
        GTEST_SKIP() << "needs an X display and xdotool";

    OrvantisLookAndFeel lookAndFeel;
    // The look-and-feel outlives the inner block, so the editor in it is gone by the time the
    // default is reset at the end.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        const auto first = addTrack ("First", 124.0);
        const auto dragged = addTrack ("Dragged", 126.0);
        addMix ("Mix", { first });

        Editor editor (*controller);
        editor.setBounds (40, 40, 900, 600);
        // A real pointer acts on native windows, so the editor needs one of its own. The messages
        // pumped below give it time to appear before screen coordinates are taken from it.
        editor.addToDesktop (0);
        editor.setVisible (true);
        editor.browser.update();
        editor.timeline.update();
        pumpFor (300);

        // Row 0 is "Dragged" (title order: Dragged, First).
        ASSERT_EQ (editor.browser.filtered()[0]->id, dragged);
        auto& rows = editor.browser.rows;
        const auto title = MixLibraryBrowser::Rows::columns (0, rows.getWidth()).title;
        const auto start = rows.localPointToGlobal (title.getCentre());
        const auto target = editor.timeline.localPointToGlobal (editor.timeline.getLocalBounds().getCentre());

        // The callback overwrites the flag at each call, so its last call decides what is checked.
        bool dragging = false;
        ASSERT_TRUE (dragWithRealPointer (start, target, [&] { dragging = rows.dragging; }));
        EXPECT_TRUE (dragging);
        // The wait ends early on the second entry. Its result is not tested here: after a timeout
        // the size assertion fails and guards the access to entry 1.
        pumpMessagesUntil ([this] { return entries().size() == 2; }, std::chrono::seconds (5));

        ASSERT_EQ (entries().size(), 2u);
        EXPECT_EQ (entries()[1].track, dragged);
        pumpFor (100);
        EXPECT_EQ (entries().size(), 2u);  // the drop added it once, the release nothing
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
