// The stretcher converts media at another rate than the device's with a
// resampler of its own in front of the stretch. These tests drive it at the
// playback rate that leaves the stretch itself at 1, so what they measure is the
// conversion: tones through the passband keep their frequency and level, and
// nothing above the lower rate's Nyquist frequency comes back as an image or an
// alias. (Pitch and timing under key lock at other rates: KeyLockTests.)

#include "engine/TimeStretcher.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** Plays a tone of media rate `mediaRate` through a stretcher on a device at
        `deviceRate`, deck rate 1, in 512-frame blocks; returns the left output
        after the first half second. */
    std::vector<float> convert (const std::vector<float>& x, double mediaRate, double deviceRate, juce::int64& underruns)
    {
        orvantis::TimeStretcher s;
        s.configure (2, deviceRate, 65536);
        const auto p = mediaRate / deviceRate;   // input frames per output frame
        s.setTransposition (p);

        const auto length = s.seekLength (p);
        const float* primeIn[2] = { x.data(), x.data() };
        s.prime (primeIn, length, p);

        std::vector<float> out, left (512), right (512);
        auto cursor = (size_t) length;
        double carry = 0;
        const auto blocks = (int) (deviceRate * 2.0 / 512);
        for (int b = 0; b < blocks; ++b)
        {
            s.setPlaybackRate (p);
            const auto wanted = 512 * p + carry;
            const auto k = (int) wanted;
            carry = wanted - k;
            const float* in[2] = { x.data() + cursor, x.data() + cursor };
            float* o[2] = { left.data(), right.data() };
            s.process (in, k, o, 512);
            cursor += (size_t) k;
            out.insert (out.end(), left.begin(), left.end());
        }
        underruns = s.underrunFrames();
        return { out.begin() + (std::ptrdiff_t) (deviceRate * 0.5), out.end() };
    }

    double rms (const std::vector<float>& y)
    {
        double e = 0;
        for (auto v : y)
            e += (double) v * v;
        return std::sqrt (e / (double) y.size());
    }

    /** Energy left after the best-fitting sinusoid at `hz`, in dB of the whole. */
    double residualDb (const std::vector<float>& y, double hz, double rate)
    {
        double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
        for (size_t i = 0; i < y.size(); ++i)
        {
            const auto c = std::cos (2 * pi * hz * (double) i / rate), s = std::sin (2 * pi * hz * (double) i / rate);
            cc += c * c, ss += s * s, cs += c * s, yc += c * y[i], ys += s * y[i];
        }
        const auto det = cc * ss - cs * cs;
        const auto a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
        double total = 0, left = 0;
        for (size_t i = 0; i < y.size(); ++i)
        {
            const auto fit = a * std::cos (2 * pi * hz * (double) i / rate) + b * std::sin (2 * pi * hz * (double) i / rate);
            total += (double) y[i] * y[i];
            left += (y[i] - fit) * (y[i] - fit);
        }
        return 10 * std::log10 (left / total);
    }
}

TEST (TimeStretcherConversion, TonesPassWhileImagesAndAliasesStayOut)
{
    struct Case
    {
        const char* name;
        double mediaRate, deviceRate, hz;
        bool passes;   // in the passband: kept; above the lower Nyquist frequency: removed
    };
    const Case cases[] = {
        { "1 kHz, 44.1 to 48 kHz", 44100, 48000, 1000, true },
        { "19 kHz, 44.1 to 48 kHz", 44100, 48000, 19000, true },
        { "1 kHz, 48 to 44.1 kHz", 48000, 44100, 1000, true },
        { "19 kHz, 96 to 44.1 kHz", 96000, 44100, 19000, true },
        { "1 kHz, 44.1 to 192 kHz", 44100, 192000, 1000, true },
        { "23.5 kHz in 48 kHz media would fold onto 20.6 kHz at 44.1", 48000, 44100, 23500, false },
        { "30 kHz in 96 kHz media would fold onto 14.1 kHz at 44.1", 96000, 44100, 30000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto x = orvantis::test::sine (c.hz, (int) (c.mediaRate * 4), c.mediaRate, 0.5);
        juce::int64 underruns = -1;
        const auto y = convert (x, c.mediaRate, c.deviceRate, underruns);
        EXPECT_EQ (underruns, 0);
        ASSERT_GT (y.size(), 10000u);

        if (c.passes)
        {
            EXPECT_NEAR (20 * std::log10 (rms (y) / (0.5 / std::sqrt (2.0))), 0.0, 0.2) << "level in dB";
            EXPECT_LT (residualDb (y, c.hz, c.deviceRate), -80.0) << "anything but the tone itself";
        }
        else
        {
            EXPECT_LT (20 * std::log10 (rms (y) / (0.5 / std::sqrt (2.0)) + 1e-12), -80.0) << "level in dB";
        }
    }
}
