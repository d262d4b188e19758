#include "library/AudioLoader.h"

#include "library/OpusAudioFormat.h"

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

} // namespace orvantis
