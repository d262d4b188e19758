#include "library/AudioLoader.h"

#include "library/MonoResampler.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace orvantis
{

namespace
{
    constexpr int readBlockFrames = 65536;
}

std::optional<MonoAudio> AudioLoader::loadMono (const juce::File& file, double targetRate)
{
    auto* manager = formats();
    if (manager == nullptr || targetRate <= 0.0)
        return std::nullopt;

    std::unique_ptr<juce::AudioFormatReader> reader (manager->createReaderFor (file));
    if (reader == nullptr || reader->numChannels == 0)
        return std::nullopt;

    const double fileRate = reader->sampleRate;
    const auto length64 = AudioLoader::plausibleLength (*reader, file);
    if (length64 <= 0 || length64 > std::numeric_limits<int>::max() || ! std::isfinite (fileRate) || fileRate <= 0.0)
        return std::nullopt;

    const auto length = (int) length64;
    const auto channels = (int) reader->numChannels;
    const bool resample = std::abs (fileRate - targetRate) >= 0.5;

    MonoAudio mono;
    mono.sampleRate = targetRate;
    try
    {
        // Room for the resampler's padding, so it never copies the signal.
        mono.samples.reserve ((size_t) length + (resample ? 256u : 0u));
        mono.samples.assign ((size_t) length, 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        return std::nullopt;
    }

    // Read in blocks and mix down as we go: one channel's worth of memory, not all of them.
    juce::AudioBuffer<float> block (channels, readBlockFrames);
    const auto scale = (float) channels;
    for (int start = 0; start < length; start += readBlockFrames)
    {
        const int count = std::min (readBlockFrames, length - start);
        if (! reader->read (&block, 0, count, start, true, true))
            block.clear (0, count);
        float* out = mono.samples.data() + start;
        for (int c = 0; c < channels; ++c)
        {
            const float* in = block.getReadPointer (c);
            for (int i = 0; i < count; ++i)
                out[i] += in[i] / scale;
        }
    }
    reader.reset();

    if (resample)
        mono.samples = resampleMono (std::move (mono.samples), fileRate, targetRate);
    return mono;
}

} // namespace orvantis
