#pragma once

#include "library/MusicalKey.h"

#include <array>
#include <optional>
#include <vector>

namespace orvantis::KeyDetector
{

/** Krumhansl-Kessler key profiles; index 0 is the tonic, then each semitone above. */
inline constexpr std::array<double, 12> majorProfile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
inline constexpr std::array<double, 12> minorProfile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

/** The key whose profile best matches the signal's chroma profile (55 Hz to 2 kHz);
    empty when every frame is silent. */
std::optional<MusicalKey> detect (const std::vector<float>& mono, double sampleRate);

/** The best-matching key for an accumulated chroma profile (index 0 = C);
    empty when no entry is positive. */
std::optional<MusicalKey> bestKey (const std::array<double, 12>& chroma);

} // namespace orvantis::KeyDetector
