#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace orvantis::test
{

/** Writes a WAV file of `channels` channels (channel c gets channels[c], all of
    the same length) at `bitsPerSample` (16, 24 or 32). Replaces the file. */
bool writeWav (const juce::File& file, double sampleRate, const std::vector<std::vector<float>>& channels,
               int bitsPerSample = 24);

/** A test signal at 44.1 kHz: two tones, a sweep and (optionally) noise, at most
    0.5 peak, with nothing at the Nyquist frequency. Each seed gives other tones. */
std::vector<float> testSignal (int length, int seed, bool withNoise = true);

} // namespace orvantis::test
