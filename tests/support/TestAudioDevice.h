#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <thread>
#include <vector>

namespace orvantis::test
{

/** An output-only audio device that produces callbacks only when told to, so a
    test decides the rate, block size, active channels and timing. `step` runs
    one callback on the calling thread; `runFreely` starts a thread that steps
    every millisecond (for code that waits for callbacks), and `setStalled`
    freezes it the way a hung driver would. */
class TestAudioDevice : public juce::AudioIODevice
{
public:
    static constexpr int maxFrames = 8192;

    TestAudioDevice (const juce::String& name, int numOutputChannels);
    ~TestAudioDevice() override;

    /** One callback of `frames` frames (at most maxFrames); false when the device
        is not started. Outputs are kept for inspection. */
    bool step (int frames);

    /** Starts stepping callbacks of `frames` frames from a thread of its own. */
    void runFreely (int frames);
    void stopRunning();
    void setStalled (bool shouldStall) noexcept { stalled = shouldStall; }

    /** Output of the last callback, per index of the callback's output array. */
    const std::vector<std::vector<float>>& lastOutput() const noexcept { return outputs; }
    juce::int64 callbackCount() const noexcept { return callbacks.load(); }

    // juce::AudioIODevice
    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 32, 64, 128, 256, 441, 512, 1024, 1100, 2048, 4096 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return current.load() != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    int numOutputs;
    bool opened = false;
    double sampleRate = 44100.0;
    int bufferSize = 512;
    juce::BigInteger activeOutputs;
    std::vector<std::vector<float>> outputs;
    std::vector<float*> outputPointers;
    std::atomic<juce::AudioIODeviceCallback*> current { nullptr };
    juce::CriticalSection stepLock;  // keeps `step` and `stop` apart; test code only
    std::atomic<juce::int64> callbacks { 0 };
    std::atomic<bool> stalled { false }, keepRunning { false };
    std::thread runner;
};

/** The device type that makes TestAudioDevices; register it with a device manager
    and select it with `useTestDevice`. */
class TestAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Orvantis test";

    explicit TestAudioDeviceType (int numOutputChannels = 8);

    /** The device the type created last (null before). */
    TestAudioDevice* lastDevice() const noexcept { return created; }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override;

private:
    int numOutputs;
    TestAudioDevice* created = nullptr;
};

/** Adds a test device type to the manager and opens its device with the given
    rate, block size and active output channels (bit c = device channel c).
    Returns the open device, or null (with the reason in `error`). Message thread. */
TestAudioDevice* useTestDevice (juce::AudioDeviceManager& manager, double rate, int blockSize,
                                const juce::BigInteger& activeOutputs, int numOutputChannels = 8,
                                juce::String* error = nullptr);

} // namespace orvantis::test
