// Per-block cost of each built-in effect in a deck's insert slot: a 512-frame
// stereo block at 48 kHz through PluginHost::Insert, as the engine's render
// runs it, over 60 s of noise with the effect's defaults; the LV2 eg-amp for
// reference. Goal: every built-in effect under 2 % of the block budget
// (0.21 ms of 10.7 ms) at p99 on one core.

#include "support/BenchSupport.h"

#include "engine/builtin/BuiltInEffect.h"
#include "engine/plugins/PluginHost.h"

namespace
{
constexpr double deviceRate = 48000.0;
constexpr int blockFrames = 512;
constexpr double seconds = 60.0;

void measure (const juce::String& name, std::unique_ptr<juce::AudioPluginInstance> plugin)
{
    PluginHost::Insert insert (std::move (plugin), false);
    insert.setRateAndBufferSizeDetails (deviceRate, blockFrames);
    insert.prepareToPlay (deviceRate, blockFrames);

    juce::Random random (1);
    juce::AudioBuffer<float> noise (2, blockFrames * 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));

    juce::AudioBuffer<float> block (2, blockFrames);
    juce::MidiBuffer midi;
    const auto blocks = (int) (seconds * deviceRate / blockFrames);
    std::vector<double> ms;
    ms.reserve ((size_t) blocks);
    for (int b = 0; b < blocks; ++b)
    {
        const int offset = (b % 64) * blockFrames;
        block.copyFrom (0, 0, noise, 0, offset, blockFrames);
        block.copyFrom (1, 0, noise, 1, offset, blockFrames);
        const auto t0 = orvantis::bench::threadCpuSeconds();
        insert.processBlock (block, midi);
        ms.push_back ((orvantis::bench::threadCpuSeconds() - t0) * 1000.0);
    }

    const auto budget = 1000.0 * blockFrames / deviceRate;
    const auto p50 = orvantis::bench::percentile (ms, 50.0);
    const auto p99 = orvantis::bench::percentile (ms, 99.0);
    orvantis::bench::report ((name + " p50").toRawUTF8(), p50, "ms");
    orvantis::bench::report ((name + " p99").toRawUTF8(), p99, "ms");
    orvantis::bench::report ((name + " p99 share of block").toRawUTF8(), 100.0 * p99 / budget, "%");
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    for (auto kind : builtin::allKinds)
        measure (juce::String ("insert ") + builtin::infoOf (kind).rawName, std::make_unique<builtin::Effect> (kind));

    juce::LV2PluginFormat lv2;
    juce::OwnedArray<juce::PluginDescription> found;
    lv2.findAllTypesForFile (found, "http://lv2plug.in/plugins/eg-amp");
    juce::String error;
    if (! found.isEmpty())
        if (auto amp = lv2.createInstanceFromDescription (*found[0], deviceRate, blockFrames, error))
            measure ("insert eg-amp (reference)", std::move (amp));
    return 0;
}
