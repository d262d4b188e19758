/*
 * Loads a file as one mono signal at the requested rate. Blocks are averaged into a single buffer
 * as they are read, and the result is resampled only if the rates differ.
 */
#include "library/AudioLoader.h"

#include "library/MonoResampler.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace orvantis
{

std::optional<MonoAudio> AudioLoader::loadMono (const juce::File& file, double targetRate)
{
    if (targetRate <= 0.0)
        return std::nullopt;

    auto whole = openWhole (file);
    if (! whole)
        return std::nullopt;

    const double fileRate = whole->sampleRate;
    const int length = whole->length;
    const auto channels = (int) whole->reader->numChannels;
    // Rates less than half a hertz apart count as equal: 44100.3 for a target of 44100 is left
    // alone.
    const bool resample = std::abs (fileRate - targetRate) >= 0.5;

    MonoAudio mono;
    mono.sampleRate = targetRate;
    try
    {
        // Room for the resampler's padding, so it never copies the signal.
        mono.samples.reserve ((size_t) length + (resample ? 256u : 0u));
        // The zeros matter, because the block callback adds each channel onto what is already
        // there.
        mono.samples.assign ((size_t) length, 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        return std::nullopt;
    }

    // Mix down as the blocks come: one channel's worth of memory, not all of them.
    const auto scale = (float) channels;
    readBlocks (*whole->reader, length, channels, [&] (const juce::AudioBuffer<float>& block, int start, int count)
    {
        float* out = mono.samples.data() + start;
        for (int c = 0; c < block.getNumChannels(); ++c)
        {
            const float* in = block.getReadPointer (c);
            for (int i = 0; i < count; ++i)
                out[i] += in[i] / scale;
        }
    });
    whole->reader.reset();

    if (resample)
        mono.samples = resampleMono (std::move (mono.samples), fileRate, targetRate);
    return mono;
}

} // namespace orvantis
