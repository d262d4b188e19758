/*
 * Draws a gain curve over x from 0 to 1 and lets the user reshape it with the mouse. Points are
 * stored in curve units and converted to and from pixels as needed, so they do not depend on the
 * editor's size. A drag edits a copy in `pending`, which mouseUp moves into `points`; an Alt-click
 * or a double-click changes `points` directly. GainCurve does the interpolation and the insertion,
 * and finished edits go out through `onChange`.
 */
#include "screens/mixeditor/CurveEditor.h"

#include <cmath>

CurveEditor::CurveEditor (juce::Colour c) : colour (c)
{
    points = { { 0.0, 1.0 }, { 1.0, 1.0 } };
}

juce::Point<float> CurveEditor::toPixels (const Point& p) const noexcept
{
    // Gain runs upwards with 3 pixels kept free at top and bottom. In an editor 106 high, gain 1
    // lies at y 3, 0.5 at 53 and 0 at 103.
    return { (float) (p.x * getWidth()), (float) (3.0 + (1.0 - p.gain) * (getHeight() - 6)) };
}

// The inverse of toPixels. Nothing is clamped, so a pointer outside the editor gives values
// outside 0 to 1; mouseDrag limits them itself.
CurveEditor::Point CurveEditor::fromPixels (juce::Point<float> p) const noexcept
{
    // A collapsed editor leaves the division out instead of dividing by nothing.
    const double w = getWidth(), h = getHeight() - 6;
    const double x = w > 1.0 ? p.x / w : (double) p.x;
    const double dy = p.y - 3.0;
    return { x, 1.0 - (h > 1.0 ? dy / h : dy) };
}

// Measures in curve units, not pixels, so a given radius spans more pixels along the longer side.
// An empty list gives index -1 with distance 0: callers must test the index too.
std::pair<int, double> CurveEditor::nearest (const std::vector<Point>& among, juce::Point<float> pixel) const noexcept
{
    const auto at = fromPixels (pixel);
    int best = -1;
    double bestDistance = 0.0;
    for (size_t i = 0; i < among.size(); ++i)
    {
        const auto d = std::hypot (among[i].x - at.x, among[i].gain - at.gain);
        if (best < 0 || d < bestDistance)
        {
            best = (int) i;
            bestDistance = d;
        }
    }
    return { best, bestDistance };
}

double CurveEditor::valueAt (const std::vector<Point>& among, double x) noexcept
{
    orvantis::GainCurve curve;
    curve.points = among;
    return curve.gain (x);
}

// Sends `points`, not `pending`, so a drag must be committed before this is called.
void CurveEditor::report()
{
    if (onChange)
        onChange (orvantis::GainCurve (points));
}

//==============================================================================
void CurveEditor::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void CurveEditor::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    // Clears what an earlier gesture may have left. A press without Alt does no more than this;
    // the edit begins in mouseDrag.
    pending.reset();
    dragging = false;
    dragIndex = -1;
    if (! e.mods.isAltDown())
        return;

    const auto [index, distance] = nearest (points, e.position);
    if (index < 0 || distance > deleteRadius)
        return;
    // The ends frame the transition and stay; the curve is still reported, so
    // the gesture marks the transition as shaped by hand either way.
    if (index > 0 && index + 1 < (int) points.size())
        points.erase (points.begin() + index);
    repaint();
    report();
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    // Ignores the drag until the pointer has moved a whole pixel, so a plain click adds no point.
    if (e.mods.isAltDown() || e.getDistanceFromDragStart() < 1)
        return;

    // Later drag events continue from the pending copy, since a point inserted by the first one
    // exists only there and dragIndex counts it.
    auto copy = pending ? *pending : points;
    if (! dragging)
    {
        // Uses the place of the press, not the current one, so a fast first movement still grabs
        // the point that was under the pointer.
        const auto [index, distance] = nearest (copy, e.mouseDownPosition);
        if (index >= 0 && distance <= grabRadius)
            dragIndex = index;
        else
        {
            orvantis::GainCurve curve;
            curve.points = std::move (copy);
            // Inserted by x alone; the code below then moves the new point to the pointer like a
            // grabbed one.
            dragIndex = curve.insert (fromPixels (e.mouseDownPosition).x);
            copy = std::move (curve.points);
        }
        dragging = true;
    }
    if (dragIndex < 0 || dragIndex >= (int) copy.size())
        return;

    const auto at = fromPixels (e.position);
    auto& p = copy[(size_t) dragIndex];
    p.gain = juce::jlimit (0.0, 1.0, at.gain);
    if (dragIndex == 0)
        p.x = 0.0;
    else if (dragIndex + 1 == (int) copy.size())
        p.x = 1.0;
    else
        p.x = juce::jlimit (copy[(size_t) dragIndex - 1].x, copy[(size_t) dragIndex + 1].x, at.x);

    pending = std::move (copy);
    repaint();
}

void CurveEditor::mouseUp (const juce::MouseEvent&)
{
    // Without a drag there is no pending copy, so a simple click reports nothing.
    const bool finished = pending.has_value();
    if (finished)
    {
        points = std::move (*pending);
        pending.reset();
    }
    dragging = false;
    if (finished)
    {
        repaint();
        report();
    }
}

void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Too close to an existing point, the double-click adds nothing and reports nothing.
    if (const auto [index, distance] = nearest (points, e.position); index >= 0 && distance <= addRadius)
        return;
    const auto at = fromPixels (e.position);
    orvantis::GainCurve curve;
    curve.points = points;
    curve.insert (at.x, at.gain);
    points = std::move (curve.points);
    repaint();
    report();
}

//==============================================================================
void CurveEditor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colours::white.withAlpha (hover ? 0.09f : 0.05f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
    g.fillRect (0.0f, std::floor (h / 2.0f), w, 1.0f);

    const auto& shown = shownPoints();
    orvantis::GainCurve curve;
    curve.points = shown;
    juce::Path path;
    for (int k = 0; k < curveSamples; ++k)
    {
        // Dividing by one less than the sample count puts the last sample exactly at x 1, so the
        // line reaches the right edge.
        const double x = k / (double) (curveSamples - 1);
        const auto p = toPixels ({ x, curve.gain (x) });
        if (k == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.6f));

    // The handles show only under the pointer, but stay during a drag that leaves the editor.
    if (! hover && ! dragging)
        return;
    for (size_t i = 0; i < shown.size(); ++i)
    {
        const auto c = toPixels (shown[i]);
        const bool held = dragging && (int) i == dragIndex;
        const float d = held ? 9.0f : 7.0f;
        g.setColour (held ? juce::Colours::white : colour);
        g.fillEllipse (c.x - d / 2.0f, c.y - d / 2.0f, d, d);
    }
}
