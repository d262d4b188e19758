#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the sound-pad row shows until the performance hub puts its strip there. */
class PadStripPlaceholder : public juce::Component, public juce::SettableTooltipClient
{
public:
    PadStripPlaceholder();

    /** The caption box and the hint box below it, for a placeholder of that height. */
    static juce::Rectangle<float> captionBox (float height);
    static juce::Rectangle<float> hintBox (float height);

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadStripPlaceholder)
};

/** What the mixer's looper row shows until the performance hub puts its looper there. */
class LooperPlaceholder : public juce::Component, public juce::SettableTooltipClient
{
public:
    LooperPlaceholder();

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperPlaceholder)
};
