/*
 * Stores an effect parameter as a normalised value from 0 to 1 and converts it to and from real
 * units and text through its range. Hosts write with setValue while the audio code reads the real
 * value with get, and the atomic lets both happen at once. param() builds a parameter and hands it
 * to the processor.
 */
#include "engine/builtin/BuiltInParam.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace builtin
{

// `defaultValue` is converted with the member `range`, and `value` copies it. Members are
// initialised in the order of their declaration, so that order must stay.
Param::Param (juce::String idIn, juce::String nameIn, juce::NormalisableRange<float> rangeIn,
              float defaultInUnit, juce::String labelIn, juce::StringArray choicesIn)
    : id (std::move (idIn)),
      name (std::move (nameIn)),
      range (std::move (rangeIn)),
      label (std::move (labelIn)),
      choices (std::move (choicesIn)),
      defaultValue (range.convertTo0to1 (defaultInUnit)),
      value (defaultValue)
{
}

void Param::setValue (float newValue)
{
    // A NaN from a host or a damaged saved state would reach the DSP as a NaN
    // coefficient: keep the value it had instead.
    if (std::isnan (newValue))
        return;
    value.store (juce::jlimit (0.0f, 1.0f, newValue), std::memory_order_relaxed);
}

int Param::getNumSteps() const
{
    return choices.isEmpty() ? juce::AudioProcessor::getDefaultNumParameterSteps() : choices.size();
}

float Param::get() const noexcept
{
    return range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, value.load (std::memory_order_relaxed)));
}

juce::String Param::getText (float normalisedValue, int) const
{
    const float real = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue));

    if (! choices.isEmpty())
    {
        // std::nearbyint rounds halves to the even neighbour in the default mode.
        const int index = juce::jlimit (0, choices.size() - 1, (int) std::nearbyint (real));
        return choices[index];
    }

    // 3.14159 reads "3.14" here, and 1234.5678 becomes "1234.57" below.
    if (std::abs (real) < 10.0f)
        return juce::String (real, 2);

    // The classic locale keeps a decimal point whatever the user's locale says.
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << real;
    return juce::String (out.str());
}

float Param::getValueForText (const juce::String& text) const
{
    float real = 0.0f;

    if (! choices.isEmpty())
        real = (float) juce::jmax (0, choices.indexOf (text));
    else
    {
        const auto number = (float) text.getDoubleValue();
        // Snapping also clamps to the range: with 20 to 20000, a text without a number reads as 0
        // and becomes 20.
        real = range.snapToLegalValue (std::isnan (number) ? 0.0f : number);
    }

    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (real));
}

Param* param (juce::AudioPluginInstance& processor, const juce::String& id, const juce::String& name,
              juce::NormalisableRange<float> range, float defaultInUnit, const juce::String& label,
              const juce::StringArray& choices)
{
    auto owned = std::make_unique<Param> (id, name, std::move (range), defaultInUnit, label, choices);
    // Taken before the move; it stays valid as long as the processor owns the parameter.
    auto* raw = owned.get();
    processor.addHostedParameter (std::move (owned));
    return raw;
}

juce::NormalisableRange<float> logRange (float min, float max)
{
    const float centre = std::sqrt (min * max);
    // JUCE raises the linear proportion to the power of the skew, so this solves proportion^skew =
    // 0.5. For 20 to 20000 the centre is about 632, its proportion 0.0307 and the skew about
    // 0.199. `min` must be above 0 and below `max`.
    const float skew = std::log (0.5f) / std::log ((centre - min) / (max - min));
    return { min, max, 0.0f, skew };
}

} // namespace builtin
