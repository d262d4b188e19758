#include "mix/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using orvantis::LoudnessMeter;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** Feeds `seconds` of a sine per channel (amplitude 0 = silent channel) in odd-sized blocks. */
    double measure (double sampleRate, std::vector<double> amplitudes, double seconds, double hz = 997.0)
    {
        LoudnessMeter meter (sampleRate, 2);
        const int total = (int) std::llround (seconds * sampleRate);
        std::vector<float> left (1000), right (1000);

        for (int done = 0; done < total;)
        {
            const int n = std::min (777, total - done);
            for (int i = 0; i < n; ++i)
            {
                const double s = std::sin (2.0 * pi * hz * (done + i) / sampleRate);
                left[(size_t) i] = (float) (amplitudes[0] * s);
                right[(size_t) i] = (float) (amplitudes[1] * s);
            }
            const float* channels[] = { left.data(), right.data() };
            meter.process (channels, 2, n);
            done += n;
        }

        return meter.integratedLoudness();
    }
}

TEST (LoudnessMeter, FullScaleSineReadsTheWeightingsOwnFigures)
{
    // The cookbook K-weighting reads about 0.26 dB below the standard's table at 1 kHz.
    struct Case { double rate; std::vector<double> amplitudes; double expected; };
    const std::vector<Case> cases {
        { 48000.0, { 1.0, 1.0 }, -0.26 },
        { 48000.0, { 1.0, 0.0 }, -3.27 },
        { 44100.0, { 1.0, 1.0 }, -0.26 },
        { 44100.0, { 0.0, 1.0 }, -3.27 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        EXPECT_NEAR (measure (c.rate, c.amplitudes, 5.0), c.expected, 0.01);
    }
}

TEST (LoudnessMeter, GatingEdges)
{
    // Under four 100 ms sub-blocks there is no gating block at all.
    EXPECT_EQ (measure (48000.0, { 1.0, 1.0 }, 0.39), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE (std::isfinite (measure (48000.0, { 1.0, 1.0 }, 0.40)));

    // About -75 LUFS: below the absolute gate.
    const double quiet = std::pow (10.0, (-75.0 + 0.26) / 20.0);
    EXPECT_EQ (measure (48000.0, { quiet, quiet }, 2.0), -std::numeric_limits<double>::infinity());

    // About -65 LUFS passes it.
    const double soft = std::pow (10.0, (-65.0 + 0.26) / 20.0);
    EXPECT_NEAR (measure (48000.0, { soft, soft }, 2.0), -65.0, 0.05);

    // Silence never passes.
    EXPECT_EQ (measure (48000.0, { 0.0, 0.0 }, 2.0), -std::numeric_limits<double>::infinity());
}

TEST (LoudnessMeter, RelativeGateDropsQuietPassages)
{
    // 10 s at -20.26 dBFS followed by 10 s 40 dB lower: the quiet half falls below the
    // relative gate, so the result is the loud half's loudness, not their average.
    const double rate = 48000.0;
    LoudnessMeter meter (rate, 2);
    const double loud = 0.1;
    std::vector<float> buffer (4800);

    for (int block = 0; block < 200; ++block)
    {
        const double a = block < 100 ? loud : loud / 100.0;
        for (int i = 0; i < 4800; ++i)
            buffer[(size_t) i] = (float) (a * std::sin (2.0 * pi * 997.0 * (block * 4800 + i) / rate));
        const float* channels[] = { buffer.data(), buffer.data() };
        meter.process (channels, 2, 4800);
    }

    // (The ungated mean would be 3 dB lower; the few blocks straddling the change
    // pass the gate and pull it down by a few hundredths.)
    EXPECT_NEAR (meter.integratedLoudness(), -20.26, 0.1);
}

TEST (LoudnessMeter, PeakIsTheLargestMagnitudeOnAnyChannel)
{
    LoudnessMeter meter (44100.0, 2);
    const float left[] = { 0.2f, -1.5f, 0.1f };
    const float right[] = { 0.7f, 0.0f, -0.3f };
    const float extra[] = { 9.0f, 9.0f, 9.0f };
    const float* channels[] = { left, right, extra };

    EXPECT_EQ (meter.peak(), 0.0f);
    meter.process (channels, 3, 0);
    EXPECT_EQ (meter.peak(), 0.0f);
    meter.process (channels, 3, 3); // the third channel is beyond the meter's two
    EXPECT_FLOAT_EQ (meter.peak(), 1.5f);

    // Reading is not consuming: the same answer twice.
    EXPECT_EQ (meter.integratedLoudness(), meter.integratedLoudness());
}
