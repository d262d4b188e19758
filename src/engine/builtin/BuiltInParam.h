#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace builtin
{

/** One parameter of a built-in effect. Everything but `value` is fixed at
    construction; `value` (normalised 0 … 1) is the only member shared between
    threads: hosts and editors store it, the audio thread reads it with `get`. */
class Param : public juce::HostedAudioProcessorParameter
{
public:
    Param (juce::String id, juce::String name, juce::NormalisableRange<float> range,
           float defaultInUnit, juce::String label, juce::StringArray choices);

    float getValue() const override { return value.load (std::memory_order_relaxed); }
    /** Stores the value clamped to 0 … 1. Any thread. */
    void setValue (float newValue) override;
    float getDefaultValue() const override { return defaultValue; }
    juce::String getName (int maximumStringLength) const override { return name.substring (0, maximumStringLength); }
    juce::String getLabel() const override { return label; }
    int getNumSteps() const override;
    bool isDiscrete() const override { return ! choices.isEmpty(); }
    /** A choice's text, or the value in its unit: two decimals below 10, else up
        to six significant digits; no label. The length limit is not applied. */
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    /** A choice's index (unknown text: 0) or the leading number, clamped to the range. */
    float getValueForText (const juce::String& text) const override;
    juce::StringArray getAllValueStrings() const override { return choices; }
    juce::String getParameterID() const override { return id; }

    /** The current value in the parameter's own unit (not snapped to the interval).
        Any thread; audio thread once per block. */
    float get() const noexcept;

    const juce::String id;
    const juce::String name;
    const juce::NormalisableRange<float> range;
    const juce::String label;
    const juce::StringArray choices;
    const float defaultValue;

private:
    std::atomic<float> value;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Param)
};

/** Creates a parameter with `defaultInUnit` as its default, registers it with
    `processor` (which owns it; its index is the count registered before it)
    and returns it. Message thread, during the processor's construction. */
Param* param (juce::AudioPluginInstance& processor, const juce::String& id, const juce::String& name,
              juce::NormalisableRange<float> range, float defaultInUnit, const juce::String& label,
              const juce::StringArray& choices = {});

/** A continuous range whose skew puts the geometric mean of min and max at the
    middle of the control. */
juce::NormalisableRange<float> logRange (float min, float max);

} // namespace builtin
