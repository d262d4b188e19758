/*
 * Makes test audio and writes it to WAV files. The three writeWav overloads share one helper that
 * replaces the file and opens a writer, and differ in where the samples come from: vectors, a
 * buffer, or a function called block by block. They return false when the writer can't be opened
 * or a write fails. The generators are deterministic, so the same arguments give the same samples
 * on every run.
 */
#include "support/AudioFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace orvantis::test
{

namespace
{
    std::unique_ptr<juce::AudioFormatWriter> wavWriter (const juce::File& file, double sampleRate, int channels,
                                                        int bitsPerSample)
    {
        // FileOutputStream appends to an existing file, so the old one must go first.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        if (stream->failedToOpen())
            return {};
        juce::WavAudioFormat wav;
        // The writer takes over the raw stream pointer only if it is created; on failure the
        // unique_ptr still frees the stream.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned) channels, bitsPerSample, {}, 0));
        if (writer != nullptr)
            stream.release();  // the writer owns it now
        return writer;
    }
}

bool writeWav (const juce::File& file, double sampleRate, const std::vector<std::vector<float>>& channels,
               int bitsPerSample)
{
    auto writer = wavWriter (file, sampleRate, (int) channels.size(), bitsPerSample);
    if (writer == nullptr)
        return false;
    // The first channel sets the length for all, so a shorter one after it would be read past its
    // end.
    const int frames = channels.empty() ? 0 : (int) channels[0].size();
    if (frames == 0)
        return true;  // a header alone: JUCE's writer refuses an empty block
    std::vector<const float*> pointers;
    for (auto& c : channels)
        pointers.push_back (c.data());
    return writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), frames);
}

bool writeWav (const juce::File& file, double sampleRate, const juce::AudioBuffer<float>& audio, int bitsPerSample)
{
    auto writer = wavWriter (file, sampleRate, audio.getNumChannels(), bitsPerSample);
    // An empty buffer counts as success and leaves a file without samples.
    return writer != nullptr
        && (audio.getNumSamples() == 0 || writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

bool writeWav (const juce::File& file, double sampleRate, int channels, int frames,
               const std::function<float (int, int)>& signal, int bitsPerSample)
{
    auto writer = wavWriter (file, sampleRate, channels, bitsPerSample);
    if (writer == nullptr)
        return false;

    juce::AudioBuffer<float> buffer (channels, 4096);
    for (int done = 0; done < frames;)
    {
        // The last block may be short: 10000 frames are written as 4096, 4096 and 1808.
        const int n = std::min (4096, frames - done);
        // Within a block the signal is called for all frames of one channel before the next, so it
        // should depend on its arguments alone, not on call order.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, signal (done + i, c));
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
        done += n;
    }
    return true;
}

std::vector<float> sine (double hz, int frames, double sampleRate, double amplitude)
{
    // A negative count gives an empty vector instead of a huge size.
    std::vector<float> x ((size_t) std::max (frames, 0));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / sampleRate));
    return x;
}

std::function<float (int, int)> sineSignal (double hz, double sampleRate, double amplitude)
{
    // Captures by value, so the function stays valid after this call returns.
    return [=] (int frame, int)
    {
        return (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * frame / sampleRate));
    };
}

std::vector<float> testSignal (int length, int seed, bool withNoise)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) length);
    // Seed 2, for example, gives tones at 190 and 1434.5 Hz.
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
        // The phase's derivative is 200 + 600 t, so the sweep starts at 200 Hz and reaches 800 Hz
        // after one second.
        const double sweep = std::sin (2.0 * M_PI * (200.0 * t + 300.0 * t * t));
        // The amplitudes and the constant offset of 0.01 add up to at most 0.46.
        x[(size_t) i] = (float) (0.15 * std::sin (2.0 * M_PI * f1 * t) + 0.1 * std::sin (2.0 * M_PI * f2 * t)
                                 + 0.1 * sweep + (withNoise ? 0.1 * noise : 0.0) + 0.01);
    }
    return x;
}

} // namespace orvantis::test
