#include "library/AudioLoader.h"

#include "library/OpusAudioFormat.h"

#include <algorithm>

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

} // namespace orvantis
