// Fault caught: anything on the deck's per-block path (command execution, the
// resampler, priming and running the time-stretcher, stem mixing, loops, brakes)
// that allocates. An allocation on the audio thread can block on the allocator's
// lock and glitch the output. The global allocator is replaced in this test
// executable by a counting one, armed only on the measuring thread and only
// around the measured calls.

#include "AllocationCounter.h"
#include "DeckTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    // The counting allocator itself is shared by every allocation test of this
    // executable (AllocationCounter.cpp).
    auto& allocations = orvantis::test::countedAllocations;
    using Armed = orvantis::test::ArmAllocationCounter;
}

using namespace orvantis::test;

// 44.1 kHz media on a 192 kHz device asks the stretcher for ratios above 4 even
// at normal speed; the lowest and highest deck rates reach its limits and beyond.
class DeckAllocation : public ::testing::TestWithParam<double> {};

TEST_P (DeckAllocation, SourceStepAllocatesNothing)
{
    const double deviceRate = GetParam();
    ScopedTempFolder tmp;
    std::vector<orvantis::StemFile> stems;
    for (int k = 0; k < 6; ++k)
    {
        const auto f = tmp / ("stem" + juce::String (k) + ".wav");
        const auto tone = sine (200.0 * (k + 1), 44100 * 6, 44100, 0.2f);
        ASSERT_TRUE (writeWav (f, 44100, { tone, tone }, 16));
        stems.push_back ({ (orvantis::StemKind) k, f });
    }
    const auto plain = tmp / "plain.wav";
    {
        const auto tone = sine (440.0, 44100 * 6, 44100);
        ASSERT_TRUE (writeWav (plain, 44100, { tone, tone }, 16));
    }

    DeckRig rig (deviceRate);
    rig.a.load (tmp / "song.wav", stems);
    rig.b.load (plain);
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    ASSERT_TRUE (DeckRig::waitDecoded (rig.b));

    juce::AudioBuffer<float> bus (2, Deck::maxBlockFrames);
    long counted = -1;

    // Each step: what the message thread does, then blocks the audio thread renders.
    struct Step
    {
        std::function<void()> control;
        int blocks;
    };
    std::vector<Step> steps {
        { [&] { play (rig.a); play (rig.b); }, 20 },                                 // stretched, primed
        { [&] { rig.a.fxStems.store (0b000101); }, 10 },                              // effects path: re-prime both stretchers
        { [&] { rig.a.fxStems.store (0b000110); }, 1 },                               // routing moved, fading over
        { [&] { rig.a.fxStems.store (0); }, 10 },                                     // routing off right after
        { [&] { rig.a.fxStems.store (0b000101); }, 10 },
        { [&] { rig.a.rate.store (1.07); rig.b.rate.store (0.93); }, 10 },            // tempo change
        { [&] { rig.a.seek (2.5); rig.a.stemGains[1].store (0.3f); }, 10 },           // seek + gain ramp
        { [&] { rig.a.post (command (Deck::Command::setLoop, 3.0, 3.01)); }, 10 },    // loop shorter than a block
        { [&] { rig.a.keyLock.store (false); rig.b.keyLock.store (false); }, 10 },    // resampler path
        { [&] { rig.a.keyLock.store (true); rig.a.post (command (Deck::Command::clearLoop)); }, 10 },
        { [&] { rig.b.post (command (Deck::Command::brake, 0.05)); }, 40 },           // brake to a stop
        { [&] { EXPECT_FALSE (rig.b.audio.playing) << "the brake ran to its end";
                rig.b.post (command (Deck::Command::startAligned, 0.5, 1.0, 0)); }, 10 },
        { [&] { rig.a.rate.store (0.25); rig.b.rate.store (4.0); rig.a.seek (1.0); }, 10 },  // rate extremes
        { [&] { rig.a.rate.store (0.92); rig.b.rate.store (0.25); }, 10 },
        { [&] { rig.a.rate.store (4.0); }, 10 },
        { [&] { rig.a.nudge (-0.1); rig.a.pause(); }, 5 },
    };

    onAudioThread ([&] {
        // The first blocks may lazily set up what the stretcher engine needs once.
        rig.callback (512);
        counted = 0;
    });

    for (auto& s : steps)
    {
        s.control();
        onAudioThread ([&] {
            for (int i = 0; i < s.blocks; ++i)
            {
                allocations.store (0);
                {
                    Armed guard;
                    rig.a.drainCommands (rig.clock);
                    rig.b.drainCommands (rig.clock);
                    rig.a.processAlignedStart (rig.a, rig.b, 512, rig.rate);
                    rig.b.processAlignedStart (rig.a, rig.b, 512, rig.rate);
                    rig.a.renderSource (bus, 512);
                    rig.b.renderSource (rig.busB, 512);
                }
                counted += allocations.load();
                rig.clock += 512;
            }
        });
    }

    EXPECT_EQ (counted, 0);
    EXPECT_TRUE (rig.b.audio.playing) << "the aligned start began";
}

INSTANTIATE_TEST_SUITE_P (DeviceRates, DeckAllocation, ::testing::Values (48000.0, 96000.0, 192000.0));

TEST (DeckAllocationCounter, SeesAllocations)
{
    allocations.store (0);
    {
        Armed guard;
        auto* p = new std::vector<int> (100);
        delete p;
    }
    EXPECT_EQ (allocations.load(), 4);
}
