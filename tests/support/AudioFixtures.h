#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace orvantis::test
{

/** Writes a WAV file of `channels` channels (channel c gets channels[c], all of
    the same length) at `bitsPerSample` (16, 24, or 32 for float). Replaces the file. */
bool writeWav (const juce::File& file, double sampleRate, const std::vector<std::vector<float>>& channels,
               int bitsPerSample = 24);

/** Writes a WAV file of the buffer's channels and frames. */
bool writeWav (const juce::File& file, double sampleRate, const juce::AudioBuffer<float>& audio,
               int bitsPerSample = 24);

/** Writes a WAV file whose sample (frame, channel) comes from `signal`, in blocks,
    so long files need no buffer of their own. */
bool writeWav (const juce::File& file, double sampleRate, int channels, int frames,
               const std::function<float (int frame, int channel)>& signal, int bitsPerSample = 24);

/** `amplitude * sin (2 pi hz i / sampleRate)` for i = 0 .. frames - 1. */
std::vector<float> sine (double hz, int frames, double sampleRate = 44100.0, double amplitude = 0.5);

/** The same sine as a signal for the streaming `writeWav`, the same on every channel. */
std::function<float (int frame, int channel)> sineSignal (double hz, double sampleRate, double amplitude = 0.5);

/** A test signal at 44.1 kHz: two tones, a sweep and (optionally) noise, at most
    0.5 peak, with nothing at the Nyquist frequency. Each seed gives other tones. */
std::vector<float> testSignal (int length, int seed, bool withNoise = true);

} // namespace orvantis::test
