// The deck's signal chain: EQ glide, the one-knob filter, the crusher, both
// echoes and the reverb, checked by measuring what they do to real signals.

#include "engine/dsp/DeckChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace deckdsp;

namespace
{

// Goes both to `prepare` and to `transferDb`, because a measured frequency is only right when both
// sides agree on the rate. The crusher cases and the silence test bring their own rates instead.
constexpr double kRate = 44100.0;

// A fixed seed gives the same noise on each run, so the measured dB values repeat exactly. Noise
// carries energy across the whole band, which lets one processed buffer be measured at several
// frequencies.
std::vector<float> whiteNoise (int frames, unsigned seed)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> v ((size_t) frames);
    for (auto& x : v)
        x = dist (gen);
    return v;
}

/** Transfer magnitude in dB at `hz`, estimated from input and output the way
    an analyser does it (cross spectrum over input spectrum, Hann segments). */
double transferDb (const std::vector<float>& in, const std::vector<float>& out, double hz, double rate)
{
    // At 44100 Hz the bins are 44100 / 8192 ≈ 5.4 Hz apart, and the Hann window spreads a reading
    // about two bins to each side. A reading at 30 Hz therefore covers roughly 19 to 41 Hz.
    const int segment = 8192;
    std::complex<double> cross {};
    double inPower = 0.0;
    // The first 8192 frames, 16 blocks of 512, are left out because gains and cutoffs may still be
    // gliding there. Segments overlap by half, so 1 << 17 frames give 29 of them. A signal shorter
    // than two segments gives none, and the result is then 0 / 0, a NaN.
    for (size_t start = segment; start + segment <= in.size(); start += segment / 2)
    {
        std::complex<double> X {}, Y {};
        for (int i = 0; i < segment; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / segment);
            // The phase restarts at zero in each segment. That is harmless because X and Y share
            // the same offset and it cancels in Y × conj (X).
            const auto e = std::polar (1.0, -2.0 * M_PI * hz * i / rate);
            X += w * (double) in[start + (size_t) i] * e;
            Y += w * (double) out[start + (size_t) i] * e;
        }
        // Summed as complex numbers before the magnitude is taken, so output that is unrelated to
        // the input tends to average out instead of adding to the gain.
        cross += Y * std::conj (X);
        inPower += std::norm (X);
    }
    return 20.0 * std::log10 (std::abs (cross) / inPower);
}

// Hands out both channels in place, and the last block may be shorter: 1000 frames in blocks of
// 300 arrive as 300, 300, 300 and 100. `r` must be at least as long as `l`, and `block` must be
// positive or the loop never advances.
template <typename Fn>
void inBlocks (std::vector<float>& l, std::vector<float>& r, int block, Fn&& fn)
{
    for (size_t start = 0; start < l.size(); start += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, l.size() - start);
        fn (l.data() + start, r.data() + start, n);
    }
}

} // namespace

//==============================================================================
// EQ: knob moves glide 35 % of the rest per block and snap within 0.01 dB;
// jumps above 30 dB are taken at once.
struct EqGlideCase
{
    float fromDb, toDb;
    // Expected gain in dB after the first block towards `toDb`. `blocksToSettle` counts that same
    // block as its first.
    double afterOneBlock;
    int blocksToSettle;
};

class EqGlide : public ::testing::TestWithParam<EqGlideCase> {};

TEST_P (EqGlide, ApproachesTargetAndSnaps)
{
    const auto c = GetParam();
    DeckEq eq;
    eq.prepare (kRate);
    std::vector<float> l (512, 0.1f), r (512, 0.1f);

    // The first block after `prepare` has to land on its gain without a glide, even at -26 dB,
    // which is inside the 30 dB jump limit. The glide checked below would otherwise start from the
    // wrong place.
    eq.process (l.data(), r.data(), 512, c.fromDb, 0.0f, 0.0f);
    ASSERT_DOUBLE_EQ (eq.currentGainDb (0), c.fromDb);

    eq.process (l.data(), r.data(), 512, c.toDb, 0.0f, 0.0f);
    EXPECT_NEAR (eq.currentGainDb (0), c.afterOneBlock, 1e-9);

    int blocks = 1;
    // The exact comparison can only end the loop because the gain snaps onto the target. From 26
    // dB the rest is still about 0.011 dB after 18 blocks, and the 19th would leave 0.007, so it
    // snaps. The cap of 100 turns a glide that never lands into a failure instead of a hang.
    while (eq.currentGainDb (0) != (double) c.toDb && blocks < 100)
    {
        eq.process (l.data(), r.data(), 512, c.toDb, 0.0f, 0.0f);
        ++blocks;
    }
    EXPECT_EQ (blocks, c.blocksToSettle);
}

// 0 → -26: the rest shrinks to 26 × 0.65^k and snaps once the next step lands within 0.01 dB (k = 19).
INSTANTIATE_TEST_SUITE_P (Deck, EqGlide, ::testing::Values (
    EqGlideCase { 0.0f, -26.0f, -26.0 * 0.35, 19 },
    EqGlideCase { 6.0f, -26.0f, -26.0, 1 },
    EqGlideCase { -26.0f, 0.0f, -26.0 * 0.65, 19 }));

TEST (DeckEq, ConvergedCutMeasuresOnNoiseAndFlatIsBitExact)
{
    DeckEq eq;
    eq.prepare (kRate);
    auto in = whiteNoise (1 << 17, 1);
    auto l = in, r = in;
    inBlocks (l, r, 512, [&] (float* a, float* b, int n) { eq.process (a, b, n, 0.0f, 0.0f, 0.0f); });
    // The comparison is exact, so even the rounding error of a filter running at 0 dB would fail
    // it.
    EXPECT_EQ (l, in) << "a flat EQ must not touch the signal";

    DeckEq cut;
    cut.prepare (kRate);
    l = in; r = in;
    inBlocks (l, r, 512, [&] (float* a, float* b, int n) { cut.process (a, b, n, -26.0f, 6.0f, -12.0f); });
    EXPECT_NEAR (transferDb (in, l, 30.0, kRate), -26.0, 1.0);    // deep in the low shelf
    EXPECT_NEAR (transferDb (in, l, 1000.0, kRate), 6.0, 0.7);    // centre of the peak
    EXPECT_NEAR (transferDb (in, l, 18000.0, kRate), -12.0, 0.7); // top of the high shelf
    // Both channels got the same noise, so filter memory leaking from one into the other would
    // show up as a difference.
    EXPECT_EQ (l, r);
}

//==============================================================================
// Filter: -3 dB at the knob's cutoff once the glide has converged.
struct FilterCase
{
    float knob;
    double cutoffHz;
    bool lowPass;
};

class FilterCutoff : public ::testing::TestWithParam<FilterCase> {};

TEST_P (FilterCutoff, MeasuredOnNoise)
{
    const auto c = GetParam();
    EXPECT_NEAR (DeckFilter::targetCutoffHz (c.knob), c.cutoffHz, c.cutoffHz * 1e-9);

    DeckFilter f;
    f.prepare (kRate);
    const auto in = whiteNoise (1 << 18, 7);
    auto l = in, r = in;
    inBlocks (l, r, 512, [&] (float* a, float* b, int n) { f.process (a, b, n, c.knob); });
    EXPECT_NEAR (std::abs (f.cutoffHz()), c.cutoffHz, c.cutoffHz * 1e-6);
    // The sign of `cutoffHz()` carries the filter type: negative for low-pass, positive for
    // high-pass.
    EXPECT_EQ (f.cutoffHz() < 0.0, c.lowPass);

    EXPECT_NEAR (transferDb (in, l, c.cutoffHz, kRate), -3.01, 0.5);
    const double pass = c.lowPass ? c.cutoffHz / 8.0 : std::min (c.cutoffHz * 2.0, 20000.0);
    // Two octaves into the stop band, a first-order slope would only reach about -12 dB, so the
    // -20 dB limit below demands a steeper filter.
    const double stop = c.lowPass ? c.cutoffHz * 4.0 : c.cutoffHz / 4.0;
    EXPECT_NEAR (transferDb (in, l, pass, kRate), 0.0, 0.6);
    EXPECT_LT (transferDb (in, l, stop, kRate), -20.0);
}

// 20 × √500 ≈ 447.2 Hz is the geometric middle between 20 and 10000 Hz, so half a turn is half the
// way in log frequency.
INSTANTIATE_TEST_SUITE_P (Deck, FilterCutoff, ::testing::Values (
    FilterCase { -1.0f, 200.0, true },
    FilterCase { -0.5f, 2000.0, true },
    FilterCase { 0.5f, 20.0 * std::sqrt (500.0), false },
    FilterCase { 1.0f, 10000.0, false }));

TEST (DeckFilter, CentreIsBypassAndGlideAndCrossingBehave)
{
    DeckFilter f;
    f.prepare (kRate);
    auto in = whiteNoise (2048, 3);
    auto l = in, r = in;
    // A knob at 0.01 still counts as centre, and the samples must come back bit for bit.
    inBlocks (l, r, 512, [&] (float* a, float* b, int n) { f.process (a, b, n, 0.01f); });
    EXPECT_EQ (l, in);
    EXPECT_FALSE (f.isActive());

    // Switching on starts at the target; moving glides 35 % in log frequency.
    f.process (l.data(), r.data(), 512, -0.5f);
    EXPECT_NEAR (f.cutoffHz(), -2000.0, 1e-6);
    f.process (l.data(), r.data(), 512, -1.0f);
    // Works out to 2000 × 0.1^0.35 ≈ 893 Hz, negative for low-pass.
    EXPECT_NEAR (f.cutoffHz(), -std::exp (std::log (2000.0) + 0.35 * (std::log (200.0) - std::log (2000.0))), 1e-6);

    // Crossing the centre resets and starts the high-pass at its target.
    f.process (l.data(), r.data(), 512, 0.5f);
    EXPECT_NEAR (f.cutoffHz(), 20.0 * std::sqrt (500.0), 1e-6);
}

//==============================================================================
struct CrushCase
{
    double rate;
    int holdFrames;
};

class CrusherHold : public ::testing::TestWithParam<CrushCase> {};

TEST_P (CrusherHold, HoldsQuantisedValues)
{
    const auto c = GetParam();
    Crusher crush;
    crush.prepare (c.rate);
    EXPECT_EQ (crush.holdFrames(), c.holdFrames);

    std::vector<float> l (1000), r (1000);
    // The left channel rises by 0.001 per frame and the right mirrors it, so rounding has to be
    // symmetric around zero.
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = (float) i / 1000.0f;
        r[i] = -l[i];
    }
    const auto in = l;
    // 300 is not a multiple of 7, so in the 48 kHz case a hold that begins at frame 294 runs one
    // frame into the next block. The hold counter has to survive the block edge.
    inBlocks (l, r, 300, [&] (float* a, float* b, int n) { crush.process (a, b, n, true, 1.0f); });

    for (size_t i = 0; i < l.size(); ++i)
    {
        // With a hold of 6, frame 21 repeats frame 18: 24 × 0.018 = 0.432 rounds to 0, although
        // frame 21 itself (0.504) would round up to 1/24.
        const size_t heldFrom = i - i % (size_t) c.holdFrames;
        EXPECT_FLOAT_EQ (l[i], std::round (24.0f * in[heldFrom]) / 24.0f) << i;
        EXPECT_FLOAT_EQ (r[i], -l[i]) << i;
    }

    auto untouched = in;
    auto r2 = in;
    // The ramp ends in the middle of a hold in both cases, so switching off must not let the held
    // value leak into the buffer.
    crush.process (untouched.data(), r2.data(), (int) untouched.size(), false, 1.0f);
    EXPECT_EQ (untouched, in);
}

INSTANTIATE_TEST_SUITE_P (Deck, CrusherHold, ::testing::Values (CrushCase { 44100.0, 6 }, CrushCase { 48000.0, 7 }));

//==============================================================================
// Echo delays: the first repeat of an impulse arrives after beats × 60 / BPM.
struct EchoCase
{
    float beats;
    double bpm;
    double seconds;
};

class EchoDelay : public ::testing::TestWithParam<EchoCase> {};

TEST_P (EchoDelay, FirstRepeatArrivesOnTheBeat)
{
    const auto c = GetParam();
    EXPECT_DOUBLE_EQ (Echo::delaySeconds (c.beats, c.bpm), c.seconds);

    Echo echo;
    echo.prepare (kRate);
    const int frames = (int) (c.seconds * kRate) + 2048;
    std::vector<float> l ((size_t) frames, 0.0f), r ((size_t) frames, 0.0f);
    // The wet level ramps in over the first block, so the impulse goes in after it.
    l[512] = r[512] = 1.0f;
    inBlocks (l, r, 512, [&] (float* a, float* b, int n) { echo.process (a, b, n, true, 0.5f, c.beats, c.bpm); });

    // The dry part is one minus the wet level: 0.45 × 0.5 + 0.15 = 0.375 leaves 0.625 of the
    // impulse.
    EXPECT_FLOAT_EQ (l[512], 1.0f - (0.45f * 0.5f + 0.15f));
    // The search starts past frame 512, as the dry impulse itself would otherwise win.
    size_t peak = 600;
    for (size_t i = 600; i < l.size(); ++i)
        if (std::abs (l[i]) > std::abs (l[peak]))
            peak = i;
    EXPECT_NEAR ((double) (peak - 512), c.seconds * kRate, 3.0);
    EXPECT_GT (l[peak], 0.0f);
}

// 0.75 × 60 / 128 = 0.3515625 s. A BPM of 0 is treated as 120, giving 0.375 s, and 16 beats at 120
// would last 8 s but are capped at 2 s.
INSTANTIATE_TEST_SUITE_P (Deck, EchoDelay, ::testing::Values (
    EchoCase { 0.75f, 128.0, 0.3515625 },
    EchoCase { 0.75f, 0.0, 0.375 },
    EchoCase { 16.0f, 120.0, 2.0 }));

TEST (DeckEcho, SwitchingOffFadesOverOneBlockThenSkips)
{
    Echo echo;
    echo.prepare (kRate);
    auto l = whiteNoise (4096, 5), r = l;
    inBlocks (l, r, 512, [&] (float* a, float* b, int n) { echo.process (a, b, n, true, 1.0f, 0.25f, 120.0); });
    EXPECT_FLOAT_EQ (echo.wetLevel(), 0.6f);

    auto tail = whiteNoise (512, 6), tailR = tail;
    echo.process (tail.data(), tailR.data(), 512, false, 1.0f, 0.25f, 120.0);
    // The wet level must reach exactly zero, not just come close, for the next block to pass
    // through bit for bit.
    EXPECT_EQ (echo.wetLevel(), 0.0f);

    const auto in = whiteNoise (512, 8);
    auto after = in, afterR = in;
    echo.process (after.data(), afterR.data(), 512, false, 1.0f, 0.25f, 120.0);
    EXPECT_EQ (after, in);
}

TEST (TransitionEcho, SendDelayAndFeedback)
{
    TransitionEcho te;
    te.prepare (kRate);
    const double delayFrames = 0.36 * kRate;  // 0.75 beats at 125 BPM
    // Room for the impulse at 512 and two repeats 15876 frames apart, the second near frame 32264
    // of 35848.
    const int frames = (int) delayFrames * 2 + 4096;
    std::vector<float> l ((size_t) frames, 0.0f), r ((size_t) frames, 0.0f);
    l[512] = r[512] = 1.0f;
    inBlocks (l, r, 512, [&] (float* a, float* b, int n) { te.process (a, b, n, 40.0f, 0.75f, 125.0); });
    EXPECT_FLOAT_EQ (te.wetLevel(), 0.4f);
    EXPECT_DOUBLE_EQ (te.line().targetDelay, delayFrames);
    EXPECT_FLOAT_EQ (l[512], 0.6f);

    // Finds the highest positive sample within 50 frames of the expected place. It compares signed
    // values, so an inverted repeat would not be taken for the peak.
    auto peakNear = [&] (double at)
    {
        size_t best = (size_t) at - 50;
        for (size_t i = best; i < (size_t) at + 50; ++i)
            if (l[i] > l[best])
                best = i;
        return best;
    };
    const auto first = peakNear (512 + delayFrames);
    const auto second = peakNear (512 + 2 * delayFrames);
    EXPECT_NEAR ((double) first - 512, delayFrames, 3.0);
    EXPECT_NEAR ((double) second - 512, 2 * delayFrames, 4.0);
    // Each repeat is the previous one fed back at 0.55 and darkened, never louder.
    EXPECT_LT (l[second], l[first] * 0.55f);
    EXPECT_GT (l[second], 0.0f);

    // Without a send and with no tail left, the echo does nothing at all.
    TransitionEcho idle;
    idle.prepare (kRate);
    const auto in = whiteNoise (512, 9);
    auto a = in, b = in;
    idle.process (a.data(), b.data(), 512, 0.0f, 0.75f, 125.0);
    EXPECT_EQ (a, in);
}

//==============================================================================
TEST (DeckChain, SilenceInSilenceOutWithEverythingOn)
{
    DeckChain chain;
    chain.prepare (48000.0);
    ChainSettings s;
    s.eqLowDb = -20.0f; s.eqMidDb = 4.0f; s.eqHighDb = 6.0f;
    s.filter = 0.4f;
    s.transitionEchoPercent = 50.0f;
    s.echoOn = s.reverbOn = s.crushOn = true;
    s.bpmNow = 126.0;
    std::vector<float> l (512), r (512);
    // 200 blocks of 512 last about 2.1 s at 48 kHz, long enough for anything stuck in a delay line
    // of up to 2 s to come back out. The buffers are cleared each time because the chain writes
    // into them.
    for (int block = 0; block < 200; ++block)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        chain.process (l.data(), r.data(), nullptr, nullptr, 512, 0, s);
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_EQ (l[i], 0.0f);
            ASSERT_EQ (r[i], 0.0f);
        }
    }
}

TEST (DeckChain, EffectsPathStemsAloneGetTheFilterWhileEqActsOnTheSum)
{
    // A 5 kHz tone on both paths with the filter fully low-passed: only the
    // routed copy may disappear; a high-shelf cut must hit the dry copy too.
    DeckChain chain;
    chain.prepare (kRate);
    ChainSettings s;
    s.filter = -1.0f;
    s.eqHighDb = -12.0f;

    const int frames = 1 << 16;
    std::vector<float> dryL ((size_t) frames), fxL ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        dryL[(size_t) i] = fxL[(size_t) i] = 0.25f * (float) std::sin (2.0 * M_PI * 5000.0 * i / kRate);
    const auto tone = dryL;
    auto dryR = dryL, fxR = fxL;

    for (int start = 0; start < frames; start += 512)
        chain.process (dryL.data() + start, dryR.data() + start, fxL.data() + start, fxR.data() + start, 512, 0b10, s);

    // With the routed copy filtered away, the sum should match the dry tone sent through the EQ
    // alone, so a separate EQ with the same high cut supplies the expected signal.
    DeckEq reference;
    reference.prepare (kRate);
    auto expected = tone, expectedR = tone;
    inBlocks (expected, expectedR, 512, [&] (float* a, float* b, int n) { reference.process (a, b, n, 0.0f, 0.0f, -12.0f); });

    double err = 0.0, level = 0.0;
    // Only the second half is compared, after the EQ and filter glides have settled.
    for (int i = frames / 2; i < frames; ++i)
    {
        err = std::max (err, (double) std::abs (dryL[(size_t) i] - expected[(size_t) i]));
        level = std::max (level, (double) std::abs (expected[(size_t) i]));
    }
    EXPECT_LT (err, level * 0.01);  // the filtered copy is 60 dB down
    // Even the full 12 dB cut leaves 0.25 × 0.251 ≈ 0.063, so the reference must still carry a
    // clear tone for the relative limit above to mean anything.
    EXPECT_GT (level, 0.05);
}
