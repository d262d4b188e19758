// Key lock: the deck plays through the time-stretcher. These tests check what a
// DJ hears: the pitch stays put at any rate and device rate, the first output
// frame is the reported position, and stretched output never drifts against it.
// Click timing is checked across the tempo range of a pitch fader (+-8 %, with
// and without a device-rate conversion); far outside it the stretcher's phase
// vocoder disperses a click by a few milliseconds more.

#include "DeckTestSupport.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace orvantis::test;

namespace
{
    struct KeyLockCase
    {
        double mediaRate, deviceRate, rate;
    };

    std::ostream& operator<< (std::ostream& os, const KeyLockCase& c)
    {
        return os << c.mediaRate << "->" << c.deviceRate << " rate " << c.rate;
    }

    /** The largest jump between two neighbouring frames from `first` on, and
        where it ends. A click is a jump far beyond what the tones move. */
    std::pair<double, size_t> largestStep (const std::vector<float>& out, size_t first)
    {
        double worst = 0;
        size_t at = 0;
        for (size_t i = std::max<size_t> (first, 1); i < out.size(); ++i)
            if (const double d = std::abs ((double) out[i] - out[i - 1]); d > worst)
                worst = d, at = i;
        return { worst, at };
    }

    /** Where a click sits in time: the energy centroid around its loudest frame.
        A phase vocoder disperses a click over a few milliseconds; its centre of
        energy is what the ear places on the beat. */
    double clickCentre (const std::vector<float>& x, size_t from, size_t to)
    {
        auto peak = from;
        for (auto i = from; i < to; ++i)
            if (std::abs (x[i]) > std::abs (x[peak]))
                peak = i;

        double num = 0, den = 0;
        for (auto i = peak > 1500 ? peak - 1500 : 0; i < std::min (x.size(), peak + 1500); ++i)
        {
            const auto e = (double) x[i] * x[i];
            num += e * (double) i;
            den += e;
        }
        return den > 0 ? num / den : -1.0;
    }
}

class KeyLock : public ::testing::TestWithParam<KeyLockCase> {};

TEST_P (KeyLock, ToneKeepsItsPitch)
{
    const auto c = GetParam();
    ScopedTempFolder tmp;
    const auto file = tmp / "tone.wav";
    const auto tone = sine (1000.0, (int) (c.mediaRate * 8), c.mediaRate);
    ASSERT_TRUE (writeWav (file, c.mediaRate, { tone, tone }, 16));

    DeckRig rig (c.deviceRate);
    rig.a.rate.store (c.rate);
    rig.a.load (file);
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    rig.a.seek (1.0);
    play (rig.a);
    rig.callbacks ((int) (c.deviceRate * 4 / 512));

    // Skip the first half second (the stretcher settles), measure over 3 s.
    const auto& out = rig.outA[0];
    const auto start = (int) (c.deviceRate * 0.5);
    const auto f = zeroCrossingFrequency (out.data() + start, (int) out.size() - start, c.deviceRate);
    EXPECT_NEAR (f, 1000.0, 1.0);
    EXPECT_EQ (rig.a.stretchers[0].underrunFrames(), 0);
}

TEST_P (KeyLock, ClickAtThePrimedPositionComesOutFirst)
{
    const auto c = GetParam();
    ScopedTempFolder tmp;
    const auto file = tmp / "click.wav";
    std::vector<float> x ((size_t) (c.mediaRate * 4), 0.0f);
    const auto clickFrame = (int) (c.mediaRate * 2.0);
    // A raised-cosine pulse 16 frames wide: broadband, yet it survives the
    // stretcher's resampling where a single-sample spike would not.
    for (int i = 0; i < 16; ++i)
        x[(size_t) (clickFrame + i)] = 0.9f * (float) (0.5 - 0.5 * std::cos (2 * juce::MathConstants<double>::pi * (i + 0.5) / 16));
    ASSERT_TRUE (writeWav (file, c.mediaRate, { x, x }, 16));

    DeckRig rig (c.deviceRate);
    rig.a.rate.store (c.rate);
    rig.a.load (file);
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    play (rig.a);
    rig.callbacks (20);   // gains ramp up from silence after a load; let them settle

    rig.a.seek (2.0);
    rig.clearOutput();
    rig.callbacks (4);

    const auto& out = rig.outA[0];
    float loudest = 0;
    for (auto v : out)
        loudest = std::max (loudest, std::abs (v));
    ASSERT_GT (loudest, 0.1f);
    // The pulse's own centre lies 8 media frames after its start.
    const auto expected = 8.0 / (c.rate * c.mediaRate / c.deviceRate);
    const auto centre = clickCentre (out, 0, out.size());
    EXPECT_NEAR (centre, expected, c.deviceRate * 0.002) << "click centre at output frame " << centre;
}

INSTANTIATE_TEST_SUITE_P (Rates, KeyLock,
                          ::testing::Values (KeyLockCase { 44100, 44100, 1.0 },
                                             KeyLockCase { 44100, 48000, 1.0 },
                                             KeyLockCase { 44100, 48000, 1.06 },
                                             KeyLockCase { 48000, 44100, 0.92 },
                                             KeyLockCase { 44100, 44100, 1.08 }));

TEST (KeyLockFarRate, ToneKeepsItsPitchAtHalfAgainTheSpeed)
{
    ScopedTempFolder tmp;
    const auto file = tmp / "tone.wav";
    const auto tone = sine (1000.0, 44100 * 10, 44100);
    ASSERT_TRUE (writeWav (file, 44100, { tone, tone }, 16));

    DeckRig rig (48000);
    rig.a.rate.store (1.5);
    rig.a.load (file);
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    play (rig.a);
    rig.callbacks ((int) (48000 * 4 / 512));

    const auto& out = rig.outA[0];
    const auto start = 48000;
    EXPECT_NEAR (zeroCrossingFrequency (out.data() + start, (int) out.size() - start, 48000), 1000.0, 1.0);
}

// Fault caught: beyond the stretcher's ratio clamp the deck kept feeding it at
// the true rate, so a slow deck on a fast device starved it (gaps of silence)
// and a fast one overflowed its queue (input dropped, the sound running ahead
// of the position). Outside the stretcher's range the deck now plays through
// the resampler without key lock: every block sounds, at the resampled pitch.
struct FarRateCase
{
    double mediaRate, deviceRate, rate;
};

class KeyLockOutOfRange : public ::testing::TestWithParam<FarRateCase> {};

TEST_P (KeyLockOutOfRange, PlaysEveryFrameThroughTheResampler)
{
    const auto c = GetParam();
    ScopedTempFolder tmp;
    const auto file = tmp / "tone.wav";
    const auto tone = sine (400.0, (int) (c.mediaRate * 6), c.mediaRate);
    ASSERT_TRUE (writeWav (file, c.mediaRate, { tone, tone }, 16));

    DeckRig rig (c.deviceRate);
    rig.a.rate.store (c.rate);
    rig.a.load (file);
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    ASSERT_TRUE (rig.a.keyLock.load());
    play (rig.a);
    const int blocks = (int) (c.deviceRate * 1.0 / 512);
    rig.callbacks (blocks);

    const auto& out = rig.outA[0];
    const auto step = c.rate * c.mediaRate / c.deviceRate;
    // The tone plays at the deck's speed (no key lock), and the position kept up.
    const auto settle = (size_t) (c.deviceRate * 0.1);
    const auto f = zeroCrossingFrequency (out.data() + settle, (int) (out.size() - settle), c.deviceRate);
    EXPECT_NEAR (f, 400.0 * c.rate, 400.0 * c.rate * 0.01);
    EXPECT_NEAR (rig.a.audio.position, blocks * 512 * step, 1.0);

    // No block of silence: every 512 frames after the gain ramp carry the tone.
    for (size_t b = 2; b < (size_t) blocks; ++b)
    {
        float peak = 0;
        for (size_t i = b * 512; i < (b + 1) * 512; ++i)
            peak = std::max (peak, std::abs (out[i]));
        ASSERT_GT (peak, 0.2f) << "block " << b;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, KeyLockOutOfRange,
                          ::testing::Values (FarRateCase { 44100, 192000, 0.25 },
                                             FarRateCase { 44100, 192000, 0.9 },
                                             FarRateCase { 192000, 44100, 4.0 },
                                             FarRateCase { 44100, 44100, 0.2 }));

TEST (KeyLockLongRun, InputFollowsRateAndOutputStaysAlignedWithPosition)
{
    // Fault caught: a stretcher whose consumption drifts from what the deck hands
    // it plays further and further away from the reported position (clicks of the
    // track arrive late or early against the waveform), or the deck reads more or
    // less input than rate x output.
    ScopedTempFolder tmp;
    const auto file = tmp / "clicks.wav";
    const double mediaRate = 44100, deviceRate = 48000, rate = 1.06;
    const auto seconds = 40;
    std::vector<float> x ((size_t) (mediaRate * seconds), 0.0f);
    const auto period = (int) (mediaRate / 2);
    for (int k = 1; k * period + 8 < (int) x.size(); ++k)
        for (int i = 0; i < 16; ++i)
            x[(size_t) (k * period + i)] = 0.9f * (float) (0.5 - 0.5 * std::cos (2 * juce::MathConstants<double>::pi * (i + 0.5) / 16));
    ASSERT_TRUE (writeWav (file, mediaRate, { x, x }, 16));

    DeckRig rig (deviceRate);
    rig.a.rate.store (rate);
    rig.a.load (file);
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    play (rig.a);

    const auto step = rate * mediaRate / deviceRate;
    std::vector<double> blockStartPosition;
    juce::int64 cursorAfterPrime = -1;
    juce::int64 outputFrames = 0;
    const auto blocks = (int) (deviceRate * 30 / 512);

    onAudioThread ([&] {
        for (int i = 0; i < blocks; ++i)
        {
            blockStartPosition.push_back (rig.a.audio.position);
            rig.callback (512);
            if (i == 0)
            {
                // The first block primed: it read the seek length, then one block.
                cursorAfterPrime = rig.a.audio.readCursor;
            }
            else
            {
                outputFrames += 512;
            }
        }
    });

    // Input consumed after the first block equals rate x output within a frame.
    const auto consumed = rig.a.audio.readCursor - cursorAfterPrime;
    EXPECT_NEAR ((double) consumed, (double) outputFrames * step, 1.0);
    EXPECT_NEAR (rig.a.audio.position, blocks * 512.0 * step, 1e-3 * blocks);
    EXPECT_EQ (rig.a.stretchers[0].underrunFrames(), 0);

    // Every click heard lies where the reported position says: its loudest
    // output frame maps to the centre of the pulse in the media within 2 ms, and
    // the error at the end of the run is the error at the start (no drift).
    const auto& out = rig.outA[0];
    std::vector<double> errors;
    for (size_t i = 1; i + 3000 < out.size(); ++i)
    {
        if (std::abs (out[i]) > 0.2f && std::abs (out[i - 1]) <= 0.2f)
        {
            const auto centre = clickCentre (out, i, i + 1500);
            const auto peak = (size_t) centre;
            const auto block = peak / 512;
            const auto mediaFrame = blockStartPosition[block] + (centre - (double) (block * 512)) * step;
            const auto pulseCentre = std::round (mediaFrame / period) * period + 8;
            errors.push_back (mediaFrame - pulseCentre);
            EXPECT_LT (std::abs (errors.back()), mediaRate * 0.002)
                << "click at output frame " << centre << " maps to media frame " << mediaFrame;
            i = peak + 3000;
        }
    }
    ASSERT_GT (errors.size(), 50u);
    const auto meanOf = [] (auto first, auto last) { return std::accumulate (first, last, 0.0) / (double) std::distance (first, last); };
    EXPECT_LT (std::abs (meanOf (errors.end() - 10, errors.end()) - meanOf (errors.begin(), errors.begin() + 10)), mediaRate * 0.0005);
}

// At rate 1 with no rate conversion the deck plays its source as it is instead
// of through the stretcher: every output frame is the decoded sample.
TEST (KeyLockAtRateOne, PlaysTheSourceAsItIs)
{
    ScopedTempFolder tmp;
    const auto file = tmp / "tones.wav";
    std::vector<float> left ((size_t) 44100 * 3), right (left.size());
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.5f * (float) std::sin (2 * juce::MathConstants<double>::pi * 440.0 * (double) i / 44100.0);
        right[i] = 0.3f * (float) std::sin (2 * juce::MathConstants<double>::pi * 3150.0 * (double) i / 44100.0);
    }
    ASSERT_TRUE (writeWav (file, 44100, { left, right }, 16));

    DeckRig rig (44100);
    rig.a.load (file);
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    rig.a.seek (1.0);
    play (rig.a);
    rig.callbacks (20);  // the gains ramp up from silence over the first block

    const auto& media = rig.a.media->stems[0];
    for (size_t i = 512; i < rig.outA[0].size(); ++i)
    {
        const auto frame = 44100 + i;
        ASSERT_NEAR (rig.outA[0][i], media[2 * frame] / 32767.0, 1e-6) << "frame " << i;
        ASSERT_NEAR (rig.outA[1][i], media[2 * frame + 1] / 32767.0, 1e-6) << "frame " << i;
    }
    EXPECT_EQ (rig.a.audio.position, 44100.0 + 20 * 512);
}

// At rate 1 with media at another rate than the device's there is nothing to
// stretch either: the deck converts the source as it does with key lock off,
// past the stretcher, and plays the very same frames.
TEST (KeyLockAtRateOne, ConvertsTheSourceAsWithoutKeyLock)
{
    struct Case
    {
        double mediaRate, deviceRate;
        int fxStems;   // -1: a plain file; else two stems, these on the effects path
    };
    const Case cases[] = { { 44100, 48000, -1 }, { 48000, 44100, -1 }, { 22050, 48000, -1 }, { 44100, 48000, 0b10 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mediaRate) + " Hz media on a " + juce::String (c.deviceRate) + " Hz device, effects path "
                      + juce::String (c.fxStems));
        ScopedTempFolder tmp;
        const auto frames = (int) c.mediaRate * 3;
        const auto file = tmp / "tones.wav";
        ASSERT_TRUE (writeWav (file, c.mediaRate, { sine (440.0, frames, c.mediaRate, 0.5), sine (3150.0, frames, c.mediaRate, 0.3) }, 16));
        std::vector<orvantis::StemFile> stems;
        if (c.fxStems >= 0)
        {
            for (int k = 0; k < 2; ++k)
            {
                const auto stem = tmp / ("stem" + juce::String (k) + ".wav");
                ASSERT_TRUE (writeWav (stem, c.mediaRate, { sine (440.0 * (k + 1), frames, c.mediaRate, 0.3),
                                                            sine (3150.0 / (k + 1), frames, c.mediaRate, 0.2) }, 16));
                stems.push_back ({ (orvantis::StemKind) k, stem });
            }
        }

        // Deck A's effects path takes the routed stems: dry and effects path
        // together are still the whole source.
        DeckRig rig (c.deviceRate);
        rig.b.keyLock.store (false);
        if (c.fxStems >= 0)
            rig.a.fxStems.store (c.fxStems);
        for (auto* d : { &rig.a, &rig.b })
        {
            if (stems.empty())
                d->load (file);
            else
                d->load (file, stems);
            ASSERT_TRUE (DeckRig::waitDecoded (*d));
            d->seek (1.0);
            play (*d);
        }
        rig.callbacks (20);

        EXPECT_TRUE (rig.a.audio.direct) << "the stretcher is not in the path";
        EXPECT_EQ (rig.a.audio.fxBusMask, std::max (0, c.fxStems));
        EXPECT_NEAR (rig.a.audio.position, rig.b.audio.position, 1e-6);
        // The first block ramps the gains up from silence, each path over its own span.
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 512; i < rig.outA[ch].size(); ++i)
                ASSERT_NEAR (rig.outA[ch][i], rig.outB[ch][i], 1e-5) << "channel " << ch << " frame " << i;
    }
}

// A loop on the converted rate-1 path: the wrap lands inside blocks, several
// times a block for a loop of one tone cycle, and the tone runs on through it.
TEST (KeyLockAtRateOne, LoopWrapsInsideABlockWithoutASeam)
{
    struct Case
    {
        double mediaRate, deviceRate;
        int loopFrames;
    };
    // 441 Hz: a cycle is 100 frames at 44.1 kHz, so the loops hold whole cycles.
    const Case cases[] = { { 44100, 48000, 100 }, { 44100, 48000, 44100 }, { 44100, 32000, 300 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.loopFrames) + "-frame loop on a " + juce::String (c.deviceRate) + " Hz device");
        ScopedTempFolder tmp;
        const auto file = tmp / "tone.wav";
        const auto tone = sine (441.0, (int) c.mediaRate * 4, c.mediaRate, 0.5);
        ASSERT_TRUE (writeWav (file, c.mediaRate, { tone, tone }, 16));

        DeckRig rig (c.deviceRate);
        rig.a.load (file);
        ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
        rig.a.post (command (Deck::Command::setLoop, 1.0, 1.0 + c.loopFrames / c.mediaRate));
        rig.a.seek (1.0);
        play (rig.a);
        constexpr int blocks = 120;
        rig.callbacks (blocks);

        const auto played = blocks * 512 * (c.mediaRate / c.deviceRate);
        EXPECT_TRUE (rig.a.audio.direct);
        EXPECT_EQ (rig.a.loopWraps.load(), (int) (played / c.loopFrames));
        EXPECT_NEAR (rig.a.audio.position, c.mediaRate + std::fmod (played, (double) c.loopFrames), 1e-6);

        const auto& out = rig.outA[0];
        EXPECT_NEAR (zeroCrossingFrequency (out.data() + 512, (int) out.size() - 512, c.deviceRate), 441.0, 1.0);
        const double toneStep = 0.5 * 2 * juce::MathConstants<double>::pi * 441.0 / c.deviceRate;
        const auto [worst, at] = largestStep (out, 2 * 512);
        EXPECT_LT (worst, 1.5 * toneStep) << "at output frame " << at;
    }
}

// Fault caught: switching between the stretcher and the source at once would
// click, since the stretcher keeps the pitch but not the source's phase. Moving
// onto and off rate 1 fades over one block, with or without a conversion to the
// device's rate, and the position stays exact.
TEST (KeyLockAtRateOne, MovingOnAndOffRateOneFadesWithoutAClick)
{
    struct Change
    {
        double rate;
        int callbacks;
    };
    struct Case
    {
        const char* name;
        double mediaRate, deviceRate;
        int callbackFrames;
        std::vector<Change> changes;   // the first is set before playing
    };
    const std::vector<Change> onAndOff { { 1.0, 10 }, { 1.04, 40 }, { 1.0, 40 }, { 0.97, 40 }, { 1.0, 40 }, { 1.06, 40 } };
    const Case cases[] = {
        { "44.1 kHz on 44.1 kHz", 44100, 44100, 512, onAndOff },
        { "44.1 kHz on 48 kHz", 44100, 48000, 512, onAndOff },
        { "48 kHz on 44.1 kHz", 48000, 44100, 512, onAndOff },
        { "44.1 kHz on 48 kHz, one block on rate 1 between two rates", 44100, 48000, 512,
          { { 1.03, 40 }, { 1.0, 1 }, { 0.98, 40 }, { 1.0, 1 }, { 1.0, 40 }, { 1.02, 1 }, { 1.0, 40 } } },
        { "48 kHz on 44.1 kHz, uneven callbacks", 48000, 44100, 300,
          { { 1.0, 60 }, { 0.95, 70 }, { 1.0, 1 }, { 1.01, 2 }, { 1.0, 70 } } },
    };

    constexpr double amplitude = 0.5, hz = 440.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedTempFolder tmp;
        const auto file = tmp / "tone.wav";
        const auto tone = sine (hz, (int) c.mediaRate * 12, c.mediaRate, amplitude);
        ASSERT_TRUE (writeWav (file, c.mediaRate, { tone, tone }, 16));

        DeckRig rig (c.deviceRate);
        rig.a.rate.store (c.changes[0].rate);
        rig.a.load (file);
        ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
        play (rig.a);

        const auto conversion = c.mediaRate / c.deviceRate;
        const auto& media = rig.a.media->stems[0];
        double expected = 0;
        for (const auto& change : c.changes)
        {
            rig.a.rate.store (change.rate);
            rig.callbacks (change.callbacks, c.callbackFrames);
            for (int i = 0; i < change.callbacks; ++i)
                expected += c.callbackFrames * (change.rate * c.mediaRate / c.deviceRate);
            ASSERT_NEAR (rig.a.audio.position, expected, 1e-6) << "at rate " << change.rate;

            const auto& out = rig.outA[0];
            const auto frames = (size_t) (change.callbacks * c.callbackFrames);
            if (change.rate == 1.0 && frames > 512)
            {
                // Settled on rate 1 the stretcher is out of the path.
                EXPECT_TRUE (rig.a.audio.direct) << "at rate 1 after " << frames << " frames";
                if (conversion == 1.0)
                {
                    // Back on rate 1 the deck plays the source itself, at its position.
                    const auto start = (size_t) std::floor (rig.a.audio.position) - 512;
                    for (size_t j = 0; j < 512; ++j)
                        ASSERT_NEAR (out[out.size() - 512 + j], media[2 * (start + j)] / 32767.0, 1e-6) << "frame " << j << " at rate 1 after " << frames << " frames, position " << rig.a.audio.position;
                }
            }
            if (frames >= 40 * 512)
            {
                // The pitch stays put on either side, over the segment's second half.
                const auto n = (int) frames / 2;
                EXPECT_NEAR (zeroCrossingFrequency (out.data() + out.size() - (size_t) n, n, c.deviceRate), hz, 1.0) << "at rate " << change.rate;
            }
        }
        EXPECT_EQ (rig.a.stretchers[0].underrunFrames(), 0);

        // A click is a jump far beyond what the tone moves between two frames.
        const double toneStep = amplitude * 2 * juce::MathConstants<double>::pi * hz / c.deviceRate;
        const auto [worst, at] = largestStep (rig.outA[0], 2 * 512);
        EXPECT_LT (worst, 1.5 * toneStep) << "at output frame " << at;
    }
}

// Fault caught: moving stems onto or off the effects path re-primes both
// stretchers, and a freshly primed stretcher does not continue the phase of the
// one it replaces: switching at once clicks. The switch fades over from what the
// old routing was playing, also when the next change comes before the fade ends,
// and the position stays where playing put it.
TEST (KeyLockEffectsRouting, MovingStemsBetweenThePathsFadesWithoutAClick)
{
    ScopedTempFolder tmp;
    const double hz[] = { 440.0, 660.0 };
    const double amplitude[] = { 0.3, 0.2 };
    std::vector<orvantis::StemFile> stems;
    for (int k = 0; k < 2; ++k)
    {
        const auto file = tmp / ("stem" + juce::String (k) + ".wav");
        const auto tone = sine (hz[k], 44100 * 12, 44100, amplitude[k]);
        ASSERT_TRUE (writeWav (file, 44100, { tone, tone }, 16));
        stems.push_back ({ (orvantis::StemKind) k, file });
    }

    struct Change
    {
        int fxStems, callbacks;
    };
    struct Case
    {
        const char* name;
        int callbackFrames;
        std::vector<Change> changes;   // the first is set before playing
    };
    const Case cases[] = {
        { "routing on", 512, { { 0, 40 }, { 0b10, 40 } } },
        { "routing off", 512, { { 0b10, 40 }, { 0, 40 } } },
        { "on and off again after one block", 512, { { 0, 40 }, { 0b10, 1 }, { 0, 40 } } },
        { "moved from one stem to the other", 512, { { 0b01, 40 }, { 0b10, 40 } } },
        { "on, off and on within one fade, small callbacks", 128, { { 0, 160 }, { 0b10, 1 }, { 0, 2 }, { 0b01, 1 }, { 0b01, 160 } } },
    };

    constexpr double rate = 1.04;
    const double toneStep = 2 * juce::MathConstants<double>::pi * (amplitude[0] * hz[0] + amplitude[1] * hz[1]) / 44100.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeckRig rig (44100);
        rig.a.rate.store (rate);
        rig.a.load (tmp / "song.wav", stems);
        ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
        rig.a.fxStems.store (c.changes[0].fxStems);
        play (rig.a);
        rig.callbacks (c.changes[0].callbacks, c.callbackFrames);

        double expected = rig.a.audio.position;
        for (size_t i = 1; i < c.changes.size(); ++i)
        {
            rig.a.fxStems.store (c.changes[i].fxStems);
            rig.callbacks (c.changes[i].callbacks, c.callbackFrames);
            expected += c.changes[i].callbacks * c.callbackFrames * rate;
        }
        EXPECT_NEAR (rig.a.audio.position, expected, 1e-6) << "routing never moves the position";
        EXPECT_EQ (rig.a.stretchers[0].underrunFrames(), 0);
        EXPECT_EQ (rig.a.stretchers[1].underrunFrames(), 0);

        // A click is a jump far beyond what the two tones move between two frames.
        const auto [worst, at] = largestStep (rig.outA[0], 2 * 512);
        EXPECT_LT (worst, 1.5 * toneStep) << "at output frame " << at;

        // Once faded, each path carries its own stems: the routed tone on the
        // effects path, the other one dry.
        const auto last = c.changes.back().fxStems;
        const auto n = c.callbackFrames < 512 ? c.callbackFrames : 512;
        EXPECT_EQ (rig.a.audio.fxBusMask, last);
        if (last != 0)
        {
            const auto routed = last == 0b01 ? 0 : 1;
            EXPECT_NEAR (zeroCrossingFrequency (rig.a.fxBus.getReadPointer (0), n, 44100), hz[routed], hz[routed] * 0.03);
            EXPECT_NEAR (zeroCrossingFrequency (rig.busA.getReadPointer (0), n, 44100), hz[1 - routed], hz[1 - routed] * 0.03);
        }
    }
}
