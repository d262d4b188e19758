// A sheet of fixed rows in a window too short for it: it keeps its height and
// scrolls instead of being squeezed (squeezed, its rows piled onto each other).

#include "ui/SheetOverlay.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** A form of fixed rows: one text editor per 60 px. */
struct Form : juce::Component
{
    Form()
    {
        for (auto& e : rows)
            addAndMakeVisible (e);
        // The last row ends at 24 + 11 * 60 + 28 = 712, so the twelve rows fit in 780.
        setSize (720, 780);
    }
    void resized() override
    {
        // Only the width follows the form; the y positions ignore its height, so a form made too
        // short cuts rows off.
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].setBounds (24, 24 + (int) i * 60, getWidth() - 48, 28);
    }
    std::array<juce::TextEditor, 12> rows;
};
} // namespace

TEST (SheetOverlayKeptHeight, ScrollsInAShortWindowAndIsPlacedAsUsualInATallOne)
{
    juce::Component window;
    window.setBounds (0, 0, 1440, 900);
    auto made = std::make_unique<Form>();
    // The overlay owns the form from here on; this pointer is valid as long as the overlay lives.
    auto* form = made.get();
    SheetOverlay::keepHeight (*form);
    SheetOverlay overlay (window, std::move (made));
    const int bar = juce::LookAndFeel::getDefaultLookAndFeel().getDefaultScrollbarWidth();

    struct Case { int W, H; bool scrolls; juce::Rectangle<int> panel; int formWidth; };
    // placement leaves at most H - 60 for the height: 840 gives 780 and just fits, 839 gives 779
    // and scrolls. A scrolling panel asks for the bar's width on top of 720. In a 760 px window
    // only 760 - 40 = 720 is available, so the form gives up the bar's width.
    const Case cases[] = {
        { 1440, 900, false, SheetOverlay::placement (1440, 900, 720, 780), 720 },
        { 980, 600, true, SheetOverlay::placement (980, 600, 720 + bar, 780), 720 },        // a bar wider: room for it
        { 760, 600, true, SheetOverlay::placement (760, 600, 720 + bar, 780), 720 - bar },  // no room: the form narrows
        { 1280, 840, false, SheetOverlay::placement (1280, 840, 720, 780), 720 },           // fits again: no scrolling
        { 980, 839, true, SheetOverlay::placement (980, 839, 720 + bar, 780), 720 },        // one pixel short
    };
    // One overlay goes through the cases in order, so the scroller has to come, go and come back
    // as the window changes.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.W) + "x" + juce::String (c.H));
        window.setSize (c.W, c.H);
        EXPECT_EQ (overlay.scroller() != nullptr, c.scrolls);
        EXPECT_EQ (overlay.panelBounds(), c.panel);
        EXPECT_EQ (form->getHeight(), 780) << "the rows keep their places";
        EXPECT_EQ (form->getWidth(), c.formWidth);
        EXPECT_TRUE (overlay.getLocalBounds().contains (overlay.panelBounds()));
        EXPECT_EQ (overlay.getContent(), form);
        if (c.scrolls)
        {
            // A juce::Viewport keeps its viewed component inside a holder of its own, hence two
            // steps up to the scroller.
            EXPECT_EQ (form->getParentComponent()->getParentComponent(), overlay.scroller());
            EXPECT_TRUE (overlay.scroller()->isVerticalScrollBarShown());
            for (size_t i = 1; i < form->rows.size(); ++i)
                EXPECT_TRUE (form->rows[i - 1].getBounds().getIntersection (form->rows[i].getBounds()).isEmpty());
        }
        else
        {
            // Without scrolling the form has to be a direct child again and fill the whole panel.
            EXPECT_EQ (form->getParentComponent(), &overlay);
            EXPECT_EQ (form->getBounds(), c.panel);
        }
    }
}

TEST (SheetOverlayKeptHeight, UnmarkedContentIsStillSqueezed)
{
    juce::Component window;
    window.setBounds (0, 0, 980, 600);
    auto made = std::make_unique<Form>();
    auto* form = made.get();
    SheetOverlay overlay (window, std::move (made));
    EXPECT_EQ (overlay.scroller(), nullptr);
    // Without the mark the form gets 600 - 60 = 540 px instead of its 780.
    EXPECT_EQ (form->getBounds(), SheetOverlay::placement (980, 600, 720, 780));
    EXPECT_EQ (overlay.panelBounds(), form->getBounds());
}

TEST (SheetOverlayKeptHeight, AFocusedRowOutOfViewIsScrolledIntoView)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    juce::Component window;
    window.setBounds (0, 0, 980, 600);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    {
        // The inner scope destroys the overlay before the window leaves the desktop.
        auto made = std::make_unique<Form>();
        auto* form = made.get();
        // The mark must be there before the overlay is built: the scroller is expected right after
        // construction, with no resize in between.
        SheetOverlay::keepHeight (*form);
        SheetOverlay overlay (window, std::move (made));
        ASSERT_NE (overlay.scroller(), nullptr);
        EXPECT_EQ (overlay.scroller()->getViewPositionY(), 0);

        // The keyboard focus is the X server's: asked again until it arrives.
        auto focusAndSee = [&] (juce::TextEditor& row)
        {
            return orvantis::test::pumpMessagesUntil ([&]
            {
                if (! row.hasKeyboardFocus (false))
                    row.grabKeyboardFocus();
                // The row's bounds are in the form's coordinates, and so is the view area, because
                // the form is the viewed component.
                return row.hasKeyboardFocus (false) && overlay.scroller()->getViewArea().contains (row.getBounds());
            }, std::chrono::seconds (20));
        };
        // The last row ends at 712 and the view is 540 px high, so it has to move down by at least
        // 172 px.
        EXPECT_TRUE (focusAndSee (form->rows.back())) << overlay.scroller()->getViewArea().toString();
        EXPECT_GT (overlay.scroller()->getViewPositionY(), 0);
        EXPECT_TRUE (focusAndSee (form->rows.front())) << overlay.scroller()->getViewArea().toString();
    }
    window.removeFromDesktop();
}
