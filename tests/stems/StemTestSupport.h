#pragma once

#include "support/AudioFixtures.h"
#include "support/StemModels.h"
#include "support/TestSupport.h"

namespace orvantis::test
{

/** The model function the pipeline tests use instead of a network: every source
    gets the input spectrogram divided by the source count and a silent waveform. */
void passThroughModel (int sources, const float* mix, const float* spec, float* specOut, float* waveOut);

} // namespace orvantis::test
