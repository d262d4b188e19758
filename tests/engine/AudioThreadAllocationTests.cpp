// Fault caught: anything on the audio path that allocates (a vector growing, a
// std::function copied, a buffer resized) can stall the callback on a page
// fault or the allocator's lock. Counts heap allocations made by the thread
// that runs the callback while decks play with every effect on.

#include "AllocationCounter.h"
#include "EngineTestSupport.h"
#include "support/AudioFixtures.h"

#include "engine/Deck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>


using namespace orvantis::test;

namespace
{
juce::File writeNoiseTrack (const juce::File& file, double seconds, unsigned seed)
{
    juce::Random random ((juce::int64) seed);
    const int frames = (int) (seconds * 44100.0);
    juce::AudioBuffer<float> b (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            b.setSample (ch, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
    writeWav (file, 44100.0, b, 16);
    return file;
}
} // namespace

TEST (AudioThread, RenderAllocatesNothing)
{
    EngineWithTestDevice rig (48000.0, 2048, juce::BigInteger (0b1111), 4);
    ASSERT_NE (rig.device, nullptr);
    auto& engine = *rig.engine;

    std::vector<orvantis::StemFile> stems;
    for (int s = 0; s < 4; ++s)
        stems.push_back ({ (orvantis::StemKind) s, writeNoiseTrack (rig.data.folder().getChildFile ("s" + juce::String (s) + ".wav"), 3.0, (unsigned) s + 1) });
    orvantis::BeatGrid grid;
    grid.bpm = 124.0;
    engine.deck (0).load (stems[0].file, stems, grid);
    engine.deck (1).load (writeNoiseTrack (rig.data.folder().getChildFile ("plain.wav"), 3.0, 9), {}, grid);
    for (int i = 0; i < 10000 && ! (engine.deck (0).isLoaded() && engine.deck (1).isLoaded()); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_TRUE (engine.deck (0).isLoaded() && engine.deck (1).isLoaded());

    for (int d = 0; d < 2; ++d)
    {
        auto& deck = engine.deck (d);
        deck.keyLock.store (d == 0);
        deck.fxStems.store (0b0110);
        deck.eqLow.store (-10.0f);
        deck.filter.store (-0.3f);
        deck.echoOn.store (true);
        deck.reverbOn.store (true);
        deck.crushOn.store (true);
        deck.transitionEcho.store (30.0f);
        Deck::Command play;
        play.kind = Deck::Command::play;
        deck.post (play);
    }
    engine.cue[0].store (true);
    engine.cueChannel.store (2);
    auto aux = std::make_shared<ConstantSource> (0.1f, 0.1f);
    aux->blockSizes.reserve (64);
    engine.addSource (aux);
    juce::int64 tapped = 0;
    engine.setMasterTap ([&] (const juce::AudioBuffer<float>& b, juce::int64) { tapped += b.getNumSamples(); });

    for (int i = 0; i < 20; ++i)  // first blocks prime the stretchers
        rig.device->step (512);

    auto& allocations = countedAllocations;

    // The counter itself must see an allocation, or the check below proves nothing.
    allocations = 0;
    std::unique_ptr<std::vector<int>> probe;
    {
        ArmAllocationCounter armed;
        probe = std::make_unique<std::vector<int>> (100);
    }
    ASSERT_GE (allocations.load(), 1);
    probe.reset();

    allocations = 0;
    {
        ArmAllocationCounter armed;
        for (int frames : { 512, 1100, 64, 333, 2048, 512, 512, 1 })
            for (int i = 0; i < 8; ++i)
                rig.device->step (frames);
    }
    // A seek is a transport jump the stretchers must absorb too.
    engine.deck (0).seek (1.0);
    {
        ArmAllocationCounter armed;
        for (int i = 0; i < 20; ++i)
            rig.device->step (512);
    }

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_GT (tapped, 0);
    EXPECT_TRUE (engine.deck (0).isPlaying());
    engine.setMasterTap ({});
}
