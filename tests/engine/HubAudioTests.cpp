// The hub's audio wiring on a real engine and test device. Faults caught: a
// device restart at another rate that leaves the pads' sounds at the old rate
// (or rebuilds them more than once); a rate change delivered to a hub that has
// gone; pads or looper freed while a callback may still be inside them, or a
// replaced sound freed after a timed-out wait on a stalled device; and any
// allocation on the audio thread with six pads held, the looper recording and
// playing and the tap installed.

#include "AllocationCounter.h"
#include "EngineTestSupport.h"
#include "support/AudioFixtures.h"

#include "engine/Deck.h"
#include "engine/HubAudio.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace orvantis::test;
using tesk::HubAudio;
using tesk::Looper;

namespace
{
struct HubRig
{
    explicit HubRig (double rate)
        : rig (rate, 4096)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1;
        settings = std::make_unique<juce::PropertiesFile> (rig.data / "settings.xml", options);
    }

    DeckEngine& engine() { return *rig.engine; }

    /** Updates the looper the way the hub's timer does until it plays. */
    bool waitUntilPlaying (Looper& looper)
    {
        const auto start = juce::Time::getMillisecondCounter();
        while (looper.getState() != Looper::State::playing && juce::Time::getMillisecondCounter() - start < 10000)
        {
            looper.update();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return looper.getState() == Looper::State::playing;
    }

    bool padsInEngine (HubAudio& hub)
    {
        bool pads = false, looper = false;
        for (int i = 0; i < DeckEngine::maxSources; ++i)
        {
            pads = pads || engine().sourceInSlot (i) == &hub.getPads();
            looper = looper || engine().sourceInSlot (i) == &hub.getLooper();
        }
        return pads && looper;
    }

    EngineWithTestDevice rig;
    std::unique_ptr<juce::PropertiesFile> settings;
};

int boomLength (double rate)
{
    juce::Random random (1);
    return (int) tesk::synthesiseBuiltIn (tesk::BuiltInSound::boom, rate, random).size();
}
} // namespace

TEST (HubAudio, WiresPadsAndLooperIntoTheEngine)
{
    HubRig r (48000.0);
    ASSERT_NE (r.rig.device, nullptr);
    HubAudio hub (r.engine(), *r.settings);
    EXPECT_TRUE (r.padsInEngine (hub));
    EXPECT_EQ (hub.getPads().sampleRate.load(), 48000.0);
    EXPECT_EQ (hub.getLooper().getSampleRate(), 48000.0);
    EXPECT_FLOAT_EQ (hub.getPads().level.load(), 0.8f);
    EXPECT_EQ (hub.getPads().soundOf (5)->getNumSamples(), boomLength (48000.0));

    // A press reaches the master; the tap records it into the looper.
    hub.padEdge (0, true);
    EXPECT_TRUE (hub.padHeld (0));
    ASSERT_TRUE (hub.getLooper().arm (1, r.engine().sampleClock.load() + 100, 0.05));
    r.rig.device->runFreely (512);
    ASSERT_TRUE (r.waitUntilPlaying (hub.getLooper()));
    EXPECT_GT (hub.getPads().peak.load(), 0.1f);
    EXPECT_GT (hub.getLooper().getLoop()->getMagnitude (0, 0, 2400), 0.1f);
    hub.padEdge (0, false);
    EXPECT_FALSE (hub.padHeld (0));
    hub.padEdge (7, true);
    EXPECT_FALSE (hub.padHeld (7));

    // No playing deck: nothing is armed. A playing deck with a grid: armed on
    // its next beat. (Stepped: a running device would publish the deck's clock.)
    hub.getLooper().clear();
    r.rig.device->stopRunning();
    EXPECT_FALSE (hub.record (4));
    EXPECT_EQ (hub.getLooper().getState(), Looper::State::idle);
    auto& deck = r.engine().deck (0);
    deck.grid = orvantis::BeatGrid {};
    deck.clockPosition.store (3.98);
    deck.clockSample.store (r.engine().sampleClock.load());
    deck.clockRate.store (1.0);
    deck.clockPlaying.store (true);
    ASSERT_TRUE (hub.record (4));
    EXPECT_EQ (hub.getLooper().getState(), Looper::State::armed);
    EXPECT_EQ (hub.getLooper().getStartSample(), r.engine().sampleClock.load() + 24960);
    EXPECT_DOUBLE_EQ (hub.getLooper().getLoopSeconds(), 8.0);
    r.rig.device->runFreely (512);   // the waits of the hub's removal see callbacks
}

TEST (HubAudio, DeviceRestartAtAnotherRateRebuildsThePadsOnce)
{
    HubRig r (44100.0);
    ASSERT_NE (r.rig.device, nullptr);
    // A file pad at 44.1 kHz: it must be reloaded and resampled at 48 kHz.
    juce::AudioBuffer<float> audio (1, 4410);
    for (int i = 0; i < 4410; ++i)
        audio.setSample (0, i, 0.2f * std::sin (0.01f * (float) i));
    const auto file = r.rig.data / "hit.wav";
    ASSERT_TRUE (writeWav (file, 44100.0, audio, 16));

    r.rig.device->runFreely (512);   // the sound swaps wait for real callbacks
    auto hub = std::make_unique<HubAudio> (r.engine(), *r.settings);
    ASSERT_TRUE (hub->getBank().assignFile (file, 2));
    EXPECT_EQ (hub->getPads().soundOf (5)->getNumSamples(), boomLength (44100.0));

    int calls = 0;
    auto hubsOwn = hub->getPads().onRateChange;
    hub->getPads().onRateChange = [&, hubsOwn] (double rate) { ++calls; hubsOwn (rate); };
    hub->padEdge (1, true);

    auto setup = r.engine().getDeviceManager().getAudioDeviceSetup();
    setup.sampleRate = 48000.0;
    ASSERT_EQ (r.engine().getDeviceManager().setAudioDeviceSetup (setup, true), "");
    ASSERT_EQ (r.engine().deviceRate.load(), 48000.0);
    EXPECT_EQ (calls, 1);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return hub->getPads().sampleRate.load() == 48000.0; }));
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (hub->padHeld (1));
    EXPECT_EQ (hub->getPads().soundOf (5)->getNumSamples(), boomLength (48000.0));
    EXPECT_EQ (hub->getPads().soundOf (2)->getNumSamples(), 4800);
    EXPECT_EQ (hub->getBank().slot (2).file, file.getFullPathName());
    EXPECT_EQ (hub->getLooper().getSampleRate(), 48000.0);

    // A rate change still on its way when the hub goes does nothing.
    setup.sampleRate = 44100.0;
    ASSERT_EQ (r.engine().getDeviceManager().setAudioDeviceSetup (setup, true), "");
    EXPECT_EQ (calls, 2);
    hub.reset();
    pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (50));
}

TEST (HubAudio, TakenOutWhileTheDeviceRuns)
{
    // Callbacks run on the device's own thread while the hub plays and goes.
    HubRig r (48000.0);
    ASSERT_NE (r.rig.device, nullptr);
    const int sourcesBefore = r.engine().numSources();
    {
        HubAudio hub (r.engine(), *r.settings);
        r.rig.device->runFreely (256);
        for (int p = 0; p < 6; ++p)
            hub.padEdge (p, true);
        hub.getLooper().arm (1, r.engine().sampleClock.load(), 0.02);
        ASSERT_TRUE (r.waitUntilPlaying (hub.getLooper()));
        hub.getBank().chooseBuiltIn (3, tesk::BuiltInSound::siren);   // a sound swapped under the running device
    }
    EXPECT_EQ (r.engine().numSources(), sourcesBefore);
    const auto clockAfter = r.engine().sampleClock.load();
    EXPECT_TRUE (waitUntil ([&] { return r.engine().sampleClock.load() > clockAfter + 4096; }));   // ran on without them
}

TEST (HubAudio, NothingIsFreedAfterATimedOutWait)
{
    // A stalled device: every wait times out, so replaced sounds, captures,
    // loops, the tap, the looper and the pads all wait for the late release.
    HubRig r (48000.0);
    ASSERT_NE (r.rig.device, nullptr);
    r.rig.device->runFreely (256);
    auto hub = std::make_unique<HubAudio> (r.engine(), *r.settings);
    hub->getLooper().arm (1, r.engine().sampleClock.load() + 10, 0.01);

    const auto before = r.rig.device->callbackCount();
    ASSERT_TRUE (waitUntil ([&] { return r.rig.device->callbackCount() > before + 8; }));
    r.rig.device->setStalled (true);
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    hub->getBank().chooseBuiltIn (0, tesk::BuiltInSound::laser);
    EXPECT_GE (r.engine().pendingReleases(), 1);
    hub->getLooper().update();
    hub->getLooper().clear();
    hub.reset();
    EXPECT_GE (r.engine().pendingReleases(), 3);

    r.rig.device->setStalled (false);
    // Any later engine operation collects what has become safe.
    EXPECT_TRUE (waitUntil ([&] { r.engine().release (nullptr); return r.engine().pendingReleases() == 0; }));
}

TEST (HubAudio, AudioPathAllocatesNothing)
{
    HubRig r (48000.0);
    ASSERT_NE (r.rig.device, nullptr);
    HubAudio hub (r.engine(), *r.settings);
    auto& looper = hub.getLooper();

    // The counter itself must see an allocation, or the check below proves nothing.
    countedAllocations = 0;
    {
        ArmAllocationCounter armed;
        auto probe = std::make_unique<std::vector<int>> (100);
    }
    ASSERT_GE (countedAllocations.load(), 1);

    const auto stepCounted = [&] (int blocks)
    {
        ArmAllocationCounter armed;
        for (int i = 0; i < blocks; ++i)
            for (int frames : { 512, 1100, 64, 333 })
                r.rig.device->step (frames);
    };

    countedAllocations = 0;
    for (int p = 0; p < 6; ++p)
        hub.padEdge (p, true);
    ASSERT_TRUE (looper.arm (2, r.engine().sampleClock.load() + 700, 0.05));
    stepCounted (3);                   // six pads held, the tap recording
    looper.update();
    ASSERT_EQ (looper.getState(), Looper::State::playing);
    stepCounted (3);                   // the loop playing with the pads
    looper.setLevel (0.4f);
    hub.padEdge (2, false);
    stepCounted (1);                   // level ramp, a release fade
    looper.stop();
    stepCounted (1);                   // the loop's fade-out
    looper.resume();
    hub.padEdge (2, true);
    hub.padEdge (2, false);
    stepCounted (2);                   // back in phase, a tap within one block
    EXPECT_EQ (countedAllocations.load(), 0);
    r.engine().getDeviceManager().closeAudioDevice();   // no waits for the hub's removal
}
