#include "AnalysisFixtures.h"

#include "library/BeatDetector.h"
#include "library/MagnitudeFFT.h"
#include "library/MonoResampler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvantis;
using namespace orvantis::test;

namespace
{
    constexpr double fps = 44100.0 / 256.0;
}

TEST (MagnitudeFFT, BinCentredSineAndFramePastTheEnd)
{
    MagnitudeFFT fft (1024);
    const float amplitude = 0.5f;
    std::vector<float> x (4096);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 64.0f * (float) i / 1024.0f);

    std::vector<float> out;
    fft.magnitudes (x, 0, out);
    ASSERT_EQ (out.size(), 512u);
    // Hann's coherent gain is 0.5, so a bin-centred sine of amplitude A shows as A N / 2.
    EXPECT_NEAR (out[64], amplitude * 512.0f, 0.01f * amplitude * 512.0f);
    EXPECT_LT (out[80], 1e-3f * out[64]);

    fft.magnitudes (x, 4096, out);  // starts at the end: all zeros
    for (auto m : out)
        EXPECT_EQ (m, 0.0f);

    // A frame running past the end is zero-padded, not garbage.
    fft.magnitudes (x, 4096 - 100, out);
    EXPECT_GT (out[64], 0.0f);
    EXPECT_LT (out[64], amplitude * 512.0f * 0.1f);
}

TEST (MagnitudeFFT, FirstValueCombinesDcAndNyquist)
{
    MagnitudeFFT fft (1024);
    std::vector<float> x (1024);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i % 2 == 0) ? 1.0f : -1.0f;  // energy only at half the sample rate
    std::vector<float> out;
    fft.magnitudes (x, 0, out);
    EXPECT_NEAR (out[0], 1024.0f, 0.5f);     // 2 x the window sum
    EXPECT_NEAR (out[511], 512.0f, 0.5f);    // the window's spread into the top bin
    EXPECT_NEAR (out[256], 0.0f, 1e-2f);
}

TEST (BeatDetector, EnvelopeLengthAndShortSignals)
{
    EXPECT_TRUE (BeatDetector::onsetEnvelope (std::vector<float> (1023, 0.1f)).empty());
    EXPECT_TRUE (BeatDetector::onsetEnvelope (std::vector<float> (1279, 0.1f)).empty());
    EXPECT_EQ (BeatDetector::onsetEnvelope (std::vector<float> (1280, 0.1f)).size(), 2u);
    EXPECT_EQ (BeatDetector::onsetEnvelope (std::vector<float> (1024 + 256 * 99 + 255, 0.1f)).size(), 100u);

    // The envelope is never negative and is zero at frame 0.
    const auto env = BeatDetector::onsetEnvelope (clicksAt (steadyBeats (120, 3, 0.1), 3));
    ASSERT_FALSE (env.empty());
    EXPECT_EQ (env[0], 0.0f);
    for (auto v : env)
        EXPECT_GE (v, 0.0f);
}

TEST (BeatDetector, GridNeedsMoreThan64Frames)
{
    EXPECT_FALSE (BeatDetector::detectGrid (std::vector<float> (64, 1.0f), 44100).has_value());
    EXPECT_TRUE (BeatDetector::detectGrid (std::vector<float> (65, 1.0f), 44100).has_value());
    EXPECT_FALSE (BeatDetector::detectGrid ({}, 44100).has_value());
}

TEST (BeatDetector, SilenceKeepsTheFirstCandidates)
{
    // Every score is 0: the coarse search keeps 78, the refinement its first
    // candidate 77, and the phase offset 0.
    const auto env = BeatDetector::onsetEnvelope (std::vector<float> (44100 * 5, 0.0f));
    const auto grid = BeatDetector::detectGrid (env, 44100);
    ASSERT_TRUE (grid.has_value());
    EXPECT_DOUBLE_EQ (grid->bpm, 77.0);
    EXPECT_DOUBLE_EQ (grid->firstBeat, 0.0);
    EXPECT_TRUE (grid->anchors.empty());
}

TEST (BeatDetector, ScoreInterpolatesAndStopsAtTheEnd)
{
    std::vector<float> ac (100, 0.0f);
    ac[50] = 1.0f;
    // 60 fpm / 1.2 BPM = lag 50 exactly for k = 1; k = 2 is out of range.
    EXPECT_DOUBLE_EQ (BeatDetector::tempoScore (ac, 60.0, 1.2), 1.0);
    // Lag 49.5: half of ac[49] and half of ac[50].
    EXPECT_NEAR (BeatDetector::tempoScore (ac, 49.5, 1.0), 0.5, 1e-12);
    // Even the first multiple out of range: 0.
    EXPECT_DOUBLE_EQ (BeatDetector::tempoScore (ac, 200.0, 1.0), 0.0);
}

namespace
{
    struct TempoCase
    {
        const char* kind;
        double bpm;
        double offset;
    };

    // The tempo the fixture really has: each beat is a whole number of samples.
    double trueTempo (double bpm) { return 60.0 * 44100.0 / std::round (60.0 / bpm * 44100.0); }
}

TEST (BeatDetector, KnownTemposFromClickAndKickTracks)
{
    const TempoCase cases[] {
        { "click", 80.0, 0.30 },  { "click", 92.5, 0.12 },  { "click", 100.0, 0.25 }, { "click", 110.3, 0.05 },
        { "click", 123.45, 0.2 }, { "click", 128.0, 0.30 }, { "click", 140.0, 0.33 }, { "click", 150.5, 0.1 },
        { "click", 165.0, 0.2 },  { "click", 175.0, 0.27 }, { "kick", 85.0, 0.4 },    { "kick", 118.0, 0.22 },
        { "kick", 132.7, 0.15 },  { "kick", 172.0, 0.3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kind) + " " + juce::String (c.bpm));
        const auto name = juce::String (c.kind) + "-" + juce::String (c.bpm, 2) + "-" + juce::String (c.offset, 2) + ".wav";
        const auto file = analysisFixture (name, c.kind, { juce::String (c.bpm, 4), "44100", "20", juce::String (c.offset, 3) });
        const auto mono = readMonoFile (file);
        ASSERT_FALSE (mono.empty());

        const auto grid = BeatDetector::detectGrid (BeatDetector::onsetEnvelope (mono), 44100);
        ASSERT_TRUE (grid.has_value());
        EXPECT_NEAR (grid->bpm, trueTempo (c.bpm), 0.05);
        EXPECT_NEAR (grid->firstBeat, c.offset, 0.025);
        EXPECT_DOUBLE_EQ (grid->bpm, std::round (grid->bpm * 100.0) / 100.0);
    }
}

TEST (BeatDetector, TemposOutsideTheRangeFoldIntoIt)
{
    // 60 BPM lies below the search range: its double, 120, scores every multiple.
    const auto mono = clicksAt (steadyBeats (60.0, 20.0, 0.2), 20.0);
    const auto grid = BeatDetector::detectGrid (BeatDetector::onsetEnvelope (mono), 44100);
    ASSERT_TRUE (grid.has_value());
    EXPECT_NEAR (grid->bpm, 120.0, 0.05);
}

TEST (MonoResampler, LengthAndNoLatency)
{
    // A single click at 0.5 s in a 48 kHz signal lands at 0.5 s at 44.1 kHz.
    const int n = 48000 * 2 + 7;
    std::vector<float> x ((size_t) n, 0.0f);
    x[24000] = 1.0f;
    const auto y = resampleMono (x, 48000.0, 44100.0);
    EXPECT_EQ (y.size(), (size_t) std::floor (n / (48000.0 / 44100.0)));
    size_t peak = 0;
    for (size_t i = 0; i < y.size(); ++i)
        if (std::abs (y[i]) > std::abs (y[peak]))
            peak = i;
    EXPECT_NEAR ((double) peak, 22050.0, 1.0);

    EXPECT_TRUE (resampleMono ({}, 48000.0, 44100.0).empty());
}

TEST (MonoResampler, FirstBeatOf48kFileMatches44k)
{
    for (double offset : { 0.2, 0.2031, 0.2062 })
    {
        SCOPED_TRACE (offset);
        const auto args = [offset] (const char* rate) {
            return juce::StringArray { "124", rate, "15", juce::String (offset, 4) };
        };
        const auto f44 = analysisFixture ("click-124-44k-" + juce::String (offset, 4) + ".wav", "click", args ("44100"));
        const auto f48 = analysisFixture ("click-124-48k-" + juce::String (offset, 4) + ".wav", "click", args ("48000"));
        double rate = 0;
        const auto at44 = readMonoFile (f44);
        const auto raw48 = readMonoFile (f48, &rate);
        ASSERT_EQ (rate, 48000.0);
        const auto at48 = resampleMono (raw48, 48000.0, 44100.0);

        const auto g44 = BeatDetector::detectGrid (BeatDetector::onsetEnvelope (at44), 44100);
        const auto g48 = BeatDetector::detectGrid (BeatDetector::onsetEnvelope (at48), 44100);
        ASSERT_TRUE (g44 && g48);
        EXPECT_NEAR (g48->firstBeat, g44->firstBeat, 0.001);
        EXPECT_NEAR (g48->bpm, g44->bpm, 0.02);

        // Sample-exact: the onset of the first click lies at the same place.
        auto firstLoud = [] (const std::vector<float>& s) {
            for (size_t i = 0; i < s.size(); ++i)
                if (std::abs (s[i]) > 0.05f)
                    return (double) i;
            return -1.0;
        };
        EXPECT_NEAR (firstLoud (at48), firstLoud (at44), 3.0);
    }
}
