/*
 * Checks the Find music drawing helpers by painting them into small off-screen images and reading
 * the pixels back. Each test goes through paintInto for a known background, then compares single
 * pixels with near or counts the pixels of a region that stand out with inked. Colours are judged
 * within a tolerance and shapes by where ink is or isn't, which leaves room for anti-aliasing. The
 * regions follow from the area handed to the helper, so a change of that area means moving them
 * too.
 */
#include "screens/findmusic/FindMusicDrawing.h"
#include "ui/Globals.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::Image paintInto (int w, int h, juce::Colour background, const std::function<void (juce::Graphics&)>& paint)
{
    // A juce::Image is a handle to shared pixels, so the returned copy refers to what was painted
    // here.
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (background);
    paint (g);
    return image;
}

// The 8-bit channels are subtracted as int, so 10 - 14 is -4 and passes the default tolerance of
// 6. A difference equal to the tolerance passes as well, and alpha isn't compared.
bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** Pixels that differ from the background. */
int inked (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    int n = 0;
    // Right and bottom are exclusive, so an empty area counts 0. The tolerance of 8 keeps the
    // faintest anti-aliased pixels out of the count.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += near (image.getPixelAt (x, y), background, 8) ? 0 : 1;
    return n;
}
} // namespace

TEST (FindMusicDrawing, ChipColourTable)
{
    const std::pair<juce::String, juce::Colour> cases[] = {
        { "CC BY 4.0", Theme::ledGreen },
        { "CC BY-NC 4.0", Theme::fx },
        { "CC BY-ND 3.0", Theme::fx },
        { "CC BY-NC-SA", Theme::fx },
        { "cc by-nc 4.0", Theme::ledGreen },   // case-sensitive
        { "Public domain", Theme::ledGreen },
        { orvantis::OnlineMusic::bbcLicenceName, Theme::fx },
    };
    for (const auto& [licence, colour] : cases)
    {
        SCOPED_TRACE (licence);
        EXPECT_EQ (FindMusicDrawing::chipColour (licence), colour);
        const auto image = paintInto (80, 20, juce::Colours::black,
                                      [&] (juce::Graphics& g) { FindMusicDrawing::drawChip (g, { 0, 0, 80, 20 }, licence); });
        // The point is 12 px in, past a round end of 10 px radius on a 20 px high pill, and close
        // enough to the top edge to miss the lettering.
        EXPECT_TRUE (near (image.getPixelAt (12, 2), colour)) << "the pill's fill";
        EXPECT_TRUE (near (image.getPixelAt (0, 0), juce::Colours::black)) << "round ends leave the corner";
    }
}

TEST (FindMusicDrawing, SpinnerDrawsAnArcThatTurnsWithItsPhase)
{
    const auto bg = juce::Colours::black;
    const auto tiny = paintInto (10, 10, bg, [] (juce::Graphics& g) { FindMusicDrawing::spinner (g, { 0, 0, 2, 2 }, 0.0f, juce::Colours::white); });
    EXPECT_EQ (inked (tiny, tiny.getBounds(), bg), 0) << "nothing when the area is 2 px across";

    // Phase 0: the arc runs clockwise from 12 o'clock through 0.7 of a turn, so the
    // gap is between about 8 and 12 o'clock; a half-turn later the gap is opposite.
    auto shoot = [&] (float phase)
    {
        return paintInto (40, 40, bg, [phase] (juce::Graphics& g) { FindMusicDrawing::spinner (g, { 4, 4, 32, 32 }, phase, juce::Colours::white); });
    };
    const auto a = shoot (0.0f), b = shoot (juce::MathConstants<float>::pi);
    // Both squares are placed around the centre (20, 20): one at 3 o'clock, inside the arc, the
    // other at about 315 degrees, inside the gap that runs from 252 to 360 degrees.
    const juce::Rectangle<int> rightSide (30, 16, 8, 8), upperLeft (6, 6, 8, 8);
    EXPECT_GT (inked (a, rightSide, bg), 5);
    EXPECT_EQ (inked (a, upperLeft, bg), 0);
    // Half a turn moves the gap to 72-180 degrees, and this square sits at about 135, the old 315
    // less 180.
    EXPECT_EQ (inked (b, { 28, 28, 8, 8 }, bg), 0) << "the gap turned with the phase";
    EXPECT_GT (inked (b, upperLeft, bg) + inked (b, { 2, 16, 8, 8 }, bg), 5);
}

TEST (FindMusicDrawing, WrappedTextGrowsAsItNarrows)
{
    const juce::String text ("Every result shows its licence. NC means non-commercial: fine for personal mixes, "
                             "not for selling or monetising.");
    const auto font = Theme::font (11.5f);
    float wide = 0.0f, narrow = 0.0f;
    const auto image = paintInto (500, 200, juce::Colours::black, [&] (juce::Graphics& g)
    {
        wide = FindMusicDrawing::drawWrapped (g, text, font, juce::Colours::white, { 0, 0, 460, 10 }, juce::Justification::centredTop);
        // The return value is the height the text took. The second block starts at y = 60 so that
        // the two don't run into each other.
        narrow = FindMusicDrawing::drawWrapped (g, text, font, juce::Colours::white, { 0, 60, 160, 10 }, juce::Justification::topLeft);
    });
    EXPECT_GT (wide, 0.0f);
    // Four lines against two is a ratio of about 2, so 1.5 leaves slack for line spacing.
    EXPECT_GT (narrow, wide * 1.5f) << "two lines at 460 px, four at 160 px";
    EXPECT_GT (inked (image, { 0, 60 + (int) narrow - 12, 160, 12 }, juce::Colours::black), 5)
        << "drawn below the area's own 10 px height";
}

TEST (FindMusicDrawing, GreenButtonWithAndWithoutIcon)
{
    const auto bg = Theme::face;
    const auto plain = paintInto (120, 28, bg, [] (juce::Graphics& g)
    {
        FindMusicDrawing::drawGreenButton (g, { 0, 0, 120, 28 }, "Import", std::nullopt, false);
    });
    EXPECT_TRUE (near (plain.getPixelAt (4, 14), bg.overlaidWith (Theme::deckB.withAlpha (0.92f)), 3));
    const auto hovered = paintInto (120, 28, bg, [] (juce::Graphics& g)
    {
        FindMusicDrawing::drawGreenButton (g, { 0, 0, 120, 28 }, "Import", std::nullopt, true);
    });
    EXPECT_TRUE (near (hovered.getPixelAt (4, 14), Theme::deckB, 3));

    // Text ink is centred: as much left of the middle as right of it.
    const auto fill = plain.getPixelAt (4, 14);
    const int left = inked (plain, { 20, 4, 40, 20 }, fill), right = inked (plain, { 60, 4, 40, 20 }, fill);
    EXPECT_GT (left, 10);
    // The allowance is a third of both counts together: with 60 and 48 it is 36, and the
    // difference of 12 passes.
    EXPECT_NEAR (left, right, (left + right) / 3);

    // With an icon the ring sits at the left of the centred block, text after it.
    const auto withIcon = paintInto (120, 28, bg, [] (juce::Graphics& g)
    {
        FindMusicDrawing::drawGreenButton (g, { 0, 0, 120, 28 }, "Import", Icons::Name::ArrowDown, false);
    });
    const auto iconFill = withIcon.getPixelAt (4, 14);
    // Stays -1 if no pixel stands out from the fill, and the lower bound below then fails.
    int ringLeft = -1;
    for (int x = 0; x < 60 && ringLeft < 0; ++x)
        if (! near (withIcon.getPixelAt (x, 14), iconFill, 20))
            ringLeft = x;
    EXPECT_GT (ringLeft, 10);
    EXPECT_LT (ringLeft, 40);
    // Edge pixels that differ from the fill count equally in both pictures and cancel out. The
    // column just before the ring is left out because its edge may be blended: for a ring at 18,
    // columns 0 to 16 are compared.
    EXPECT_EQ (inked (withIcon, { 0, 0, ringLeft - 1, 28 }, iconFill) - inked (plain, { 0, 0, ringLeft - 1, 28 }, fill), 0);
}
