#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tesk
{

/** The six sounds the program synthesises for the sound pads. The values are
    stored (as their raw texts) in the pad settings: never renumber them. */
enum class BuiltInSound : std::int32_t
{
    airHorn = 0,
    siren = 1,
    laser = 2,
    riser = 3,
    noise = 4,
    boom = 5
};

/** The six sounds in their stored order. */
inline constexpr std::array<BuiltInSound, 6> allBuiltInSounds {
    BuiltInSound::airHorn, BuiltInSound::siren, BuiltInSound::laser,
    BuiltInSound::riser, BuiltInSound::noise, BuiltInSound::boom
};

/** The text stored in the settings ("airHorn" …); empty for any other value. */
juce::String soundRawValue (BuiltInSound sound);

/** The title shown on a pad ("Air horn" …); empty for any other value. */
juce::String soundTitle (BuiltInSound sound);

/** The sound whose raw value is `text`, none when no sound has it. */
std::optional<BuiltInSound> soundFromRawValue (const juce::String& text);

/** Synthesises a built-in sound at a sample rate: the recipe in double
    precision, normalised to a peak of 0.7 and faded to 0 at both ends. The
    riser and the noise sweep draw their noise from `random`. Empty for a value
    outside the six or a rate that is not positive. Message thread (allocates). */
std::vector<float> synthesiseBuiltIn (BuiltInSound sound, double sampleRate, juce::Random& random);

} // namespace tesk
