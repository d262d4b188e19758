// A track dragged from the browser onto the timeline with a real mouse: JUCE
// starts a drag only inside a real gesture, so xdotool presses, moves in steps
// and releases on the X server (Xvfb in the test run) while the test pumps
// the message loop.

#include "MixEditorTestSupport.h"

#include "screens/mixeditor/MixLibraryBrowser.h"
#include "screens/mixeditor/MixTimelineView.h"
#include "ui/OrvantisLookAndFeel.h"

using namespace orvantis::test;

namespace
{
bool haveDisplayAndXdotool()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()
           && juce::File ("/usr/bin/xdotool").existsAsFile();
}

/** Runs xdotool with the arguments and waits for it. */
bool xdotool (const juce::StringArray& args)
{
    juce::StringArray argv { "/usr/bin/xdotool" };
    argv.addArray (args);
    return runProgram (argv) == 0;
}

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
    if (! haveDisplayAndXdotool())
        GTEST_SKIP() << "needs an X display and xdotool";

    OrvantisLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        const auto first = addTrack ("First", 124.0);
        const auto dragged = addTrack ("Dragged", 126.0);
        addMix ("Mix", { first });

        Editor editor (*controller);
        editor.setBounds (40, 40, 900, 600);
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

        ASSERT_TRUE (xdotool ({ "mousemove", juce::String (start.x), juce::String (start.y) }));
        pumpFor (100);
        ASSERT_TRUE (xdotool ({ "mousedown", "1" }));
        pumpFor (100);
        for (int step = 1; step <= 12; ++step)
        {
            const auto p = start + (target - start) * step / 12;
            ASSERT_TRUE (xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) }));
            pumpFor (40);
        }
        EXPECT_TRUE (rows.dragging);
        ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
        pumpMessagesUntil ([this] { return entries().size() == 2; }, std::chrono::seconds (5));

        ASSERT_EQ (entries().size(), 2u);
        EXPECT_EQ (entries()[1].track, dragged);
        pumpFor (100);
        EXPECT_EQ (entries().size(), 2u);  // the drop added it once, the release nothing
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
