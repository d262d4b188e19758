// The curve editor of the transition inspector: dragging points (the ends keep
// their x, interior points stop at their neighbours), inserting by drag or
// double-click, Alt-click deletion, each with its distance threshold, and the
// painting of the 61-sample curve with its points.

#include "screens/mixeditor/CurveEditor.h"
#include "../../ui/UiTestHelpers.h"

#include <gtest/gtest.h>

using orvantis::GainCurve;
using namespace orvantis::test;

namespace
{
struct Curve : ::testing::Test
{
    CurveEditor editor { juce::Colours::orange };
    std::vector<GainCurve> reported;

    void SetUp() override
    {
        // 103 x 56: x = px / 103 and gain = 1 - (py - 3) / 50.
        editor.setSize (103, 56);
        editor.onChange = [this] (GainCurve c) { reported.push_back (c); };
    }

    juce::Point<float> at (double x, double gain) const { return editor.toPixels ({ x, gain }); }

    void dragFrom (juce::Point<float> from, juce::Point<float> to)
    {
        editor.mouseDown (mouseEvent (editor, from));
        editor.mouseDrag (mouseEvent (editor, to, from));
        editor.mouseUp (mouseEvent (editor, to, from));
    }
};
} // namespace

TEST_F (Curve, DraggingTheFirstPointChangesOnlyItsGain)
{
    editor.points = { { 0.0, 1.0 }, { 0.5, 0.5 }, { 1.0, 0.0 } };
    dragFrom (at (0.0, 1.0), at (0.3, 0.4));
    ASSERT_EQ (reported.size(), 1u);
    EXPECT_EQ (editor.points[0].x, 0.0);
    EXPECT_NEAR (editor.points[0].gain, 0.4, 1e-6);
    EXPECT_EQ (editor.points.size(), 3u);
    EXPECT_FALSE (editor.pending.has_value());
    EXPECT_FALSE (editor.dragging);
}

TEST_F (Curve, AnInteriorPointStopsAtItsNeighbour)
{
    editor.points = { { 0.0, 1.0 }, { 0.4, 0.5 }, { 0.6, 0.5 }, { 1.0, 0.0 } };
    dragFrom (at (0.4, 0.5), at (0.9, 0.5));
    EXPECT_DOUBLE_EQ (editor.points[1].x, 0.6);
    // Two points now share x 0.6: the drag takes the first, which stops at the start's x.
    dragFrom (at (0.6, 0.5), at (-0.5, 0.5));
    EXPECT_DOUBLE_EQ (editor.points[1].x, 0.0);
    EXPECT_DOUBLE_EQ (editor.points[2].x, 0.6);
}

TEST_F (Curve, ADragAwayFromEveryPointInsertsOneOnTheCurve)
{
    editor.points = { { 0.0, 1.0 }, { 1.0, 0.0 } };
    // (0.5, 0.05) is 0.45 from the curve's value there and far from both ends.
    const auto from = at (0.5, 0.05);
    editor.mouseDown (mouseEvent (editor, from));
    editor.mouseDrag (mouseEvent (editor, from.translated (0.0f, 1.0f), from));
    ASSERT_TRUE (editor.pending.has_value());
    ASSERT_EQ (editor.pending->size(), 3u);
    EXPECT_NEAR ((*editor.pending)[1].x, 0.5, 0.01);
    EXPECT_EQ (editor.dragIndex, 1);
    EXPECT_TRUE (reported.empty());  // nothing until the release
    editor.mouseUp (mouseEvent (editor, from.translated (0.0f, 1.0f), from));
    EXPECT_EQ (reported.size(), 1u);
    EXPECT_EQ (editor.points.size(), 3u);

    // Within 0.18 of a point the drag takes that point instead.
    dragFrom (at (0.5 + 0.17, editor.points[1].gain), at (0.5, 0.9));
    EXPECT_EQ (editor.points.size(), 3u);
}

TEST_F (Curve, AltClickDeletesWithin015ButNeverTheEnds)
{
    editor.points = { { 0.0, 1.0 }, { 0.5, 0.5 }, { 1.0, 0.0 } };
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);

    // 0.16 away: nothing happens, nothing is reported.
    editor.mouseDown (mouseEvent (editor, at (0.5, 0.66), {}, 1, alt));
    EXPECT_EQ (editor.points.size(), 3u);
    EXPECT_TRUE (reported.empty());

    editor.mouseDown (mouseEvent (editor, at (0.5, 0.6), {}, 1, alt));
    EXPECT_EQ (editor.points.size(), 2u);
    EXPECT_EQ (reported.size(), 1u);

    // An end point stays, but the curve is still reported (marking it custom).
    editor.mouseDown (mouseEvent (editor, at (0.0, 1.0), {}, 1, alt));
    EXPECT_EQ (editor.points.size(), 2u);
    EXPECT_EQ (reported.size(), 2u);

    // A drag with Alt held moves nothing.
    editor.mouseDrag (mouseEvent (editor, at (0.2, 0.2), at (0.0, 1.0), 1, alt));
    EXPECT_FALSE (editor.pending.has_value());
}

TEST_F (Curve, DoubleClickAddsAPointUnlessOneIsWithin012)
{
    editor.points = { { 0.0, 1.0 }, { 0.5, 0.5 }, { 1.0, 0.0 } };
    editor.mouseDoubleClick (mouseEvent (editor, at (0.5, 0.39), {}, 2));
    EXPECT_EQ (editor.points.size(), 3u);
    EXPECT_TRUE (reported.empty());

    editor.mouseDoubleClick (mouseEvent (editor, at (0.25, 0.2), {}, 2));
    ASSERT_EQ (editor.points.size(), 4u);
    EXPECT_NEAR (editor.points[1].x, 0.25, 0.01);
    EXPECT_NEAR (editor.points[1].gain, 0.2, 0.01);
    EXPECT_EQ (reported.size(), 1u);
}

TEST_F (Curve, PaintsSixtyOneSamplesAndPointsOnlyWhileHovered)
{
    editor.points = { { 0.0, 0.0 }, { 1.0, 1.0 } };
    const auto shot = [this]
    {
        return render (103, 56, [this] (juce::Graphics& g) { editor.paintEntireComponent (g, false); }, juce::Colours::black);
    };
    const auto orange = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getRed() > 150 && image.getPixelAt (x, y).getBlue() < 80 ? 1 : 0;
        return n;
    };
    auto image = shot();
    // The rising line: at x 51 it sits half-way, y 3 + 25.
    EXPECT_GT (orange (image, { 51, 27, 1, 3 }), 0);
    EXPECT_EQ (orange (image, { 45, 5, 12, 12 }), 0);
    // No point dots without hover: the corner at (0, 53) carries only the line's end.
    const auto plain = orange (image, { 0, 48, 6, 8 });

    editor.hover = true;
    image = shot();
    EXPECT_GT (orange (image, { 0, 48, 6, 8 }), plain + 4);
}
