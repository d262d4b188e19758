/*
 * Measures and paints a family of custom buttons as vector shapes, icons and spaced capitals, and
 * turns clicks on two of them into an opened web page or a step up or down. A paint usually starts
 * from the component's local area, shrinks that rectangle while the button is held, then layers
 * fills, outline, icon and text from back to front. The shrink alters the drawing and leaves the
 * component's bounds alone. The two width calculations repeat the paddings, icon sizes and letter
 * spacing of their paint methods, so each pair must be changed together.
 */
#include "ui/Buttons.h"

#include "platform/Opener.h"
#include "ui/Globals.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
// Takes opacity as a byte, 0 to 255: 0x26 is 38, about 15%. The cast picks the byte overload of
// withAlpha rather than the 0.0 to 1.0 one, and would wrap a value above 255.
juce::Colour alpha (juce::Colour c, int a)
{
    return c.withAlpha ((juce::uint8) a);
}

// The inset comes off every side, so a width of 30 with inset 1 gives x = 1 and width 28. A
// component smaller than twice the inset gets an empty area, not a negative one.
juce::Rectangle<float> localArea (const juce::Component& c, float inset)
{
    return { inset, inset, juce::jmax ((float) c.getWidth() - 2 * inset, 0.0f),
             juce::jmax ((float) c.getHeight() - 2 * inset, 0.0f) };
}

// The help button and the settings gear share one look: a faint 22 px disc.
juce::Rectangle<float> roundDisc (juce::Graphics& g, const juce::Component& c, bool highlighted)
{
    // The disc keeps its 22 px whatever the component's size; the returned rectangle lets the
    // caller centre its glyph on it.
    const auto centre = localArea (c, 0.0f).getCentre();
    const juce::Rectangle<float> disc (centre.x - 11.0f, centre.y - 11.0f, 22.0f, 22.0f);
    g.setColour (juce::Colours::white.withAlpha (highlighted ? 0.16f : 0.08f));
    g.fillEllipse (disc);
    return disc;
}
} // namespace

//==============================================================================
PressButton::PressButton() : juce::Button ({})
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Takes 3.5% off each edge, leaving 93% of the size around the same centre: 100 x 30 becomes 93 x
// 27.9, moved in by 3.5 and 1.05.
juce::Rectangle<float> PressButton::pressShrink (juce::Rectangle<float> r)
{
    const auto dx = r.getWidth() * 0.035f;
    const auto dy = r.getHeight() * 0.035f;
    return { r.getX() + dx, r.getY() + dy,
             juce::jmax (r.getWidth() - 2 * dx, 0.0f), juce::jmax (r.getHeight() - 2 * dy, 0.0f) };
}

//==============================================================================
ChromeButton::ChromeButton (const juce::String& t, std::optional<Icons::Name> i, juce::Colour c, float size)
    : text (t), icon (i), colour (c), fontSize (size)
{
}

int ChromeButton::idealWidth() const
{
    const auto upper = text.toUpperCase();
    const auto textWidth = Theme::font (fontSize, Theme::Weight::ExtraBold).getStringWidthFloat (upper);
    // The icon's share, 8 + fontSize, is the fontSize + 2 square plus the 6 px gap that
    // paintButton uses. The last 26 px are the 1 px inset and 12 px of padding on each side.
    const auto w = textWidth + 0.6f * (float) upper.length() + (icon ? 8.0f + fontSize : 0.0f) + 26.0f;
    return (int) std::ceil (w);
}

void ChromeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The 1 px inset leaves room for the outer half, 0.75 px, of the 1.5 px outline.
    auto r = localArea (*this, 1.0f);
    if (down)
        r = pressShrink (r);

    const bool enabled = isEnabled();
    {
        juce::Graphics::ScopedSaveState state (g);
        // The opacity belongs to the fill, so it is set after the gradient.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white, r.getX(), r.getY(),
                                                 colour, r.getX(), r.getBottom(), false));
        g.setOpacity (enabled ? 1.0f : 0.45f);
        g.fillRoundedRectangle (r, 7.0f);
    }

    if (enabled && highlighted)
    {
        g.setColour (alpha (juce::Colours::white, 0x26));
        g.fillRoundedRectangle (r, 7.0f);
    }

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (r, 7.0f, 1.5f);

    const auto ink = juce::Colours::black.withAlpha (enabled ? 0.75f : 0.35f);
    const auto f = Theme::font (fontSize, Theme::Weight::ExtraBold);
    const auto upper = text.toUpperCase();
    const auto tw = f.getStringWidthFloat (upper) + 0.6f * (float) upper.length();

    float textX;
    if (icon)
    {
        const auto s = fontSize + 2.0f;
        // Icon, gap and text are centred as one group. With fontSize 12 and tw 60, s is 14 and the
        // group 80 wide, so it starts 40 px left of centre and the text 20 px after that.
        const auto x0 = r.getCentreX() - (tw + s + 6.0f) / 2;
        Icons::draw (g, *icon, { x0, r.getCentreY() - s / 2, s, s }, ink, 2.0f);
        textX = x0 + s + 6.0f;
    }
    else
    {
        textX = r.getCentreX() - tw / 2;
    }

    // Without an icon the current colour is still the outline's solid black, so the ink has to be
    // set here.
    g.setColour (ink);
    g.setFont (f);
    Theme::tracked (g, upper, { textX, r.getY(), tw + 4.0f, r.getHeight() }, juce::Justification::centredLeft, 0.6f);
}

//==============================================================================
ScreenTab::ScreenTab (const juce::String& l, Icons::Name i, juce::Colour c)
    : label (l), icon (i), colour (c)
{
}

int ScreenTab::idealWidth() const
{
    const auto upper = label.toUpperCase();
    // One pixel per letter matches the tracking in paintButton. The painted text area is this
    // width less 61 px, so 62 leaves one spare for the truncation below: text of 50.7 gives 112,
    // and 51 px to draw in.
    const auto w = Theme::font (11.0f, Theme::Weight::ExtraBold).getStringWidthFloat (upper)
                   + (float) upper.length() + 62.0f;
    return (int) w;
}

void ScreenTab::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Half a pixel of inset puts the 1 px outline exactly on the outermost pixels.
    auto r = localArea (*this, 0.5f);
    if (down)
        r = pressShrink (r);

    // Selection wins over hover, so a selected tab looks the same under the mouse.
    if (selected)
    {
        g.setColour (Theme::faceRaised);
        g.fillRoundedRectangle (r, 8.0f);
    }
    else if (highlighted)
    {
        g.setColour (alpha (juce::Colours::white, 0x0a));
        g.fillRoundedRectangle (r, 8.0f);
    }
    g.setColour (Theme::faceLine);
    g.drawRoundedRectangle (r, 8.0f, 1.0f);

    const auto cy = r.getY() + r.getHeight() / 2;
    if (selected)
    {
        g.setColour (alpha (colour, 0x59));
        g.fillEllipse (r.getX() + 9.0f, cy - 6.5f, 13.0f, 13.0f);
        g.setColour (colour);
    }
    else
    {
        g.setColour (alpha (colour, 0x33));
    }
    // Uses the colour left by the branch above: full when selected, 20% otherwise. Dot and halo
    // share a centre 15.5 px from the left edge.
    g.fillEllipse (r.getX() + 12.0f, cy - 3.5f, 7.0f, 7.0f);

    const auto ink = selected ? juce::Colours::white : Theme::label;
    Icons::draw (g, icon, { r.getX() + 25.0f, cy - 8.0f, 16.0f, 16.0f }, ink, 1.5f);

    g.setColour (ink);
    g.setFont (Theme::font (11.0f, Theme::Weight::ExtraBold));
    // The 60 px taken off are the 48 before the text and 12 after it; a very narrow tab gets zero
    // width.
    const auto textW = juce::jmax (juce::jmax (r.getWidth() - 24.0f, 0.0f) - 36.0f, 0.0f);
    Theme::tracked (g, label.toUpperCase(), { r.getX() + 48.0f, r.getY(), textW, r.getHeight() },
                    juce::Justification::centredLeft, 1.0f);
}

//==============================================================================
HelpButton::HelpButton (const juce::String& p) : page (p)
{
    setTooltip ("Open help for this screen on " + juce::URL (orvantisSite).getDomain());
}

juce::String HelpButton::address() const
{
    // The slash is added here, so the page is given without a leading one.
    return orvantisSite + "/" + page;
}

void HelpButton::clicked()
{
    // A link that cannot be opened (no browser, refused address) is not worth
    // interrupting the user for: nothing else depends on it.
    orvantis::openURL (address());
}

void HelpButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto disc = roundDisc (g, *this, highlighted);
    g.setColour (Theme::label);
    g.setFont (Theme::font (14.0f, Theme::Weight::SemiBold));
    g.drawText ("?", disc, juce::Justification::centred, false);
}

void SettingsGearButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto disc = roundDisc (g, *this, highlighted);
    // 4.5 + 13 + 4.5 makes 22, which centres the gear on the disc.
    Icons::draw (g, Icons::Name::Gear, { disc.getX() + 4.5f, disc.getY() + 4.5f, 13.0f, 13.0f }, Theme::label, 1.5f);
}

//==============================================================================
RoundButton::RoundButton (Icons::Name i, juce::Colour c) : icon (i), colour (c)
{
}

void RoundButton::paintButton (juce::Graphics& g, bool, bool down)
{
    auto b = localArea (*this, 0.0f);
    if (down)
        b = pressShrink (b);

    const auto cx = b.getCentreX();
    const auto cy = b.getCentreY();
    const auto outer = juce::jmin (b.getWidth(), b.getHeight());
    // Leaves a 3 px black rim around the coloured disc; at 6 px or less there is no disc and
    // nothing is painted.
    const auto d = outer - 6.0f;
    if (d <= 0.0f)
        return;
    const juce::Rectangle<float> disc (cx - d / 2, cy - d / 2, d, d);

    // The glow has to come before the black circle, which covers its inner part and leaves only
    // the spill outside the rim.
    if (lit)
    {
        juce::Path circle;
        circle.addEllipse (disc);
        juce::DropShadow (alpha (colour, 0xe6), 20, {}).drawForPath (g, circle);
    }

    g.setColour (juce::Colours::black);
    g.fillEllipse (cx - outer / 2, cy - outer / 2, outer, outer);

    // The 2.5 px stroke reaches 1.75 px into the 3 px rim, so 1.25 px of black still separates
    // ring and disc.
    if (ring)
    {
        g.setColour (colour);
        g.drawEllipse (cx - outer / 2 + 0.5f, cy - outer / 2 + 0.5f, juce::jmax (outer - 1, 0.0f),
                       juce::jmax (outer - 1, 0.0f), 2.5f);
    }

    // A radial gradient centred up and to the left, at (16, 12) in a 40 px disc. Its partial
    // opacity lets the black circle show through, which darkens the colour towards the lower right
    // and dims an unlit button.
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (lit ? 1.0f : 0.85f),
                                             disc.getX() + 0.4f * d, disc.getY() + 0.3f * d,
                                             colour.withAlpha (lit ? 0.8f : 0.45f),
                                             disc.getRight(), disc.getBottom(), true));
    g.fillEllipse (disc);

    // A gloss from 55% white near the top to clear at the centre; the lower half stays clear.
    g.setGradientFill (juce::ColourGradient (alpha (juce::Colours::white, 0x8c), cx, disc.getY() + 4.0f,
                                             juce::Colours::white.withAlpha (0.0f), cx, cy, false));
    g.fillEllipse (disc.getX() + 4.0f, disc.getY() + 4.0f, juce::jmax (d - 8, 0.0f), juce::jmax (d - 8, 0.0f));

    const auto s = 0.36f * d;
    Icons::draw (g, icon, { cx - s / 2, cy - s / 2, s, s }, alpha (juce::Colours::black, 0xa6), 2.2f);
}

//==============================================================================
IconButton::IconButton (Icons::Name i, juce::Colour c) : icon (i), colour (c)
{
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto b = localArea (*this, 0.0f);
    if (down)
        b = pressShrink (b);

    const auto side = juce::jmin (b.getWidth(), b.getHeight());
    // The icon gets 70% of the shorter side: a 40 x 24 button gives a centred square of 16.8.
    const auto square = juce::Rectangle<float> (side, side).withCentre (b.getCentre()).reduced (0.15f * side);
    Icons::draw (g, icon, square, highlighted ? colour.brighter (0.3f) : colour, 1.6f);
}

//==============================================================================
LinkButton::LinkButton (const juce::String& t, juce::Colour c, float size) : text (t), colour (c), fontSize (size)
{
}

void LinkButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Pressed wins over hover, since the mouse is normally over the button during a press.
    g.setColour (down ? colour.darker (0.3f) : highlighted ? colour.brighter (0.3f) : colour);
    g.setFont (Theme::font (fontSize, Theme::Weight::ExtraBold));
    g.drawText (text, getLocalBounds(), juce::Justification::centredLeft, true);
}

//==============================================================================
void Stepper::mouseDown (const juce::MouseEvent& e)
{
    // Set before the base class sees the press, because a button triggered on mouse-down clicks
    // inside that call. The half is fixed at the press, wherever the mouse is released; at height
    // 25, y = 11 is up and y = 12 is down.
    up = e.y < getHeight() / 2;
    juce::Button::mouseDown (e);
}

void Stepper::clicked()
{
    // The callback may be empty, in which case a click does nothing.
    if (onStep)
        onStep (up ? 1 : -1);
}

void Stepper::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    Icons::draw (g, Icons::Name::UpDown,
                 { ((float) getWidth() - 16.0f) / 2, ((float) getHeight() - 22.0f) / 2, 16.0f, 22.0f },
                 highlighted ? juce::Colours::white : Theme::label, 1.8f);
}
