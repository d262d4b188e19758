#pragma once

#include "library/BeatGrid.h"

#include <optional>
#include <vector>

namespace orvantis::BeatDetector
{

/** Envelope frames advance by this many samples; each frame spans `frameSize`. */
constexpr int hopSize = 256;
constexpr int frameSize = 1024;

/** Positive spectral flux above its local mean, one value per 256 samples of the
    44100 Hz mono signal. Empty for fewer than 1280 samples. */
std::vector<float> onsetEnvelope (const std::vector<float>& mono);

/** Tempo (rounded to 0.01 BPM, between 77 and 181) and the time of the first
    beat, from an onset envelope; empty when the envelope has 64 frames or fewer.
    The grid has no anchors. */
std::optional<BeatGrid> detectGrid (const std::vector<float>& envelope, double sampleRate);

/** The autocorrelation score of a tempo (exposed for the detector's tests):
    the mean of the interpolated autocorrelation at 1 to 16 beat periods. */
double tempoScore (const std::vector<float>& autocorrelation, double framesPerMinute, double bpm);

} // namespace orvantis::BeatDetector
