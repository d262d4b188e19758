#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace orvantis
{

/** The one shared registry of audio readers through which analysis, stem
    separation, the decks and the renderer open audio files. */
class AudioLoader
{
public:
    /** The process-wide format manager with WAV, AIFF, FLAC, Ogg Vorbis, Opus and
        MP3 registered, in that order; created on first use, never destroyed.
        Only read after creation, so readers may be made on any thread. */
    static juce::AudioFormatManager* formats();  // any thread

    AudioLoader() = delete;
};

} // namespace orvantis
