#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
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
        MP3 registered, in that order; created on first use and freed when JUCE
        shuts down, null from then on (callers treat null as "cannot open").
        Only read after creation, so readers may be made on any thread. */
    static juce::AudioFormatManager* formats();  // any thread

    /** A reader for `file` through the shared registry; null when no format
        reads it, the file is missing, or JUCE has shut down. Any thread. */
    static std::unique_ptr<juce::AudioFormatReader> createReaderFor (const juce::File& file);

    /** The whole file mixed down to mono (the mean of its channels) at
        `targetRate` (every caller passes 44100); empty when the file cannot be
        decoded or holds no samples. */
    static std::optional<MonoAudio> loadMono (const juce::File& file, double targetRate);  // any thread

    /** The reader's length in frames, capped for WAV and AIFF by what the file's
        size can hold: a header may claim more than is there (a stream written
        through a pipe says 0xFFFFFFFF bytes; a damaged or partial download
        anything). Size buffers from this, never from the claim. */
    static juce::int64 plausibleLength (const juce::AudioFormatReader& reader, const juce::File& file);  // any thread

    /** A file opened for decoding as a whole: its reader, its plausible length
        (above 0 and within what an int indexes) and its sample rate (finite, above 0). */
    struct WholeFile
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        int length = 0;
        double sampleRate = 0.0;
    };

    /** Opens `file` through the shared format manager; empty when it can't be
        opened, has no channels, no plausible frames or no usable rate. Any thread. */
    static std::optional<WholeFile> openWhole (const juce::File& file);

    /** Decodes the first `length` frames block by block, so a long file never
        needs a second copy in memory, handing each block to `use` as `channels`
        (1 or 2) channels: a mono file fills both of two. A block that can't be
        read comes as silence, and the result is then false. `shouldStop`, when
        given, is asked before every block: true ends the decoding early (false
        returned), so a worker asked to exit does not finish a long file first.
        Any thread. */
    static bool readBlocks (juce::AudioFormatReader& reader, int length, int channels,
                            const std::function<void (const juce::AudioBuffer<float>& block, int start, int count)>& use,
                            const std::function<bool()>& shouldStop = {});

    AudioLoader() = delete;
};

} // namespace orvantis
