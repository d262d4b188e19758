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

    // The resampler's kernel: a Kaiser-windowed sinc over +-resamplerHalfLength
    // frames of the lower rate, flat to 0.45 of that rate (20 kHz at 44.1 kHz)
    // and 90 dB down from 0.52 of it, where only images above the lower rate's
    // Nyquist frequency are left. Tabulated one-sided at this many points per
    // frame, read with linear interpolation.
    constexpr int kernelResolution = 1024;
    constexpr int tablePhases = 256;   // rows of taps per input frame, for one transposition
    constexpr int lanes = 8;           // taps per row are padded to a multiple of this
    constexpr double kernelCutoff = (0.4535 + 0.52) / 2.0;   // cycles per frame of the lower rate
    constexpr double kernelBeta = 8.96;

    double besselI0 (double x) noexcept
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 64; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
            if (term < sum * 1.0e-17)
                break;
        }
        return sum;
    }

    const std::vector<float>& resamplerKernel()
    {
        static const std::vector<float> table = []
        {
            constexpr int half = orvantis::TimeStretcher::resamplerHalfLength;
            std::vector<float> k ((size_t) (half * kernelResolution + 2), 0.0f);
            const double pi = 3.14159265358979323846;
            for (int i = 0; i <= half * kernelResolution; ++i)
            {
                const double x = (double) i / kernelResolution;
                const double a = 2.0 * pi * kernelCutoff * x;
                const double sinc = x == 0.0 ? 1.0 : std::sin (a) / a;
                const double r = x / half;
                const double window = besselI0 (kernelBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (kernelBeta);
                k[(size_t) i] = (float) (2.0 * kernelCutoff * sinc * window);
            }
            return k;
        }();
        return table;
    }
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
    // The engine stretches by the rate left once the resampler has taken the
    // transposition out.
    const auto stretch = playbackRate / transposition;
    return std::isfinite (playbackRate) && std::isfinite (transposition)
        && playbackRate >= minPlaybackRate && playbackRate <= maxPlaybackRate
        && transposition >= minTransposition && transposition <= maxTransposition
        && stretch >= minPlaybackRate && stretch <= maxPlaybackRate;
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

    // The engine's pitch stays at 1: transpositions are the resampler's.
    for (double ratio : { minRatio, 1.0, maxRatio })
    {
        stretcher->setTimeRatio (ratio);
        for (int i = 0; i < 8; ++i)
        {
            feedSilence (maxChunk);
            while (stretcher->available() > 0)
                discardOutput();
        }
    }

    stretcher->setTimeRatio (1.0);
    stretcher->reset();
    log->quiet = false;

    // The kernel reaches furthest back when the resampler lowers the rate most.
    historyFrames = (int) std::ceil (resamplerHalfLength * maxTransposition) + 2;
    const auto maxTaps = ((int) std::ceil (2.0 * resamplerHalfLength * maxTransposition) + lanes) / lanes * lanes;
    queueCapacity = historyFrames + 2 * std::max (maxInputFrames, maxChunk) + 16384;
    // The padded taps of the newest frame read up to a row's length past the end.
    queue.assign ((size_t) channels, std::vector<float> ((size_t) (queueCapacity + maxTaps), 0.0f));
    queueStart = queueEnd = historyFrames;
    resampled.assign ((size_t) channels, std::vector<float> ((size_t) maxChunk, 0.0f));
    phaseTable.assign ((size_t) ((tablePhases + 1) * maxTaps), 0.0f);
    phaseTaps = 0;
    (void) resamplerKernel();   // built once, here rather than on the audio thread

    transposition = 1.0;
    inputPerOutput = 1.0;
    resampling = false;
    readTime = historyFrames;
    currentRatio = 1.0;
    pendingDrop = 0;
    primed = false;
    underruns = 0;
}

void TimeStretcher::setTransposition (double factor) noexcept
{
    if (! std::isfinite (factor) || factor <= 0)
        return;

    const auto t = std::clamp (factor, minTransposition, maxTransposition);
    if (t == transposition)
        return;

    transposition = t;
    const bool wasResampling = resampling;
    resampling = transposition != 1.0;

    // Switching mid-run, the resampler reads on from the next frame not yet
    // passed on, and back without it the engine gets the frames from there.
    if (resampling && ! wasResampling)
        readTime = queueStart;
    else if (! resampling && wasResampling)
        queueStart = std::min (queueEnd, (int) std::ceil (readTime));

    if (resampling && ! phaseTable.empty())
        buildPhaseTable();

    if (stretcher != nullptr)
        updateEngineRatio();
}

int TimeStretcher::seekLength (double playbackRate) const noexcept
{
    if (stretcher == nullptr)
        return 0;

    const auto p = std::clamp (std::isfinite (playbackRate) ? playbackRate : 1.0, 1.0 / maxRatio, 1.0 / minRatio);
    // The engine's delay is reported for its current settings; scale it by the
    // rate to get input frames, and keep a look-ahead on top.
    const auto delay = (double) stretcher->getStartDelay() + lookAheadFrames;
    return (int) std::ceil (p * delay) + lookAheadFrames + (int) std::ceil (resamplerReach());
}

void TimeStretcher::setPlaybackRate (double inputFramesPerOutputFrame) noexcept
{
    if (stretcher != nullptr && std::isfinite (inputFramesPerOutputFrame) && inputFramesPerOutputFrame > 0)
    {
        inputPerOutput = inputFramesPerOutputFrame;
        updateEngineRatio();
    }
}

void TimeStretcher::updateEngineRatio() noexcept
{
    // The resampler hands the engine 1 / transposition frames per input frame.
    setRatio (resampling ? transposition / inputPerOutput : 1.0 / inputPerOutput);
}

double TimeStretcher::resamplerReach() const noexcept
{
    // Input frames the kernel spans on either side of an output frame.
    return resampling ? resamplerHalfLength * std::max (1.0, transposition) : 0.0;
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

    for (auto& ch : queue)
        std::fill (ch.begin(), ch.begin() + historyFrames, 0.0f);
    queueStart = queueEnd = historyFrames;
    readTime = historyFrames;
    pendingDrop = 0;
    primed = false;
}

void TimeStretcher::compactQueue() noexcept
{
    // Keeps the frames still waiting and the history before them.
    const auto from = queueStart - historyFrames;
    if (from <= 0)
        return;

    for (auto& ch : queue)
        std::copy (ch.begin() + from, ch.begin() + queueEnd, ch.begin());
    queueStart -= from;
    queueEnd -= from;
    readTime -= from;
}

void TimeStretcher::appendToQueue (const float* const* input, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;

    if (queueEnd + numFrames > queueCapacity)
        compactQueue();

    // Only reachable when callers pass more than configure() was told; the oldest
    // frames are kept and the excess dropped rather than overrunning the queue.
    const auto n = std::min (numFrames, queueCapacity - queueEnd);

    for (int c = 0; c < channels; ++c)
        std::copy (input[c], input[c] + n, queue[(size_t) c].begin() + queueEnd);

    queueEnd += n;
}

int TimeStretcher::feedFromQueue (int maxFrames) noexcept
{
    if (resampling)
    {
        const auto n = resampleInto (std::min (maxFrames, maxChunk));
        if (n <= 0)
            return 0;

        for (int c = 0; c < channels; ++c)
            inPointers[(size_t) c] = resampled[(size_t) c].data();
        stretcher->process (inPointers.data(), (size_t) n, false);
        return n;
    }

    const auto n = std::min ({ maxFrames, queueEnd - queueStart, maxChunk });
    if (n <= 0)
        return 0;

    for (int c = 0; c < channels; ++c)
        inPointers[(size_t) c] = queue[(size_t) c].data() + queueStart;

    stretcher->process (inPointers.data(), (size_t) n, false);
    queueStart += n;
    return n;
}

void TimeStretcher::buildPhaseTable() noexcept
{
    // Row r holds the taps for an output frame lying r / tablePhases of a frame
    // before the first input frame in reach; tap i is input frame first + i.
    // Lowering the rate stretches the kernel (its cutoff follows the lower rate).
    const auto scale = std::min (1.0, 1.0 / transposition);
    const auto reach = resamplerReach();
    const auto room = (int) (phaseTable.size() / (size_t) (tablePhases + 1));
    phaseTaps = std::min (((int) std::ceil (2.0 * reach) + lanes - 1) / lanes * lanes, room);

    const auto& kernel = resamplerKernel();
    const auto tableEnd = (double) resamplerHalfLength * kernelResolution;

    for (int r = 0; r <= tablePhases; ++r)
    {
        auto* row = phaseTable.data() + (size_t) r * (size_t) phaseTaps;
        const auto f = (double) r / tablePhases;
        for (int i = 0; i < phaseTaps; ++i)
        {
            const auto u = std::abs ((i + f - reach) * scale) * kernelResolution;
            float w = 0.0f;
            if (u < tableEnd)
            {
                const auto k = (int) u;
                w = kernel[(size_t) k] + (kernel[(size_t) k + 1] - kernel[(size_t) k]) * (float) (u - k);
            }
            row[i] = w * (float) scale;
        }
    }
}

int TimeStretcher::resampleInto (int frames) noexcept
{
    // Output frame j lies at input position readTime + j * transposition; the
    // kernel is centred on it, so the first frame after a reset is input frame
    // 0 itself with no delay. A frame is made once the queue holds every input
    // frame its kernel reaches.
    const auto step = transposition;
    const auto reach = resamplerReach();
    const auto last = (double) queueEnd - 1.0 - reach;
    if (readTime > last || phaseTaps <= 0)
        return 0;

    const auto n = std::min (frames, (int) std::floor ((last - readTime) / step) + 1);
    const auto count = phaseTaps;

    for (int j = 0; j < n; ++j)
    {
        const auto start = readTime + j * step - reach;
        const auto first = (int) std::floor (start) + 1;

        // The two rows around the frame's fractional position.
        const auto position = ((double) first - start) * tablePhases;
        const auto r = std::min ((int) position, tablePhases - 1);
        const auto a = (float) (position - r);
        const float* __restrict row0 = phaseTable.data() + (size_t) r * (size_t) count;
        const float* __restrict row1 = row0 + count;
        // Rows are a whole number of lanes long (zero taps at the end), so the
        // loops run in blocks of eight the compiler turns into vector code. The
        // two rows' outputs are interpolated rather than their taps.
        for (int c = 0; c < channels; ++c)
        {
            const float* __restrict x = queue[(size_t) c].data() + first;
            float sum0[lanes] = {}, sum1[lanes] = {};
            for (int i = 0; i < count; i += lanes)
                for (int k = 0; k < lanes; ++k)
                {
                    sum0[k] += row0[i + k] * x[i + k];
                    sum1[k] += row1[i + k] * x[i + k];
                }
            float y0 = 0.0f, y1 = 0.0f;
            for (int k = 0; k < lanes; ++k)
                y0 += sum0[k], y1 += sum1[k];
            resampled[(size_t) c][(size_t) j] = y0 + (y1 - y0) * a;
        }
    }

    readTime += n * step;

    // Input before the next kernel's reach is passed on (it stays as history).
    queueStart = std::clamp ((int) std::floor (readTime - reach) + 1, queueStart, queueEnd);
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

    reset();

    // reset() leaves the phase vocoder's phase history in place, so a smooth
    // start would continue the phases of whatever played before the jump and
    // smear the first beat by several milliseconds. In crisp mode the first
    // onset after the silent pad resets the phases, which puts the first output
    // frame exactly on the primed position; smooth mode takes over once the
    // start delay has been produced.
    stretcher->setTransientsOption (RB::OptionTransientsCrisp);

    inputPerOutput = std::isfinite (playbackRate) && playbackRate > 0 ? playbackRate : 1.0;
    currentRatio = 0;   // force the ratio to be set after reset
    updateEngineRatio();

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
