// Fault caught: an owner that took its auxiliary source out of the engine and
// freed it after a timed-out wait, while a stalled callback was still inside
// the source (a use after free on the audio thread). The engine now keeps a
// removed source until the callback counter has moved on; run under ASan, a
// callback that touches the source after the wait shows the old fault at once.

#include "EngineTestSupport.h"

#include "engine/PreviewPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace orvantis::test;

namespace
{
/** A source whose callback can be held inside getNextAudioBlock, the way a
    driver that hangs mid-callback holds the engine. It writes its own members
    after the hold, so a premature free is a use after free. */
class GateSource : public juce::AudioSource
{
public:
    explicit GateSource (std::shared_ptr<std::atomic<int>> releaseCount) : releases (std::move (releaseCount)) {}

    void prepareToPlay (int, double) override {}
    void releaseResources() override { releases->fetch_add (1); }
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        if (holdNext.exchange (false))
        {
            inside = true;
            while (! open.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        info.buffer->clear (info.startSample, info.numSamples);
        ++blocks;
        inside = false;
    }

    std::atomic<bool> holdNext { false }, inside { false };
    std::atomic<bool> open { false };
    std::atomic<juce::int64> blocks { 0 };
    std::shared_ptr<std::atomic<int>> releases;
};

} // namespace

TEST (DeckEngineSourceRemoval, NothingIsFreedWhileACallbackIsInsideTheSource)
{
    EngineWithTestDevice rig;
    ASSERT_NE (rig.device, nullptr) << rig.openError;
    auto& engine = *rig.engine;

    auto releases = std::make_shared<std::atomic<int>> (0);
    // Not make_shared: the watching weak_ptr must not keep the object's memory.
    std::shared_ptr<GateSource> source (new GateSource (releases));
    std::weak_ptr<GateSource> watch = source;
    ASSERT_TRUE (engine.addSource (source));

    rig.device->runFreely (64);
    ASSERT_TRUE (waitUntil ([&] { return source->blocks.load() > 2; }));

    // Hold the next callback inside the source, then take the source out.
    source->holdNext = true;
    ASSERT_TRUE (waitUntil ([&] { return source->inside.load(); }));
    auto* raw = source.get();
    engine.removeSource (raw);
    source.reset();

    EXPECT_EQ (engine.sourceInSlot (0), nullptr);
    EXPECT_EQ (engine.numSources(), 0);
    EXPECT_FALSE (watch.expired()) << "freed while a callback is inside it";
    EXPECT_EQ (engine.pendingReleases(), 1);
    EXPECT_EQ (releases->load(), 0);

    // The callback finishes (and writes to the source); later callbacks no longer
    // reach it, and the next engine operation lets it go.
    raw->open = true;
    ASSERT_TRUE (waitUntil ([&] { return ! raw->inside.load(); }));
    ASSERT_TRUE (engine.waitForCallback());
    ASSERT_TRUE (engine.waitForCallback());
    engine.release (nullptr);
    EXPECT_TRUE (watch.expired());
    EXPECT_EQ (engine.pendingReleases(), 0);
    EXPECT_EQ (releases->load(), 1) << "released exactly once, after the callback let go";
}

TEST (DeckEngineSourceRemoval, RunningDeviceFreesAtOnceAndAStoppedOneToo)
{
    EngineWithTestDevice rig;
    auto& engine = *rig.engine;
    auto releases = std::make_shared<std::atomic<int>> (0);

    // Running: two callbacks pass during the removal.
    auto a = std::make_shared<GateSource> (releases);
    std::weak_ptr<GateSource> watchA = a;
    engine.addSource (a);
    a.reset();
    rig.device->runFreely (64);
    engine.removeSource (watchA.lock().get());
    EXPECT_TRUE (watchA.expired());
    EXPECT_EQ (releases->load(), 1);

    // Stopped: the device released it already; no callback can be inside.
    rig.device->stopRunning();
    auto b = std::make_shared<GateSource> (releases);
    std::weak_ptr<GateSource> watchB = b;
    engine.addSource (b);
    b.reset();
    engine.getDeviceManager().closeAudioDevice();
    EXPECT_EQ (releases->load(), 2);
    engine.removeSource (watchB.lock().get());
    EXPECT_TRUE (watchB.expired());
    EXPECT_EQ (releases->load(), 2);

    // Unknown and null sources are ignored.
    auto stranger = std::make_shared<GateSource> (releases);
    engine.removeSource (stranger.get());
    engine.removeSource (nullptr);
    EXPECT_EQ (releases->load(), 2);
}

//==============================================================================
// The preview hands its audio side to the engine: destroyed while the device is
// stalled, it leaves it with the engine instead of freeing it.
TEST (PreviewPlayer, OnAStalledDeviceLeavesItsAudioWithTheEngine)
{
    EngineWithTestDevice rig;
    ASSERT_NE (rig.device, nullptr) << rig.openError;
    auto& engine = *rig.engine;
    rig.device->runFreely (64);

    auto player = std::make_unique<PreviewPlayer> (engine);
    EXPECT_EQ (engine.numSources(), 1);
    ASSERT_TRUE (engine.waitForCallback());

    rig.device->setStalled (true);
    player.reset();
    EXPECT_EQ (engine.numSources(), 0);
    EXPECT_EQ (engine.sourceInSlot (0), nullptr);
    EXPECT_EQ (engine.pendingReleases(), 1);

    rig.device->setStalled (false);
    ASSERT_TRUE (engine.waitForCallback());
    ASSERT_TRUE (engine.waitForCallback());
    engine.release (nullptr);
    EXPECT_EQ (engine.pendingReleases(), 0);
}
