/*
 * Measures loudness and peak in one pass, keeping only one number per 100 ms instead of the audio.
 * Samples go through a shelf and then a high-pass filter per channel, and their summed squares
 * collect in an accumulator that becomes a sub-block once a hop is full. Filter state, accumulator
 * and frame count carry over between calls, so a signal may be cut into blocks of any size but has
 * to arrive in order. The gating happens only when the result is asked for, from the stored
 * sub-blocks.
 */
#include "mix/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvantis
{

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // The floor keeps the logarithm finite: a mean square of 0 gives -200.691, one of 1 gives
    // -0.691.
    double blockLoudness (double meanSquare)
    {
        return -0.691 + 10.0 * std::log10 (std::max (1e-20, meanSquare));
    }
}

LoudnessMeter::LoudnessMeter (double sampleRate, int channelCount)
{
    // K-weighting from the audio-EQ-cookbook shelf and high-pass; these differ
    // slightly from the published 48 kHz table but are used at every rate so the
    // figure does not depend on the export rate.
    ChannelFilter f;
    {
        const double f0 = 1681.974450955533;
        const double gainDb = 3.999843853973347;
        const double q = 0.7071752369554196;
        // Divided by 40, not 20, because `a` is the square root of the shelf's linear gain: about
        // 1.26 here, and 1.26 squared is about 1.58, or 4 dB.
        const double a = std::pow (10.0, gainDb / 40.0);
        const double w = twoPi * f0 / sampleRate;
        const double cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        const double sqrtA2 = 2.0 * std::sqrt (a) * alpha;
        const double a0 = (a + 1) - (a - 1) * cw + sqrtA2;
        f.shelf.b0 = a * ((a + 1) + (a - 1) * cw + sqrtA2) / a0;
        f.shelf.b1 = -2.0 * a * ((a - 1) + (a + 1) * cw) / a0;
        f.shelf.b2 = a * ((a + 1) + (a - 1) * cw - sqrtA2) / a0;
        f.shelf.a1 = 2.0 * ((a - 1) - (a + 1) * cw) / a0;
        f.shelf.a2 = ((a + 1) - (a - 1) * cw - sqrtA2) / a0;
    }
    {
        const double f0 = 38.13547087602444;
        const double q = 0.5003270373238773;
        const double w = twoPi * f0 / sampleRate;
        const double cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        f.highPass.b0 = (1.0 + cw) / 2.0 / a0;
        f.highPass.b1 = -(1.0 + cw) / a0;
        f.highPass.b2 = f.highPass.b0;
        f.highPass.a1 = -2.0 * cw / a0;
        f.highPass.a2 = (1.0 - alpha) / a0;
    }

    filters.assign ((size_t) std::max (0, channelCount), f);
    // 100 ms in whole frames, rounded down: 4410 at 44100 Hz, 1102 at 11025 Hz.
    hop = (int) (0.1 * sampleRate);
}

void LoudnessMeter::process (const float* const* channels, int channelCount, int frameCount)
{
    if (frameCount <= 0 || channels == nullptr)
        return;

    const int used = std::min (channelCount, (int) filters.size());
    double peakSeen = peakValue;

    for (int i = 0; i < frameCount; ++i)
    {
        double sum = 0.0;

        for (int c = 0; c < used; ++c)
        {
            const double x = (double) channels[c][i];
            // The peak is taken from the raw sample, before the weighting changes it.
            peakSeen = std::max (peakSeen, std::abs (x));

            auto& s = filters[(size_t) c].shelf;
            const double y = s.b0 * x + s.s1;
            // The order matters: `s1` needs the old `s2`, which the next line overwrites.
            s.s1 = s.b1 * x - s.a1 * y + s.s2;
            s.s2 = s.b2 * x - s.a2 * y;

            auto& h = filters[(size_t) c].highPass;
            const double z = h.b0 * y + h.s1;
            h.s1 = h.b1 * y - h.a1 * z + h.s2;
            h.s2 = h.b2 * y - h.a2 * z;

            sum += z * z;
        }

        accumulator += sum;

        if (++frames >= hop)
        {
            // Frames after the last full hop stay in the accumulator and do not count towards the
            // loudness.
            subBlocks.push_back (accumulator / frames);
            accumulator = 0.0;
            frames = 0;
        }
    }

    peakValue = (float) peakSeen;
}

double LoudnessMeter::integratedLoudness() const
{
    constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

    if (subBlocks.size() < 4)
        return minusInfinity;

    // Each block spans four sub-blocks and starts one after the previous: 10 sub-blocks give 7
    // blocks. The size check above keeps this unsigned subtraction from wrapping.
    const size_t blockCount = subBlocks.size() - 3;
    std::vector<double> kept;
    kept.reserve (blockCount);

    for (size_t j = 0; j < blockCount; ++j)
    {
        const double z = (subBlocks[j] + subBlocks[j + 1] + subBlocks[j + 2] + subBlocks[j + 3]) / 4.0;

        if (z >= 1e-20 && blockLoudness (z) > -70.0)
            kept.push_back (z);
    }

    if (kept.empty())
        return minusInfinity;

    double mean = 0.0;
    for (auto z : kept)
        mean += z;
    mean /= (double) kept.size();

    // The mean is taken over energies, not decibels. Blocks of 0.1 and 0.001 average 0.0505, or
    // -13.66, so the threshold is -23.66; the second block, at -30.69, drops out and the result is
    // -10.69.
    const double threshold = blockLoudness (mean) - 10.0;
    double sum = 0.0;
    size_t count = 0;

    for (auto z : kept)
    {
        if (blockLoudness (z) > threshold)
        {
            sum += z;
            ++count;
        }
    }

    if (count == 0)
        return minusInfinity;

    return blockLoudness (sum / (double) count);
}

} // namespace orvantis
