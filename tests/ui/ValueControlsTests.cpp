/*
 * Drives a knob, a segmented selector and an amount bar by calling their mouse handlers directly
 * with synthetic events, so no window has to be shown. Geometry is checked through static
 * functions fed plain numbers, while painting is checked by rendering into a transparent image and
 * sampling pixels. Each control's onChange callback records its calls, so the tests pin down when
 * a control reports as well as the value it ends on.
 */
#include "ui/ValueControls.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

using orvantis::test::mouseEvent;

TEST (Knob, StartAndResetFollowTheRange)
{
    struct Case { double start, end, initial, angle; };
    // The range that spans zero starts at 0, pointing straight up; the others start at their lower
    // end. The pointer sweeps 270 degrees, from -135 at the start to 135 at the end.
    const Case cases[] = {
        { -1, 1, 0, 0 }, { 0, 1, 0, -135 }, { 20, 100, 20, -135 }, { -10, -2, -10, -135 },
    };
    for (auto c : cases)
    {
        Knob k ("Hi", { c.start, c.end });
        EXPECT_DOUBLE_EQ (k.getValue(), c.initial);
        EXPECT_DOUBLE_EQ (k.resetValue(), c.initial);
        EXPECT_NEAR (k.pointerAngleDegrees(), c.angle, 1e-9);
        k.setValue (c.end);
        EXPECT_NEAR (k.pointerAngleDegrees(), 135.0, 1e-9);
    }
    Knob named ("Filter", { -1, 1 });
    EXPECT_EQ (named.getTooltip(), "Filter: drag to turn, double-click to reset");
}

TEST (Knob, DraggingMapsOneHundredFiftyPixelsToTheRange)
{
    Knob k ("Mid", { -1, 1 });
    k.setSize (40, 50);
    std::vector<double> changes;
    k.onChange = [&] (double v) { changes.push_back (v); };

    const juce::Point<float> down { 20, 100 };
    k.mouseDown (mouseEvent (k, down));
    struct Step { float dy; double value; size_t calls; };
    // Each dy is the total offset from the press, not from the previous step, and up is negative.
    // The span of 2 covers 150 pixels, so -15 gives 15 / 150 * 2 = 0.2, while -120 would give 1.6
    // and is held at 1.0.
    const Step steps[] = {
        { -15, 0.2, 1 }, { -75, 1.0, 2 }, { -120, 1.0, 2 } /* clamped: no further calls */,
        { 0, 0.0, 3 }, { 150, -1.0, 4 }, { 30, -0.4, 5 },
    };
    for (auto s : steps)
    {
        k.mouseDrag (mouseEvent (k, down.translated (0, s.dy), down));
        EXPECT_NEAR (k.getValue(), s.value, 1e-9) << s.dy;
        EXPECT_EQ (changes.size(), s.calls) << s.dy;
    }

    // A new press starts from where the value is now.
    k.setValue (0.5);
    // The press captures the current value as the drag's base: 0.5 - 30 / 150 * 2 = 0.1. Without
    // it the drag would still count from 0.
    k.mouseDown (mouseEvent (k, down));
    k.mouseDrag (mouseEvent (k, down.translated (0, 30), down));
    EXPECT_NEAR (k.getValue(), 0.1, 1e-9);
}

TEST (Knob, DoubleClickResetsAndSetValueIsSilent)
{
    Knob k ("Phones", { 0, 1 });
    int calls = 0;
    k.onChange = [&] (double) { ++calls; };

    k.mouseDoubleClick (mouseEvent (k, {}));
    EXPECT_EQ (calls, 0) << "already at the reset value";

    k.setValue (0.7);
    // Out-of-range values are clamped, so 3.0 lands on 1.0, again without a callback.
    k.setValue (3.0);
    EXPECT_DOUBLE_EQ (k.getValue(), 1.0);
    EXPECT_EQ (calls, 0);

    k.mouseDoubleClick (mouseEvent (k, {}));
    EXPECT_DOUBLE_EQ (k.getValue(), 0.0);
    EXPECT_EQ (calls, 1);
}

TEST (Knob, FaceDiameter)
{
    struct Case { float w, h; bool label; float d; };
    // A label takes height from the face: 40 leaves 20. The result is not floored at zero, as 10
    // by 10 with a label gives -10, so callers must expect negative diameters.
    const Case cases[] = {
        { 60, 40, true, 20 }, { 60, 40, false, 34 }, { 30, 80, false, 24 }, { 10, 10, true, -10 },
    };
    for (auto c : cases)
        EXPECT_FLOAT_EQ (Knob::faceDiameter (c.w, c.h, c.label, 34.0f), c.d);
}

TEST (Segmented, PressPicksTheSegmentUnderTheMouse)
{
    struct Case { float x; int segment; };
    // With segments 100 wide, a boundary belongs to the segment on its right, and positions
    // outside the control go to the nearest end.
    const Case cases[] = { { 0, 0 }, { 99.9f, 0 }, { 100, 1 }, { 199, 1 }, { 200, 2 }, { 299.9f, 2 }, { 350, 2 }, { -5, 0 } };
    for (auto c : cases)
        EXPECT_EQ (Segmented::segmentAt (c.x, 300.0f, 3), c.segment) << c.x;
    EXPECT_EQ (Segmented::segmentAt (10.0f, 300.0f, 0), -1);

    Segmented s ({ "General", "MIDI", "Audio" });
    s.setSize (300, 30);
    std::vector<int> picks;
    s.onChange = [&] (int i) { picks.push_back (i); };
    s.mouseDown (mouseEvent (s, { 0, 10 }));
    EXPECT_TRUE (picks.empty()) << "pressing the selected segment calls nothing";
    s.mouseDown (mouseEvent (s, { 200, 10 }));
    // Still inside segment 2, so this press adds no second entry to picks.
    s.mouseDown (mouseEvent (s, { 250, 10 }));
    ASSERT_EQ (picks, std::vector<int> { 2 });
    EXPECT_EQ (s.selected, 2);
}

TEST (Segmented, NoSeparatorBesideTheSelectedSegment)
{
    Segmented s ({ "A", "B", "C" });
    s.selected = 1;
    s.setSize (300, 30);
    const auto image = orvantis::test::render (300, 30, [&] (juce::Graphics& g) { s.paint (g); });
    // Segment width 100: the separator columns would be at x = 100 and x = 200.
    const auto background = image.getPixelAt (50, 4);
    // Column 202 lies just inside the same segment, clear of the separator column, and serves as
    // the plain reference.
    EXPECT_EQ (image.getPixelAt (200, 15), image.getPixelAt (202, 15)) << "no separator after the selected one";
    EXPECT_EQ (image.getPixelAt (100, 15), background) << "no separator at the selected one's left edge";
    s.selected = 0;
    const auto other = orvantis::test::render (300, 30, [&] (juce::Graphics& g) { s.paint (g); });
    EXPECT_GT (other.getPixelAt (200, 15).getAlpha(), other.getPixelAt (202, 15).getAlpha()) << "separator before C";
}

TEST (AmountBar, PressesAndDoubleClick)
{
    struct Case { float x; double value; };
    // One pixel is inset at each end, so 102 leaves 100 usable: x = 26 gives (26 - 1) / 100 =
    // 0.25.
    const Case cases[] = { { 51, 0.5 }, { 0, 0.0 }, { 150, 1.0 }, { 1, 0.0 }, { 101, 1.0 }, { 26, 0.25 } };
    for (auto c : cases)
        EXPECT_DOUBLE_EQ (AmountBar::valueAt (c.x, 102.0f), c.value) << c.x;
    EXPECT_DOUBLE_EQ (AmountBar::valueAt (1.5f, 3.0f), 0.5) << "too short to divide: the raw offset";

    AmountBar bar;
    bar.setSize (102, 12);
    std::vector<double> calls;
    bar.onChange = [&] (double v) { calls.push_back (v); };
    bar.mouseDown (mouseEvent (bar, { 51, 6 }));
    // Unlike the other two controls, the bar reports a press even when the value stays the same,
    // hence 0.5 twice below.
    bar.mouseDown (mouseEvent (bar, { 51, 6 }));
    bar.mouseDrag (mouseEvent (bar, { 76, 6 }, juce::Point<float> { 51, 6 }));
    bar.defaultValue = 0.3;
    // The reset uses defaultValue as it is at this moment and ignores the position; x = 10 would
    // otherwise give 0.09.
    bar.mouseDoubleClick (mouseEvent (bar, { 10, 6 }));
    EXPECT_EQ (calls, (std::vector<double> { 0.5, 0.5, 0.75, 0.3 }));
    EXPECT_DOUBLE_EQ (bar.value, 0.3);
}

TEST (AmountBar, ThumbStaysInsideTheTrack)
{
    // The centre travels from 5.5 to 102 - 5.5 = 96.5, keeping the same margin at both ends.
    EXPECT_FLOAT_EQ (AmountBar::thumbCentreX (0.0, 102.0f), 5.5f);
    EXPECT_FLOAT_EQ (AmountBar::thumbCentreX (0.5, 102.0f), 51.0f);
    EXPECT_FLOAT_EQ (AmountBar::thumbCentreX (1.0, 102.0f), 96.5f);

    AmountBar bar;
    bar.value = 0.0;
    bar.active = true;
    bar.setSize (102, 12);
    const auto image = orvantis::test::render (102, 12, [&] (juce::Graphics& g) { bar.paint (g); });
    EXPECT_GT (image.getPixelAt (3, 6).getRed(), 0xc0) << "a 5 px stub of fill (or the thumb) at value 0";
}
