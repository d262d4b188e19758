#pragma once

#include <juce_core/juce_core.h>

/** Texts the mix editor draws in more than one place. Any thread. */
namespace MixDraw
{
/** "m:ss" of whole seconds, truncated toward zero: minutes without leading zeros
    and never wrapped into hours, so 3725 s reads 62:05. Anything not above 0
    (and NaN) reads 0:00. */
juce::String clock (double seconds);
} // namespace MixDraw
