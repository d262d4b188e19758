#include "screens/mixeditor/MixDraw.h"

#include <cmath>

namespace MixDraw
{
juce::String clock (double seconds)
{
    // Infinity would not fit an integer; a clock that long is not a mix.
    const auto whole = seconds > 0.0 && std::isfinite (seconds) ? (juce::int64) std::trunc (seconds) : (juce::int64) 0;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
} // namespace MixDraw
