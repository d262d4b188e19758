#pragma once

#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace orvantis::test
{

/** The folder holding the tiny stand-in models of make_stem_models.py, generated
    once per test process (passthrough4/6, dynamic, three_outputs, slow,
    wrong_names, not_a_model). */
const juce::File& stemModelFolder();

/** The model function the pipeline tests use instead of a network: every source
    gets the input spectrogram divided by the source count and a silent waveform. */
void passThroughModel (int sources, const float* mix, const float* spec, float* specOut, float* waveOut);

/** Writes a 24-bit WAV of `channels` channels; channel c gets channel data c. */
bool writeWav (const juce::File& file, double sampleRate, const std::vector<std::vector<float>>& channels);

/** A test signal at 44.1 kHz: tones, a sweep and (optionally) noise, at most 0.5 peak,
    with nothing at the Nyquist frequency (which the spectrogram leaves out). */
std::vector<float> testSignal (int length, int seed, bool withNoise = true);

} // namespace orvantis::test
