/*
 * Stands in for a sound card whose audio callbacks are driven by the test. The device type creates
 * the device, and the helper at the end registers that type with a device manager and opens the
 * device through it. Opening sizes one buffer per active channel, starting installs the callback,
 * and each step then has the callback fill those buffers, which stay readable until the next one.
 * Steps come from the calling thread or from a thread of the device's own. A lock keeps a step and
 * a stop from overlapping.
 */
#include "TestAudioDevice.h"

#include <chrono>

namespace orvantis::test
{

TestAudioDevice::TestAudioDevice (const juce::String& name, int numOutputChannels)
    : juce::AudioIODevice (name, TestAudioDeviceType::typeName), numOutputs (numOutputChannels)
{
}

TestAudioDevice::~TestAudioDevice()
{
    // The thread is joined first, so no step can run on a device that is being taken apart.
    stopRunning();
    close();
}

juce::StringArray TestAudioDevice::getOutputChannelNames()
{
    juce::StringArray names;
    for (int c = 0; c < numOutputs; ++c)
        names.add ("Out " + juce::String (c + 1));
    return names;
}

juce::String TestAudioDevice::open (const juce::BigInteger&, const juce::BigInteger& outputChannels,
                                    double rate, int blockSize)
{
    close();
    sampleRate = rate > 0.0 ? rate : 44100.0;
    bufferSize = blockSize > 0 ? blockSize : 512;
    activeOutputs = outputChannels;
    // Clears the requested bits this device lacks: with 8 outputs and bits 0, 1 and 9 set, the
    // range starts at 8 and is 9 + 1 - 8 = 2 long, leaving channels 0 and 1.
    activeOutputs.setRange (numOutputs, juce::jmax (0, activeOutputs.getHighestBit() + 1 - numOutputs), false);
    // Buffers are packed: active channels 0 and 5 become indices 0 and 1. They hold maxFrames
    // whatever the block size, so a step may exceed it.
    outputs.assign ((size_t) activeOutputs.countNumberOfSetBits(), std::vector<float> (maxFrames, 0.0f));
    outputPointers.clear();
    for (auto& o : outputs)
        outputPointers.push_back (o.data());
    opened = true;
    return {};
}

void TestAudioDevice::close()
{
    stop();
    opened = false;
}

void TestAudioDevice::start (juce::AudioIODeviceCallback* callback)
{
    if (! opened || callback == nullptr)
        return;
    stop();
    // The callback prepares itself before it is published in `current`; otherwise a free-running
    // thread could hand it a block too soon.
    callback->audioDeviceAboutToStart (this);
    current = callback;
}

void TestAudioDevice::stop()
{
    juce::AudioIODeviceCallback* old = nullptr;
    {
        const juce::ScopedLock sl (stepLock);
        // Taking the lock waits for a step in progress, and the exchange makes sure that one start
        // leads to one audioDeviceStopped, however often stop is called.
        old = current.exchange (nullptr);
    }
    if (old != nullptr)
        old->audioDeviceStopped();
}

bool TestAudioDevice::step (int frames)
{
    const juce::ScopedLock sl (stepLock);
    auto* cb = current.load();
    // No device delivers an empty block (JUCE's device manager asserts on one).
    if (cb == nullptr || frames <= 0 || frames > maxFrames)
        return false;
    // Only the first `frames` samples are reset; anything beyond them is left from an earlier,
    // longer block.
    for (auto& o : outputs)
        std::fill (o.begin(), o.begin() + frames, 12345.0f);  // garbage the callback must overwrite
    cb->audioDeviceIOCallbackWithContext (nullptr, 0, outputPointers.data(), (int) outputPointers.size(),
                                          frames, {});
    ++callbacks;
    return true;
}

void TestAudioDevice::runFreely (int frames)
{
    // Assigning to a std::thread that is still joinable would terminate the process.
    stopRunning();
    keepRunning = true;
    runner = std::thread ([this, frames]
    {
        while (keepRunning)
        {
            // Stalling skips the steps but keeps the thread alive. The pace ignores the sample
            // rate: 512 frames at 44100 Hz last about 11.6 ms, yet come about every millisecond.
            if (! stalled)
                step (frames);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
}

void TestAudioDevice::stopRunning()
{
    keepRunning = false;
    if (runner.joinable())
        runner.join();
}

//==============================================================================
TestAudioDeviceType::TestAudioDeviceType (int numOutputChannels)
    : juce::AudioIODeviceType (typeName), numOutputs (numOutputChannels)
{
}

juce::StringArray TestAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames)
        return {};
    return { "Test device" };
}

int TestAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const
{
    return (! asInput && d != nullptr && d->getName() == "Test device") ? 0 : -1;
}

juce::AudioIODevice* TestAudioDeviceType::createDevice (const juce::String& outputName, const juce::String&)
{
    // An empty name is accepted and means the one device there is.
    if (outputName.isNotEmpty() && outputName != "Test device")
        return nullptr;
    // The caller owns the device; `created` merely observes it and must not be used once the owner
    // has deleted it.
    created = new TestAudioDevice ("Test device", numOutputs);
    return created;
}

//==============================================================================
TestAudioDevice* useTestDevice (juce::AudioDeviceManager& manager, double rate, int blockSize,
                                const juce::BigInteger& activeOutputs, int numOutputChannels,
                                juce::String* error)
{
    auto type = std::make_unique<TestAudioDeviceType> (numOutputChannels);
    // The manager takes ownership of the type, so a plain pointer is kept to ask it for its device
    // later.
    auto* typePtr = type.get();
    manager.addAudioDeviceType (std::move (type));
    manager.setCurrentAudioDeviceType (TestAudioDeviceType::typeName, true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Test device";
    setup.inputDeviceName = {};
    setup.sampleRate = rate;
    setup.bufferSize = blockSize;
    // With the defaults off, the manager uses the channel bits given here instead of choosing its
    // own.
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    setup.inputChannels = 0;
    setup.outputChannels = activeOutputs;
    const auto result = manager.setAudioDeviceSetup (setup, true);
    if (error != nullptr)
        *error = result;
    if (result.isNotEmpty())
        return nullptr;
    // Confirms that the manager's current device is the one this type made.
    return dynamic_cast<TestAudioDevice*> (manager.getCurrentAudioDevice()) == typePtr->lastDevice()
               ? typePtr->lastDevice() : nullptr;
}

} // namespace orvantis::test
