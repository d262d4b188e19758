/*
 * Paints the deck and mixer controls and turns mouse gestures into callbacks. Both faders follow
 * one path: valueAt maps the mouse to a value, userSet stores it, repaints and calls onChange, and
 * capBounds maps the value back to a place for paint. The buttons lean on PressButton for press
 * handling and mainly supply paintButton. Values are plain public fields, so writing one from
 * outside neither repaints nor calls back.
 */
#include "ui/LiveWidgets.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
using Theme::Weight;

// Replaces the colour's own alpha instead of multiplying it. The cast selects the 8-bit overload,
// so 0x99 means 153 / 255, or 0.6.
juce::Colour alpha (juce::Colour c, int a)
{
    return c.withAlpha ((juce::uint8) a);
}

juce::Rectangle<float> insetArea (juce::Rectangle<float> r, float inset)
{
    // The size stops at zero, so an 8 px wide area inset by 6 gets width 0, not -4.
    return { r.getX() + inset, r.getY() + inset,
             juce::jmax (r.getWidth() - 2 * inset, 0.0f), juce::jmax (r.getHeight() - 2 * inset, 0.0f) };
}

// Mouse positions arrive as floats: a press on the cap's centre gives back the
// current value only to within float rounding, and must count as no change.
bool sameValue (double a, double b)
{
    // The tolerance is far below one pixel of movement: with 200 px of travel a pixel changes a
    // channel fader by 0.005.
    return std::abs (a - b) < 1.0e-6;
}
} // namespace

//==============================================================================
void drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> shape, float corner, juce::Colour colour,
                     float radius, juce::Point<float> offset)
{
    const auto base = colour.getFloatAlpha();
    if (base <= 0.0f || shape.isEmpty())
        return;

    const auto r = shape.translated (offset.x, offset.y);
    // Half the strength at the edge, fading with the square of the distance,
    // roughly what a blur of that radius gives around a large shape.
    g.setColour (colour.withAlpha (base * 0.5f));
    // The solid core is meant to be covered by the owner's own shape, which must therefore be
    // painted afterwards.
    g.fillRoundedRectangle (r, corner);

    if (radius <= 0.0f)
        return;
    // About one ring per 1.5 px, held between 2 and 12: radius 4 gives 3 rings, radius 18 gives
    // 12, and a larger radius gets wider rings, not more of them.
    const auto rings = juce::jlimit (2, 12, (int) std::ceil (radius / 1.5f));
    const auto step = radius / (float) rings;
    for (int k = 0; k < rings; ++k)
    {
        // The middle of ring k. A stroke of width step around it reaches exactly to the next ring,
        // so the translucent strokes do not overlap and darken each other. For radius 4 the
        // middles are about 0.67, 2 and 3.33, and the squared fades about 0.69, 0.25 and 0.03.
        const auto d = ((float) k + 0.5f) * step;
        const auto fade = 1.0f - d / radius;
        g.setColour (colour.withAlpha (base * 0.5f * fade * fade));
        // Growing the corner by the same distance keeps the outlines concentric.
        g.drawRoundedRectangle (r.expanded (d), corner + d, step);
    }
}

void drawFaderCap (juce::Graphics& g, juce::Rectangle<float> cap, bool vertical)
{
    drawSoftShadow (g, cap, 3.0f, alpha (juce::Colours::black, 0x99), 4.0f, { 0.0f, 2.0f });

    juce::ColourGradient fill (Theme::chassisLight, 0.0f, cap.getY(), Theme::chassisDark, 0.0f, cap.getBottom(), false);
    fill.addColour (0.5, Theme::chassis);
    g.setGradientFill (fill);
    g.fillRoundedRectangle (cap, 3.0f);

    g.setColour (alpha (juce::Colours::white, 0xcc));
    const auto c = cap.getCentre();
    // The line lies across the direction of travel and marks the cap's centre, the point that
    // valueAt ties to the mouse.
    if (vertical)
        g.fillRect (c.x - 9.0f, c.y - 1.0f, 18.0f, 2.0f);
    else
        g.fillRect (c.x - 1.0f, c.y - 9.0f, 2.0f, 18.0f);
}

void drawLEDMeter (juce::Graphics& g, juce::Rectangle<float> area, float level)
{
    for (int n = 0; n < 10; ++n)
    {
        // Segments 0 to 5 are green, 6 and 7 take the fx colour, 8 and 9 are red.
        const auto colour = n >= 8 ? Theme::ledRed : n >= 6 ? Theme::fx : Theme::ledGreen;
        // Tops are 7 px apart and segments 5 px high: segment 9 starts at 0, segment 0 at 63,
        // which ends at 68.
        const juce::Rectangle<float> segment (area.getX(), area.getY() + 7.0f * (float) (9 - n), 12.0f, 5.0f);
        // The comparison is strict, so level 0 lights nothing, while 0.65 lights segments 0 to 6.
        if ((float) n / 10.0f < level)
        {
            g.setColour (alpha (colour, 0x59));
            // The halo reaches 2 px out on each side, just filling the gap to the next segment.
            g.fillRoundedRectangle (segment.getX() - 2.0f, segment.getY() - 2.0f, 16.0f, 9.0f, 2.0f);
            g.setColour (colour);
        }
        else
        {
            g.setColour (alpha (colour, 0x21));
        }
        g.fillRoundedRectangle (segment, 1.5f);
    }
}

//==============================================================================
KeyButton::KeyButton (juce::String l, juce::Colour c) : label (std::move (l)), colour (c)
{
}

bool KeyButton::takesRightClick (const juce::MouseEvent& e) const
{
    // Without a handler a right click is passed to PressButton like any other press.
    return e.mods.isRightButtonDown() && onRightClick != nullptr;
}

void KeyButton::mouseDown (const juce::MouseEvent& e)
{
    // mouseDown and mouseUp apply the same test, so a right click that has a handler is kept from
    // PressButton in both halves.
    if (takesRightClick (e))
        return;
    PressButton::mouseDown (e);
}

void KeyButton::mouseUp (const juce::MouseEvent& e)
{
    // JUCE reports the released button in the mouse-up's modifiers.
    if (takesRightClick (e))
    {
        onRightClick();
        return;
    }
    PressButton::mouseUp (e);
}

void KeyButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto area = getLocalBounds().toFloat();
    if (down)
        area = pressShrink (area);

    // The state is asked for while painting, so a change shows at the next repaint.
    const auto lit = isOn != nullptr && isOn();
    // Lit takes precedence over hover, so a lit key does not brighten under the mouse.
    g.setColour (lit ? colour : highlighted ? Theme::faceRaised.brighter (0.15f) : Theme::faceRaised);
    g.fillRoundedRectangle (area, 5.0f);

    g.setColour (lit ? juce::Colours::black : Theme::label);
    g.setFont (Theme::font (fontSize, Weight::ExtraBold));
    if (tracking > 0.0f)
        Theme::tracked (g, label, area, juce::Justification::centred, tracking);
    else
        g.drawText (label, area, juce::Justification::centred, false);

    if (dimmed)
    {
        // A 60 % veil over the finished key fades face and label together. The mouse handlers here
        // do not look at `dimmed`.
        g.setColour (alpha (Theme::face, 0x99));
        g.fillRoundedRectangle (area, 5.0f);
    }
}

//==============================================================================
PadButton::PadButton (juce::String l, juce::Colour c) : label (std::move (l)), colour (c)
{
}

float PadButton::fittedFontSize (const juce::String& upperLabel, float startSize, float areaWidth)
{
    auto size = startSize;
    // Starting at 10 this takes at most eight steps and stops at 6 even if the text is still too
    // wide. The caller passes the upper-cased text because that is what gets drawn and measured.
    while (size > 6.0f && Theme::font (size, Weight::ExtraBold).getStringWidthFloat (upperLabel) > areaWidth - 8.0f)
        size -= 0.5f;
    return size;
}

void PadButton::paintButton (juce::Graphics& g, bool, bool down)
{
    auto area = insetArea (getLocalBounds().toFloat(), 6.0f);
    if (down)
        area = pressShrink (area);

    // Brightness is 0 when off and 1 when on without a level; a level outside 0 to 1 is clamped.
    const auto b = on ? (float) juce::jlimit (0.0, 1.0, level.value_or (1.0)) : 0.0f;
    if (on && b > 0.0f)
        drawSoftShadow (g, area, 9.0f, colour.withAlpha (0.85f * b), 18.0f);

    // The face keeps a faint tint when off: alpha 0.18 at b = 0, 0.59 at 0.5 and 1 at full
    // brightness.
    g.setColour (colour.withAlpha (0.82f * b + 0.18f));
    g.fillRoundedRectangle (area, 9.0f);

    const auto top = area.getY() + 3.0f;
    // The gloss fades to nothing at half height, so the fill below covers the whole inset shape
    // but tints its upper half alone.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (on ? 0.5f : 0.12f), 0.0f, top,
                                             juce::Colours::white.withAlpha (0.0f), 0.0f,
                                             area.getY() + area.getHeight() / 2.0f, false));
    g.fillRoundedRectangle (insetArea (area, 3.0f), 7.0f);

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (insetArea (area, 1.0f), 9.0f, 2.0f);

    // Dark text on a bright face, the pad's own colour on a dim one; b = 0.5 still counts as dim.
    // The caption layout uses fixed colours instead.
    const auto textColour = b > 0.5f ? alpha (juce::Colours::black, 0xb2) : alpha (colour, 0xe6);
    if (caption.isNotEmpty())
    {
        const auto upperHalf = area.withHeight (area.getHeight() / 2.0f);
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (8.0f, Weight::ExtraBold));
        g.drawText (caption, upperHalf, juce::Justification::centredBottom, false);

        // The label hangs from 45 % of the height and the caption sits on the 50 % line, so the
        // two lines stay close together around the middle.
        const auto lower = area.withTrimmedTop (area.getHeight() * 0.45f);
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (fontSize, Weight::ExtraBold));
        g.drawText (label, lower, juce::Justification::centredTop, false);
    }
    else
    {
        const auto upper = label.toUpperCase();
        g.setColour (textColour);
        g.setFont (Theme::font (fittedFontSize (upper, fontSize, area.getWidth()), Weight::ExtraBold));
        g.drawText (upper, area, juce::Justification::centred, false);
    }

    if (! isEnabled())
    {
        g.setColour (alpha (Theme::face, 0x8c));
        g.fillRoundedRectangle (area, 9.0f);
    }
}

//==============================================================================
void StemPad::mouseDown (const juce::MouseEvent& e)
{
    // The pad handles the event first, on press and release alike, so the owner's callback runs
    // after the pad's own reaction.
    PadButton::mouseDown (e);
    if (onPress)
        onPress();
}

void StemPad::mouseUp (const juce::MouseEvent& e)
{
    PadButton::mouseUp (e);
    if (onRelease)
        onRelease();
}

//==============================================================================
void CueKey::paintButton (juce::Graphics& g, bool, bool down)
{
    auto area = getLocalBounds().toFloat();
    if (down)
        area = pressShrink (area);
    area = insetArea (area, 2.0f);

    const auto lit = isOn != nullptr && isOn();
    // A missing callback means available here, whereas a missing isOn means not lit.
    const auto available = isAvailable == nullptr || isAvailable();

    if (lit)
    {
        drawSoftShadow (g, area, 6.0f, Theme::fx, 10.0f);
        g.setColour (Theme::fx);
    }
    else
    {
        g.setColour (Theme::faceRaised);
    }
    g.fillRoundedRectangle (area, 6.0f);

    // Lit is tested first, so an unavailable key that is lit still looks lit.
    const auto iconColour = lit ? alpha (juce::Colours::black, 0xbf) : available ? Theme::label : Theme::labelDim;
    Icons::draw (g, Icons::Name::Headphones, juce::Rectangle<float> (14.0f, 14.0f).withCentre (area.getCentre()),
                 iconColour, 1.8f);
}

//==============================================================================
void JogWheel::mouseDrag (const juce::MouseEvent& e)
{
    const auto x = e.position.x;
    // Movement is relative to the previous event: drags at x = 100, 104 and 101 report +4 and then
    // -3.
    if (dragging && onChange)
        onChange ((double) (x - lastX));
    dragging = true;
    lastX = x;
}

void JogWheel::mouseUp (const juce::MouseEvent&)
{
    // Without this reset the next gesture would report the jump from the old lastX as movement.
    dragging = false;
}

void JogWheel::paint (juce::Graphics& g)
{
    // The 26 px margin holds the outer ring, whose diameter is D + 24 plus its 1 px stroke.
    const auto D = (float) juce::jmin (getWidth(), getHeight()) - 26.0f;
    if (D <= 0.0f)
        return;

    const auto cx = (float) getWidth() / 2.0f;
    const auto cy = (float) getHeight() / 2.0f;
    const auto R = D / 2.0f;
    // Degrees to radians. Screen y grows downwards, so a positive angle turns the platter
    // clockwise.
    const auto a = (float) (angle * 0.017453292);
    const auto disc = [cx, cy] (float diameter) { return juce::Rectangle<float> (diameter, diameter).withCentre ({ cx, cy }); };
    const auto spoke = [&] (float theta, float r0, float r1, float thickness)
    {
        const auto c = std::cos (theta), s = std::sin (theta);
        g.drawLine (cx + c * r0, cy + s * r0, cx + c * r1, cy + s * r1, thickness);
    };

    g.setColour (alpha (colour, 0x59));
    g.drawEllipse (disc (D + 24.0f), 1.0f);
    g.setColour (alpha (Theme::ring, 0xcc));
    g.drawEllipse (disc (D + 16.0f), 2.0f);

    g.setColour (juce::Colours::black);
    g.fillEllipse (disc (D));

    g.setColour (juce::Colour (0xff383838));
    for (int j = 0; j < 72; ++j)
        spoke (juce::MathConstants<float>::twoPi * (float) j / 72.0f + a, 0.86f * R, 0.99f * R, 2.5f);

    // The gradient ignores the angle, so the light stays put while the platter turns. This disc
    // ends at 0.8 R, leaving the rim notches from 0.86 R visible.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff333333), cx - 0.2f * R, cy - 0.3f * R,
                                             juce::Colour (0xff0d0d0d), cx + R, cy + R, true));
    g.fillEllipse (disc (1.6f * R));

    g.setColour (juce::Colour (0xff4c4c4c));
    for (int j = 0; j < 8; ++j)
        spoke (juce::MathConstants<float>::twoPi * (float) j / 8.0f + a, 0.55f * R, 0.72f * R, 3.0f);

    // The notches look the same every 5 degrees and the inner spokes every 45, so this off-centre
    // dot is what shows a full turn. It sits at the upper left at 0 degrees and at the upper right
    // at 90.
    const auto mx = -0.42f * R, my = -0.3f * R;
    const juce::Point<float> marker (cx + mx * std::cos (a) - my * std::sin (a), cy + mx * std::sin (a) + my * std::cos (a));
    g.setColour (juce::Colour (0xff292929));
    g.fillEllipse (juce::Rectangle<float> (28.0f, 28.0f).withCentre (marker));
}

//==============================================================================
ChannelFader::ChannelFader()
{
    setTooltip ("Drag to adjust");
}

double ChannelFader::valueAt (float y, float height)
{
    // The centre of the 22 px cap travels from 11 to height - 11. In a 222 px fader y = 11 gives
    // 1, 111 gives 0.5 and 211 gives 0. The minimum of 1 prevents division by zero in a very short
    // fader.
    const auto travel = juce::jmax (1.0, (double) height - 22.0);
    return juce::jlimit (0.0, 1.0, 1.0 - ((double) y - 11.0) / travel);
}

juce::Rectangle<float> ChannelFader::capBounds (double v, float width, float height)
{
    // Inverse of valueAt: 0.5 in a 222 px fader puts the top at 100 and so the centre at 111.
    return { width / 2.0f - 15.0f, (float) ((1.0 - v) * ((double) height - 22.0)), 30.0f, 22.0f };
}

void ChannelFader::userSet (double v)
{
    if (sameValue (v, value))
        return;
    // Stored before the callback, so an owner that reads `value` inside onChange sees the new one.
    value = v;
    repaint();
    if (onChange)
        onChange (v);
}

void ChannelFader::mouseDown (const juce::MouseEvent& e)
{
    userSet (valueAt (e.position.y, (float) getHeight()));
}

void ChannelFader::mouseDrag (const juce::MouseEvent& e)
{
    userSet (valueAt (e.position.y, (float) getHeight()));
}

void ChannelFader::mouseDoubleClick (const juce::MouseEvent&)
{
    // JUCE sends the double-click after its presses, which have already moved the cap, so the
    // default has the last word.
    if (resettable)
        userSet (juce::jlimit (0.0, 1.0, defaultValue));
}

void ChannelFader::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (w / 2.0f - 3.0f, 0.0f, 6.0f, h, 3.0f);
    drawFaderCap (g, capBounds (value, w, h), true);
}

//==============================================================================
double Crossfader::valueAt (float x, float width)
{
    const auto travel = juce::jmax (1.0, (double) width - 22.0);
    // The same mapping stretched to -1 to 1: at width 222, x = 11 gives -1, 111 gives 0 and 211
    // gives 1.
    return juce::jlimit (-1.0, 1.0, ((double) x - 11.0) / travel * 2.0 - 1.0);
}

juce::Rectangle<float> Crossfader::capBounds (double v, float width, float height)
{
    return { (float) ((1.0 + v) / 2.0 * ((double) width - 22.0)), height / 2.0f - 15.0f, 22.0f, 30.0f };
}

void Crossfader::userSet (double v)
{
    if (sameValue (v, value))
        return;
    value = v;
    repaint();
    if (onChange)
        onChange (v);
}

void Crossfader::mouseDown (const juce::MouseEvent& e)
{
    userSet (valueAt (e.position.x, (float) getWidth()));
}

void Crossfader::mouseDrag (const juce::MouseEvent& e)
{
    userSet (valueAt (e.position.x, (float) getWidth()));
}

void Crossfader::mouseDoubleClick (const juce::MouseEvent&)
{
    // An exact comparison, not userSet's tolerance, so a value within rounding of the centre still
    // becomes exactly 0.
    if (value != 0.0)
    {
        value = 0.0;
        repaint();
        if (onChange)
            onChange (0.0);
    }
}

void Crossfader::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (0.0f, h / 2.0f - 3.0f, w, 6.0f, 3.0f);
    drawFaderCap (g, capBounds (value, w, h), false);
}
