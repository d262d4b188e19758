#pragma once

#include "engine/DeckEngine.h"
#include "support/TestAudioDevice.h"
#include "support/TestSupport.h"

#include <atomic>
#include <vector>

namespace orvantis::test
{

/** An auxiliary source of constant left and right values that records the
    block sizes it was asked for. */
class ConstantSource : public juce::AudioSource
{
public:
    ConstantSource (float l, float r) : left (l), right (r) {}

    void prepareToPlay (int, double rate) override { preparedRate = rate; ++prepares; }
    void releaseResources() override { ++releases; }
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        if (blockSizes.size() < 64)
            blockSizes.push_back (info.numSamples);
        info.buffer->clear (info.startSample, info.numSamples);
        for (int i = 0; i < info.numSamples; ++i)
        {
            info.buffer->setSample (0, info.startSample + i, left);
            info.buffer->setSample (1, info.startSample + i, right);
        }
    }

    float left, right;
    double preparedRate = 0.0;
    int prepares = 0, releases = 0;
    std::vector<int> blockSizes;  // reserved; the test steps on its own thread
};

/** A deterministic source: a different value at every frame it produces. */
class CountingSource : public juce::AudioSource
{
public:
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        for (int i = 0; i < info.numSamples; ++i, ++frame)
        {
            const float v = (float) ((frame * 7919) % 20000 - 10000) / 40000.0f;
            info.buffer->setSample (0, info.startSample + i, v);
            info.buffer->setSample (1, info.startSample + i, -0.5f * v);
        }
    }

    juce::int64 frame = 0;
};

/** An engine with its own data folder, switched to a test device. */
struct EngineWithTestDevice
{
    // The block size is what the device reports; callbacks may be shorter. Tests
    // step up to 2048 frames, so the default leaves room for that.
    explicit EngineWithTestDevice (double rate = 44100.0, int block = 4096,
                                   juce::BigInteger active = juce::BigInteger (0b11), int numOutputs = 8)
    {
        engine = std::make_unique<DeckEngine> (DeckEngine::AudioDevices::callerSupplied);
        juce::String error;
        device = useTestDevice (engine->getDeviceManager(), rate, block, active, numOutputs, &error);
        openError = error;
    }

    ~EngineWithTestDevice()
    {
        // Closing the device deletes it: only a device still open is ours to stop.
        if (device != nullptr && engine->getDeviceManager().getCurrentAudioDevice() == device)
            device->stopRunning();
        engine.reset();
    }

    ScopedDataFolder data;
    std::unique_ptr<DeckEngine> engine;
    TestAudioDevice* device = nullptr;
    juce::String openError;
};

} // namespace orvantis::test
