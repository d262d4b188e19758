#pragma once

#include "library/GainCurve.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

/** A small editor of one stem's gain curve across a transition: drag a point
    (or drag from anywhere to add one there and move it), double-click to add a
    point, Alt-click to delete one. The curve is reported once per finished
    edit; while a drag lasts the editor works on pending points that a refresh
    of the committed points does not disturb. Message thread only. */
class CurveEditor : public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    using Point = orvantis::GainCurve::Point;

    /** How close the mouse must be to a point (in the editor's 0..1 units) to
        delete it, to take hold of it, or to stop a double-click adding one. */
    static constexpr double deleteRadius = 0.15;
    static constexpr double grabRadius = 0.18;
    static constexpr double addRadius = 0.12;
    static constexpr int curveSamples = 61;

    explicit CurveEditor (juce::Colour colour);

    /** Receives the whole curve after every completed edit. */
    std::function<void (orvantis::GainCurve)> onChange;

    std::vector<Point> points;                   // committed, sorted by x; the owner replaces them
    std::optional<std::vector<Point>> pending;   // engaged only while a drag lasts
    int dragIndex = -1;
    bool dragging = false;
    juce::Colour colour;
    bool hover = false;

    /** The points painting and dragging use: the pending ones during a drag. */
    const std::vector<Point>& shownPoints() const noexcept { return pending ? *pending : points; }

    /** A point's pixel position, and a pixel position in curve units. */
    juce::Point<float> toPixels (const Point& p) const noexcept;
    Point fromPixels (juce::Point<float> p) const noexcept;

    /** The index of the point nearest to a pixel position and its distance in
        curve units; -1 without points. */
    std::pair<int, double> nearest (const std::vector<Point>& among, juce::Point<float> pixel) const noexcept;

    /** The piecewise-linear value of a list of points (1 without points). */
    static double valueAt (const std::vector<Point>& among, double x) noexcept;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void report();

    JUCE_DECLARE_NON_COPYABLE (CurveEditor)
};
