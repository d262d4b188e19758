// Pictures of the Live decks screen for a person to look over (written to
// ORVANTIS_GALLERY_DIR, else "gallery" in the build folder), with what the
// layout must put at known places checked pixel by pixel: the wide layout at
// 1440 x 900, the narrow one at 1100 x 800 with the side panel closed and open,
// and the shortcuts overlay at 1440 x 900 and on a 400 px high window.

#include "ScreenRig.h"
#include "ui/OrvantisLookAndFeel.h"

using namespace orvantis::test;

namespace
{
struct ScreenPictures : ::testing::Test
{
    OrvantisLookAndFeel lookAndFeel;
    ScreenRig rig;

    ScreenPictures() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~ScreenPictures() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** The screen filling a chassis window of that size. */
    juce::Image shoot (int w, int h, const juce::String& name) { return shootInChassis (*rig.screen, w, h, name); }

    /** The chassis background at a row of a window that high. */
    static juce::Colour chassisAt (int y, int height)
    {
        return juce::ColourGradient (Theme::chassisLight, 0, 0, Theme::chassisDark, 0, (float) height, false)
            .getColourAtPosition ((double) y / height);
    }

    static int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
    {
        return orvantis::test::countNear (image, area, colour, tolerance);
    }
};
} // namespace

TEST_F (ScreenPictures, WideAt1440x900)
{
    const auto image = shoot (1440, 900, "live-decks-1440x900.png");

    // The hub's pad row at (280, 142, 1160, 54): the panel face, its caption in
    // the label colour in (12, 8, 128, 19), the dim hint below it, nothing in the
    // 10 px before the pads, and the pads' raised faces from x 150.
    EXPECT_TRUE (near (image.getPixelAt (280 + 145, 142 + 27), Theme::face, 6));
    EXPECT_TRUE (near (image.getPixelAt (280 + 600, 142 + 12), Theme::faceRaised, 6));
    EXPECT_GT (countNear (image, { 280 + 12, 142 + 8, 128, 19 }, Theme::label, 40), 30) << "\"SOUND PADS\"";
    EXPECT_GT (countNear (image, { 280 + 12, 142 + 29, 128, 17 }, Theme::labelDim, 40), 20) << "the hint";
    EXPECT_EQ (countNear (image, { 280 + 141, 142 + 8, 8, 38 }, Theme::label, 40), 0) << "nothing past the 128 px boxes";

    // The mixer's looper strip at (16, 520, 228, 76) of the deck area, whose
    // picture starts at (280, 267.7) at scale 1160 / 1240: its label sits in the
    // row's bottom 16 px.
    const auto s = 1160.0f / 1240.0f;
    const auto looper = juce::Rectangle<float> (490 + 16, 520 + 76 - 16, 228, 16)
                            .transformedBy (juce::AffineTransform::scale (s).translated (280.0f, 206.0f + (694.0f - 610.0f * s) / 2.0f))
                            .getSmallestIntegerContainer();
    EXPECT_GT (countNear (image, looper, Theme::label, 60), 20) << "\"LOOPER · BARS\"";

    // No toggle in the wide layout: the side panel's face is there; between it and
    // the decks the screen paints no background of its own.
    EXPECT_TRUE (near (image.getPixelAt (17, 50), Theme::face, 8));
    EXPECT_TRUE (near (image.getPixelAt (275, 500), chassisAt (500, 900), 3));
}

TEST_F (ScreenPictures, NarrowAt1100x800ClosedAndOpen)
{
    const auto closed = shoot (1100, 800, "live-decks-1100x800-closed.png");
    // The toggle at (0, 0, 34, 110): a light chrome face, the content from x 46.
    EXPECT_GT (closed.getPixelAt (17, 100).getBrightness(), 0.7f);
    EXPECT_TRUE (near (closed.getPixelAt (40, 300), chassisAt (300, 800), 3));
    EXPECT_TRUE (near (closed.getPixelAt (46 + 145, 142 + 27), Theme::face, 6)) << "the pad row from x 46";
    EXPECT_TRUE (near (closed.getPixelAt (44, 142 + 27), chassisAt (142 + 27, 800), 3));

    rig.screen->sidePanelOpen = true;
    rig.screen->resized();   // what the toggle's click does
    const auto open = shoot (1100, 800, "live-decks-1100x800-open.png");
    // The toggle moved to x 276 beside the open panel; the content did not move.
    EXPECT_GT (open.getPixelAt (276 + 17, 100).getBrightness(), 0.7f);
    EXPECT_TRUE (near (open.getPixelAt (46 + 145, 142 + 27), Theme::face, 6));
}

TEST_F (ScreenPictures, ShortcutsOverlay)
{
    rig.screen->shortcutsShown = true;
    const auto image = shoot (1440, 900, "live-decks-shortcuts-1440x900.png");

    // Black at alpha 0x8c over everything outside the card.
    const auto dim = [] (juce::Colour c) { return c.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x8c)); };
    EXPECT_TRUE (near (image.getPixelAt (100, 50), dim (Theme::face), 4)) << "the side panel under the dimming";
    EXPECT_TRUE (near (image.getPixelAt (275, 50), dim (chassisAt (50, 900)), 3));
    EXPECT_TRUE (near (image.getPixelAt (280 + 145, 142 + 27), dim (Theme::face), 4)) << "the pad row under the dimming";

    // The 640 x 486 card centred at (400, 207).
    const auto card = LiveDecksScreen::overlayCard (1440.0f, 900.0f);
    EXPECT_EQ (card, juce::Rectangle<float> (400.0f, 207.0f, 640.0f, 486.0f));
    EXPECT_TRUE (near (image.getPixelAt (400 + 620, 207 + 470), Theme::face, 3));
    EXPECT_TRUE (near (image.getPixelAt (275, 400), dim (chassisAt (400, 900)), 3)) << "between the side panel and the decks";

    // The title in white in its 24 px box; the keys in the transport colour in the
    // 250 px column, the actions in white beside them, one row per 26 px.
    EXPECT_GT (countNear (image, { 424, 225, 300, 24 }, juce::Colours::white, 40), 40);
    const auto rowsTop = 207 + 18 + 24 + 20 + 6;
    for (int row = 0; row < 15; ++row)
    {
        SCOPED_TRACE (row);
        const auto y = rowsTop + 26 * row;
        EXPECT_GT (countNear (image, { 424, y, 250, 26 }, Theme::transport, 40), 5) << "keys";
        EXPECT_GT (countNear (image, { 424 + 250, y, 342, 26 }, juce::Colours::white, 40), 20) << "action";
    }
    EXPECT_EQ (countNear (image, { 424, rowsTop + 26 * 15 + 2, 592, 10 }, Theme::transport, 40), 0) << "15 rows, no more";
    EXPECT_EQ (LiveDecksScreen::shortcuts().size(), 15u);
    EXPECT_STREQ (LiveDecksScreen::shortcuts()[11].keys, "Shift 1-6  /  Shift 7 8 9 0 - =");
}

TEST_F (ScreenPictures, ShortcutsOverlayOnALowWindow)
{
    rig.screen->shortcutsShown = true;
    const auto image = shoot (1440, 400, "live-decks-shortcuts-1440x400.png");
    // The card stays centred: its top lies 43 px above the window and is clipped.
    const auto card = LiveDecksScreen::overlayCard (1440.0f, 400.0f);
    EXPECT_FLOAT_EQ (card.getY(), -43.0f);
    EXPECT_TRUE (near (image.getPixelAt (400 + 320, 0), Theme::face, 3));
    EXPECT_TRUE (near (image.getPixelAt (1030, 399), Theme::face, 3));
    const auto dimmed = chassisAt (200, 400).overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
    EXPECT_TRUE (near (image.getPixelAt (275, 200), dimmed, 3)) << "between the side panel and the decks";
    // The title lies above the window, the line below it is cut; the first row,
    // at y 25, shows.
    EXPECT_GT (countNear (image, { 424, 25, 250, 26 }, Theme::transport, 40), 5);
    EXPECT_GT (countNear (image, { 424 + 250, 25, 342, 26 }, juce::Colours::white, 40), 20);
}
