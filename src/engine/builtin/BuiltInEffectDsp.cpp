/*
 * Runs the six built-in effects on stereo audio, with one set of JUCE processors from which `kind`
 * picks those used. prepareToPlay must come first: it sizes the processors and sets `prepared`,
 * and until then processBlock leaves the buffer as it is. For each block, processBlock passes
 * parameter values to the processors of the current kind, then hands the audio to processStereo in
 * pieces of at most `maxBlock` frames. processStereo works in place, so the result ends up in the
 * host's buffer.
 */
#include "engine/builtin/BuiltInEffect.h"

#include <cmath>

namespace builtin
{

void Effect::prepareToPlay (double newRate, int maximumBlock)
{
    sampleRate = newRate;
    // At least 1, because processBlock steps through the buffer by `maxBlock` and a step of 0
    // would never end.
    maxBlock = juce::jmax (1, maximumBlock);
    const juce::dsp::ProcessSpec processSetup { newRate, (juce::uint32) maxBlock, 2 };

    phaser.prepare (processSetup);
    chorus.prepare (processSetup);
    ladder.prepare (processSetup);
    toneFilter.prepare (processSetup);
    toneFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    compressor.prepare (processSetup);
    mixer.prepare (processSetup);
    outputGain.prepare (processSetup);
    outputGain.setRampDurationSeconds (0.02);

    shaper = [] (float x) { return std::tanh (x); };
    sweepPhase = 0.0;
    reset();
    prepared = true;
}

// Clears the processors' memory but not the sweep phase, which prepareToPlay sets to zero itself.
void Effect::reset()
{
    phaser.reset();
    chorus.reset();
    ladder.reset();
    toneFilter.reset();
    compressor.reset();
    mixer.reset();
    outputGain.reset();
}

// Moves the sweep on by a whole host block and returns one cutoff for it, so it must be called
// once per block, before the audio is cut into pieces. A rate of 0 leaves the phase where it is
// and gives the knob's value, within the limits below.
double Effect::filterCutoff (int numSamples) noexcept
{
    double f = (double) cutoff->get();
    const double sweepRate = (double) rate->get();

    if (sweepRate > 0.0)
    {
        const double advanced = sweepPhase + sweepRate * numSamples / sampleRate;
        // The phase counts cycles and keeps only its fraction: at 2 Hz, 4800 frames at 48 kHz add
        // 0.2, so 0.9 becomes 0.1.
        sweepPhase = advanced - std::floor (advanced);
        // Depth counts octaves either way: 1000 Hz with a depth of 2 swings between 250 and 4000
        // Hz.
        f *= std::pow (2.0, (double) depth->get() * std::sin (juce::MathConstants<double>::twoPi * sweepPhase));
    }

    if (f < 20.0)
        f = 20.0;
    else if (f > 0.45 * sampleRate)
        f = 0.45 * sampleRate;
    return f;
}

void Effect::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() < 2 || ! prepared)
        return;

    // Parameters are read once, at the start of the block.
    switch (kind)
    {
        case Kind::phaser:
            phaser.setRate (rate->get());
            phaser.setDepth (depth->get());
            phaser.setCentreFrequency (centre->get());
            phaser.setFeedback (feedback->get());
            phaser.setMix (mix->get());
            break;

        case Kind::flanger:
        case Kind::chorus:
            chorus.setRate (rate->get());
            chorus.setDepth (depth->get());
            chorus.setCentreDelay (juce::jlimit (1.0f, 100.0f, delay->get()));
            chorus.setFeedback (kind == Kind::flanger ? feedback->get() : 0.0f);
            chorus.setMix (mix->get());
            break;

        case Kind::filter:
        {
            // get() does not snap to whole steps, so the mode is rounded first; anything but 1 or
            // 2 gives the low-pass.
            const int m = (int) std::nearbyint (mode->get());
            ladder.setMode (m == 1 ? juce::dsp::LadderFilterMode::HPF24
                                   : m == 2 ? juce::dsp::LadderFilterMode::BPF24
                                            : juce::dsp::LadderFilterMode::LPF24);
            lastCutoff = filterCutoff (n);
            ladder.setCutoffFrequencyHz ((float) lastCutoff);
            ladder.setResonance (resonance->get());
            ladder.setDrive (ladderDrive->get());
            break;
        }

        case Kind::drive:
            mixer.setWetMixProportion (mix->get());
            // Below 40 kHz the top of the tone range lies above half the rate,
            // where the state-variable filter's coefficient means nothing: hold
            // it where the resonant filter holds its cutoff.
            lastTone = juce::jmin (tone->get(), (float) (0.45 * sampleRate));
            toneFilter.setCutoffFrequency (lastTone);
            outputGain.setGainDecibels (output->get());
            break;

        case Kind::compressor:
            compressor.setThreshold (threshold->get());
            compressor.setRatio (ratio->get());
            compressor.setAttack (attack->get());
            compressor.setRelease (release->get());
            outputGain.setGainDecibels (output->get());
            break;
    }

    // The processors hold buffers for `maxBlock` frames: a longer block (a host
    // that broke its promise) is run in pieces with the same settings.
    juce::dsp::AudioBlock<float> whole (buffer.getArrayOfWritePointers(), 2, (size_t) n);
    // With `maxBlock` at 512, 1200 frames run as 512, 512 and 176.
    for (int start = 0; start < n; start += maxBlock)
        processStereo (whole.getSubBlock ((size_t) start, (size_t) juce::jmin (maxBlock, n - start)));
}

void Effect::processStereo (juce::dsp::AudioBlock<float> block) noexcept
{
    juce::dsp::ProcessContextReplacing<float> context (block);

    switch (kind)
    {
        case Kind::phaser:
            phaser.process (context);
            break;

        case Kind::flanger:
        case Kind::chorus:
            chorus.process (context);
            break;

        case Kind::filter:
            ladder.process (context);
            break;

        case Kind::drive:
        {
            // The dry copy must be taken before the gain, since the steps below overwrite the
            // block. The output gain comes before the mix and so changes the wet part only.
            mixer.pushDrySamples (block);
            block.multiplyBy (juce::Decibels::decibelsToGain (drive->get()));
            for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
            {
                auto* samples = block.getChannelPointer (ch);
                for (size_t i = 0; i < block.getNumSamples(); ++i)
                    samples[i] = shaper (samples[i]);
            }
            toneFilter.process (context);
            outputGain.process (context);
            mixer.mixWetSamples (block);
            break;
        }

        case Kind::compressor:
            compressor.process (context);
            outputGain.process (context);
            break;
    }
}

} // namespace builtin
