// The master looper through the engine's real master tap on a stepped test
// device. Faults caught: a capture that starts a block early or late, an
// `endSample` off by the block offset, a loop that plays back shifted against
// the engine clock (after stop and resume too), clicks from missing ramps,
// progress off by one at the wrap, recording after a clear, and a record
// action that picks the wrong deck or the wrong beat.

#include "EngineTestSupport.h"

#include "engine/Deck.h"
#include "engine/Looper.h"
#include "engine/LooperRecording.h"

#include <gtest/gtest.h>

using namespace orvantis::test;
using tesk::Looper;

namespace
{
constexpr double rate = 48000.0;

float sourceLeft (juce::int64 frame)
{
    return (float) ((frame * 7919) % 20000 - 10000) / 40000.0f;   // CountingSource
}
float sourceRight (juce::int64 frame) { return -0.5f * sourceLeft (frame); }

/** An engine at 48 kHz with a counting source and the looper as auxiliary
    sources and the looper's tap installed, as the hub wires it. Everything
    the looper hands over for a late release is parked here until the end, so
    nothing the audio thread reads is freed under it. */
struct LooperRig
{
    LooperRig()
    {
        engine().addSource (sourceOwner);
        engine().addSource (looperOwner);
        engine().setMasterTap (looper.tapFunction());
    }

    ~LooperRig()
    {
        // Close the device first: removing the tap then frees it without waiting.
        engine().getDeviceManager().closeAudioDevice();
        engine().setMasterTap ({});
    }

    DeckEngine& engine() { return *rig.engine; }

    /** Steps the device in blocks of at most `block` frames and keeps the output. */
    void run (juce::int64 frames, int block = 4096)
    {
        while (frames > 0)
        {
            const int n = (int) std::min<juce::int64> (frames, block);
            ASSERT_TRUE (rig.device->step (n));
            const auto& out = rig.device->lastOutput();
            left.insert (left.end(), out[0].begin(), out[0].begin() + n);
            right.insert (right.end(), out[1].begin(), out[1].begin() + n);
            frames -= n;
        }
    }

    juce::int64 clock() { return rig.engine->sampleClock.load(); }

    /** Checks the output from `from` to `to` (engine samples) against the source
        plus the loop at gain `gain (sample)`. */
    template <typename Gain>
    void expectLoop (juce::int64 from, juce::int64 to, Gain&& gain)
    {
        const auto* loop = looper.getLoop();
        ASSERT_NE (loop, nullptr);
        const auto len = (juce::int64) loop->getNumSamples();
        for (auto p = from; p < to; ++p)
        {
            auto i = (p - looper.getLoopStart()) % len;
            if (i < 0)
                i += len;
            const float g = gain (p);
            ASSERT_EQ (left[(size_t) p], sourceLeft (p) + loop->getSample (0, (int) i) * g) << "engine sample " << p;
            ASSERT_EQ (right[(size_t) p], sourceRight (p) + loop->getSample (1, (int) i) * g) << "engine sample " << p;
        }
    }

    void expectSourceOnly (juce::int64 from, juce::int64 to)
    {
        for (auto p = from; p < to; ++p)
            ASSERT_EQ (left[(size_t) p], sourceLeft (p)) << "engine sample " << p;
    }

    EngineWithTestDevice rig { rate, 4096 };
    std::vector<std::shared_ptr<void>> parked;
    std::shared_ptr<CountingSource> sourceOwner = std::make_shared<CountingSource>();
    std::shared_ptr<Looper> looperOwner = std::make_shared<Looper> (
        rate,
        [this] { return rig.engine->sampleClock.load(); },
        [this] (std::shared_ptr<void> p) { parked.push_back (std::move (p)); });
    Looper& looper = *looperOwner;
    std::vector<float> left, right;
};

/** A ramp across one engine sub-block of 512 frames starting at `blockStart`. */
float ramp (float from, float to, juce::int64 p, juce::int64 blockStart)
{
    return from + (to - from) * (float) (p - blockStart) / 512.0f;
}
} // namespace

//==============================================================================
TEST (LooperPlan, PicksTheDeckAndTheNextBeat)
{
    orvantis::BeatGrid grid120;
    grid120.bpm = 120.0;
    const auto playing = [&] (double t, juce::int64 s, double r)
    {
        tesk::LooperDeckState d;
        d.playing = true;
        d.grid = grid120;
        d.clock = Deck::Clock { t, s, r };
        return d;
    };
    tesk::LooperDeckState stopped;
    stopped.grid = grid120;
    tesk::LooperDeckState noGrid = playing (1.0, 0, 1.0);
    noGrid.grid.reset();
    tesk::LooperDeckState noClock = playing (1.0, 0, 1.0);
    noClock.clock.reset();

    const struct
    {
        const char* name;
        tesk::LooperDeckState a, b;
        double crossfader;
        int bars;
        int deck;                  // -1: nothing to arm
        juce::int64 start;
        double bpm, loopSeconds;
    } cases[] = {
        { "4 bars at 120 BPM", playing (0.9, 1000, 1.0), stopped, 0.0, 4, 0, 1000 + 4800, 120.0, 8.0 },
        { "beat 7.96 starts on beat 9", playing (3.98, 1000, 1.0), stopped, 0.0, 4, 0, 1000 + 24960, 120.0, 8.0 },
        { "beat 7.94 starts on beat 8", playing (3.97, 1000, 1.0), stopped, 0.0, 4, 0, 1000 + 1440, 120.0, 8.0 },
        { "tempo ratio shortens the wait and the loop", playing (3.98, 0, 1.25), stopped, 0.0, 4, 0, 19968, 150.0, 6.4 },
        { "only deck B plays", stopped, playing (3.98, 50, 1.0), -0.5, 1, 1, 50 + 24960, 120.0, 2.0 },
        { "both play, crossfader centred: A", playing (0.9, 0, 1.0), playing (3.98, 0, 1.0), 0.0, 8, 0, 4800, 120.0, 16.0 },
        { "both play, crossfader right: B", playing (0.9, 0, 1.0), playing (3.98, 0, 1.0), 0.01, 2, 1, 24960, 120.0, 4.0 },
        { "no deck plays", stopped, stopped, 0.0, 4, -1, 0, 0.0, 0.0 },
        { "a playing deck without a grid", noGrid, stopped, 0.0, 4, -1, 0, 0.0, 0.0 },
        { "chosen deck without a clock", noClock, playing (3.98, 0, 1.0), 0.0, 4, -1, 0, 0.0, 0.0 },
        { "stopped tempo", playing (3.98, 0, 0.0), stopped, 0.0, 4, -1, 0, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plan = tesk::planLooperRecording ({ c.a, c.b }, c.crossfader, rate, c.bars);
        ASSERT_EQ (plan.has_value(), c.deck >= 0);
        if (! plan)
            continue;
        EXPECT_EQ (plan->deck, c.deck);
        EXPECT_EQ (plan->bars, c.bars);
        EXPECT_EQ (plan->startSample, c.start);
        EXPECT_DOUBLE_EQ (plan->bpm, c.bpm);
        EXPECT_DOUBLE_EQ (plan->loopSeconds, c.loopSeconds);
    }
}

TEST (LooperPlan, ReadsTheEngineDecks)
{
    EngineWithTestDevice rig (rate, 4096);
    auto& a = rig.engine->deck (0);
    auto& b = rig.engine->deck (1);
    EXPECT_FALSE (tesk::planLooperRecording (a, b, 0.0, rate, 4).has_value());

    orvantis::BeatGrid grid;
    grid.bpm = 120.0;
    b.grid = grid;
    b.clockPosition.store (3.98);
    b.clockSample.store (7000);
    b.clockRate.store (1.0);
    b.clockPlaying.store (true);
    const auto plan = tesk::planLooperRecording (a, b, 0.0, rate, 4);
    ASSERT_TRUE (plan.has_value());
    EXPECT_EQ (plan->deck, 1);
    EXPECT_EQ (plan->startSample, 7000 + 24960);
    EXPECT_DOUBLE_EQ (plan->loopSeconds, 8.0);
}

//==============================================================================
TEST (Looper, CapturesFromTheStartSampleAndPlaysInPhase)
{
    // Start samples inside, at the edge of, and far beyond the first block, with
    // blocks that split the capture unevenly.
    const struct { const char* name; juce::int64 start; int block; double seconds; } cases[] = {
        { "start inside a block", 1000, 4096, 0.25 },
        { "start on a block edge", 4096, 4096, 0.25 },
        { "start in a later block, odd blocks", 9000, 1100, 0.1 },
        { "one-sample loop", 333, 512, 0.00001 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LooperRig r;
        ASSERT_FALSE (r.engine().isSilent());
        ASSERT_TRUE (r.looper.arm (4, c.start, c.seconds));
        EXPECT_EQ (r.looper.getState(), Looper::State::armed);
        const auto length = std::max<juce::int64> (1, std::llround (c.seconds * rate));

        r.run (c.start - 1, c.block);
        r.looper.update();
        EXPECT_EQ (r.looper.getState(), Looper::State::armed);
        EXPECT_EQ (r.looper.progress(), 0.0);
        r.run (1 + length / 2, c.block);
        r.looper.update();
        if (length > 2)
        {
            EXPECT_EQ (r.looper.getState(), Looper::State::recording);
            EXPECT_GT (r.looper.progress(), 0.0);
            EXPECT_LT (r.looper.progress(), 1.0);
        }
        r.run (length, c.block);
        r.looper.update();
        ASSERT_EQ (r.looper.getState(), Looper::State::playing);

        // The loop is the master from the start sample on; it begins again right
        // after the last captured sample.
        const auto* loop = r.looper.getLoop();
        ASSERT_NE (loop, nullptr);
        ASSERT_EQ (loop->getNumSamples(), length);
        for (int k = 0; k < length; ++k)
        {
            ASSERT_EQ (loop->getSample (0, k), sourceLeft (c.start + k)) << k;
            ASSERT_EQ (loop->getSample (1, k), sourceRight (c.start + k)) << k;
        }
        EXPECT_EQ (r.looper.getLoopStart(), c.start + length);

        // Played back against the engine clock, sample for sample: a ramp from 0
        // over the first sub-block, then the level.
        const auto from = r.clock();
        r.run (4 * 512 + 100, 512);
        r.expectLoop (from, from + 512, [&] (juce::int64 p) { return ramp (0.0f, 0.9f, p, from); });
        r.expectLoop (from + 512, r.clock(), [] (juce::int64) { return 0.9f; });
    }
}

TEST (Looper, FourBarsAtOneHundredTwentyBeatsPerMinute)
{
    LooperRig r;
    tesk::LooperDeckState deck;
    deck.playing = true;
    deck.grid = orvantis::BeatGrid {};
    deck.clock = Deck::Clock { 0.25, 0, 1.0 };
    const auto plan = tesk::planLooperRecording ({ deck, tesk::LooperDeckState {} }, 0.0, rate, 4);
    ASSERT_TRUE (plan.has_value());
    ASSERT_TRUE (r.looper.arm (plan->bars, plan->startSample, plan->loopSeconds));
    EXPECT_EQ (r.looper.getBars(), 4);
    EXPECT_DOUBLE_EQ (r.looper.getLoopSeconds(), 8.0);

    r.run (plan->startSample + 384000 + 100);
    r.looper.update();
    ASSERT_EQ (r.looper.getState(), Looper::State::playing);
    ASSERT_EQ (r.looper.getLoop()->getNumSamples(), 384000);
    EXPECT_EQ (r.looper.getLoopStart(), plan->startSample + 384000);
}

TEST (Looper, StopResumeAndLevelRamp)
{
    LooperRig r;
    ASSERT_TRUE (r.looper.arm (1, 512, 3000.0 / rate));
    r.run (4096, 512);
    r.looper.update();
    ASSERT_EQ (r.looper.getState(), Looper::State::playing);
    r.run (1024, 512);

    // A level change ramps across the next sub-block.
    r.looper.setLevel (0.3f);
    auto t = r.clock();
    r.run (1024, 512);
    r.expectLoop (t, t + 512, [&] (juce::int64 p) { return ramp (0.9f, 0.3f, p, t); });
    r.expectLoop (t + 512, r.clock(), [] (juce::int64) { return 0.3f; });

    // Stop fades from the level to 0 across one sub-block, then only the source sounds.
    r.looper.stop();
    EXPECT_EQ (r.looper.getState(), Looper::State::stopped);
    EXPECT_EQ (r.looper.progress(), 0.0);
    t = r.clock();
    r.run (5 * 512 + 37, 512);
    r.expectLoop (t, t + 512, [&] (juce::int64 p) { return ramp (0.3f, 0.0f, p, t); });
    r.expectSourceOnly (t + 512, r.clock());

    // Resume continues in phase with the engine clock, not from sample 0.
    r.looper.resume();
    EXPECT_EQ (r.looper.getState(), Looper::State::playing);
    t = r.clock();
    r.run (2048, 512);
    r.expectLoop (t, t + 512, [&] (juce::int64 p) { return ramp (0.0f, 0.3f, p, t); });
    r.expectLoop (t + 512, r.clock(), [] (juce::int64) { return 0.3f; });

    // Levels outside 0 … 1 are clamped.
    r.looper.setLevel (7.0f);
    EXPECT_EQ (r.looper.getLevel(), 1.0f);
    r.looper.setLevel (-1.0f);
    EXPECT_EQ (r.looper.getLevel(), 0.0f);
}

TEST (Looper, ProgressAtTheFirstLoopSampleAndBeforeTheWrap)
{
    LooperRig r;
    ASSERT_TRUE (r.looper.arm (1, 1000, 12000.0 / rate));
    r.run (1000 + 6000);
    r.looper.update();
    EXPECT_DOUBLE_EQ (r.looper.progress(), 0.5);   // written / length while recording

    r.run (6000);
    ASSERT_EQ (r.clock(), 13000);
    r.looper.update();
    ASSERT_EQ (r.looper.getState(), Looper::State::playing);
    ASSERT_EQ (r.looper.getLoopStart(), 13000);
    EXPECT_EQ (r.looper.progress(), 0.0);

    r.run (11999);
    EXPECT_DOUBLE_EQ (r.looper.progress(), 11999.0 / 12000.0);
    r.run (1);
    EXPECT_EQ (r.looper.progress(), 0.0);
    r.run (3000);
    EXPECT_DOUBLE_EQ (r.looper.progress(), 0.25);
}

TEST (Looper, ClearWhileArmedRecordsNothing)
{
    LooperRig r;
    ASSERT_TRUE (r.looper.arm (2, 500, 0.05));
    r.run (400);
    r.looper.clear();
    EXPECT_EQ (r.looper.getState(), Looper::State::idle);
    EXPECT_EQ (r.looper.getLoopSeconds(), 0.0);

    r.run (10000);
    r.looper.update();
    EXPECT_EQ (r.looper.getState(), Looper::State::idle);
    EXPECT_EQ (r.looper.getLoop(), nullptr);
    EXPECT_EQ (r.looper.progress(), 0.0);
    r.expectSourceOnly (0, r.clock());

    // Clearing a playing loop fades it out over one sub-block; the loop itself
    // waits for the late release, since that block still reads it.
    ASSERT_TRUE (r.looper.arm (2, r.clock() + 10, 0.02));
    r.run (2048, 512);
    r.looper.update();
    ASSERT_EQ (r.looper.getState(), Looper::State::playing);
    r.run (512, 512);
    const auto parkedBefore = r.parked.size();
    r.looper.clear();
    EXPECT_GT (r.parked.size(), parkedBefore);
    EXPECT_EQ (r.looper.getLoop(), nullptr);
    const auto t = r.clock();
    r.run (1024, 512);
    EXPECT_NE (r.left[(size_t) t + 100], sourceLeft (t + 100));
    r.expectSourceOnly (t + 512, r.clock());
}

TEST (Looper, ANewRecordingReplacesTheLoop)
{
    LooperRig r;
    ASSERT_TRUE (r.looper.arm (1, 100, 0.01));
    r.run (2048);
    r.looper.update();
    ASSERT_EQ (r.looper.getState(), Looper::State::playing);
    ASSERT_EQ (r.looper.getLoop()->getNumSamples(), 480);

    // Arming again stops the old loop at once; it stays until the new one is done.
    ASSERT_TRUE (r.looper.arm (2, r.clock() + 1000, 0.02));
    EXPECT_NE (r.looper.getLoop(), nullptr);
    const auto start = r.looper.getStartSample();
    r.run (512, 512);
    r.run (4096, 512);
    r.looper.update();
    ASSERT_EQ (r.looper.getState(), Looper::State::playing);
    ASSERT_EQ (r.looper.getLoop()->getNumSamples(), 960);
    EXPECT_EQ (r.looper.getLoopStart(), start + 960);
    // The new capture heard only the source, not the old loop, after the one-block fade.
    for (int k = 0; k < 960; ++k)
        ASSERT_EQ (r.looper.getLoop()->getSample (0, k), sourceLeft (start + k)) << k;

    EXPECT_FALSE (r.looper.arm (1, 0, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE (r.looper.arm (1, 0, 1.0e9));
    EXPECT_EQ (r.looper.getState(), Looper::State::playing);
}

TEST (Looper, TapAndClockRulesWithoutAnEngine)
{
    // Empty clock: armed turns into recording only for a start below 1, and
    // progress takes the clock as 0.
    Looper looper (rate, {}, {});
    ASSERT_TRUE (looper.arm (1, 5, 10.0 / rate));
    looper.update();
    EXPECT_EQ (looper.getState(), Looper::State::armed);
    ASSERT_TRUE (looper.arm (1, 0, 10.0 / rate));
    looper.update();
    EXPECT_EQ (looper.getState(), Looper::State::recording);

    // A mono block fills both capture channels; a block longer than the rest
    // fills the capture exactly and sets the end after the last copied sample.
    juce::AudioBuffer<float> mono (1, 16);
    for (int i = 0; i < 16; ++i)
        mono.setSample (0, i, (float) (i + 1));
    looper.tap (mono, 0);
    looper.update();
    ASSERT_EQ (looper.getState(), Looper::State::playing);
    const auto* loop = looper.getLoop();
    ASSERT_EQ (loop->getNumSamples(), 10);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (loop->getSample (0, i), (float) (i + 1));
        EXPECT_EQ (loop->getSample (1, i), (float) (i + 1));
    }
    EXPECT_EQ (looper.getLoopStart(), 10);
    EXPECT_EQ (looper.progress(), 0.0);   // clock taken as 0, before loopStart

    // Playback follows the tap's render position and fades in over its first block.
    Looper fresh (rate, {}, {});
    ASSERT_TRUE (fresh.arm (1, 0, 4.0 / rate));
    fresh.update();
    juce::AudioBuffer<float> block (2, 8);
    block.clear();
    for (int i = 0; i < 8; ++i)
        block.setSample (0, i, 1.0f);
    fresh.tap (block, 0);
    fresh.update();
    ASSERT_EQ (fresh.getState(), Looper::State::playing);
    juce::AudioBuffer<float> out (2, 8);
    out.clear();
    fresh.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 8));
    EXPECT_FLOAT_EQ (out.getSample (0, 7), 0.9f * 7.0f / 8.0f);   // engine sample 15: loop sample (15 - 4) mod 4
}
