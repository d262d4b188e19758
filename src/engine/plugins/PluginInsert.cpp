/*
 * Runs one hosted plug-in as a stereo processor that falls back to the deck's own audio when the
 * plug-in can't be used. prepareToPlay records the plug-in's channel counts and sizes a scratch
 * buffer; processBlock runs the plug-in on a view of that scratch and copies back only finite
 * output. Preparation has to come first, because the block check and the view both rely on it.
 */
#include "engine/plugins/PluginHost.h"

#include <cmath>

PluginHost::Insert::Insert (std::unique_ptr<juce::AudioPluginInstance> p, bool bypassed)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      plugin (std::move (p)),
      bypass (bypassed)
{
}

PluginHost::Insert::~Insert() = default;

void PluginHost::Insert::prepareToPlay (double sampleRate, int maximumBlock)
{
    plugin->setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    plugin->prepareToPlay (sampleRate, maximumBlock);

    const int ins = plugin->getTotalNumInputChannels();
    const int outs = plugin->getTotalNumOutputChannels();
    pluginChannels = std::max ({ 1, ins, outs });
    pluginOutputs = outs;
    const auto* firstInput = plugin->getBus (true, 0);
    mixToMono = (firstInput != nullptr && firstInput->isEnabled() && firstInput->getNumberOfChannels() == 1) || outs == 1;

    scratch.setSize (std::max ({ 2, ins, outs }), std::max (1, maximumBlock), false, true, true);
    midi.ensureSize (256);
}

void PluginHost::Insert::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    // Processing is in place, so returning early passes the dry block through. A block longer than
    // the prepared scratch would make the view below run past its channels.
    if (bypass.load() || n > scratch.getNumSamples() || buffer.getNumChannels() < 2 || n <= 0)
        return;

    juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), pluginChannels, n);
    // Channels past those filled below must go in silent: with four plug-in channels, 2 and 3
    // would otherwise carry the previous block.
    view.clear();

    if (mixToMono)
    {
        const float* l = buffer.getReadPointer (0);
        const float* r = buffer.getReadPointer (1);
        float* m = view.getWritePointer (0);
        for (int s = 0; s < n; ++s)
            m[s] = (l[s] + r[s]) * 0.5f;
    }
    else
    {
        view.copyFrom (0, 0, buffer, 0, 0, n);
        if (pluginChannels >= 2)
            view.copyFrom (1, 0, buffer, 1, 0, n);
    }

    midi.clear();
    plugin->processBlock (view, midi);

    if (pluginOutputs < 1)
        return;

    // A plug-in that blows up must not reach the master, the recorder or the
    // looper: the deck keeps its dry block instead.
    const int used = std::min (2, pluginOutputs);
    for (int ch = 0; ch < used; ++ch)
    {
        const float* x = view.getReadPointer (ch);
        for (int s = 0; s < n; ++s)
            if (! std::isfinite (x[s]))
            {
                rejectedBlocks.fetch_add (1, std::memory_order_relaxed);
                return;
            }
    }

    buffer.copyFrom (0, 0, view, 0, 0, n);
    // A single output feeds both sides, so the deck stays centred.
    buffer.copyFrom (1, 0, view, pluginOutputs == 1 ? 0 : 1, 0, n);
}
