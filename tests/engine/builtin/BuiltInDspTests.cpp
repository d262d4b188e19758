// What the built-in effects do to audio. The contract test catches the faults
// any effect can have on the audio thread (noise from silence, NaN at extreme
// settings, touching channels it does not own, allocating); the per-kind tests
// check the arithmetic the effect adds around JUCE's processors.

#include "../AllocationCounter.h"

#include "engine/builtin/BuiltInEffect.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace builtin;
using orvantis::test::ArmAllocationCounter;
using orvantis::test::countedAllocations;

namespace
{
// Walks the parameter list and returns the first Param whose id matches exactly; the cast skips
// entries of another type. A missing id gives null, so a caller that uses the result directly
// relies on the id being in that kind's table.
Param* find (Effect& effect, const juce::String& id)
{
    for (auto* p : effect.getParameters())
        if (auto* param = dynamic_cast<Param*> (p); param != nullptr && param->id == id)
            return param;
    return nullptr;
}

// Takes the value in the parameter's own unit, such as 1000 for a cutoff in Hz, and maps it
// through the range to the 0 to 1 that setValue expects. ASSERT_NE leaves just this helper: on an
// unknown id the failure is recorded and the calling test runs on.
void setReal (Effect& effect, const juce::String& id, float real)
{
    auto* p = find (effect, id);
    ASSERT_NE (p, nullptr) << id;
    p->setValue (p->range.convertTo0to1 (real));
}

// nextFloat lies between 0 and 1, so the samples fall between -level and +level. The generator
// comes in by reference: successive blocks differ, while a fixed seed makes the whole run
// repeatable.
void fillNoise (juce::AudioBuffer<float>& b, juce::Random& random, float level)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
}

// The caller keeps the frame counter, which advances once per sample and not once per channel.
// After a 512-sample block the next call starts at frame 512, so the sine goes on without a jump
// that would reach the effect as a click.
void fillSine (juce::AudioBuffer<float>& b, double rate, double hz, float level, juce::int64& frame)
{
    for (int i = 0; i < b.getNumSamples(); ++i, ++frame)
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.setSample (ch, i, level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) frame / rate));
}

bool allFinite (const juce::AudioBuffer<float>& b, int channels)
{
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

float rms (const juce::AudioBuffer<float>& b, int ch)
{
    return b.getRMSLevel (ch, 0, b.getNumSamples());
}
} // namespace

class BuiltInContract : public testing::TestWithParam<std::tuple<Kind, double>>
{
};

// Silence and the two extreme settings get a fresh effect, so no tail or filter state crosses
// between those stages. The mono, empty and four-channel checks share one last effect at its
// default parameters.
TEST_P (BuiltInContract, SilenceNoiseChannelsAndAllocation)
{
    const auto [kind, rate] = GetParam();
    juce::Random random (42);

    {
        // Silence in, silence out: no self-oscillation, no DC, no denormal noise.
        Effect effect (kind);
        effect.prepareToPlay (rate, 512);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < 40; ++b)
        {
            // The effect writes into the block it reads, so without this the next pass would be
            // fed the effect's own output.
            block.clear();
            effect.processBlock (block, midi);
            // 40 blocks of 512 samples are 0.64 s at 32 kHz, time for a slow build-up to show.
            // This overload of getMagnitude takes the peak over both channels.
            ASSERT_LT (block.getMagnitude (0, 512), 1e-20f) << "block " << b;
        }
    }

    // Every parameter at 0, then at 1: loud noise stays finite.
    for (float setting : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (setting);
        Effect effect (kind);
        // setValue takes the normalised value, so 0 and 1 are the ends of the range: the phaser's
        // feedback runs at -0.95, then at 0.95. The values go in before prepareToPlay so that
        // preparation already sees the extremes.
        for (auto* p : effect.getParameters())
            p->setValue (setting);
        effect.prepareToPlay (rate, 512);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        // At 48 kHz this is a little over a second of noise, long enough for a feedback path that
        // gains energy to run away.
        for (int b = 0; b < 100; ++b)
        {
            fillNoise (block, random, 1.0f);
            effect.processBlock (block, midi);
            ASSERT_TRUE (allFinite (block, 2)) << "block " << b;
        }
    }

    Effect effect (kind);
    effect.prepareToPlay (rate, 512);
    juce::MidiBuffer midi;

    // Mono and empty buffers come back as they went in.
    juce::AudioBuffer<float> mono (1, 256), monoCopy (1, 256);
    fillNoise (mono, random, 0.5f);
    monoCopy.makeCopyOf (mono);
    effect.processBlock (mono, midi);
    // Comparing bytes leaves no tolerance: a mono block has to be passed over, not processed with
    // a gain near 1.
    EXPECT_EQ (0, std::memcmp (mono.getReadPointer (0), monoCopy.getReadPointer (0), 256 * sizeof (float)));
    juce::AudioBuffer<float> empty (2, 0);
    // There is no sample to compare. The check is that the call returns and leaves the effect
    // usable for the four-channel loop below.
    effect.processBlock (empty, midi);

    // Four channels: 0 and 1 processed, 2 and 3 untouched. No allocation on the way.
    juce::AudioBuffer<float> four (4, 512), fourCopy (4, 512);
    long allocations = 0;
    bool changed = false;
    for (int b = 0; b < 20; ++b)
    {
        fillNoise (four, random, 0.5f);
        fourCopy.makeCopyOf (four);
        {
            // The scope holds nothing but the counter reads and processBlock, so whatever the
            // noise fill, the copy or the gtest macros allocate stays out of the sum.
            const auto before = countedAllocations.load();
            ArmAllocationCounter armed;
            effect.processBlock (four, midi);
            allocations += countedAllocations.load() - before;
        }
        for (int ch = 2; ch < 4; ++ch)
            ASSERT_EQ (0, std::memcmp (four.getReadPointer (ch), fourCopy.getReadPointer (ch), 512 * sizeof (float)));
        // An effect that returned early would pass both the allocation check and the check on
        // channels 2 and 3. One differing block out of 20 is enough to prove that channel 0 was
        // processed.
        changed = changed || std::memcmp (four.getReadPointer (0), fourCopy.getReadPointer (0), 512 * sizeof (float)) != 0;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (changed);
}

// Runs the contract for each kind at three rates under names such as filter_44100. gtest wants
// letters, digits and underscores there, so the name uses the raw name, since "Resonant filter"
// has a space, and casts the rate to int, since a double would print a decimal point.
INSTANTIATE_TEST_SUITE_P (AllKinds, BuiltInContract,
                          testing::Combine (testing::ValuesIn (allKinds), testing::Values (32000.0, 44100.0, 48000.0)),
                          [] (const auto& info) {
                              return juce::String (infoOf (std::get<0> (info.param)).rawName).toStdString() + "_"
                                   + std::to_string ((int) std::get<1> (info.param));
                          });

TEST (BuiltInContractCheck, CounterSeesAnAllocation)
{
    // The allocation check above only means something if the counter can fail.
    const auto before = countedAllocations.load();
    {
        ArmAllocationCounter armed;
        auto* p = new std::vector<float> (64);
        delete p;
    }
    // The total is read after the scope has closed. The check asks for growth and not for a fixed
    // count, because the vector object and its 64 floats are separate allocations.
    EXPECT_GT (countedAllocations.load(), before);
}

TEST (BuiltInFilter, SweepMovesTheCutoffOncePerBlock)
{
    Effect effect (Kind::filter);
    setReal (effect, "sweep", 1.0f);
    setReal (effect, "sweepDepth", 2.0f);
    setReal (effect, "cutoff", 1000.0f);
    // At 1 Hz a block of 480 samples lasts 0.01 s and moves the phase by 0.01, so the 100 blocks
    // below cover exactly one sweep cycle.
    effect.prepareToPlay (48000.0, 480);

    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer midi;
    double lowest = 1e9, highest = 0.0;
    for (int b = 1; b <= 100; ++b)
    {
        block.clear();
        effect.processBlock (block, midi);
        const double phase = std::fmod (0.01 * b, 1.0);
        ASSERT_NEAR (effect.getSweepPhase(), phase, 1e-9) << b;
        // The depth is in octaves around the set cutoff. Block 25 has phase 0.25 and sine 1,
        // giving 1000 × 2^2 = 4000 Hz; block 75 has sine -1, giving 250 Hz.
        const double expected = 1000.0 * std::pow (2.0, 2.0 * std::sin (juce::MathConstants<double>::twoPi * phase));
        ASSERT_NEAR (effect.getLastCutoff(), expected, expected * 1e-4) << b;
        lowest = std::min (lowest, effect.getLastCutoff());
        highest = std::max (highest, effect.getLastCutoff());
    }
    EXPECT_NEAR (lowest, 250.0, 0.5);
    EXPECT_NEAR (highest, 4000.0, 5.0);

    // reset keeps the phase; prepareToPlay restarts it, and its first block
    // already uses the phase advanced by that block.
    effect.reset();
    effect.processBlock (block, midi);
    EXPECT_NEAR (effect.getSweepPhase(), 0.01, 1e-9);
    effect.processBlock (block, midi);
    effect.processBlock (block, midi);
    // After a full cycle the phase is back at 0, so the first reset cannot tell a kept phase from
    // a restarted one. Here the phase stands at 0.03, and the next block must reach 0.04; a
    // restart would give 0.01.
    effect.reset();
    effect.processBlock (block, midi);
    EXPECT_NEAR (effect.getSweepPhase(), 0.04, 1e-9);
    effect.prepareToPlay (48000.0, 480);
    effect.processBlock (block, midi);
    EXPECT_NEAR (effect.getSweepPhase(), 0.01, 1e-9);
}

TEST (BuiltInFilter, CutoffClamp)
{
    struct Case { double rate; float cutoff, sweep; double expected; };
    // The upper limit follows the rate: 0.45 × 32000 = 14400 Hz holds 18000 Hz down, while 0.45 ×
    // 48000 = 21600 Hz leaves it alone. The last two rows lie inside the limits and must come
    // through unchanged.
    const Case cases[] = { { 32000.0, 18000.0f, 0.0f, 14400.0 }, { 48000.0, 18000.0f, 0.0f, 18000.0 },
                           { 44100.0, 40.0f, 0.0f, 40.0 }, { 44100.0, 1200.0f, 0.0f, 1200.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " " + juce::String (c.cutoff));
        Effect effect (Kind::filter);
        setReal (effect, "cutoff", c.cutoff);
        effect.prepareToPlay (c.rate, 512);
        juce::AudioBuffer<float> block (2, 512);
        block.clear();   // a new buffer holds whatever the allocator left there
        juce::MidiBuffer midi;
        for (int b = 0; b < 3; ++b)
        {
            // The sweep rate stays at its default of 0 Hz, so the phase must remain exactly 0
            // however many blocks run.
            effect.processBlock (block, midi);
            EXPECT_NEAR (effect.getLastCutoff(), c.expected, c.expected * 1e-5);
            EXPECT_EQ (effect.getSweepPhase(), 0.0);
        }
    }

    // A sweep four octaves below 40 Hz is held at 20 Hz.
    Effect effect (Kind::filter);
    setReal (effect, "cutoff", 40.0f);
    setReal (effect, "sweep", 4.0f);
    setReal (effect, "sweepDepth", 4.0f);
    effect.prepareToPlay (48000.0, 9000);   // 0.75 of a cycle: sin = -1
    juce::AudioBuffer<float> block (2, 9000);
    block.clear();
    juce::MidiBuffer midi;
    // 4 Hz × 9000 / 48000 gives the phase of 0.75. Unclamped, the cutoff would be 40 × 2^-4 = 2.5
    // Hz, so the result is the lower limit itself and can be compared exactly.
    effect.processBlock (block, midi);
    EXPECT_NEAR (effect.getSweepPhase(), 0.75, 1e-9);
    EXPECT_EQ (effect.getLastCutoff(), 20.0);
}

TEST (BuiltInFilter, ModesShapeTheSpectrum)
{
    // A 100 Hz + 8 kHz mix through a 1 kHz ladder: low pass keeps the low tone,
    // high pass the high one, band pass attenuates both.
    struct Case { float mode; bool keepsLow, keepsHigh; };
    const Case cases[] = { { 0.0f, true, false }, { 1.0f, false, true }, { 2.0f, false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        Effect effect (Kind::filter);
        setReal (effect, "mode", c.mode);
        setReal (effect, "cutoff", 1000.0f);
        setReal (effect, "resonance", 0.0f);
        setReal (effect, "drive", 1.0f);
        effect.prepareToPlay (48000.0, 512);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> low (2, 512), high (2, 512);
        juce::int64 lowFrame = 0, highFrame = 0;
        Effect highEffect (Kind::filter);
        // Both effects are of the same kind, so equal indices mean equal parameters and the
        // normalised values can be copied straight over. Giving each tone its own effect lets the
        // output level be measured per tone, with no filter state shared.
        for (auto* p : effect.getParameters())
            highEffect.getParameters()[p->getParameterIndex()]->setValue (p->getValue());
        highEffect.prepareToPlay (48000.0, 512);
        for (int b = 0; b < 20; ++b)
        {
            fillSine (low, 48000.0, 100.0, 0.5f, lowFrame);
            fillSine (high, 48000.0, 8000.0, 0.5f, highFrame);
            effect.processBlock (low, midi);
            highEffect.processBlock (high, midi);
        }
        // A sine of amplitude 0.5 has an RMS of about 0.354. A tone counts as kept above half of
        // that, 6 dB down, which leaves room for ladder loss and for a block that does not hold
        // whole cycles. The levels come from the last block, after the filter has settled.
        const float inputRms = 0.5f / std::sqrt (2.0f);
        EXPECT_EQ (rms (low, 0) > 0.5f * inputRms, c.keepsLow) << rms (low, 0);
        EXPECT_EQ (rms (high, 0) > 0.5f * inputRms, c.keepsHigh) << rms (high, 0);
    }
}

TEST (BuiltInDrive, DryMixReturnsTheInput)
{
    Effect effect (Kind::drive);
    setReal (effect, "mix", 0.0f);
    effect.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> block (2, 512), input (2, 512);
    juce::MidiBuffer midi;
    juce::int64 frame = 0;
    for (int b = 0; b < 20; ++b)
    {
        fillSine (block, 44100.0, 440.0, 0.9f, frame);
        input.makeCopyOf (block);
        effect.processBlock (block, midi);
    }
    // Compares the last block sample by sample, so a dry path that came out late would fail as
    // surely as one with the wrong level.
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (block.getSample (0, i), input.getSample (0, i), 1e-5f) << i;
}

TEST (BuiltInDrive, SoftClipsLowPassesAndScales)
{
    // The two rates cover both sides of the tone limit: 0.45 × 48000 = 21600 Hz leaves the 20 kHz
    // tone alone, and 0.45 × 32000 = 14400 Hz holds it down.
    for (double rate : { 48000.0, 32000.0 })
    {
        SCOPED_TRACE (rate);
        Effect effect (Kind::drive);
        setReal (effect, "mix", 1.0f);
        // 0 dB is a gain of 1 into the clipper, which is why the reference applies tanh to the
        // input as it is.
        setReal (effect, "drive", 0.0f);
        setReal (effect, "tone", 20000.0f);
        setReal (effect, "output", -6.0f);
        effect.prepareToPlay (rate, 512);

        // The same chain built by hand: tanh, a low-pass at the held tone, the output gain.
        const float heldTone = (float) std::min (20000.0, 0.45 * rate);
        juce::dsp::StateVariableTPTFilter<float> reference;
        reference.prepare ({ rate, 512, 2 });
        reference.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        reference.setCutoffFrequency (heldTone);

        juce::AudioBuffer<float> block (2, 512), expected (2, 512);
        juce::MidiBuffer midi;
        juce::int64 frame = 0;
        for (int b = 0; b < 20; ++b)
        {
            fillSine (block, rate, 220.0, 1.0f, frame);
            expected.makeCopyOf (block);
            effect.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    expected.setSample (ch, i, std::tanh (expected.getSample (ch, i)));
            // The AudioBlock refers to the memory of expected, so the filter writes its result
            // back there. The order matters: tanh is not linear, and filtering before it would
            // give other samples. The filter also carries state, so the reference has to run
            // through all 20 blocks.
            juce::dsp::AudioBlock<float> ref (expected);
            reference.process (juce::dsp::ProcessContextReplacing<float> (ref));
            expected.applyGain (juce::Decibels::decibelsToGain (-6.0f));
        }
        EXPECT_FLOAT_EQ (effect.getLastTone(), heldTone);
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (block.getSample (1, i), expected.getSample (1, i), 1e-4f) << i;
        // Soft-clipped: a full-scale sine peaks at tanh(1) × 0.501, not 0.501.
        EXPECT_NEAR (block.getMagnitude (0, 0, 512), std::tanh (1.0f) * 0.5012f, 0.02f);
    }
}

TEST (BuiltInCompressor, BelowThresholdOnlyMakeUp)
{
    Effect effect (Kind::compressor);
    // The sine peaks at 0.5, about -6 dB, below the 0 dB threshold. With no gain reduction, the
    // output must be the input times the 6 dB make-up, a factor of about 1.995.
    setReal (effect, "threshold", 0.0f);
    setReal (effect, "makeup", 6.0f);
    effect.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> block (2, 512), input (2, 512);
    juce::MidiBuffer midi;
    juce::int64 frame = 0;
    for (int b = 0; b < 20; ++b)
    {
        fillSine (block, 44100.0, 1000.0, 0.5f, frame);
        input.makeCopyOf (block);
        effect.processBlock (block, midi);
    }
    const float gain = juce::Decibels::decibelsToGain (6.0f);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (block.getSample (0, i), input.getSample (0, i) * gain, 1e-4f) << i;

    // Above the threshold the level comes down.
    Effect squash (Kind::compressor);
    setReal (squash, "threshold", -30.0f);
    setReal (squash, "ratio", 20.0f);
    // The default make-up is 4 dB and would hide part of the reduction measured below.
    setReal (squash, "makeup", 0.0f);
    squash.prepareToPlay (44100.0, 512);
    for (int b = 0; b < 40; ++b)
    {
        fillSine (block, 44100.0, 1000.0, 0.5f, frame);
        squash.processBlock (block, midi);
    }
    // The peak of about -6 dB lies 24 dB over the threshold; at 20:1 some 1.2 dB of that would
    // remain, a cut of nearly 23 dB. Asking for a quarter of the input level, 12 dB down, leaves
    // room for the detector's attack and release.
    EXPECT_LT (rms (block, 0), 0.5f * 0.7071f * 0.25f);
}

TEST (BuiltInChorus, NeverFeedsBack)
{
    // The chorus runs JUCE's chorus with feedback 0 whatever a flanger would use:
    // a reference chorus set up by hand gives the same samples.
    Effect effect (Kind::chorus);
    effect.prepareToPlay (44100.0, 512);
    juce::dsp::Chorus<float> reference;
    reference.prepare ({ 44100.0, 512, 2 });
    reference.reset();

    juce::Random random (7);
    juce::AudioBuffer<float> block (2, 512), expected (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 10; ++b)
    {
        fillNoise (block, random, 0.5f);
        expected.makeCopyOf (block);
        // The copy above must come first, because this overwrites the input the reference still
        // needs.
        effect.processBlock (block, midi);
        // Set per block, in the effect's order, as the effect does.
        reference.setRate (find (effect, "rate")->get());
        reference.setDepth (find (effect, "depth")->get());
        reference.setCentreDelay (find (effect, "delay")->get());
        reference.setFeedback (0.0f);
        reference.setMix (find (effect, "mix")->get());
        juce::dsp::AudioBlock<float> ref (expected);
        reference.process (juce::dsp::ProcessContextReplacing<float> (ref));
    }
    // The last block depends on the delay line and modulation built up over the nine before it, so
    // agreement here covers them too.
    for (int i = 0; i < 512; ++i)
        ASSERT_FLOAT_EQ (block.getSample (0, i), expected.getSample (0, i)) << i;
}

TEST (BuiltInEffectDsp, LongBlocksAndUnpreparedEffects)
{
    // A block longer than the prepared size is processed in pieces, the same as
    // the pieces one after another.
    Effect whole (Kind::phaser), pieces (Kind::phaser);
    whole.prepareToPlay (44100.0, 256);
    pieces.prepareToPlay (44100.0, 256);
    juce::Random random (3);
    juce::AudioBuffer<float> a (2, 1000);
    fillNoise (a, random, 0.5f);
    juce::AudioBuffer<float> b;
    // Processing overwrites a, so b keeps the input for the piecewise run and for the unprepared
    // effect.
    b.makeCopyOf (a);
    juce::MidiBuffer midi;
    whole.processBlock (a, midi);
    EXPECT_TRUE (allFinite (a, 2));
    // Two silent outputs would also match each other, so the comparison below needs proof that
    // sound came through.
    EXPECT_GT (a.getRMSLevel (0, 0, 1000), 0.01f);

    juce::AudioBuffer<float> split;
    split.makeCopyOf (b);
    for (int start = 0; start < 1000; start += 256)
    {
        const int n = std::min (256, 1000 - start);
        // The view owns no samples; it points into split at the offset start, so the pieces are
        // processed in place. The starts are 0, 256, 512 and 768, and the last piece has 232
        // samples.
        juce::AudioBuffer<float> view (split.getArrayOfWritePointers(), 2, start, n);
        pieces.processBlock (view, midi);
    }
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (a.getSample (1, i), split.getSample (1, i)) << i;

    // Unprepared: the block passes untouched instead of reaching empty buffers.
    Effect unprepared (Kind::drive);
    // Drive at its defaults adds 12 dB before the clipper and is fully wet, so had it run, the
    // noise would have changed.
    juce::AudioBuffer<float> c;
    c.makeCopyOf (b);
    unprepared.processBlock (c, midi);
    EXPECT_EQ (0, std::memcmp (c.getReadPointer (0), b.getReadPointer (0), 1000 * sizeof (float)));
}
