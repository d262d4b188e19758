/*
 * Opens audio files through a format registry shared by the whole process and decodes them in
 * blocks of bounded size. The registry is created on first use and is gone for good after
 * shutdown. openWhole checks a file's length and rate, so that a caller can size buffers from them
 * and pass the reader and length on to readBlocks.
 */
#include "library/AudioLoader.h"

#include "library/OpusAudioFormat.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

namespace orvantis
{

namespace
{
    // The registry lives until JUCE shuts down (the app's shutdown, the end of a
    // test program), so JUCE's leak detector sees nothing left over. Worker
    // threads that open files are stopped before that; a late caller gets null.
    struct Registry final : juce::DeletedAtShutdown
    {
        Registry()
        {
            // The manager owns the formats it is given; true makes WAV the default one.
            manager.registerFormat (new juce::WavAudioFormat(), true);
            manager.registerFormat (new juce::AiffAudioFormat(), false);
            manager.registerFormat (new juce::FlacAudioFormat(), false);
            manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
            manager.registerFormat (new OpusAudioFormat(), false);
            manager.registerFormat (new juce::MP3AudioFormat(), false);
        }

        ~Registry() override;

        juce::AudioFormatManager manager;
    };

    std::mutex registryLock;                       // guards creation and deletion
    // Atomic so that formats can skip the lock once the registry exists. The release store pairs
    // with the acquire load: a thread that sees the pointer also sees the registered formats.
    std::atomic<Registry*> registry { nullptr };
    bool registryDeleted = false;                  // under registryLock

    Registry::~Registry()
    {
        const std::lock_guard<std::mutex> lock (registryLock);
        registry.store (nullptr, std::memory_order_release);
        registryDeleted = true;
    }
}

juce::AudioFormatManager* AudioLoader::formats()
{
    if (auto* r = registry.load (std::memory_order_acquire))
        return &r->manager;

    const std::lock_guard<std::mutex> lock (registryLock);
    // Another thread may have created the registry while this one waited for the lock.
    if (auto* r = registry.load (std::memory_order_acquire))
        return &r->manager;
    // After shutdown the pointer is null again, just as before first use. This flag tells the two
    // apart and prevents a second registry.
    if (registryDeleted)
        return nullptr;

    auto* made = new Registry();
    registry.store (made, std::memory_order_release);
    return &made->manager;
}

std::unique_ptr<juce::AudioFormatReader> AudioLoader::createReaderFor (const juce::File& file)
{
    auto* manager = formats();
    if (manager == nullptr || ! file.existsAsFile())
        return {};
    return std::unique_ptr<juce::AudioFormatReader> (manager->createReaderFor (file));
}

juce::int64 AudioLoader::plausibleLength (const juce::AudioFormatReader& reader, const juce::File& file)
{
    auto length = reader.lengthInSamples;
    const auto name = reader.getFormatName();
    if ((name.containsIgnoreCase ("WAV") || name.containsIgnoreCase ("AIFF")) && reader.bitsPerSample > 0)
    {
        // A 16-bit stereo frame takes 2 * 2 = 4 bytes, so a file of 4000000 bytes is capped at
        // 1000000 frames. Other formats keep the reader's length, as compressed size doesn't give
        // a frame count.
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
    // The upper bound makes the cast below lossless; at 44100 Hz it lies at about 13.5 hours.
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

        // The last block may be short: 150000 frames come as 65536, 65536 and 18928. The buffer
        // keeps its full size, so use must go by count.
        const int count = std::min (readBlockFrames, length - start);
        if (! reader.read (&block, 0, count, start, true, true))
        {
            // A failed read may leave old samples behind. The silent block is still handed on, so
            // later blocks keep their positions.
            block.clear (0, count);
            complete = false;
        }
        use (block, start, count);
    }
    return complete;
}

} // namespace orvantis
