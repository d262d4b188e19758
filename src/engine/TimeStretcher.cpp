#include "engine/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace orvantis
{

namespace
{
    using RB = RubberBand::RubberBandStretcher;

    // The engine is told never to take more than this per process() call, which
    // bounds its internal buffers (and so the work of any single call).
    constexpr int maxChunk = 512;

    // Output-per-input ratios the engine is driven with; beyond these callers
    // play without key lock (see canStretch).
    constexpr double minRatio = 1.0 / TimeStretcher::maxPlaybackRate;
    constexpr double maxRatio = 1.0 / TimeStretcher::minPlaybackRate;

    // Extra look-ahead beyond the engine's own delay, in output frames, so that a
    // block never finds the engine short of input.
    constexpr int lookAheadFrames = 1024;
}

/** Passes the engine's warnings to stderr, except while configure() makes it
    allocate on purpose (each corner it visits announces a window allocation). */
struct TimeStretcher::Log : RubberBand::RubberBandStretcher::Logger
{
    std::atomic<bool> quiet { false };

    void log (const char* text) override
    {
        if (! quiet.load())
            std::fprintf (stderr, "RubberBand: %s\n", text);
    }
    void log (const char* text, double a) override
    {
        if (! quiet.load())
            std::fprintf (stderr, "RubberBand: %s %g\n", text, a);
    }
    void log (const char* text, double a, double b) override
    {
        if (! quiet.load())
            std::fprintf (stderr, "RubberBand: %s %g %g\n", text, a, b);
    }
};

TimeStretcher::TimeStretcher() = default;
TimeStretcher::~TimeStretcher() = default;

bool TimeStretcher::canStretch (double playbackRate, double transposition) noexcept
{
    return std::isfinite (playbackRate) && std::isfinite (transposition)
        && playbackRate >= minPlaybackRate && playbackRate <= maxPlaybackRate
        && transposition >= minTransposition && transposition <= maxTransposition;
}

void TimeStretcher::configure (int numChannels, double sampleRate, int maxInputFrames)
{
    channels = std::max (1, numChannels);
    rate = sampleRate > 0 ? sampleRate : 44100.0;

    // Smooth transients while running: the crisp mode resets phases at detected
    // onsets, and on sustained tones at ordinary DJ ratios it misfires often
    // enough to pull the pitch off by several cents, which key lock must not do.
    // Priming switches to crisp for the start (see prime()).
    log = std::make_shared<Log>();
    log->quiet = true;
    stretcher = std::make_unique<RB> ((size_t) std::lround (rate), (size_t) channels, log,
                                      RB::OptionProcessRealTime | RB::OptionThreadingNever
                                          | RB::OptionEngineFaster | RB::OptionTransientsSmooth,
                                      1.0, 1.0);
    stretcher->setMaxProcessSize (maxChunk);

    // The engine grows its buffers when ratio or pitch need more room, which
    // would allocate on the audio thread; visit the corners of the whole range
    // it is driven in once here, so that every later setting fits in what is
    // already there.
    scratch.assign ((size_t) channels, std::vector<float> ((size_t) maxChunk, 0.0f));
    inPointers.assign ((size_t) channels, nullptr);
    outPointers.assign ((size_t) channels, nullptr);

    for (double pitch : { minTransposition, 1.0, maxTransposition })
    {
        for (double ratio : { minRatio, 1.0, maxRatio })
        {
            stretcher->setPitchScale (pitch);
            stretcher->setTimeRatio (ratio);
            for (int i = 0; i < 8; ++i)
            {
                feedSilence (maxChunk);
                while (stretcher->available() > 0)
                    discardOutput();
            }
        }
    }

    stretcher->setPitchScale (1.0);
    stretcher->setTimeRatio (1.0);
    stretcher->reset();
    log->quiet = false;

    queueCapacity = 2 * std::max (maxInputFrames, maxChunk) + 16384;
    queue.assign ((size_t) channels, std::vector<float> ((size_t) queueCapacity, 0.0f));
    queueStart = queueEnd = 0;

    transposition = 1.0;
    currentRatio = 1.0;
    pendingDrop = 0;
    primed = false;
    underruns = 0;
}

void TimeStretcher::setTransposition (double factor) noexcept
{
    if (! std::isfinite (factor) || factor <= 0)
        return;

    transposition = std::clamp (factor, minTransposition, maxTransposition);

    if (stretcher != nullptr && stretcher->getPitchScale() != transposition)
        stretcher->setPitchScale (transposition);
}

int TimeStretcher::seekLength (double playbackRate) const noexcept
{
    if (stretcher == nullptr)
        return 0;

    const auto p = std::clamp (std::isfinite (playbackRate) ? playbackRate : 1.0, 1.0 / maxRatio, 1.0 / minRatio);
    // The engine's delay is reported for its current settings; scale it by the
    // rate to get input frames, and keep a look-ahead on top.
    const auto delay = (double) stretcher->getStartDelay() + lookAheadFrames;
    return (int) std::ceil (p * delay) + lookAheadFrames;
}

void TimeStretcher::setPlaybackRate (double inputFramesPerOutputFrame) noexcept
{
    if (stretcher != nullptr && std::isfinite (inputFramesPerOutputFrame) && inputFramesPerOutputFrame > 0)
        setRatio (1.0 / inputFramesPerOutputFrame);
}

void TimeStretcher::setRatio (double outputPerInput) noexcept
{
    const auto r = std::clamp (outputPerInput, minRatio, maxRatio);

    if (std::abs (r - currentRatio) > 1.0e-6 * currentRatio)
    {
        currentRatio = r;
        stretcher->setTimeRatio (r);
    }
}

void TimeStretcher::reset() noexcept
{
    if (stretcher != nullptr)
        stretcher->reset();

    queueStart = queueEnd = 0;
    pendingDrop = 0;
    primed = false;
}

void TimeStretcher::appendToQueue (const float* const* input, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;

    if (queueEnd + numFrames > queueCapacity)
    {
        const auto waiting = queueEnd - queueStart;
        for (auto& ch : queue)
            std::copy (ch.begin() + queueStart, ch.begin() + queueEnd, ch.begin());
        queueStart = 0;
        queueEnd = waiting;
    }

    // Only reachable when callers pass more than configure() was told; the oldest
    // frames are kept and the excess dropped rather than overrunning the queue.
    const auto n = std::min (numFrames, queueCapacity - queueEnd);

    for (int c = 0; c < channels; ++c)
        std::copy (input[c], input[c] + n, queue[(size_t) c].begin() + queueEnd);

    queueEnd += n;
}

int TimeStretcher::feedFromQueue (int maxFrames) noexcept
{
    const auto n = std::min ({ maxFrames, queueEnd - queueStart, maxChunk });
    if (n <= 0)
        return 0;

    for (int c = 0; c < channels; ++c)
        inPointers[(size_t) c] = queue[(size_t) c].data() + queueStart;

    stretcher->process (inPointers.data(), (size_t) n, false);
    queueStart += n;

    if (queueStart == queueEnd)
        queueStart = queueEnd = 0;

    return n;
}

void TimeStretcher::feedSilence (int numFrames) noexcept
{
    for (auto& ch : scratch)
        std::fill (ch.begin(), ch.end(), 0.0f);

    while (numFrames > 0)
    {
        const auto n = std::min (numFrames, maxChunk);
        for (int c = 0; c < channels; ++c)
            inPointers[(size_t) c] = scratch[(size_t) c].data();
        stretcher->process (inPointers.data(), (size_t) n, false);
        numFrames -= n;
    }
}

void TimeStretcher::discardOutput() noexcept
{
    const auto n = std::min (stretcher->available(), maxChunk);
    if (n <= 0)
        return;

    for (int c = 0; c < channels; ++c)
        outPointers[(size_t) c] = scratch[(size_t) c].data();

    stretcher->retrieve (outPointers.data(), (size_t) n);
}

void TimeStretcher::dropPendingOutput() noexcept
{
    while (pendingDrop > 0 && stretcher->available() > 0)
    {
        const auto n = std::min ({ stretcher->available(), pendingDrop, maxChunk });
        for (int c = 0; c < channels; ++c)
            outPointers[(size_t) c] = scratch[(size_t) c].data();
        stretcher->retrieve (outPointers.data(), (size_t) n);
        pendingDrop -= n;
    }
}

void TimeStretcher::prime (const float* const* input, int numFrames, double playbackRate) noexcept
{
    if (stretcher == nullptr)
        return;

    stretcher->reset();
    queueStart = queueEnd = 0;

    // reset() leaves the phase vocoder's phase history in place, so a smooth
    // start would continue the phases of whatever played before the jump and
    // smear the first beat by several milliseconds. In crisp mode the first
    // onset after the silent pad resets the phases, which puts the first output
    // frame exactly on the primed position; smooth mode takes over once the
    // start delay has been produced.
    stretcher->setTransientsOption (RB::OptionTransientsCrisp);

    const auto p = std::isfinite (playbackRate) && playbackRate > 0 ? playbackRate : 1.0;
    currentRatio = 0;   // force the ratio to be set after reset
    setRatio (1.0 / p);
    if (stretcher->getPitchScale() != transposition)
        stretcher->setPitchScale (transposition);

    // Pad and delay both depend on pitch and ratio, so they are read only now.
    feedSilence ((int) stretcher->getPreferredStartPad());
    pendingDrop = (int) stretcher->getStartDelay();

    appendToQueue (input, numFrames);

    // Run the engine until the start delay has been produced and thrown away;
    // what input is left stays queued as the look-ahead every block keeps.
    for (int guard = 0; pendingDrop > 0 && guard < 4096; ++guard)
    {
        dropPendingOutput();

        if (pendingDrop <= 0)
            break;

        const auto wanted = std::max ((int) stretcher->getSamplesRequired(), 1);
        if (feedFromQueue (wanted) == 0)
            break;
    }

    stretcher->setTransientsOption (RB::OptionTransientsSmooth);
    primed = true;
}

void TimeStretcher::process (const float* const* input, int inputFrames,
                             float* const* output, int outputFrames) noexcept
{
    if (outputFrames <= 0)
        return;

    if (stretcher == nullptr || ! primed)
    {
        for (int c = 0; c < channels; ++c)
            std::fill (output[c], output[c] + outputFrames, 0.0f);
        return;
    }

    inputFrames = std::max (0, inputFrames);
    appendToQueue (input, inputFrames);

    for (int guard = 0; guard < 256 && stretcher->available() < outputFrames + pendingDrop; ++guard)
    {
        const auto wanted = std::max ((int) stretcher->getSamplesRequired(), 1);
        if (feedFromQueue (wanted) == 0)
            break;
    }

    dropPendingOutput();

    int done = 0;
    while (done < outputFrames)
    {
        const auto n = std::min (stretcher->available(), outputFrames - done);
        if (n <= 0)
            break;

        for (int c = 0; c < channels; ++c)
            outPointers[(size_t) c] = output[c] + done;

        done += (int) stretcher->retrieve (outPointers.data(), (size_t) n);
    }

    if (done < outputFrames)
    {
        underruns += outputFrames - done;
        for (int c = 0; c < channels; ++c)
            std::fill (output[c] + done, output[c] + outputFrames, 0.0f);
    }
}

} // namespace orvantis
