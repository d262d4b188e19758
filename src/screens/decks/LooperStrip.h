#pragma once

#include "ui/ValueControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class OrvantisTesk;

namespace TeskUI
{

/** The looper's control surface in the mixer: the bar count of the next
    recording, one round transport button that records, cancels, stops and
    plays by the looper's state, a clear button, a progress bar, a caption and
    the loop level knob. Everything it shows is read from the hub on paint;
    the hub's timer calls `refresh`. Message thread only. */
class LooperStrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit LooperStrip (OrvantisTesk& hub);
    ~LooperStrip() override;

    /** Repaints when the state, the bar count or the progress (by more than
        0.002) changed since the last call. */
    void refresh();

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;

    /** The text shown over the record button for a state and bar count. */
    static juce::String recordTooltip (int state, int bars);

    OrvantisTesk& hub;
    Knob levelKnob { {}, { 0.0, 1.0 } };
    std::array<juce::Rectangle<float>, 4> barButtons;
    juce::Rectangle<float> recordButton, clearButton, progressBar, captionArea;
    bool pressed = false;
    int lastState = -1;
    double lastProgress = -1.0;
    int lastBars = 0;

    /** Repaints `refresh` asked for; tests count them. */
    int refreshRepaints = 0;

private:
    juce::Colour stateColour (int state) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperStrip)
};

} // namespace TeskUI
