#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace RubberBand { class RubberBandStretcher; }

namespace orvantis
{

/** A real-time time-stretcher with a push-k-frames, pull-m-frames interface.

    Wraps Rubber Band's real-time engine (the faster R2 engine, no threads of its
    own). A transposition other than 1 (media at another rate than the device's)
    is done by a band-limited resampler of its own in front of the engine, which
    then only stretches: the engine's own resampler costs as much as the whole
    stretch. The caller decides per call how many input frames it hands over and how
    many output frames it wants; the ratio follows from the two, and a small input
    queue absorbs the engine's own chunking so that exactly m frames come out of
    every call. Priming makes the first output frame correspond to the first
    frame of the priming input, which is what lets a player report its position
    without a latency offset.

    Life cycle: configure() allocates (never on the audio thread); everything else
    allocates nothing, takes no lock and never waits. Not thread-safe: one thread
    uses it at a time. */
class TimeStretcher
{
public:
    // The range the stretcher takes: playback rates (input frames per output
    // frame) and transpositions outside it are refused by `canStretch`, and a
    // player plays them without key lock instead.
    static constexpr double minPlaybackRate = 1.0 / 4.5;
    static constexpr double maxPlaybackRate = 4.5;
    static constexpr double minTransposition = 0.2;
    static constexpr double maxTransposition = 5.0;

    TimeStretcher();
    ~TimeStretcher();

    /** True when a playback rate and transposition, and the stretch left once the
        transposition is taken out (their quotient), are all inside the range the
        stretcher runs at without losing input or allocating. */
    static bool canStretch (double playbackRate, double transposition) noexcept;

    /** Sets up for a channel count and sample rate; maxInputFrames is the largest
        input a single prime() or process() call will pass. Allocates. */
    void configure (int numChannels, double sampleRate, int maxInputFrames = 65536);

    bool isConfigured() const noexcept { return stretcher != nullptr; }
    int getNumChannels() const noexcept { return channels; }

    /** Frequency multiplier applied to the output (1 keeps the pitch of the input
        samples; 0.5 is an octave down). Takes effect at the next call; a new
        value refills the resampler's table in place (no allocation). */
    void setTransposition (double factor) noexcept;

    /** How many input frames prime() wants for a playback rate (input frames per
        output frame), given the transposition set now. */
    int seekLength (double playbackRate) const noexcept;

    /** Forgets all history and feeds `numFrames` frames so that the first frame
        of the next output is input frame 0 of this call. */
    void prime (const float* const* input, int numFrames, double playbackRate) noexcept;

    /** The rate the caller feeds at, in input frames per output frame. The engine
        is tuned to exactly this rate rather than to each call's counts: those
        alternate by a frame around it, and following them would bend the pitch and
        let the output drift against the caller's position. Call it whenever the
        rate changes (unchanged values cost nothing). */
    void setPlaybackRate (double inputFramesPerOutputFrame) noexcept;

    /** Takes `inputFrames` frames and writes exactly `outputFrames` frames; over a
        run the caller passes playback rate x output frames in all. */
    void process (const float* const* input, int inputFrames,
                  float* const* output, int outputFrames) noexcept;

    /** Drops all history and queued input (the next output is silence until primed). */
    void reset() noexcept;

    /** Output frames so far that had to be filled with silence because the engine
        had not enough input; stays 0 in normal use. */
    juce::int64 underrunFrames() const noexcept { return underruns; }

    /** Input frames queued but not yet handed to the engine. */
    int queuedInputFrames() const noexcept { return queueEnd - queueStart; }

    /** Half the resampler's kernel, in frames of the lower of the two rates. */
    static constexpr int resamplerHalfLength = 44;

private:
    void appendToQueue (const float* const* input, int numFrames) noexcept;
    int feedFromQueue (int maxFrames) noexcept;
    void feedSilence (int numFrames) noexcept;
    void discardOutput() noexcept;
    void dropPendingOutput() noexcept;  // throws away start-delay output already available
    void setRatio (double outputPerInput) noexcept;
    void updateEngineRatio() noexcept;
    void compactQueue() noexcept;
    void buildPhaseTable() noexcept;
    int resampleInto (int frames) noexcept;
    double resamplerReach() const noexcept;

    struct Log;
    std::shared_ptr<Log> log;
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    int channels = 0;
    double rate = 44100.0;

    // Input queue: per channel, frames [queueStart, queueEnd) are waiting; the
    // historyFrames before queueStart stay (input already passed on, or silence
    // after a reset) for the resampler's kernel to reach back into.
    std::vector<std::vector<float>> queue;
    int queueCapacity = 0, queueStart = 0, queueEnd = 0;
    int historyFrames = 0;

    // Resampling (transposition other than 1): the queue position of the next
    // frame the engine gets, in input frames, and the kernel's taps for the
    // current transposition at evenly spaced fractional positions (phaseTaps
    // per row; a frame between two rows interpolates their outputs).
    bool resampling = false;
    double readTime = 0.0;
    std::vector<float> phaseTable;
    int phaseTaps = 0;
    std::vector<std::vector<float>> resampled;

    std::vector<std::vector<float>> scratch;      // silence in, discarded output
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;

    double transposition = 1.0;
    double inputPerOutput = 1.0;  // the caller's playback rate
    double currentRatio = 1.0;    // the engine's output per input frame
    int pendingDrop = 0;
    bool primed = false;
    juce::int64 underruns = 0;

    JUCE_DECLARE_NON_COPYABLE (TimeStretcher)
};

} // namespace orvantis
