#pragma once

#include "mix/MixTimeline.h"
#include "mix/MixTracklist.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

/** Writes a whole mix into one audio file: renders it into a temporary 32-bit float
    WAV while measuring its loudness, works out one gain (normalisation to a target,
    always capped so the sample peak stays at or below -1 dBFS) and copies the render
    into the final file with that gain, as 24-bit WAV, AIFF or FLAC, or as AAC through
    ffmpeg. The final file is written beside the target under a temporary name and
    only moved over it once complete, so a failed or cancelled export never leaves a
    partial file nor costs the previous one. Runs on the caller's thread. */
class MixExporter
{
public:
    enum class Format : int { WAV = 0, AIFF = 1, FLAC = 2, AAC = 3 };

    struct Options
    {
        Format format = Format::WAV;
        double sampleRate = 44100.0;
        bool normalise = true;
        double targetLUFS = -14.0;
    };

    struct Result
    {
        juce::File file;
        double seconds = 0.0;
        double measuredLUFS = 0.0;
        double gainDb = 0.0;
    };

    /** What an export renders: the mix renderer in the program, anything in tests. */
    class Source
    {
    public:
        virtual ~Source() = default;

        /** Writes up to `sampleCount` stereo frames from `startSample` on; 0 at the end. */
        virtual int render (juce::AudioBuffer<float>& buffer, int startSample, int sampleCount) = 0;

        /** Seconds rendered so far on the mix axis (for progress). */
        virtual double positionSeconds() const = 0;
    };

    /** Renders the mix (2 s of tail) at the options' rate into `output`. On failure
        returns nothing and sets `error` to a user-facing text. Empty callbacks are
        allowed. Blocking; caller's thread. */
    static std::optional<Result> run (const orvantis::MixTimeline& timeline,
                                      const std::map<std::string, juce::File>& trackFiles,
                                      const juce::File& output,
                                      const Options& options,
                                      const std::function<void (double)>& progress,
                                      const std::function<bool()>& cancelled,
                                      juce::String& error);

    /** Renders `source` (which lasts about `endSeconds`) into `output`. On failure
        returns nothing and sets `error` to a user-facing text. Empty callbacks are
        allowed. */
    static std::optional<Result> run (Source& source,
                                      double endSeconds,
                                      const juce::File& output,
                                      const Options& options,
                                      const std::function<void (double)>& progress,
                                      const std::function<bool()>& cancelled,
                                      juce::String& error);

    /** The sample rates an export accepts, Hz. */
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 384000.0;

    /** Empty when the options can be exported; otherwise the user-facing reason
        (a sample rate outside 8 to 384 kHz, a loudness target that is not a number
        between -70 and 0 LUFS while normalising, an unknown format). Both `run`s
        check it first and fail with this text before touching any file. */
    static juce::String invalidOptions (const Options& options);

    /** The gain in dB for a render measured at `loudnessLUFS` (minus infinity when
        unmeasurable) with sample peak `peak`. */
    static double gainDb (double loudnessLUFS, float peak, const Options& options);

    /** Writes the CUE sheet (extension cue, CRLF lines) and then the text list
        (extension txt) beside an exported file, each replaced atomically. True when
        both were written. */
    static bool writeTracklists (const juce::File& exportedFile,
                                 const juce::String& mixName,
                                 const std::vector<orvantis::MixTrackInfo>& tracks,
                                 const std::vector<double>& startTimes);

    /** "wav", "aiff", "flac" or "m4a". */
    static juce::String extension (Format format);
};
