#pragma once

#include "support/AudioFixtures.h"
#include "support/StemModels.h"
#include "support/TestSupport.h"

namespace orvantis::test
{

/** Source s's share of channel c (0 left, 1 right) in the stand-in models:
    (s + 1) / sum on the left, (S - s) / sum on the right, so every source and
    both channels differ and each channel's shares add up to 1. The generated
    ONNX models (make_stem_models.py) use the same shares. */
double stemShare (int sources, int s, int channel);

/** The part of each share the stand-ins put through the spectrogram output; the
    rest goes through the waveform output. */
constexpr double stemSpectrumPart = 0.6;

/** The model function the pipeline tests use instead of a network: the same as
    the generated models (each source its own share of each channel, partly
    through the spectrogram and partly through the waveform output). */
void passThroughModel (int sources, const float* mix, const float* spec, float* specOut, float* waveOut);

} // namespace orvantis::test
