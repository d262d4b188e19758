#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>
#include <vector>

namespace orvantis
{

/** A whole file decoded to one channel. */
struct MonoAudio
{
    std::vector<float> samples;
    double sampleRate = 44100.0;  // always the rate asked of `loadMono`
};

/** The one shared registry of audio readers through which analysis, stem
    separation, the decks and the renderer open audio files. */
class AudioLoader
{
public:
    /** The process-wide format manager with WAV, AIFF, FLAC, Ogg Vorbis, Opus and
        MP3 registered, in that order; created on first use, never destroyed.
        Only read after creation, so readers may be made on any thread. */
    static juce::AudioFormatManager* formats();  // any thread

    /** The whole file mixed down to mono (the mean of its channels) at
        `targetRate` (every caller passes 44100); empty when the file cannot be
        decoded or holds no samples. */
    static std::optional<MonoAudio> loadMono (const juce::File& file, double targetRate);  // any thread

    /** The reader's length in frames, capped for WAV and AIFF by what the file's
        size can hold: a header may claim more than is there (a stream written
        through a pipe says 0xFFFFFFFF bytes; a damaged or partial download
        anything). Size buffers from this, never from the claim. */
    static juce::int64 plausibleLength (const juce::AudioFormatReader& reader, const juce::File& file);  // any thread

    AudioLoader() = delete;
};

} // namespace orvantis
