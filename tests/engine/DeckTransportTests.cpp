// The deck's command queue, pending answers, transport snapshot, aligned start
// and voice gains, driven the way the engine drives them: the test's main thread
// is the message thread and a separate thread plays the audio thread.

#include "DeckTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orvantis::test;
using Kind = Deck::Command::Kind;

namespace
{
    juce::File writeSilence (const ScopedTempFolder& tmp, const juce::String& name, double seconds, double rate = 44100)
    {
        const auto file = tmp / name;
        std::vector<float> x ((size_t) (seconds * rate), 0.0f);
        writeWav (file, rate, { x, x }, 16);
        return file;
    }
}

TEST (DeckQueue, FullQueueDropsTheCommandAndPendingAnswersFollowConsumption)
{
    ScopedTempFolder tmp;
    DeckRig rig;
    rig.a.load (writeSilence (tmp, "t.wav", 10));
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    rig.callback (512);

    // Fill the queue: 127 commands is all it holds.
    for (int i = 0; i < 127; ++i)
        rig.a.post (command (Kind::setLoop, 1.0, 2.0));
    const auto posted = rig.a.posted.load();

    rig.a.seek (5.0);
    EXPECT_EQ (rig.a.posted.load(), posted) << "a seek to a full queue is dropped";
    EXPECT_DOUBLE_EQ (rig.a.position(), 5.0) << "the pending answer is still written";

    rig.callbacks (1);
    EXPECT_EQ (rig.a.consumed.load(), posted);
    EXPECT_DOUBLE_EQ (rig.a.position(), 0.0) << "once consumed, the published position answers";

    rig.a.seek (3.0);
    EXPECT_EQ (rig.a.posted.load(), posted + 1) << "the drained queue accepts commands again";
}

TEST (DeckQueue, SeekAndNudgeClampTable)
{
    ScopedTempFolder tmp;
    const auto file = writeSilence (tmp, "t.wav", 20);

    struct Case
    {
        const char* name;
        bool mediaReady;
        bool isNudge;
        double from, value;
        double pendingAnswer, commandValue, audioSeconds;
    };
    const Case cases[] = {
        { "seek below 0",          true,  false, 0, -3,    0,  0,   0 },
        { "seek beyond the end",   true,  false, 0, 1e9,   20, 20,  20 },
        { "seek not-a-number",     true,  false, 0, std::nan (""), 0, 0, 0 },
        { "seek before ready",     false, false, 0, 1e9,   1e9, 1e9, 20 },
        { "nudge below 0",         true,  true,  2, -5,    0,  -5,  0 },
        { "nudge forward",         true,  true,  2, 0.5,   2.5, 0.5, 2.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeckRig rig;

        if (c.mediaReady)
        {
            rig.a.load (file);
            ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
            rig.a.seek (c.from);
            rig.callbacks (1);
        }
        else
        {
            // Media whose decode has not started: hold the pool's threads busy.
            juce::WaitableEvent release (true);
            for (int i = 0; i < 2; ++i)
                rig.pool.addJob ([&release] { release.wait (10000); });
            rig.a.load (file);
            EXPECT_FALSE (rig.a.media->ready.load());
            c.isNudge ? rig.a.nudge (c.value) : rig.a.seek (c.value);
            EXPECT_DOUBLE_EQ (rig.a.position(), c.pendingAnswer);
            rig.callbacks (1);
            release.signal();
            ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
            rig.callbacks (1);
            EXPECT_NEAR (rig.a.clockPosition.load(), c.audioSeconds, 1e-9) << "clamped once the media is ready";
            continue;
        }

        c.isNudge ? rig.a.nudge (c.value) : rig.a.seek (c.value);
        EXPECT_DOUBLE_EQ (rig.a.position(), c.pendingAnswer);
        rig.callbacks (1);
        EXPECT_NEAR (rig.a.clockPosition.load(), c.audioSeconds, 1e-9);
    }
}

TEST (DeckQueue, PauseAnswersAtOnceAndTheSnapshotAfterTheCallback)
{
    ScopedTempFolder tmp;
    DeckRig rig;
    rig.a.load (writeSilence (tmp, "t.wav", 5));
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    play (rig.a);
    EXPECT_TRUE (rig.a.isPlaying());
    rig.callbacks (2);
    EXPECT_TRUE (rig.a.isPlaying());
    EXPECT_TRUE (rig.a.clockPlaying.load());

    rig.a.pause();
    EXPECT_FALSE (rig.a.isPlaying()) << "before the audio thread has run";
    EXPECT_TRUE (rig.a.clockPlaying.load());
    rig.callbacks (1);
    EXPECT_FALSE (rig.a.isPlaying());
    EXPECT_FALSE (rig.a.clockPlaying.load());
}

TEST (DeckQueue, PlayAndPauseNeverReviveAJumpTheAudioThreadTook)
{
    // A seek the audio thread executed long ago must not answer again while a
    // later play or pause waits: the published position has moved on since.
    ScopedTempFolder tmp;
    DeckRig rig;
    rig.a.load (writeSilence (tmp, "t.wav", 5));
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));

    rig.a.seek (1.0);
    rig.a.play();
    EXPECT_TRUE (rig.a.isPlaying()) << "play answers at once";
    EXPECT_DOUBLE_EQ (rig.a.position(), 1.0) << "the seek still waits, so it answers";
    rig.callbacks (10);
    ASSERT_GT (rig.a.clockPosition.load(), 1.1);

    rig.a.pause();
    EXPECT_DOUBLE_EQ (rig.a.position(), rig.a.clockPosition.load());
    rig.callbacks (1);
    rig.a.play();
    EXPECT_DOUBLE_EQ (rig.a.position(), rig.a.clockPosition.load());
    EXPECT_GT (rig.a.position(), 1.1);

    // A seek that still waits keeps answering through a pause.
    rig.a.seek (3.0);
    rig.a.pause();
    EXPECT_DOUBLE_EQ (rig.a.position(), 3.0);
    EXPECT_FALSE (rig.a.isPlaying());

    // Without media, play posts nothing.
    const auto posted = rig.b.posted.load();
    rig.b.play();
    EXPECT_EQ (rig.b.posted.load(), posted);
    EXPECT_FALSE (rig.b.isPlaying());
}

TEST (DeckQueue, UnknownKindsAreSkippedAndCommandsWithoutMediaWait)
{
    ScopedTempFolder tmp;
    DeckRig rig;
    Deck::Command bogus;
    bogus.kind = 42;
    rig.a.post (bogus);
    play (rig.a);                                  // no media: no effect
    rig.a.post (command (Kind::nudge, 3.0));      // no media: no effect
    rig.a.post (command (Kind::seek, 1.5));       // stays in force
    rig.a.post (command (Kind::setLoop, 2.0, 3.0));
    rig.callbacks (1);
    EXPECT_EQ (rig.a.consumed.load(), rig.a.posted.load());
    EXPECT_FALSE (rig.a.audio.playing);
    EXPECT_DOUBLE_EQ (rig.a.clockPosition.load(), 1.5) << "a pending seek reports its target";
    EXPECT_TRUE (rig.a.audio.seekPending);
}

TEST (DeckLoops, LoopTable)
{
    ScopedTempFolder tmp;
    const auto file = writeSilence (tmp, "t.wav", 20);

    struct Case
    {
        const char* name;
        double position, loopStart, loopEnd;
        double expectedPosition;
        bool engaged;
    };
    const Case cases[] = {
        { "backwards loop never engages", 5.0, 8.0, 4.0, 5.0, false },
        { "position beyond the end moves in at the same phase", 9.25, 4.0, 5.0, 4.25, true },
        { "position before the loop is left alone", 1.0, 4.0, 5.0, 1.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeckRig rig;
        rig.a.load (file);
        ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
        rig.a.seek (c.position);
        rig.a.post (command (Kind::setLoop, c.loopStart, c.loopEnd));
        rig.callbacks (1);
        EXPECT_NEAR (rig.a.clockPosition.load(), c.expectedPosition, 1e-9);
        EXPECT_EQ (rig.a.audio.loopStartFrame >= 0, c.engaged);
    }
}

TEST (DeckAlign, AlignedStartTable)
{
    ScopedTempFolder tmp;
    const auto file = writeSilence (tmp, "t.wav", 20);

    struct Case
    {
        const char* name;
        bool referencePlaying;
        double referenceRate;
        double targetOffsetSeconds;   // reference target relative to its position
        double ownRate;
        bool starts;
        double expectedStart;         // seconds, this deck
        int expectedOffset;
    };
    const Case cases[] = {
        { "paused reference waits", false, 1.0, 0.0, 1.0, false, 0, 0 },
        // Mended: a reference held at rate 0 never reaches its target; the deck
        // keeps waiting instead of dividing by that rate.
        { "reference at rate 0 waits", true, 0.0, 0.0, 1.0, false, 0, 0 },
        { "target 0.2 s in the past", true, 1.0, -0.2, 1.25, true, 2.0 + 0.2 * 1.25, 0 },
        { "target 300 frames ahead", true, 1.0, 300.0 / 44100.0, 1.0, true, 2.0, 300 },
        { "target beyond this block waits", true, 1.0, 600.0 / 44100.0, 1.0, false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeckRig rig;
        rig.a.load (file);
        rig.b.load (file);
        ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
        ASSERT_TRUE (DeckRig::waitDecoded (rig.b));
        rig.b.seek (5.0);
        if (c.referencePlaying)
            play (rig.b);
        rig.b.rate.store (c.referenceRate);
        rig.a.rate.store (c.ownRate);
        rig.a.keyLock.store (false);
        rig.b.keyLock.store (false);

        onAudioThread ([&] {
            rig.a.drainCommands (rig.clock);
            rig.b.drainCommands (rig.clock);
        });

        rig.a.post (command (Kind::startAligned, 5.0 + c.targetOffsetSeconds, 2.0, 1));
        onAudioThread ([&] {
            rig.a.drainCommands (rig.clock);
            rig.a.processAlignedStart (rig.a, rig.b, 512, rig.rate);
        });

        EXPECT_EQ (rig.a.audio.playing, c.starts);
        EXPECT_EQ (rig.a.audio.alignPending, ! c.starts);
        if (c.starts)
        {
            EXPECT_NEAR (rig.a.audio.position / 44100.0, c.expectedStart, 1e-6);
            EXPECT_EQ (rig.a.audio.startOffset, c.expectedOffset);
        }
    }
}

TEST (DeckAlign, StartOffsetKeepsTheHeadOfTheBlockSilent)
{
    ScopedTempFolder tmp;
    std::vector<float> x (44100 * 10, 0.5f);
    const auto file = tmp / "dc.wav";
    ASSERT_TRUE (writeWav (file, 44100, { x, x }, 16));

    DeckRig rig;
    rig.a.load (file);
    rig.b.load (file);
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    ASSERT_TRUE (DeckRig::waitDecoded (rig.b));
    rig.a.keyLock.store (false);
    rig.a.trackGain.store (1.0f);
    rig.b.seek (5.0);
    play (rig.b);
    rig.callbacks (1);

    // Reference target 300 frames ahead of where deck B will be at the next block.
    const auto target = (rig.b.audio.position + 300.0) / 44100.0;
    rig.a.post (command (Kind::startAligned, target, 2.0, 1));
    rig.clearOutput();
    rig.callbacks (1);

    const auto& out = rig.outA[0];
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << "frame " << i;
    EXPECT_GT (out[511], 0.0f);
    EXPECT_NEAR (rig.a.audio.position, 2.0 * 44100 + 212, 1e-6);
}

TEST (DeckSnapshot, RenderClockIsEmptyWhileStoppedAndCarriesTheCallbackClock)
{
    ScopedTempFolder tmp;
    DeckRig rig;
    rig.a.load (writeSilence (tmp, "t.wav", 5));
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    rig.a.seek (1.0);
    rig.callbacks (1);
    EXPECT_DOUBLE_EQ (rig.a.clockPosition.load(), 1.0);
    EXPECT_FALSE (rig.a.renderClock().has_value()) << "stopped deck";

    rig.a.rate.store (1.04);
    play (rig.a);
    const auto before = rig.clock;
    rig.callbacks (1);
    const auto clock = rig.a.renderClock();
    ASSERT_TRUE (clock.has_value());
    EXPECT_EQ (clock->sample, before);
    EXPECT_DOUBLE_EQ (clock->rate, 1.04);
    EXPECT_DOUBLE_EQ (clock->position, 1.0);
}

TEST (DeckSnapshot, ReaderNeverSeesATornSnapshot)
{
    // Fault caught: a snapshot read while the audio thread writes it mixes values
    // of two callbacks (a position from one and an engine clock from the other),
    // which would throw sync's phase alignment off. The writer publishes a million
    // snapshots whose fields all derive from one counter; a reader on another
    // thread must only ever see matching sets. Runs under ThreadSanitizer too.
    juce::ThreadPool pool (1);
    Deck deck (0, pool);
    constexpr int snapshots = 1000000;
    std::atomic<bool> done { false };

    // A ready media of one frame so that clockPlaying is true and the position
    // is position / sample rate (sample rate 1: the position is the frame).
    auto media = std::make_shared<Deck::Media>();
    media->sampleRate.store (1.0);
    media->frames.store (1LL << 40);
    media->ready.store (true);
    deck.audio.media = media.get();
    deck.audio.playing = true;

    std::thread writer ([&] {
        for (int i = 1; i <= snapshots; ++i)
        {
            deck.audio.position = (double) i;
            deck.rate.store ((double) i * 2.0);
            deck.drainCommands ((juce::int64) i * 3);
        }
        done.store (true);
    });

    long consistent = 0, torn = 0;
    while (! done.load())
    {
        if (auto c = deck.renderClock())
        {
            const auto i = c->position;
            if (c->rate == i * 2.0 && c->sample == (juce::int64) i * 3)
                ++consistent;
            else
                ++torn;
        }
    }
    writer.join();

    EXPECT_EQ (torn, 0);
    EXPECT_GT (consistent, 0);
    const auto last = deck.renderClock();
    ASSERT_TRUE (last.has_value());
    EXPECT_EQ (last->sample, (juce::int64) snapshots * 3);
}

TEST (DeckSnapshot, ACommandCountsAsTakenOnlyOnceTheClockShowsIt)
{
    // Fault caught: the audio thread counted its commands as taken before it
    // published the snapshot they produced, so for a moment position() fell back
    // on the clock from before a seek or nudge (a playhead flicking back, a sync
    // measured on the old phase). Every nudge moves the position by one frame;
    // once the deck says it has taken them all, the clock must show the sum.
    juce::ThreadPool pool (1);
    Deck deck (0, pool);
    auto media = std::make_shared<Deck::Media>();
    media->sampleRate.store (1.0);
    media->frames.store (1LL << 40);
    media->ready.store (true);
    deck.audio.media = media.get();

    std::atomic<bool> done { false };
    std::thread audio ([&] {
        juce::int64 clock = 0;
        while (! done.load())
            deck.drainCommands (clock++);
    });

    constexpr int nudges = 100000;
    int behind = 0;
    for (int k = 1; k <= nudges; ++k)
    {
        deck.nudge (1.0);
        while (! deck.commandsTaken())
            std::this_thread::yield();
        if (deck.clockPosition.load() != (double) k)
            ++behind;
    }
    done.store (true);
    audio.join();

    EXPECT_EQ (behind, 0);
    EXPECT_DOUBLE_EQ (deck.position(), (double) nudges);
}

TEST (DeckGains, ApplyVoiceGainsTable)
{
    using orvantis::StemKind;
    struct Case
    {
        const char* name;
        bool hasStems;
        std::vector<StemKind> kinds;
        std::map<StemKind, double> voiceGains;
        std::array<bool, 6> mutes;
        int solo;
        float track;
        std::array<float, 6> stems;
    };
    const Case cases[] = {
        { "plain track, mean of voice gains", false, {}, { { StemKind::vocals, 0.5 }, { StemKind::drums, 1.0 } }, {}, -1,
          0.75f, { 0, 0, 0, 0, 0, 0 } },
        { "plain track, no voice gains", false, {}, {}, {}, -1, 1.0f, { 0, 0, 0, 0, 0, 0 } },
        { "stems, slot 2 soloed and muted", true, { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other }, {},
          { false, false, true, false, false, false }, 2, 0.0f, { 0, 0, 0, 0, 0, 0 } },
        { "stems, gains by kind, mute by slot", true, { StemKind::drums, StemKind::vocals, StemKind::bass, StemKind::other },
          { { StemKind::vocals, 0.2 }, { StemKind::bass, 0.6 } }, { false, false, false, true, false, false }, -1,
          0.0f, { 1.0f, 0.2f, 0.6f, 0, 0, 0 } },
        { "stems, solo picks one slot", true, { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other }, {}, {}, 1,
          0.0f, { 0, 1.0f, 0, 0, 0, 0 } },
    };

    juce::ThreadPool pool (1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Deck deck (0, pool);
        deck.hasStems = c.hasStems;
        deck.stemKinds = c.kinds;
        deck.voiceGains = c.voiceGains;
        deck.mutes = c.mutes;
        deck.solo = c.solo;
        deck.applyVoiceGains();
        EXPECT_FLOAT_EQ (deck.trackGain.load(), c.track);
        for (int j = 0; j < 6; ++j)
            EXPECT_FLOAT_EQ (deck.stemGains[(size_t) j].load(), c.stems[(size_t) j]) << "slot " << j;
    }
}
