/*
 * Drives the live view's widgets in two ways: made-up mouse events go straight to their handlers,
 * and the widgets are painted into images whose pixels are compared with computed colours. The
 * interaction tests record what the callbacks report and check that a value is reported only when
 * it really changes. The painting tests set the public fields first and then render, since the
 * widgets read their state while they paint. The last test puts the widgets on one sheet, checks a
 * few pixels and saves it as a picture.
 */
#include "support/Pictures.h"
#include "ui/LiveWidgets.h"
#include "ui/Theme.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

using orvantis::test::mouseEvent;
using orvantis::test::render;

namespace
{
/** Every value a callback reported, in order. */
struct Reports
{
    std::vector<double> values;
    // The returned function holds a pointer to this object, so a `Reports` must stay where it is
    // for as long as the widget may call it.
    std::function<void (double)> sink() { return [this] (double v) { values.push_back (v); }; }
};

// Alpha is not compared. The tolerance takes up rounding from blending and edge smoothing.
void expectPixel (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
{
    const auto p = image.getPixelAt (x, y);
    EXPECT_NEAR (p.getRed(), expected.getRed(), tolerance) << "at " << x << "," << y;
    EXPECT_NEAR (p.getGreen(), expected.getGreen(), tolerance) << "at " << x << "," << y;
    EXPECT_NEAR (p.getBlue(), expected.getBlue(), tolerance) << "at " << x << "," << y;
}

// The opaque black background makes translucent paint predictable: an expected colour is black
// with the widget's colours laid over it by `overlaidWith`.
juce::Image paintOnBlack (juce::Component& c)
{
    return render (c.getWidth(), c.getHeight(), [&] (juce::Graphics& g) { c.paintEntireComponent (g, true); },
                   juce::Colours::black);
}

} // namespace

//==============================================================================
TEST (LiveWidgets, ChannelFaderValueFollowsTheCapCentre)
{
    // A 200 px fader: the cap's centre travels from y 11 (value 1) to y 189 (value 0).
    struct Case { float y; double value; };
    // The travel is 189 - 11 = 178 px, so value = (189 - y) / 178: y 100 gives 89 / 178 = 0.5.
    // Positions outside the travel are held at 0 or 1.
    const Case cases[] = { { 11.0f, 1.0 }, { 189.0f, 0.0 }, { 100.0f, 0.5 }, { -40.0f, 1.0 }, { 500.0f, 0.0 } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.y);
        EXPECT_NEAR (ChannelFader::valueAt (c.y, 200.0f), c.value, 1e-9);
    }
    // The cap is 22 px high and centred across the width: (40 - 30) / 2 = 5. Its top runs from 0
    // to 178, which keeps it whole inside the fader at both ends.
    EXPECT_EQ (ChannelFader::capBounds (1.0, 40.0f, 200.0f), juce::Rectangle<float> (5.0f, 0.0f, 30.0f, 22.0f));
    EXPECT_EQ (ChannelFader::capBounds (0.0, 40.0f, 200.0f), juce::Rectangle<float> (5.0f, 178.0f, 30.0f, 22.0f));

    ChannelFader fader;
    EXPECT_DOUBLE_EQ (fader.value, 0.85);
    EXPECT_EQ (fader.getTooltip(), "Drag to adjust");
    fader.setSize (40, 200);
    Reports reports;
    fader.onChange = reports.sink();

    // A press exactly on the cap's centre changes nothing and reports nothing.
    const auto centre = ChannelFader::capBounds (fader.value, 40.0f, 200.0f).getCentre();
    // At 0.85 the cap's centre is at y 189 - 0.85 x 178 = 37.7. `valueAt` turns that back into
    // 0.85, so there is no change to report.
    fader.mouseDown (mouseEvent (fader, centre));
    EXPECT_TRUE (reports.values.empty());
    EXPECT_DOUBLE_EQ (fader.value, 0.85);

    // A drag to the top and beyond reports 1 once; a value written by the owner reports nothing.
    fader.mouseDrag (mouseEvent (fader, { 20.0f, 11.0f }, centre));
    fader.mouseDrag (mouseEvent (fader, { 20.0f, -30.0f }, centre));
    // The second drag lies above the travel and is held at 1 again. An unchanged value is not
    // reported, which leaves a single entry.
    ASSERT_EQ (reports.values.size(), 1u);
    EXPECT_DOUBLE_EQ (reports.values[0], 1.0);
    // `value` is a plain field, so writing it bypasses `onChange`. An owner can show a new value
    // this way without getting it back as a user's change.
    fader.value = 0.2;
    EXPECT_EQ (reports.values.size(), 1u);
    fader.mouseDrag (mouseEvent (fader, { 20.0f, 400.0f }, centre));
    ASSERT_EQ (reports.values.size(), 2u);
    EXPECT_DOUBLE_EQ (reports.values[1], 0.0);
    EXPECT_DOUBLE_EQ (fader.value, 0.0);
}

TEST (LiveWidgets, ChannelFaderDoubleClickResetsOnlyWhenAllowed)
{
    // `reported` lists what `onChange` must receive and `end` is the value left afterwards. The
    // default is brought into the range 0 to 1 before it is used, so 3.0 is both stored and
    // reported as 1.0.
    struct Case { const char* name; bool resettable; double defaultValue; double start; std::vector<double> reported; double end; };
    const Case cases[] = {
        { "reset off", false, 0.5, 0.2, {}, 0.2 },
        { "reset on", true, 0.5, 0.2, { 0.5 }, 0.5 },
        { "already at the default", true, 0.5, 0.5, {}, 0.5 },
        { "default above the range", true, 3.0, 0.2, { 1.0 }, 1.0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChannelFader fader;
        fader.setSize (40, 200);
        fader.resettable = c.resettable;
        fader.defaultValue = c.defaultValue;
        fader.value = c.start;
        Reports reports;
        fader.onChange = reports.sink();
        // The pointer's position must not matter: y 20 would stand for about 0.95, yet with reset
        // off the value stays at 0.2.
        fader.mouseDoubleClick (mouseEvent (fader, { 20.0f, 20.0f }, std::nullopt, 2));
        EXPECT_EQ (reports.values, c.reported);
        EXPECT_DOUBLE_EQ (fader.value, c.end);
    }
}

TEST (LiveWidgets, CrossfaderEndsCentreAndDoubleClick)
{
    // A 222 px crossfader: the cap's centre travels from x 11 (-1) to x 211 (+1).
    struct Case { float x; double value; };
    // The half travel is 100 px around x 111, so value = (x - 111) / 100: x 61 gives -0.5.
    // Positions past either end are held at -1 or 1.
    const Case cases[] = { { 11.0f, -1.0 }, { 211.0f, 1.0 }, { 111.0f, 0.0 }, { 61.0f, -0.5 }, { -5.0f, -1.0 }, { 900.0f, 1.0 } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        EXPECT_NEAR (Crossfader::valueAt (c.x, 222.0f), c.value, 1e-9);
    }
    EXPECT_EQ (Crossfader::capBounds (-1.0, 222.0f, 40.0f), juce::Rectangle<float> (0.0f, 5.0f, 22.0f, 30.0f));
    EXPECT_EQ (Crossfader::capBounds (1.0, 222.0f, 40.0f), juce::Rectangle<float> (200.0f, 5.0f, 22.0f, 30.0f));

    Crossfader xf;
    xf.setSize (222, 40);
    Reports reports;
    xf.onChange = reports.sink();

    xf.mouseDoubleClick (mouseEvent (xf, { 111.0f, 20.0f }, std::nullopt, 2));
    EXPECT_TRUE (reports.values.empty()) << "a centred crossfader reports nothing";

    xf.mouseDown (mouseEvent (xf, { 111.0f, 20.0f }));
    EXPECT_TRUE (reports.values.empty()) << "a press on the cap's centre";
    // This drag reaches the end and reports 1. The next one goes past the end, gives 1 again and
    // adds nothing.
    xf.mouseDrag (mouseEvent (xf, { 211.0f, 20.0f }, juce::Point<float> (111.0f, 20.0f)));
    xf.mouseDrag (mouseEvent (xf, { 260.0f, 20.0f }, juce::Point<float> (111.0f, 20.0f)));
    EXPECT_EQ (reports.values, std::vector<double> ({ 1.0 }));

    // The pointer is at the right end, which stands for 1, but a double click returns to the
    // centre wherever it lands.
    xf.mouseDoubleClick (mouseEvent (xf, { 211.0f, 20.0f }, std::nullopt, 2));
    EXPECT_EQ (reports.values, std::vector<double> ({ 1.0, 0.0 }));
    EXPECT_DOUBLE_EQ (xf.value, 0.0);
}

TEST (LiveWidgets, JogWheelReportsMovementAfterTheFirstDragEvent)
{
    JogWheel jog;
    jog.setSize (228, 228);
    Reports reports;
    jog.onChange = reports.sink();

    const juce::Point<float> start (100.0f, 50.0f);
    jog.mouseDrag (mouseEvent (jog, start, start));
    EXPECT_TRUE (reports.values.empty()) << "the first event only records x";
    // Each report is the x distance from the previous event, not from the press: 104 - 100 = 4,
    // then 98.5 - 104 = -5.5.
    jog.mouseDrag (mouseEvent (jog, { 104.0f, 90.0f }, start));
    EXPECT_EQ (reports.values, std::vector<double> ({ 4.0 })) << "vertical movement is ignored";
    jog.mouseDrag (mouseEvent (jog, { 98.5f, 10.0f }, start));
    EXPECT_EQ (reports.values, std::vector<double> ({ 4.0, -5.5 }));

    // A new gesture starts over: its first event reports nothing.
    jog.mouseUp (mouseEvent (jog, { 98.5f, 10.0f }, start));
    // If the release did not clear the remembered x, this event would report 10 - 98.5 = -88.5.
    jog.mouseDrag (mouseEvent (jog, { 10.0f, 10.0f }, juce::Point<float> (10.0f, 10.0f)));
    EXPECT_EQ (reports.values.size(), 2u);

    // Without a callback a drag is harmless.
    jog.onChange = nullptr;
    // This is the second event of the gesture, the first one with a movement to report. An empty
    // `std::function` throws when called, so the wheel has to check it first.
    jog.mouseDrag (mouseEvent (jog, { 30.0f, 10.0f }, juce::Point<float> (10.0f, 10.0f)));
}

TEST (LiveWidgets, LEDMeterLightsSegmentsBelowTheLevel)
{
    struct Case { float level; int lit; };
    // Segment n, counted from 0 at the bottom, lights when the level is above n / 10. At 0.7
    // segment 7 stays dark, which leaves 7 lit; 0.71 lights it as the eighth.
    const Case cases[] = { { 0.0f, 0 }, { 0.05f, 1 }, { 0.65f, 7 }, { 0.7f, 7 }, { 0.71f, 8 }, { 1.0f, 10 } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        // The area is much larger than the meter on purpose: the meter keeps its own size and sits
        // at the area's top left corner.
        const auto image = render (40, 100, [&] (juce::Graphics& g) { drawLEDMeter (g, { 10.0f, 10.0f, 300.0f, 300.0f }, c.level); },
                                   juce::Colours::black);
        for (int n = 0; n < 10; ++n)
        {
            SCOPED_TRACE (n);
            // From the bottom up there are six green segments, two in the `fx` colour and two red.
            const auto colour = n >= 8 ? Theme::ledRed : n >= 6 ? Theme::fx : Theme::ledGreen;
            // Segments are 7 px apart with the highest on top: segment 9 is sampled at y 12 and
            // segment 0 at y 75.
            const auto x = 10 + 6, y = 10 + 7 * (9 - n) + 2;   // the segment's centre
            // An unlit segment is not black but shows its own colour at alpha 0x21, about 13 %.
            expectPixel (image, x, y, n < c.lit ? colour : juce::Colours::black.overlaidWith (colour.withAlpha ((juce::uint8) 0x21)));
        }
        // Nothing is drawn below the 68 px meter or right of its glow.
        EXPECT_EQ (image.getPixelAt (16, 10 + 68 + 3), juce::Colour (juce::Colours::black));
        EXPECT_EQ (image.getPixelAt (10 + 16, 40), juce::Colour (juce::Colours::black));
    }
}

TEST (LiveWidgets, KeyButtonRightClickActsOnlyOnRelease)
{
    KeyButton key ("SYNC", Theme::deckA);
    key.setSize (60, 30);
    // A JUCE component starts out invisible, and a JUCE button does not go down while invisible,
    // so without this line no click would arrive.
    key.setVisible (true);
    int clicks = 0, rightClicks = 0;
    key.onClick = [&] { ++clicks; };

    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> p (30.0f, 15.0f);

    // Without a right-click callback a right click is an ordinary click.
    key.mouseDown (mouseEvent (key, p, p, 1, right));
    key.mouseUp (mouseEvent (key, p, p, 1, right));
    EXPECT_EQ (clicks, 1);

    // Setting this callback takes right clicks away from `onClick`. From here on a right press
    // must leave the button's state alone, or its release would count as a click as well.
    key.onRightClick = [&] { ++rightClicks; };
    key.mouseDown (mouseEvent (key, p, p, 1, right));
    EXPECT_EQ (rightClicks, 0) << "nothing on press";
    EXPECT_EQ (key.getState(), juce::Button::buttonNormal) << "the press is ignored";
    key.mouseUp (mouseEvent (key, p, p, 1, right));
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (clicks, 1) << "never onClick";

    key.mouseDown (mouseEvent (key, p, p, 1, left));
    key.mouseUp (mouseEvent (key, p, p, 1, left));
    EXPECT_EQ (clicks, 2);
    EXPECT_EQ (rightClicks, 1);
}

TEST (LiveWidgets, StemPadReportsEveryPressAndRelease)
{
    StemPad pad;
    pad.setSize (60, 60);
    pad.setVisible (true);
    std::vector<juce::String> events;
    pad.onPress = [&] { events.push_back ("press"); };
    pad.onRelease = [&] { events.push_back ("release"); };
    pad.onClick = [&] { events.push_back ("click"); };
    const juce::Point<float> p (30.0f, 30.0f);

    // `onClick` comes between the other two, so a click handler runs while the pad still counts as
    // pressed.
    pad.mouseDown (mouseEvent (pad, p));
    pad.mouseUp (mouseEvent (pad, p));
    EXPECT_EQ (events, std::vector<juce::String> ({ "press", "click", "release" }));

    events.clear();
    // A disabled JUCE button does not click, but `onPress` and `onRelease` do not depend on that
    // state, so the two still come as a pair.
    pad.setEnabled (false);
    pad.mouseDown (mouseEvent (pad, p));
    pad.mouseUp (mouseEvent (pad, p));
    EXPECT_EQ (events, std::vector<juce::String> ({ "press", "release" })) << "a disabled pad still reports";
}

TEST (LiveWidgets, PadLabelShrinksInHalfStepsDownToSix)
{
    // Measures with the weight the expected sizes rely on. Another font or weight here would shift
    // the step at which a label fits.
    const auto width = [] (const juce::String& s, float size) { return Theme::font (size, Theme::Weight::ExtraBold).getStringWidthFloat (s); };

    EXPECT_FLOAT_EQ (PadButton::fittedFontSize ("VOX", 10.0f, 48.0f), 10.0f);

    // A label just too wide at 10 ends at the first half step that fits.
    const juce::String label = "DRUMS";
    // 8 px of the area are kept free of text. The area is built to just hold the label at 9.0,
    // with 0.01 px to spare for float rounding.
    const auto area = width (label, 9.0f) + 8.0f + 0.01f;
    // Makes sure the label really is too wide at 9.5. Otherwise the search 10, 9.5, 9 would
    // rightly stop one step earlier and the next check would prove nothing.
    EXPECT_GT (width (label, 9.5f), area - 8.0f);
    EXPECT_FLOAT_EQ (PadButton::fittedFontSize (label, 10.0f, area), 9.0f);

    // A label that never fits stops at 6.
    EXPECT_FLOAT_EQ (PadButton::fittedFontSize ("A VERY LONG PAD LABEL", 10.0f, 20.0f), 6.0f);
    // With no width at all, less than nothing is left for the text, and the search must still end
    // at 6.
    EXPECT_FLOAT_EQ (PadButton::fittedFontSize ("X", 10.5f, 0.0f), 6.0f);
}

TEST (LiveWidgets, PadBrightnessOnRenderedPixels)
{
    // A 72 x 72 pad on black: the pad's area is (6, 6, 60, 60); the sheen runs
    // from y 9 to y 36, below that the body shows alone.
    const auto colour = Theme::deckB;
    const auto body = [&] (float a) { return juce::Colours::black.overlaidWith (colour.withAlpha (a)); };

    struct Case { const char* name; bool on; std::optional<double> level; bool glow; float bodyAlpha; float sheen; };
    // A lit pad's body alpha is 0.82 x level + 0.18, and no level counts as 1: 0.5 gives 0.59. At
    // level 0 the body looks the same as when off and the glow is gone, but the sheen stays at
    // 0.5, as it follows `on` alone.
    const Case cases[] = {
        { "off", false, std::nullopt, false, 0.18f, 0.12f },
        { "lit at level 0", true, 0.0, false, 0.18f, 0.5f },
        { "lit at level 0.5", true, 0.5, true, 0.82f * 0.5f + 0.18f, 0.5f },
        { "lit", true, std::nullopt, true, 1.0f, 0.5f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The empty label keeps text away from the sampled pixels.
        PadButton pad ({}, colour);
        pad.setSize (72, 72);
        pad.on = c.on;
        pad.level = c.level;
        const auto image = paintOnBlack (pad);

        // A translucent body lets the glow beneath it show through: there the
        // body colour is only the least the pixel holds.
        const auto translucentGlow = c.glow && c.bodyAlpha < 1.0f;
        // The sheen fades from full strength at y 9 to nothing at y 36, 27 px further down. At y
        // 10 it has lost 1/27, so a sheen of 0.5 is still about 0.48.
        const auto sheenTop = body (c.bodyAlpha).overlaidWith (juce::Colours::white.withAlpha (c.sheen * (1.0f - 1.0f / 27.0f)));
        if (translucentGlow)
        {
            EXPECT_GT (image.getPixelAt (36, 56).getGreen(), body (c.bodyAlpha).getGreen());
            EXPECT_GT (image.getPixelAt (36, 10).getGreen(), sheenTop.getGreen());
        }
        else
        {
            expectPixel (image, 36, 56, body (c.bodyAlpha));
            // Just below the sheen's top the white is nearly at its full strength.
            expectPixel (image, 36, 10, sheenTop, 4);
        }
        // Outside the pad's area only the glow draws.
        if (c.glow)
        {
            // The pad's area starts at x 6, so x 3 can only be lit by the glow.
            EXPECT_GT (image.getPixelAt (3, 36).getBrightness(), 0.05f);
        }
        else
        {
            EXPECT_EQ (image.getPixelAt (3, 36), juce::Colour (juce::Colours::black));
        }
        // The black outline.
        expectPixel (image, 7, 36, juce::Colours::black, 30);
    }

    PadButton disabled ({}, colour);
    disabled.setSize (72, 72);
    disabled.setEnabled (false);
    const auto image = paintOnBlack (disabled);
    // A disabled pad is painted as usual and then covered with the face colour at alpha 0x8c,
    // about 55 %.
    expectPixel (image, 36, 56, body (0.18f).overlaidWith (Theme::face.withAlpha ((juce::uint8) 0x8c)));
}

TEST (LiveWidgets, KeyAndCueKeyFaces)
{
    KeyButton key ("CUE", Theme::transport);
    key.setSize (60, 30);
    bool lit = false;
    // The key asks `isOn` while painting, so changing `lit` is enough to alter the next image.
    // Pixel 4, 4 is in the corner of the face, away from the label.
    key.isOn = [&] { return lit; };
    expectPixel (paintOnBlack (key), 4, 4, Theme::faceRaised);
    lit = true;
    expectPixel (paintOnBlack (key), 4, 4, Theme::transport);
    key.dimmed = true;
    // Dimming lays the face colour at alpha 0x99, or 60 %, over the finished key, so a lit key
    // stays recognisable.
    expectPixel (paintOnBlack (key), 4, 4, Theme::transport.overlaidWith (Theme::face.withAlpha ((juce::uint8) 0x99)));

    CueKey cue;
    cue.setSize (40, 30);
    int asked = 0;
    cue.isAvailable = [&] { ++asked; return false; };
    expectPixel (paintOnBlack (cue), 5, 5, Theme::faceRaised);
    EXPECT_EQ (asked, 1) << "availability is asked even without isOn";
    cue.isOn = [] { return true; };
    // `isAvailable` still answers false here, so this also shows that a lit cue key keeps its full
    // colour when it is not available.
    const auto litImage = paintOnBlack (cue);
    expectPixel (litImage, 5, 5, Theme::fx);
    EXPECT_GT (litImage.getPixelAt (0, 15).getBrightness(), 0.05f) << "the glow outside the face";
}

TEST (LiveWidgets, JogWheelTurnsItsMarkerButNotItsRings)
{
    JogWheel jog;
    jog.setSize (228, 228);
    jog.colour = Theme::deckA;
    // D = 202, R = 101: the marker's centre sits at (-42.4, -30.3) from the centre at angle 0.
    const auto at0 = paintOnBlack (jog);
    // The wheel's centre is at 114, 114. A turn by 180 degrees mirrors the marker through it, so
    // the second sample adds the offsets that this one subtracts.
    expectPixel (at0, 114 - 42, 114 - 30, juce::Colour (0xff292929));
    jog.angle = 180.0;
    const auto at180 = paintOnBlack (jog);
    expectPixel (at180, 114 + 42, 114 + 30, juce::Colour (0xff292929));
    // The ring at diameter D + 16 = 218 stays put.
    EXPECT_EQ (at0.getPixelAt (114, 5), at180.getPixelAt (114, 5));
    // Without this check, two equally blank pixels would pass the comparison above. The ring's
    // radius is 109, which puts its top at y 114 - 109 = 5.
    EXPECT_GT (at0.getPixelAt (114, 5).getBrightness(), 0.2f);
}

TEST (LiveWidgets, Gallery)
{
    // Every widget state on one sheet, for a person to look over.
    juce::Image sheet (juce::Image::ARGB, 900, 420, true);
    {
        // The drawing context lives only inside this block, so it is gone before the sheet's
        // pixels are read and the picture is saved.
        juce::Graphics g (sheet);
        g.fillAll (Theme::chassisDark);
        g.setColour (Theme::face);
        g.fillRect (10, 10, 880, 400);

        const auto place = [&] (juce::Component& c, int x, int y)
        {
            // `setOrigin` adds to the current origin and the clip region can only shrink, so both
            // must be restored after each widget. Otherwise the next one would land in the wrong
            // place or be cut off.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (x, y);
            // A child component is normally clipped to its bounds on screen. Doing the same here
            // keeps a glow from spilling onto its neighbours.
            g.reduceClipRegion (c.getLocalBounds());
            c.paintEntireComponent (g, true);
        };

        KeyButton keys[] = { { "SYNC", Theme::deckA }, { "LOOP", Theme::fx }, { "SLIP", Theme::transport }, { "1/4", Theme::fx } };
        keys[1].isOn = [] { return true; };
        keys[2].dimmed = true;
        keys[3].tracking = 1.5f;
        for (int i = 0; i < 4; ++i)
        {
            keys[i].setSize (64, 28);
            place (keys[i], 30 + i * 74, 30);
        }

        struct PadCase { const char* label; const char* caption; bool on; std::optional<double> level; bool enabled; };
        const PadCase pads[] = { { "Vox", "", false, {}, true }, { "Drums", "", true, {}, true }, { "Bass", "", true, 0.4, true },
                                 { "Instrumental", "", true, {}, true }, { "Other", "", false, {}, false }, { "Blend", "8 bars", true, {}, true } };
        for (int i = 0; i < 6; ++i)
        {
            // The row number doubles as the stem kind, so changing the order of `pads` also
            // changes their colours.
            PadButton pad (pads[i].label, Theme::stem ((orvantis::StemKind) i));
            pad.caption = pads[i].caption;
            pad.on = pads[i].on;
            pad.level = pads[i].level;
            pad.setEnabled (pads[i].enabled);
            pad.setSize (66, 56);
            place (pad, 30 + i * 80, 80);
        }

        // The second key gets no callbacks and shows the unlit face.
        CueKey cues[2];
        cues[0].isOn = [] { return true; };
        for (int i = 0; i < 2; ++i)
        {
            cues[i].setSize (44, 30);
            place (cues[i], 520 + i * 54, 30);
        }

        JogWheel jog;
        jog.colour = Theme::deckA;
        jog.angle = 30.0;
        jog.setSize (228, 228);
        place (jog, 30, 160);

        ChannelFader faders[3];
        const double values[] = { 1.0, 0.5, 0.0 };
        for (int i = 0; i < 3; ++i)
        {
            faders[i].value = values[i];
            faders[i].setSize (40, 200);
            place (faders[i], 290 + i * 50, 170);
        }

        Crossfader xfs[3];
        const double xs[] = { -1.0, 0.0, 1.0 };
        for (int i = 0; i < 3; ++i)
        {
            xfs[i].value = xs[i];
            xfs[i].setSize (200, 40);
            place (xfs[i], 460, 170 + i * 50);
        }

        const float levels[] = { 0.0f, 0.65f, 1.0f };
        for (int i = 0; i < 3; ++i)
            drawLEDMeter (g, { 700.0f + (float) i * 30.0f, 180.0f, 12.0f, 68.0f }, levels[i]);
    }

    // The spot checks a drawing fault must not get past.
    expectPixel (sheet, 30 + 74 + 4, 34, Theme::fx);                                  // the lit key
    // The third meter starts at x 700 + 2 x 30. Adding 6 reaches the middle of its segments, and y
    // 180 + 2 the middle of the top one.
    expectPixel (sheet, 700 + 6 + 60, 180 + 2, Theme::ledRed);                         // full meter, top segment
    expectPixel (sheet, 700 + 6 + 30, 180 + 7 * 3 + 2, Theme::fx);                     // 0.65: segment 6 lit
    // Segment 7 sits two steps below the top and needs a level above 0.7, so at 0.65 it shows only
    // its faint unlit colour over the panel.
    expectPixel (sheet, 700 + 6 + 30, 180 + 7 * 2 + 2, Theme::face.overlaidWith (Theme::fx.withAlpha ((juce::uint8) 0x21)));

    // If saving fails the test ends here, as checking the file's size would say nothing more.
    ASSERT_TRUE (orvantis::test::savePicture (sheet, "live-widgets.png"));
    EXPECT_GT (orvantis::test::galleryFolder().getChildFile ("live-widgets.png").getSize(), 1000);
}
