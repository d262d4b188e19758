#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A rotary knob for a continuous value: drag up or down (150 px span the whole
    range), double-click to reset to zero (or the range start when zero is not
    inside). Message thread only. */
class Knob : public juce::Component, public juce::SettableTooltipClient
{
public:
    Knob (const juce::String& name, juce::Range<double> range);
    ~Knob() override;

    /** Called after every user change, never for a change that leaves the value equal. */
    std::function<void (double)> onChange;

    juce::String name;          // label under the knob; empty draws none
    float maxDiameter = 34.0f;  // largest face in pixels

    /** Sets the value (clamped to the range); repaints when it changed. Owners
        mirroring engine state pass notify = false and get no callback. */
    void setValue (double v, bool notify = false);
    double getValue() const noexcept { return value; }
    juce::Range<double> getRange() const noexcept { return range; }

    /** The value a double-click restores: 0 when inside the range, else its start. */
    double resetValue() const noexcept;

    /** Pointer angle in degrees, clockwise from straight up (-135 at the start, +135 at the end). */
    double pointerAngleDegrees() const noexcept;

    /** The face diameter for a knob of this size. */
    static float faceDiameter (float width, float height, bool hasLabel, float maxDiameter);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void userSet (double v);

    juce::Range<double> range;
    double value = 0.0;
    double dragStartValue = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

/** A row of mutually exclusive text segments. Message thread only. */
class Segmented : public juce::Component
{
public:
    explicit Segmented (const juce::StringArray& items);
    ~Segmented() override;

    /** Called with the new index after the user picks a different segment. */
    std::function<void (int)> onChange;

    juce::StringArray items;
    int selected = 0;  // owners may assign it directly and repaint (no callback)

    /** The segment under an x position for a given width, or -1 without items. */
    static int segmentAt (float x, float width, int numItems);

    /** Whether an item is drawn on two smaller lines: a name of several words
        wider than its segment (one line would cut it). */
    static bool needsTwoLines (const juce::String& item, float segmentWidth, float height);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segmented)
};

/** A thin horizontal amount from 0 to 1; press or drag to set, double-click to
    restore the default. Message thread only. */
class AmountBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    AmountBar();
    ~AmountBar() override;

    double value = 0.5;
    double defaultValue = 0.5;
    bool active = false;  // bright when true, faded when false
    /** Called on every press, drag step and double-click, changed or not. */
    std::function<void (double)> onChange;
    juce::Colour colour { 0xfffaa63d };

    /** The value for a mouse x in a bar of the given width. */
    static double valueAt (float x, float width);

    /** The thumb's centre x for a value in a bar of the given width. */
    static float thumbCentreX (double value, float width);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void setFromMouse (const juce::MouseEvent&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmountBar)
};
