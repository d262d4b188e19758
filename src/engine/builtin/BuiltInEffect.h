#pragma once

#include "engine/builtin/BuiltInKinds.h"
#include "engine/builtin/BuiltInParam.h"

#include <juce_dsp/juce_dsp.h>

#include <functional>

namespace builtin
{

/** The processor behind every built-in effect: stereo in, stereo out, the
    kind's parameters (owned by the processor's parameter tree) and one of
    each juce::dsp processor, of which only the kind's chain runs.

    Threads: constructed, prepared, saved and restored on the message thread;
    `processBlock` runs on the audio thread, reads each parameter once per
    block and allocates nothing (`prepareToPlay` sizes everything for two
    channels and the largest block). */
class Effect : public juce::AudioPluginInstance
{
public:
    explicit Effect (Kind kind);
    ~Effect() override;

    const juce::String getName() const override { return infoOf (kind).displayName; }
    /** Sets up every processor for two channels of at most `maximumBlock` frames
        and starts from silence with the sweep at phase 0. Message thread. */
    void prepareToPlay (double sampleRate, int maximumBlock) override;
    void releaseResources() override {}
    /** Runs the kind's chain over channels 0 and 1; further channels, mono and
        empty buffers pass untouched. Audio thread; no allocation, no lock. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioPluginInstance::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    /** Clears delay lines, filter states, envelopes and ramps; keeps the sweep phase. */
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    /** An ORVANTISFX element (kind and normalised values) wrapped by copyXmlToBinary. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Applies a saved state of the same kind; anything else changes nothing. */
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void fillInPluginDescription (juce::PluginDescription& description) const override { describe (kind, description); }

    Kind getKind() const noexcept { return kind; }
    /** The phase (0 … 1) of the resonant filter's cutoff sweep. */
    double getSweepPhase() const noexcept { return sweepPhase; }
    /** The cutoff in Hz the resonant filter handed its ladder in the last block. */
    double getLastCutoff() const noexcept { return lastCutoff; }
    /** The drive's tone frequency in Hz as handed to its low-pass in the last block. */
    float getLastTone() const noexcept { return lastTone; }

private:
    void processStereo (juce::dsp::AudioBlock<float> block) noexcept;
    double filterCutoff (int numSamples) noexcept;

    const Kind kind;
    double sampleRate = 44100.0;
    double sweepPhase = 0.0;
    double lastCutoff = 0.0;
    float lastTone = 0.0f;
    int maxBlock = 512;
    bool prepared = false;          // the processors have buffers

    // One pointer per parameter role; null when the kind has no such parameter.
    Param* rate = nullptr;         // also the resonant filter's sweep rate
    Param* depth = nullptr;        // also its sweep depth
    Param* centre = nullptr;
    Param* feedback = nullptr;
    Param* mix = nullptr;
    Param* delay = nullptr;
    Param* cutoff = nullptr;
    Param* resonance = nullptr;
    Param* ladderDrive = nullptr;
    Param* drive = nullptr;
    Param* tone = nullptr;
    Param* output = nullptr;       // also the compressor's make-up
    Param* threshold = nullptr;
    Param* ratio = nullptr;
    Param* attack = nullptr;
    Param* release = nullptr;
    Param* mode = nullptr;

    juce::dsp::Phaser<float> phaser;
    juce::dsp::Chorus<float> chorus;
    juce::dsp::LadderFilter<float> ladder;
    std::function<float (float)> shaper;
    juce::dsp::StateVariableTPTFilter<float> toneFilter;
    juce::dsp::Compressor<float> compressor;
    juce::dsp::DryWetMixer<float> mixer;
    juce::dsp::Gain<float> outputGain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Effect)
};

} // namespace builtin
