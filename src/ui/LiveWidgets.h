#pragma once

#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

/* The small controls of the live decks and the mixer, also used by the mix
   editor (faders and pads). They hold no application state: owners write their
   values directly (no callback fires) and read the user's changes back through
   the callbacks, which run only when a mouse gesture changed something.
   Message thread only. Painting allocates no images. */

/** A flat labelled key of the deck panel and the mixer; lit in its colour while
    `isOn` says so. */
class KeyButton : public PressButton
{
public:
    KeyButton (juce::String label, juce::Colour colour);

    juce::String label;
    juce::Colour colour;                  // face while lit
    std::function<bool()> isOn;           // asked at every paint; empty: never lit
    std::function<void()> onRightClick;   // when set, a right click calls it on release and nothing else
    float fontSize = 11.0f;
    float tracking = 0.0f;                // extra letter spacing; 0 draws plain text
    bool dimmed = false;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    bool takesRightClick (const juce::MouseEvent&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyButton)
};

/** A glowing pad: lit in its colour (at `level` brightness when given), with an
    optional small caption above the label. */
class PadButton : public PressButton
{
public:
    PadButton() = default;
    PadButton (juce::String label, juce::Colour colour);

    juce::String label;
    juce::String caption;                 // empty: the label alone, upper-cased and centred
    juce::Colour colour;
    bool on = false;
    std::optional<double> level;          // 0 .. 1 brightness while on; absent: full
    float fontSize = 10.0f;

    /** The label size that fits a label without caption into an area this wide:
        from `fontSize` down in 0.5 steps while wider than the area less 8, not below 6. */
    static float fittedFontSize (const juce::String& upperLabel, float startSize, float areaWidth);

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadButton)
};

/** A stem pad: a pad that also reports every press and release, enabled or not
    (the owner tells a tap from a hold). */
class StemPad : public PadButton
{
public:
    StemPad() = default;

    std::function<void()> onPress;
    std::function<void()> onRelease;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemPad)
};

/** The headphone cue key. */
class CueKey : public PressButton
{
public:
    CueKey() = default;

    std::function<bool()> isOn;          // empty: not lit
    std::function<bool()> isAvailable;   // empty: available

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueKey)
};

/** The platter. Reports horizontal drag movement in pixels; the first drag
    event of a gesture only records where the mouse is. */
class JogWheel : public juce::Component
{
public:
    JogWheel() = default;

    double angle = 0.0;                         // platter rotation, degrees
    juce::Colour colour;                        // the deck's colour (outer ring)
    std::function<void (double)> onChange;      // pixels moved since the previous drag event

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    float lastX = 0.0f;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JogWheel)
};

/** A vertical fader, 1 at the top. The cap's centre follows the mouse. */
class ChannelFader : public juce::Component, public juce::SettableTooltipClient
{
public:
    ChannelFader();

    double defaultValue = 0.0;                  // what a double-click restores when `resettable`
    bool resettable = false;
    std::function<void (double)> onChange;
    double value = 0.85;                        // 0 .. 1

    /** The value for a mouse y in a fader of that height. */
    static double valueAt (float y, float height);
    /** The cap rectangle for a value in a fader of that size. */
    static juce::Rectangle<float> capBounds (double value, float width, float height);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void userSet (double v);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelFader)
};

/** The horizontal crossfader, -1 deck A .. 0 centre .. 1 deck B. */
class Crossfader : public juce::Component
{
public:
    Crossfader() = default;

    std::function<void (double)> onChange;
    double value = 0.0;

    /** The value for a mouse x in a crossfader of that width. */
    static double valueAt (float x, float width);
    /** The cap rectangle for a value in a crossfader of that size. */
    static juce::Rectangle<float> capBounds (double value, float width, float height);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void userSet (double v);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Crossfader)
};

/** The cap of both faders: shadowed chassis gradient with a white centre line,
    across the cap for a vertical fader, along it for the crossfader. */
void drawFaderCap (juce::Graphics&, juce::Rectangle<float> cap, bool vertical);

/** A ten-segment LED meter, 12 x 68 px from the area's top-left corner; segment
    n (0 at the bottom) is lit when n / 10 < level. */
void drawLEDMeter (juce::Graphics&, juce::Rectangle<float> area, float level);

/** A soft glow or shadow around a rounded rectangle, drawn with translucent
    rings instead of a blurred image, so painting allocates nothing: `colour`
    (its alpha included) fades out over `radius` px beyond the shape moved by
    `offset`. Also used under the shape, which its owner then paints over. */
void drawSoftShadow (juce::Graphics&, juce::Rectangle<float> shape, float corner, juce::Colour colour,
                     float radius, juce::Point<float> offset = {});
