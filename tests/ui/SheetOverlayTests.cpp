/*
 * Checks where SheetOverlay puts its sheet and how it behaves inside a window. The placement
 * arithmetic is tested alone as a static function. The fixture then opens an overlay from a child
 * component and sends it window sizes, keys and hit tests. The overlay owns its content but not
 * the window it attaches to, so both orders of destruction are covered.
 */
#include "ui/SheetOverlay.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

TEST (SheetOverlay, PlacementTable)
{
    struct Case { int W, H, cw, ch; juce::Rectangle<int> expected; };
    // Width is limited to W - 40 and height to H - 60. The sheet is centred across, (1440 - 700) /
    // 2 = 370, and a third of the spare height lies above it, held between 20 and 120: (900 - 500)
    // / 3 = 133 becomes 120.
    const Case cases[] = {
        { 1440, 900, 700, 500, { 370, 120, 700, 500 } },
        { 1000, 600, 700, 560, { 150, 20, 700, 540 } },
        { 600, 900, 700, 300, { 20, 120, 560, 300 } },   // too wide: W - 40, 20 px margins
        { 800, 400, 300, 200, { 250, 66, 300, 200 } },   // (400 - 200) / 3 = 66
        { 800, 200, 300, 500, { 250, 20, 300, 140 } },
        { 30, 40, 300, 500, { 20, 20, 0, 0 } },          // smaller than the margins: no negative size
    };
    for (auto c : cases)
        EXPECT_EQ (SheetOverlay::placement (c.W, c.H, c.cw, c.ch), c.expected) << c.W << "x" << c.H;
}

// The overlay is declared after window and child, so it is destroyed before them. content only
// points at what the overlay owns and dangles once the overlay is reset.
struct SheetFixture : ::testing::Test
{
    juce::Component window, child;
    juce::Component* content = nullptr;
    std::unique_ptr<SheetOverlay> overlay;
    int closes = 0;

    void SetUp() override
    {
        window.setBounds (0, 0, 1440, 900);
        window.setVisible (true);
        child.setBounds (10, 10, 100, 100);
        window.addAndMakeVisible (child);
        auto c = std::make_unique<juce::Component>();
        c->setSize (700, 500);
        content = c.get();
        // Built from child, not from window: the overlay has to find the top-level component
        // itself.
        overlay = std::make_unique<SheetOverlay> (child, std::move (c));
    }
};

TEST_F (SheetFixture, CoversTheTopLevelAndFollowsItsSize)
{
    EXPECT_EQ (overlay->getParentComponent(), &window);
    EXPECT_EQ (overlay->getBounds(), window.getLocalBounds());
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (370, 120, 700, 500));

    window.setSize (1000, 560);
    EXPECT_EQ (overlay->getBounds(), juce::Rectangle<int> (0, 0, 1000, 560));
    // The height just fits, 560 - 60 = 500, and a third of the spare 60 px gives y = 20.
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (150, 20, 700, 500));

    window.setSize (700, 500);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (20, 20, 660, 440));

    // Growing the window again gives the sheet its own size back.
    window.setSize (1440, 900);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (370, 120, 700, 500));

    overlay.reset();
    // The overlay takes itself out of the window; what remains is child.
    EXPECT_EQ (window.getNumChildComponents(), 1);
}

TEST_F (SheetFixture, EscapeClosesOnlyWithoutModifiersAndEveryKeyIsConsumed)
{
    using juce::KeyPress;
    using juce::ModifierKeys;
    EXPECT_TRUE (overlay->keyPressed (KeyPress (KeyPress::escapeKey))) << "no onClose: consumed, nothing happens";

    overlay->onClose = [this] { ++closes; };
    struct Case { KeyPress key; int closes; };
    const Case cases[] = {
        { KeyPress (KeyPress::escapeKey), 1 },
        { KeyPress (KeyPress::escapeKey, ModifierKeys::shiftModifier, 0), 0 },
        { KeyPress (KeyPress::escapeKey, ModifierKeys::ctrlModifier, 0), 0 },
        { KeyPress (KeyPress::escapeKey, ModifierKeys::altModifier, 0), 0 },
        { KeyPress ('a'), 0 },
        { KeyPress (KeyPress::returnKey), 0 },
    };
    for (auto& c : cases)
    {
        // Reset for each key, so the expected count is that key's own.
        closes = 0;
        EXPECT_TRUE (overlay->keyPressed (c.key));
        EXPECT_EQ (closes, c.closes) << c.key.getTextDescription();
    }
}

TEST_F (SheetFixture, TheVeilTakesClicksOutsideTheContent)
{
    // (5, 5) is outside both the sheet and child, so the overlay itself must take the hit; (400,
    // 200) is inside the sheet at (370, 120, 700, 500).
    EXPECT_EQ (window.getComponentAt (5, 5), overlay.get());
    EXPECT_EQ (window.getComponentAt (400, 200), content);
}

TEST (SheetOverlayAlone, AParentWithoutAncestorsIsTheTopLevel)
{
    juce::Component lone;
    lone.setSize (400, 300);
    auto c = std::make_unique<juce::Component>();
    c->setSize (100, 100);
    SheetOverlay overlay (lone, std::move (c));
    EXPECT_EQ (overlay.getParentComponent(), &lone);
    EXPECT_EQ (overlay.getBounds(), lone.getLocalBounds());
}

TEST (SheetOverlayAlone, SurvivesItsWindowGoingFirst)
{
    auto window = std::make_unique<juce::Component>();
    window->setSize (400, 300);
    auto c = std::make_unique<juce::Component>();
    c->setSize (100, 100);
    auto overlay = std::make_unique<SheetOverlay> (*window, std::move (c));
    // JUCE detaches the children of a deleted component without deleting them, so the overlay
    // lives on with no parent.
    window.reset();
    EXPECT_EQ (overlay->getParentComponent(), nullptr);
    // The overlay's resize handling has to cope with having no parent.
    overlay->setSize (10, 10);
    overlay.reset();  // must not touch the deleted window (caught under ASan)
}
