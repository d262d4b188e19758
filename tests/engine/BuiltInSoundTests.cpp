// The six synthesised pad sounds: names, lengths (truncated, not rounded),
// silence where the recipe leaves it, peak 0.7, zero end samples, and finite
// output at every device rate. The riser's low-pass turned unstable below
// 29.2 kHz (its coefficient passed 2) and filled the master with infinity and
// NaN; a reference of the uncapped recipe shows both that fault and that the
// capped riser is unchanged where the recipe was stable.

#include "engine/BuiltInSounds.h"

#include <gtest/gtest.h>

#include <cmath>

using tesk::BuiltInSound;

namespace
{
/** The riser as its recipe reads, without the coefficient cap, normalised and
    faded the same way. */
std::vector<float> referenceRiser (double a, juce::int64 seed)
{
    juce::Random random (seed);
    const int n = (int) (2.0 * a);
    std::vector<float> out ((size_t) n);
    double phase = 0.0, y = 0.0;
    for (int j = 0; j < n; ++j)
    {
        const double p = j / (double) n;
        const double f = (9000.0 * p * p + 300.0) / a;
        const double c = f < 0.45 ? 2.0 * M_PI * f : 2.827433388230814;
        phase += 200.0 * std::pow (10.0, p) / a;
        y = y + ((2.0 * random.nextDouble() - 1.0) - y) * c;
        double s = (0.3 * std::sin (2.0 * M_PI * phase) + 0.9 * y) * (0.55 * p + 0.15);
        if ((1.0 - p) / 0.01 < 1.0)
            s *= (1.0 - p) / 0.01;
        out[(size_t) j] = (float) s;
    }
    float m = 0.0f;
    for (auto x : out)
        m = std::max (m, std::abs (x));
    if (m > 0.0f)
        for (auto& x : out)
            x *= (float) (0.7 / (double) m);
    const int k = std::min (n / 4, (int) (0.004 * a));
    for (int i = 0; i < k; ++i)
    {
        out[(size_t) i] *= (float) i / (float) k;
        out[(size_t) (n - 1 - i)] *= (float) i / (float) k;
    }
    return out;
}

std::vector<float> make (BuiltInSound sound, double rate, juce::int64 seed = 1234)
{
    juce::Random random (seed);
    return tesk::synthesiseBuiltIn (sound, rate, random);
}

/** The largest |sample| before the end fades, undoing the fades' gains. */
float unfadedPeak (const std::vector<float>& x, double rate)
{
    const int n = (int) x.size();
    const int k = std::min (n / 4, (int) (0.004 * rate));
    float m = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const int fromEnd = std::min (i, n - 1 - i);
        if (fromEnd < k)
        {
            if (fromEnd == 0)
                continue;
            m = std::max (m, std::abs (x[(size_t) i]) / ((float) fromEnd / (float) k));
        }
        else
        {
            m = std::max (m, std::abs (x[(size_t) i]));
        }
    }
    return m;
}
} // namespace

TEST (BuiltInSounds, NamesAndRawValues)
{
    const struct { BuiltInSound sound; const char* raw; const char* title; } cases[] = {
        { BuiltInSound::airHorn, "airHorn", "Air horn" },
        { BuiltInSound::siren, "siren", "Siren" },
        { BuiltInSound::laser, "laser", "Laser" },
        { BuiltInSound::riser, "riser", "Riser" },
        { BuiltInSound::noise, "noise", "Noise sweep" },
        { BuiltInSound::boom, "boom", "Boom" },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].raw);
        EXPECT_EQ ((int) cases[i].sound, (int) i);
        EXPECT_EQ (tesk::allBuiltInSounds[i], cases[i].sound);
        EXPECT_EQ (tesk::soundRawValue (cases[i].sound), cases[i].raw);
        EXPECT_EQ (tesk::soundTitle (cases[i].sound), cases[i].title);
        EXPECT_EQ (tesk::soundFromRawValue (cases[i].raw), cases[i].sound);
    }
    EXPECT_EQ (tesk::soundRawValue ((BuiltInSound) 6), "");
    EXPECT_EQ (tesk::soundTitle ((BuiltInSound) -1), "");
    EXPECT_FALSE (tesk::soundFromRawValue ("AirHorn").has_value());
    EXPECT_TRUE (make ((BuiltInSound) 6, 48000.0).empty());
}

TEST (BuiltInSounds, LengthsAreTruncatedAndSilentTailsStayZero)
{
    const struct { BuiltInSound sound; double rate; int length; int silentFrom; } cases[] = {
        { BuiltInSound::airHorn, 48000.0, 26400, 20160 },
        { BuiltInSound::siren,   48000.0, 57600, -1 },
        { BuiltInSound::laser,   48000.0, 13440, 9600 },
        { BuiltInSound::riser,   48000.0, 96000, -1 },
        { BuiltInSound::noise,   48000.0, 76800, -1 },
        { BuiltInSound::boom,    48000.0, 67200, -1 },
        { BuiltInSound::airHorn, 44100.0, 24255, 18522 },
        { BuiltInSound::siren,   44100.0, 52920, -1 },
        { BuiltInSound::laser,   44100.0, 12348, 8820 },
        { BuiltInSound::riser,   44100.0, 88200, -1 },
        { BuiltInSound::noise,   44100.0, 70560, -1 },
        { BuiltInSound::boom,    44100.0, 61739, -1 },   // 1.4 x 44100 is 61739.99... in doubles
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (tesk::soundRawValue (c.sound) + " at " + juce::String (c.rate));
        const auto x = make (c.sound, c.rate);
        ASSERT_EQ ((int) x.size(), c.length);
        if (c.silentFrom > 0)
        {
            EXPECT_NE (x[(size_t) c.silentFrom - 200], 0.0f);
            for (int i = c.silentFrom; i < c.length; ++i)
                ASSERT_EQ (x[(size_t) i], 0.0f) << "sample " << i;
        }
    }
}

TEST (BuiltInSounds, FinitePeakSevenTenthsAndZeroEndsAtEveryRate)
{
    for (double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 27500.0, 28000.0, 29216.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        for (auto sound : tesk::allBuiltInSounds)
        {
            SCOPED_TRACE (tesk::soundRawValue (sound) + " at " + juce::String (rate));
            const auto x = make (sound, rate, 99);
            ASSERT_FALSE (x.empty());
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_TRUE (std::isfinite (x[i])) << "sample " << i;
            EXPECT_EQ (x.front(), 0.0f);
            EXPECT_EQ (x.back(), 0.0f);
            // The siren's true peak is its first sample, which the fade zeroes;
            // its next peaks fall a little short of it.
            EXPECT_NEAR (unfadedPeak (x, rate), 0.7f, sound == BuiltInSound::siren ? 1.5e-4f : 2.0e-6f);
            float peak = 0.0f;
            for (auto v : x)
                peak = std::max (peak, std::abs (v));
            EXPECT_LE (peak, 0.7f + 1.0e-6f);
        }
    }
}

TEST (BuiltInSounds, CappedRiserEqualsItsRecipeWhereTheRecipeIsStable)
{
    // The recipe itself diverges below 29.2 kHz: the fault the cap mends.
    const auto unstable = referenceRiser (28000.0, 7);
    bool diverged = false;
    for (auto v : unstable)
        diverged = diverged || ! std::isfinite (v);
    const auto mid = unstable[unstable.size() / 2];
    EXPECT_TRUE (diverged || std::abs (mid) < 1.0e-6f) << "the uncapped recipe stayed sound at 28 kHz";

    for (double rate : { 29400.0, 32000.0, 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto expected = referenceRiser (rate, 4242);
        const auto actual = make (BuiltInSound::riser, rate, 4242);
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            ASSERT_EQ (actual[i], expected[i]) << "sample " << i;
    }
}

TEST (BuiltInSounds, NoiseDependsOnTheGeneratorOnly)
{
    // Same seed, same sound; another seed, another sound (the pads seed afresh).
    for (auto sound : { BuiltInSound::riser, BuiltInSound::noise })
    {
        SCOPED_TRACE (tesk::soundRawValue (sound));
        EXPECT_EQ (make (sound, 44100.0, 5), make (sound, 44100.0, 5));
        EXPECT_NE (make (sound, 44100.0, 5), make (sound, 44100.0, 6));
    }
    EXPECT_EQ (make (BuiltInSound::boom, 44100.0, 5), make (BuiltInSound::boom, 44100.0, 6));
}
