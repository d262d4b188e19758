#include "support/AudioFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace orvantis::test
{

bool writeWav (const juce::File& file, double sampleRate, const std::vector<std::vector<float>>& channels,
               int bitsPerSample)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned) channels.size(),
                                                                           bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    std::vector<const float*> pointers;
    for (auto& c : channels)
        pointers.push_back (c.data());
    return writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels[0].size());
}

std::vector<float> testSignal (int length, int seed, bool withNoise)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) length);
    const double f1 = 110.0 + 40.0 * seed, f2 = 1234.5 + 100.0 * seed;
    float previousNoise = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        // Noise averaged over two samples has nothing at the Nyquist frequency, which
        // the model's spectrogram leaves out.
        const float white = random.nextFloat() * 2.0f - 1.0f;
        const float noise = 0.5f * (white + previousNoise);
        previousNoise = white;
        const double t = i / 44100.0;
        const double sweep = std::sin (2.0 * M_PI * (200.0 * t + 300.0 * t * t));
        x[(size_t) i] = (float) (0.15 * std::sin (2.0 * M_PI * f1 * t) + 0.1 * std::sin (2.0 * M_PI * f2 * t)
                                 + 0.1 * sweep + (withNoise ? 0.1 * noise : 0.0) + 0.01);
    }
    return x;
}

} // namespace orvantis::test
