#include "ui/ValueControls.h"

#include "ui/Theme.h"

namespace
{
double zeroOrStart (juce::Range<double> r)
{
    return (r.getStart() <= 0.0 && 0.0 < r.getEnd()) ? 0.0 : r.getStart();
}
} // namespace

//==============================================================================
Knob::Knob (const juce::String& n, juce::Range<double> r) : name (n), range (r)
{
    value = zeroOrStart (range);
    setTooltip (name + ": drag to turn, double-click to reset");
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

Knob::~Knob() = default;

double Knob::resetValue() const noexcept
{
    return zeroOrStart (range);
}

void Knob::setValue (double v, bool notify)
{
    v = juce::jlimit (range.getStart(), range.getEnd(), v);
    if (v == value)
        return;
    value = v;
    repaint();
    if (notify && onChange)
        onChange (value);
}

void Knob::userSet (double v)
{
    setValue (v, true);
}

double Knob::pointerAngleDegrees() const noexcept
{
    const auto len = range.getLength();
    const auto proportion = len > 0.0 ? (value - range.getStart()) / len : 0.0;
    return proportion * 270.0 - 135.0;
}

float Knob::faceDiameter (float w, float h, bool hasLabel, float maxD)
{
    const auto available = hasLabel ? h - 14.0f : h;
    return juce::jmin (available - 6.0f, w - 6.0f, maxD);
}

void Knob::mouseDown (const juce::MouseEvent&)
{
    dragStartValue = value;
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    const auto dy = (double) e.getDistanceFromDragStartY();
    userSet (dragStartValue - dy / 150.0 * range.getLength());
}

void Knob::mouseDoubleClick (const juce::MouseEvent&)
{
    userSet (resetValue());
}

void Knob::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const bool hasLabel = name.isNotEmpty();
    const juce::Point<float> centre (w / 2, hasLabel ? (h - 14.0f) / 2 : h / 2);
    const auto d = faceDiameter (w, h, hasLabel, maxDiameter);

    if (d > 0.0f)
    {
        g.setColour (juce::Colours::black);
        g.fillEllipse (juce::Rectangle<float> (d + 6, d + 6).withCentre (centre));

        const auto faceArea = juce::Rectangle<float> (d, d).withCentre (centre);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4c4c4c),
                                                 faceArea.getX() + 0.35f * d, faceArea.getY() + 0.3f * d,
                                                 juce::Colour (0xff141414), faceArea.getRight(), faceArea.getBottom(),
                                                 true));
        g.fillEllipse (faceArea);

        juce::Path pointer;
        pointer.addRoundedRectangle (-1.25f, -0.43f * d, 2.5f, 0.32f * d, 1.25f);
        const auto theta = juce::degreesToRadians ((float) pointerAngleDegrees());
        g.setColour (juce::Colours::white);
        g.fillPath (pointer, juce::AffineTransform::rotation (theta).translated (centre));
    }

    if (hasLabel)
    {
        const auto lh = juce::jmin (h, 12.0f);
        Theme::silk (g, name, { 0.0f, h - lh, w, lh }, juce::Justification::centred, Theme::label);
    }
}

//==============================================================================
Segmented::Segmented (const juce::StringArray& i) : items (i)
{
}

Segmented::~Segmented() = default;

int Segmented::segmentAt (float x, float width, int n)
{
    if (n <= 0)
        return -1;
    // x * n / width rather than x / width * n: the product is exact at segment edges.
    const auto i = width > 0.0f ? (int) ((double) x * n / (double) width) : 0;
    return juce::jlimit (0, n - 1, i);
}

void Segmented::mouseDown (const juce::MouseEvent& e)
{
    const auto i = segmentAt (e.position.x, (float) getWidth(), items.size());
    if (i == selected)
        return;
    selected = i;
    repaint();
    if (onChange)
        onChange (i);
}

bool Segmented::needsTwoLines (const juce::String& item, float segmentWidth, float height)
{
    // Two lines need room for two rows of at least 10-point text.
    return item.trim().containsChar (' ') && height >= 24.0f
           && Theme::font (15.0f, Theme::Weight::Regular).getStringWidthFloat (item) > segmentWidth - 8.0f;
}

void Segmented::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto n = items.size();
    const auto sw = w / (float) juce::jmax (n, 1);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 7.0f);
    const auto font = Theme::font (15.0f, Theme::Weight::Regular);
    g.setFont (font);

    for (int i = 0; i < n; ++i)
    {
        const auto x = (float) i * sw;
        if (i == selected)
        {
            g.setColour (Theme::accentBlue);
            g.fillRoundedRectangle (x + 1.5f, 1.5f, juce::jmax (sw - 3, 0.0f), juce::jmax (h - 3, 0.0f), 6.0f);
        }
        else if (i != 0 && i != selected + 1)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x26));
            g.fillRect (x, 7.0f, 1.0f, h - 14.0f);
        }
        g.setColour (juce::Colours::white);
        const juce::Rectangle<float> area (x, 0.0f, sw, h);
        if (! needsTwoLines (items[i], sw, h))
        {
            g.drawText (items[i], area, juce::Justification::centred, true);
            continue;
        }
        // A name of several words too long for its segment (six catalogues in a
        // narrow window): on two smaller lines rather than cut to "Internet ...".
        g.setFont (Theme::font (h / 2.4f, Theme::Weight::Regular));
        g.drawFittedText (items[i], area.reduced (3.0f, 1.0f).toNearestInt(), juce::Justification::centred, 2, 0.9f);
        g.setFont (font);
    }
}

//==============================================================================
AmountBar::AmountBar() = default;
AmountBar::~AmountBar() = default;

double AmountBar::valueAt (float x, float w)
{
    double v = (double) x - 1.0;
    if (w - 2.0f > 1.0f)
        v /= (double) (w - 2.0f);
    return juce::jlimit (0.0, 1.0, v);
}

float AmountBar::thumbCentreX (double v, float w)
{
    const auto bw = juce::jmax (w - 2.0f, 0.0f);
    const auto cx = (float) v * bw + 1.0f;
    // Kept inside the track; a bar too short for the thumb pins it to the left stop.
    return juce::jmax (5.5f, juce::jmin (cx, bw - 3.5f));
}

void AmountBar::setFromMouse (const juce::MouseEvent& e)
{
    value = valueAt (e.position.x, (float) getWidth());
    repaint();
    if (onChange)
        onChange (value);
}

void AmountBar::mouseDown (const juce::MouseEvent& e)  { setFromMouse (e); }
void AmountBar::mouseDrag (const juce::MouseEvent& e)  { setFromMouse (e); }

void AmountBar::mouseDoubleClick (const juce::MouseEvent&)
{
    value = defaultValue;
    repaint();
    if (onChange)
        onChange (value);
}

void AmountBar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto bw = juce::jmax (w - 2.0f, 0.0f);
    const auto top = h / 2 - 2.5f;

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (1.0f, top, bw, 5.0f, 2.5f);

    g.setColour (colour.withAlpha (active ? 1.0f : 0.35f));
    g.fillRoundedRectangle (1.0f, top, juce::jmax ((float) value * bw, 5.0f), 5.0f, 2.5f);

    g.setColour (juce::Colours::white.withAlpha (active ? 0.95f : 0.5f));
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre ({ thumbCentreX (value, w), h / 2 }));
}
