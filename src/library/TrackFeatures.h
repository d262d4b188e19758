#pragma once

#include "library/Waveform.h"

#include <vector>

namespace orvantis::TrackFeatures
{

/** Overall loudness as a 0..1 rating: -30 dBFS RMS or below is 0, -6 dBFS or above is 1. */
double energy (const std::vector<float>& mono);

/** Three-band overview, 50 columns per second (low below ~200 Hz, mid to ~2.5 kHz,
    high above), all bands normalised together so the largest value is 1. */
Waveform waveform (const std::vector<float>& mono, double sampleRate);

} // namespace orvantis::TrackFeatures
