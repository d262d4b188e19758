#include "library/AudioLoader.h"

#include "library/OpusAudioFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvantis
{

juce::AudioFormatManager* AudioLoader::formats()
{
    // Deliberately leaked: readers may still be created from worker threads
    // while static objects are being destroyed at exit.
    static juce::AudioFormatManager* const manager = []
    {
        auto* m = new juce::AudioFormatManager();
        m->registerFormat (new juce::WavAudioFormat(), true);
        m->registerFormat (new juce::AiffAudioFormat(), false);
        m->registerFormat (new juce::FlacAudioFormat(), false);
        m->registerFormat (new juce::OggVorbisAudioFormat(), false);
        m->registerFormat (new OpusAudioFormat(), false);
        m->registerFormat (new juce::MP3AudioFormat(), false);
        return m;
    }();
    return manager;
}

juce::int64 AudioLoader::plausibleLength (const juce::AudioFormatReader& reader, const juce::File& file)
{
    auto length = reader.lengthInSamples;
    const auto name = reader.getFormatName();
    if ((name.containsIgnoreCase ("WAV") || name.containsIgnoreCase ("AIFF")) && reader.bitsPerSample > 0)
    {
        const auto bytesPerFrame = (juce::int64) std::max (1u, reader.bitsPerSample / 8) * (juce::int64) reader.numChannels;
        length = std::min (length, file.getSize() / std::max<juce::int64> (1, bytesPerFrame));
    }
    return length;
}

std::optional<AudioLoader::WholeFile> AudioLoader::openWhole (const juce::File& file)
{
    auto* manager = formats();
    if (manager == nullptr)
        return std::nullopt;

    WholeFile whole;
    whole.reader.reset (manager->createReaderFor (file));
    if (whole.reader == nullptr || whole.reader->numChannels == 0)
        return std::nullopt;

    const auto length = plausibleLength (*whole.reader, file);
    whole.sampleRate = whole.reader->sampleRate;
    if (length <= 0 || length > std::numeric_limits<int>::max() || ! std::isfinite (whole.sampleRate) || whole.sampleRate <= 0.0)
        return std::nullopt;

    whole.length = (int) length;
    return whole;
}

bool AudioLoader::readBlocks (juce::AudioFormatReader& reader, int length, int channels,
                              const std::function<void (const juce::AudioBuffer<float>&, int, int)>& use,
                              const std::function<bool()>& shouldStop)
{
    constexpr int readBlockFrames = 65536;
    // With one or two target channels JUCE's reader reads no more channels than
    // that and spreads a mono file to both; with more it reads them all.
    const int width = channels <= 2 ? std::max (1, channels) : (int) reader.numChannels;
    juce::AudioBuffer<float> block (width, std::min (readBlockFrames, std::max (1, length)));
    bool complete = true;

    for (int start = 0; start < length; start += readBlockFrames)
    {
        if (shouldStop && shouldStop())
            return false;

        const int count = std::min (readBlockFrames, length - start);
        if (! reader.read (&block, 0, count, start, true, true))
        {
            block.clear (0, count);
            complete = false;
        }
        use (block, start, count);
    }
    return complete;
}

} // namespace orvantis
