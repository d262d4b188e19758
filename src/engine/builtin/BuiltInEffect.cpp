/*
 * Gives each kind of built-in effect its parameters and turns their values into a saved state and
 * back. The constructor runs one branch for the kind and fills only the pointers that kind uses;
 * the rest stay null, so code that reads a pointer has to go by the kind first. Saving and
 * restoring don't use those pointers: they walk the processor's own parameter list and match
 * values by parameter ID. The IDs and ranges given at construction are therefore part of the saved
 * format.
 */
#include "engine/builtin/BuiltInEffect.h"

namespace builtin
{
namespace
{
// A step of 0 leaves the range continuous; a positive step snaps values to multiples counted from
// min.
juce::NormalisableRange<float> linear (float min, float max, float step = 0.0f)
{
    return { min, max, step };
}
} // namespace

Effect::Effect (Kind k)
    : juce::AudioPluginInstance (BusesProperties()
                                     .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                     .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      kind (infoOf (k).kind)
{
    auto& self = *this;

    switch (kind)
    {
        case Kind::phaser:
            rate = param (self, "rate", "Rate", logRange (0.02f, 5.0f), 0.25f, "Hz");
            depth = param (self, "depth", "Depth", linear (0.0f, 1.0f), 0.7f, {});
            centre = param (self, "centre", "Centre", logRange (150.0f, 6000.0f), 1000.0f, "Hz");
            // Stopping at 0.95 either way keeps the loop gain below 1, so the fed-back signal dies
            // away instead of building up.
            feedback = param (self, "feedback", "Feedback", linear (-0.95f, 0.95f), 0.5f, {});
            mix = param (self, "mix", "Mix", linear (0.0f, 1.0f), 0.5f, {});
            break;

        case Kind::flanger:
            rate = param (self, "rate", "Rate", logRange (0.02f, 5.0f), 0.2f, "Hz");
            depth = param (self, "depth", "Depth", linear (0.0f, 1.0f), 0.6f, {});
            delay = param (self, "delay", "Delay", linear (1.0f, 5.0f), 2.0f, "ms");
            feedback = param (self, "feedback", "Feedback", linear (-0.95f, 0.95f), 0.7f, {});
            mix = param (self, "mix", "Mix", linear (0.0f, 1.0f), 0.5f, {});
            break;

        case Kind::chorus:
            rate = param (self, "rate", "Rate", logRange (0.05f, 5.0f), 0.8f, "Hz");
            depth = param (self, "depth", "Depth", linear (0.0f, 1.0f), 0.35f, {});
            delay = param (self, "delay", "Delay", linear (5.0f, 30.0f), 10.0f, "ms");
            mix = param (self, "mix", "Mix", linear (0.0f, 1.0f), 0.4f, {});
            break;

        case Kind::filter:
            // Step 1 over 0 to 2 leaves just the values 0, 1 and 2, one for each name in the list.
            mode = param (self, "mode", "Mode", linear (0.0f, 2.0f, 1.0f), 0.0f, {},
                          juce::StringArray { "Low pass", "High pass", "Band pass" });
            cutoff = param (self, "cutoff", "Cutoff", logRange (40.0f, 18000.0f), 1200.0f, "Hz");
            resonance = param (self, "resonance", "Resonance", linear (0.0f, 1.0f), 0.6f, {});
            ladderDrive = param (self, "drive", "Drive", linear (1.0f, 8.0f), 1.5f, {});
            // Linear because the range has to include 0, its default, which a logarithmic scale
            // cannot reach.
            rate = param (self, "sweep", "Sweep rate", linear (0.0f, 4.0f), 0.0f, "Hz");
            depth = param (self, "sweepDepth", "Sweep depth", linear (0.0f, 4.0f), 2.0f, "oct");
            break;

        case Kind::drive:
            drive = param (self, "drive", "Drive", linear (0.0f, 36.0f), 12.0f, "dB");
            tone = param (self, "tone", "Tone", logRange (800.0f, 20000.0f), 9000.0f, "Hz");
            output = param (self, "output", "Output", linear (-24.0f, 6.0f), -6.0f, "dB");
            mix = param (self, "mix", "Mix", linear (0.0f, 1.0f), 1.0f, {});
            break;

        case Kind::compressor:
            threshold = param (self, "threshold", "Threshold", linear (-60.0f, 0.0f), -18.0f, "dB");
            ratio = param (self, "ratio", "Ratio", logRange (1.0f, 20.0f), 4.0f, ":1");
            attack = param (self, "attack", "Attack", logRange (0.1f, 100.0f), 5.0f, "ms");
            release = param (self, "release", "Release", logRange (10.0f, 1000.0f), 120.0f, "ms");
            output = param (self, "makeup", "Make-up", linear (0.0f, 24.0f), 4.0f, "dB");
            break;
    }
}

Effect::~Effect() = default;

double Effect::getTailLengthSeconds() const
{
    // The two kinds with a delay parameter report 50 ms, more than their longest delay settings of
    // 5 and 30 ms.
    return kind == Kind::flanger || kind == Kind::chorus ? 0.05 : 0.0;
}

bool Effect::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void Effect::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement state ("ORVANTISFX");
    state.setAttribute ("kind", infoOf (kind).rawName);

    // Values are stored normalised, so changing a range shifts what existing states mean: 12 dB in
    // 0 to 36 is saved as 0.333, which a 0 to 48 range would read back as 16 dB.
    for (auto* p : getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            state.setAttribute (hosted->getParameterID(), (double) hosted->getValue());

    copyXmlToBinary (state, destData);
}

void Effect::setStateInformation (const void* data, int sizeInBytes)
{
    const auto state = getXmlFromBinary (data, sizeInBytes);
    if (state == nullptr)
        return;
    // Kinds share IDs, so this check must come before any value is set: "drive" at 0.333 is 12 dB
    // in the drive but about 3.3 in the filter's 1 to 8 range.
    if (state->getStringAttribute ("kind") != infoOf (kind).rawName)
        return;

    for (auto* p : getParameters())
    {
        // A parameter the state doesn't mention keeps its current value, so a state saved before a
        // parameter was added still loads.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        if (hosted == nullptr || ! state->hasAttribute (hosted->getParameterID()))
            continue;

        const auto read = (float) state->getDoubleAttribute (hosted->getParameterID());
        // setValue alone tells no listener, hence the separate message after it.
        hosted->setValue (read);
        hosted->sendValueChangedMessageToListeners (read);
    }
}

} // namespace builtin
