/*
 * Checks the icon set at three levels: the raw paths in a 24-unit design box, the transform and
 * stroke width that adapt them to an area, and the pixels that `Icons::draw` leaves in a rendered
 * image. Expected values are written in design units and scaled by hand, so a change to a path, to
 * the order of `Name` or to the scaling rule shows up as a number that no longer fits.
 */
#include "ui/Icons.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

using orvantis::test::render;
using orvantis::test::inkBounds;
using Icons::Name;

TEST (Icons, EveryIconHasAShapeInsideTheDesignBox)
{
    // The extent of each path in design units; JUCE counts curve control points
    // in a path's bounds, so curved icons reach their control points.
    struct Case { Name name; juce::Rectangle<float> bounds; };
    // Rows stand in the order of the enum, because the loop below uses the row index as the icon's
    // value. A new icon needs its row at the matching place.
    const Case cases[] = {
        { Name::Plus, { 5, 5, 14, 14 } },          { Name::Export, { 4, 3, 16, 17 } },
        { Name::Library, { 4, 5, 14.5f, 14.5f } },  { Name::Mix, { 2, 6, 20, 12 } },
        { Name::Decks, { 1.5f, 1.5f, 21, 21 } },    { Name::Play, { 8, 5, 11, 14 } },
        { Name::Pause, { 7, 5, 10, 14 } },          { Name::Stop, { 6, 6, 12, 12 } },
        { Name::BackToStart, { 5, 5, 14, 14 } },    { Name::Search, { 4, 4, 16, 16 } },
        { Name::Help, { 8.5f, 4.5f, 7, 15.5f } }, { Name::Globe, { 3, 3, 18, 18 } },
        { Name::Music, { 4.5f, 3, 15, 16 } },       { Name::Sparkle, { 4, 1.5f, 17.5f, 18.5f } },
        { Name::Grid, { 4, 4, 16, 16 } },           { Name::Speaker, { 4, 5, 18, 14 } },
        { Name::UpDown, { 8, 5.5f, 8, 13 } },       { Name::ArrowDown, { 6, 4, 12, 16 } },
        { Name::Warning, { 2, 3, 20, 17 } },        { Name::Check, { 5, 7, 14, 10.5f } },
        { Name::Circle, { 4, 4, 16, 16 } },         { Name::Trash, { 4, 3.5f, 16, 16.5f } },
        { Name::Headphones, { 3, 2, 18, 18 } }, { Name::Gear, { 2.5f, 2.5f, 19, 19 } },
        { Name::Lock, { 5, 3, 14, 18 } },           { Name::Dot, { 5, 5, 14, 14 } },
        { Name::Link, { 3, 9, 18, 6 } },            { Name::Bars, { 3, 4, 18, 16 } },
        { Name::ArrowRight, { 4, 6, 16, 12 } },
    };
    // This must stop the test, not just report: with too few rows the loop would read past the end
    // of `cases`.
    ASSERT_EQ ((int) std::size (cases), Icons::numIcons);

    for (int i = 0; i < Icons::numIcons; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ ((int) cases[i].name, i);
        const auto b = Icons::path (cases[i].name).getBounds();
        EXPECT_NEAR (b.getX(), cases[i].bounds.getX(), 0.3f);
        EXPECT_NEAR (b.getY(), cases[i].bounds.getY(), 0.3f);
        EXPECT_NEAR (b.getWidth(), cases[i].bounds.getWidth(), 0.3f);
        EXPECT_NEAR (b.getHeight(), cases[i].bounds.getHeight(), 0.3f);
    }
}

TEST (Icons, OutOfRangeValuesGiveNothing)
{
    // The 29 icons have the values 0 to 28, so 29 is the first one past the end. Adding an icon
    // makes 29 valid, and this number has to move with it.
    EXPECT_TRUE (Icons::path ((Name) 29).isEmpty());
    EXPECT_TRUE (Icons::path ((Name) -1).isEmpty());
    const auto image = render (30, 30, [] (juce::Graphics& g) {
        Icons::draw (g, (Name) 40, { 0, 0, 30, 30 }, juce::Colours::white, 2.0f);
    });
    EXPECT_TRUE (inkBounds (image).isEmpty());
}

TEST (Icons, StrokeWidthKeepsTheCallersWidthUntilTheIconGrows)
{
    struct Case { float thickness, scale, expected; };
    // The expected width is thickness x max (1, 0.9 x scale), so a line never gets thinner than
    // asked for. Growth starts at a scale of 1 / 0.9, about 26.7 px: at 1.2 the factor is 1.08 and
    // 2.0 becomes 2.16.
    const Case cases[] = {
        { 1.6f, 1.0f, 1.6f },              // 24 px: design size, width as given
        { 1.5f, 2.0f, 2.7f },              // 48 px: 1.5 x 0.9 x 2
        { 1.6f, 10.0f / 24.0f, 1.6f },     // small
        { 2.0f, 26.0f / 24.0f, 2.0f },     // 0.9 x s = 0.975, not above 1
        { 2.0f, 1.2f, 2.16f },
    };
    for (auto c : cases)
        EXPECT_NEAR (Icons::strokeWidth (c.thickness, c.scale), c.expected, 1e-4f);
}

TEST (Icons, DrawFitsTheShorterSideAndCentres)
{
    struct Case { juce::Rectangle<float> area; Name name; juce::Rectangle<float> expected; };
    // The scale is the shorter side over 24. For Stop in 40 x 20 that is 20/24, so its box at 6, 6
    // with side 12 lands at x 10 + 5 = 15, y 5 with side 10.
    const Case cases[] = {
        // 40 x 20: the design box becomes 20 x 20 at x 10..30.
        { { 0, 0, 40, 20 }, Name::Stop, { 10 + 6 * 20 / 24.f, 6 * 20 / 24.f, 12 * 20 / 24.f, 12 * 20 / 24.f } },
        { { 0, 0, 24, 24 }, Name::Pause, { 7, 5, 10, 14 } },
        // Dot in 10 x 10: a disc of diameter 14 x 10/24 centred.
        { { 0, 0, 10, 10 }, Name::Dot, { 5 - 14 * 10 / 48.f, 5 - 14 * 10 / 48.f, 14 * 10 / 24.f, 14 * 10 / 24.f } },
    };
    for (auto c : cases)
    {
        const auto t = Icons::fitTransform (c.area);
        const auto b = Icons::path (c.name).getBoundsTransformed (t);
        EXPECT_NEAR (b.getX(), c.expected.getX(), 1e-3f);
        EXPECT_NEAR (b.getY(), c.expected.getY(), 1e-3f);
        EXPECT_NEAR (b.getWidth(), c.expected.getWidth(), 1e-3f);
        EXPECT_NEAR (b.getHeight(), c.expected.getHeight(), 1e-3f);
    }

    // Rendered: the design box of a 40 x 20 area lies in x 10..30.
    const auto image = render (40, 20, [] (juce::Graphics& g) {
        Icons::draw (g, Name::Stop, { 0, 0, 40, 20 }, juce::Colours::white, 1.6f);
    });
    const auto ink = inkBounds (image);
    EXPECT_GE (ink.getX(), 10);
    EXPECT_LE (ink.getRight(), 30);
    EXPECT_EQ (ink.getCentreX(), 20);
}

TEST (Icons, FilledIconsAreFilledAndOthersStroked)
{
    for (int i = 0; i < Icons::numIcons; ++i)
    {
        const auto name = (Name) i;
        const bool filled = name == Name::Play || name == Name::Pause || name == Name::Stop
                            || name == Name::BackToStart || name == Name::Dot;
        EXPECT_EQ (Icons::isFilled (name), filled) << i;
    }
    // A stroked circle leaves its centre empty; the filled Dot does not.
    const auto circle = render (48, 48, [] (juce::Graphics& g) { Icons::draw (g, Name::Circle, { 0, 0, 48, 48 }, juce::Colours::white, 1.5f); });
    const auto dot = render (48, 48, [] (juce::Graphics& g) { Icons::draw (g, Name::Dot, { 0, 0, 48, 48 }, juce::Colours::white, 1.5f); });
    // At 48 px the scale is 2, so Circle's ring runs through x 8 and x 40, while Dot covers x 10
    // to 38.
    EXPECT_EQ (circle.getPixelAt (24, 24).getAlpha(), 0);
    EXPECT_EQ (dot.getPixelAt (24, 24).getAlpha(), 255);
    // At 48 px the stroke is 1.5 x 0.9 x 2 = 2.7 px: the coverage across the ring adds up to that.
    float coverage = 0;
    // Row 24 crosses the left side of the ring at nearly a right angle, so the alpha values add up
    // to the line's width. The stroke lies around x 8, from about 6.65 to 9.35, well inside the
    // sampled columns, and the far side is left out.
    for (int x = 2; x < 14; ++x)
        coverage += circle.getPixelAt (x, 24).getFloatAlpha();
    EXPECT_NEAR (coverage, 2.7f, 0.25f);
}
