// Loading and decoding media, and what the playback source makes of it.

#include "DeckTestSupport.h"

#include <gtest/gtest.h>

using namespace orvantis::test;
using Kind = Deck::Command::Kind;

namespace
{
    // Loads small constant-level WAV files into a rig's deck and checks what was decoded, which
    // media stay alive and how playback moves through them. A constant level turns each expected
    // sample into a plain number; the right level is ignored for a mono file. Calls such as load,
    // post and seek queue work for the audio side, and the rig's callbacks run it on a thread that
    // is joined, so audio-side fields can be read between calls. Most tests therefore load, wait
    // for decoding, queue commands, run callbacks and then compare.
    juce::File writeConstant (const ScopedTempFolder& tmp, const juce::String& name, float left, float right,
                              double seconds, double rate = 44100, int bits = 16, int channels = 2)
    {
        const auto file = tmp / name;
        std::vector<std::vector<float>> data;
        data.emplace_back ((size_t) (seconds * rate), left);
        if (channels == 2)
            data.emplace_back ((size_t) (seconds * rate), right);
        writeWav (file, rate, data, bits);
        return file;
    }

    std::vector<orvantis::StemFile> stemList (const ScopedTempFolder& tmp, int count)
    {
        std::vector<orvantis::StemFile> stems;
        // Stem k holds 0.01 x (k + 1) on the left and silence on the right, so its level
        // identifies it. Kinds repeat after six: stem 6 has the kind of stem 0.
        for (int k = 0; k < count; ++k)
            stems.push_back ({ (orvantis::StemKind) (k % 6),
                               writeConstant (tmp, "stem" + juce::String (k) + ".wav", 0.01f * (float) (k + 1), 0.0f, 1.0) });
        return stems;
    }
}

TEST (DeckMedia, StemListTable)
{
    ScopedTempFolder tmp;
    const auto track = writeConstant (tmp, "track.wav", 0.5f, 0.5f, 1.0);

    struct Case
    {
        int stems;
        int expectedSlots;
        bool hasStems;
    };
    // A list of one stem is treated like none and leaves a single slot, while a list of eight is
    // cut to the first six.
    for (const auto c : { Case { 0, 1, false }, Case { 1, 1, false }, Case { 4, 4, true }, Case { 8, 6, true } })
    {
        SCOPED_TRACE (c.stems);
        // Made anew for each row. The destructor of the previous rig cancels its decodes and
        // empties the pool before the stem files are written again.
        DeckRig rig;
        const auto stems = stemList (tmp, c.stems);
        rig.a.load (track, stems);
        ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
        EXPECT_EQ (rig.a.media->stemCount.load(), c.expectedSlots);
        EXPECT_EQ (rig.a.hasStems, c.hasStems);
        EXPECT_EQ (rig.a.filePath, track.getFullPathName());

        if (c.hasStems)
        {
            ASSERT_EQ ((int) rig.a.stemKinds.size(), c.expectedSlots);
            for (int k = 0; k < c.expectedSlots; ++k)
            {
                EXPECT_EQ (rig.a.stemKinds[(size_t) k], stems[(size_t) k].kind);
                // Each slot holds its own file, in the given order.
                EXPECT_NEAR (rig.a.media->stems[(size_t) k][100], 0.01f * (float) (k + 1) * 32767.0f, 2.0);
            }
            EXPECT_FLOAT_EQ (rig.a.trackGain.load(), 0.0f);
        }
        else
        {
            // A single stem plays the track file itself.
            EXPECT_NEAR (rig.a.media->stems[0][100], 0.5f * 32767.0f, 2.0);
            // The gain tells the two cases apart: 1 when the track file itself fills the slot, 0
            // when separate stems replace it.
            EXPECT_FLOAT_EQ (rig.a.trackGain.load(), 1.0f);
        }
    }
}

TEST (DeckMedia, SampleConversionTable)
{
    ScopedTempFolder tmp;
    struct Case
    {
        float value;
        std::int16_t stored;
    };
    // Values are limited to -1..1, scaled by 32767 and cut towards zero: 0.5 gives 16383.5 and so
    // 16383, and -1.5 gives -32767, so -32768 does not occur.
    for (const auto c : { Case { 1.2f, 32767 }, Case { -1.0f, -32767 }, Case { -1.5f, -32767 },
                          Case { 0.5f, 16383 }, Case { -0.5f, -16383 }, Case { 0.0f, 0 } })
    {
        SCOPED_TRACE (c.value);
        DeckRig rig;
        // Written with 32 bits so that levels beyond 1.0 survive in the file and the limiting is
        // left to the deck's own conversion.
        rig.a.load (writeConstant (tmp, "f.wav", c.value, c.value, 0.1, 44100, 32));
        ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
        EXPECT_EQ (rig.a.media->stems[0][10], c.stored);
        EXPECT_EQ (rig.a.media->stems[0][11], c.stored);
    }
}

TEST (DeckMedia, MonoFilePlaysOnBothChannels)
{
    ScopedTempFolder tmp;
    DeckRig rig;
    rig.a.load (writeConstant (tmp, "mono.wav", 0.25f, 0.0f, 1.0, 44100, 16, 1));
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    // Indices 200 and 201 are the left and right samples of frame 100. Equality alone would also
    // hold for silence, hence the second check.
    EXPECT_EQ (rig.a.media->stems[0][200], rig.a.media->stems[0][201]);
    EXPECT_NE (rig.a.media->stems[0][201], 0);
}

TEST (DeckMedia, GridCuesToTheFirstBeatAndSetsBpm)
{
    ScopedTempFolder tmp;
    DeckRig rig;
    orvantis::BeatGrid grid;
    grid.bpm = 126;
    grid.firstBeat = 0.37;
    // Set before the load so that its return to 0 can be seen.
    rig.a.transitionEcho.store (40.0f);
    rig.a.load (writeConstant (tmp, "t.wav", 0.1f, 0.1f, 2.0), {}, grid);
    // No callback has run yet, so this answer comes from the pending cue and not from the audio
    // side.
    EXPECT_DOUBLE_EQ (rig.a.position(), 0.37) << "right after load";
    EXPECT_DOUBLE_EQ (rig.a.bpm.load(), 126.0);
    EXPECT_FLOAT_EQ (rig.a.transitionEcho.load(), 0.0f);
    EXPECT_FALSE (rig.a.isPlaying());
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    // A stopped deck still publishes its clock. 0.37 s is frame 16317 at 44100 Hz, and one frame
    // of deviation is allowed.
    rig.callbacks (1);
    EXPECT_NEAR (rig.a.clockPosition.load(), 0.37, 1.0 / 44100);
    // Visible only now: the audio side learns of the load when the callback drains the queue.
    EXPECT_TRUE (rig.a.audio.clearTransitionEcho);
}

TEST (DeckMedia, MissingFileFailsAndALaterLoadWorks)
{
    ScopedTempFolder tmp;
    DeckRig rig;
    rig.a.load (tmp / "missing.wav");
    // waitDecoded also returns true for a failed load, so this line shows only that the attempt
    // has ended; the flag below tells how.
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    EXPECT_TRUE (rig.a.media->failed.load());
    EXPECT_FALSE (rig.a.isLoaded());
    EXPECT_EQ (rig.a.duration(), 0.0);
    // Playing a deck whose media failed must give silence, not a read through missing samples.
    play (rig.a);
    rig.callbacks (2);
    for (auto v : rig.outA[0])
        ASSERT_EQ (v, 0.0f);

    rig.a.load (writeConstant (tmp, "good.wav", 0.1f, 0.1f, 2.0));
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    EXPECT_TRUE (rig.a.isLoaded());
    EXPECT_NEAR (rig.a.duration(), 2.0, 1e-9);
}

TEST (DeckMedia, ReplacedMediaIsReleasedOnlyAfterTheReplacingLoadWasConsumed)
{
    // Fault caught: freeing media while the audio thread may still read it (a
    // use-after-free in the callback), or never freeing it (a leak of tens of MB
    // per load).
    ScopedTempFolder tmp;
    // Thirty seconds of audio, so the first decode may well be running when the second load
    // replaces it.
    const auto file = writeConstant (tmp, "t.wav", 0.1f, 0.1f, 30.0);
    DeckRig rig;

    rig.a.load (file);
    // A weak pointer watches the media without keeping it alive, which would defeat the test.
    std::weak_ptr<Deck::Media> first = rig.a.media;
    rig.a.load (file);   // twice within one callback
    EXPECT_EQ (rig.a.retired.size(), 1u);

    // Posting is also the moment when retired media are let go, so a harmless command serves as
    // the trigger. Nothing may be released yet, because no callback has drained the queue.
    rig.a.post (command (Kind::clearLoop));
    EXPECT_FALSE (first.expired()) << "the audio thread has not consumed the second load yet";
    {
        const auto still = first.lock();
        ASSERT_NE (still, nullptr);
        EXPECT_FALSE (still->cancelled.load());
    }

    // Drains both loads at once; from here on the audio side holds the second media.
    rig.callbacks (1);
    auto keep = first.lock();   // observe the flags after the deck lets go
    rig.a.post (command (Kind::clearLoop));
    EXPECT_TRUE (rig.a.retired.empty());
    // The one left is the media of the second load.
    EXPECT_EQ (rig.a.live.size(), 1u);
    ASSERT_NE (keep, nullptr);
    EXPECT_TRUE (keep->cancelled.load()) << "a running decode of it stops";
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    // Drops the test's own reference, so that only an unfinished decode job can still hold the
    // media.
    keep.reset();

    // The cancelled decode job of the first media lets go of it when it returns,
    // which may be a moment after the second media finished decoding.
    for (int i = 0; i < 5000 && ! first.expired(); ++i)
        juce::Thread::sleep (1);
    EXPECT_TRUE (first.expired());
}

TEST (DeckMedia, LoadDroppedByAFullQueueKeepsThePlayingMediaAlive)
{
    // Mended fault: the replaced media used to be numbered with the count its
    // load command would get; a load dropped by a full queue then let the next
    // accepted command release the media the audio thread was still playing.
    ScopedTempFolder tmp;
    const auto file = writeConstant (tmp, "t.wav", 0.1f, 0.1f, 2.0);
    DeckRig rig;
    rig.a.load (file);
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    rig.callbacks (1);
    // Taken once a callback has consumed the load, so this is the media the audio side reads from.
    std::weak_ptr<Deck::Media> playing = rig.a.media;

    // No callback runs in between, so these commands fill the queue and the load after them finds
    // no room.
    for (int i = 0; i < 127; ++i)
        rig.a.post (command (Kind::clearLoop));
    rig.a.load (file);   // dropped
    rig.callbacks (1);
    // Posts and callbacks alternate so that the counts of accepted and consumed commands move on
    // past the dropped load. A release tied to a count that load never received would happen here.
    rig.a.post (command (Kind::clearLoop));
    rig.callbacks (1);
    rig.a.post (command (Kind::clearLoop));

    EXPECT_FALSE (playing.expired()) << "the audio thread still plays it";
    EXPECT_EQ (rig.a.audio.media, playing.lock().get());

    rig.a.load (file);   // accepted
    rig.callbacks (1);
    // The callback has switched the audio side to the new media, so this post may release the old
    // one.
    rig.a.post (command (Kind::clearLoop));
    EXPECT_TRUE (playing.expired());
}

TEST (DeckSource, StillDecodingPlaysSilenceBeyondTheDecodedPart)
{
    ScopedTempFolder tmp;
    DeckRig rig;
    // Without key lock the samples go to the output directly, so output frames can be matched to
    // track frames.
    rig.a.keyLock.store (false);
    rig.a.load (writeConstant (tmp, "t.wav", 0.5f, 0.5f, 2.0));
    ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
    play (rig.a);
    rig.callbacks (1);
    // Pretend only the first 1000 frames had arrived.
    rig.a.media->decodedFrames.store (1000);
    // Drops the first block, so that index 0 of the output is frame 512 of the track.
    rig.clearOutput();
    rig.callbacks (4);
    EXPECT_NEAR (rig.a.audio.position, 512.0 * 5, 1e-6) << "the position advances normally";
    // Frame 1000 sits at index 1000 - 512 = 488; two frames of slack are left at the edge before
    // silence is demanded.
    for (size_t i = 1000 - 512 + 2; i < rig.outA[0].size(); ++i)
        ASSERT_EQ (rig.outA[0][i], 0.0f) << i;
    EXPECT_GT (rig.outA[0][0], 0.4f);
}

TEST (DeckSource, RateAndDeviceRateTable)
{
    ScopedTempFolder tmp;
    struct Case
    {
        double mediaRate, deviceRate, rate;
        bool keyLock;
        // step is the number of media frames per output frame, mediaRate / deviceRate x rate:
        // 44100 / 48000 x 1.04 = 0.9555.
        double step, primedRate;
    };
    // primedRate 0: the stretcher is not primed: no key lock asked for, rate 1
    // (converted to the device's rate only, nothing to stretch), or a step
    // beyond what the stretcher takes, 4.5.
    const Case cases[] = {
        { 44100, 48000, 1.0, false, 0.91875, 0 },
        { 44100, 48000, 1.0, true, 0.91875, 0 },
        { 44100, 48000, 1.04, true, 0.9555, 0.9555 },
        { 44100, 44100, 4.0, true, 4.0, 4.0 },
        { 44100, 44100, 5.0, true, 5.0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        DeckRig rig (c.deviceRate);
        rig.a.keyLock.store (c.keyLock);
        rig.a.rate.store (c.rate);
        rig.a.load (writeConstant (tmp, "t.wav", 0.2f, 0.2f, 30.0, c.mediaRate));
        ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
        play (rig.a);
        rig.callbacks (3);
        // Three blocks are 1536 output frames, so a step of 0.91875 moves the position to 1411.2.
        // This must hold with and without the stretcher.
        EXPECT_NEAR (rig.a.audio.position, 3 * 512 * c.step, 1e-6);
        if (c.primedRate > 0)
        {
            // The priming read covered the stretcher's seek length at the
            // limited rate, then one block of rate x output per callback.
            const auto seek = std::min (rig.a.stretchers[0].seekLength (c.primedRate), Deck::stretchInputFrames);
            // The stretcher reads ahead, so the cursor leads the position by the seek length,
            // which is capped by its input buffer.
            EXPECT_NEAR ((double) rig.a.audio.readCursor, seek + 3 * 512 * c.step, 1.0);
        }
    }
}

TEST (DeckSource, BrakeLoopAndEndOfTrackTable)
{
    ScopedTempFolder tmp;
    // The same rate as the rigs below, so one output frame is one track frame at normal speed.
    const auto file = writeConstant (tmp, "t.wav", 0.2f, 0.2f, 4.0, 48000);

    {
        SCOPED_TRACE ("a 1 s brake at 48 kHz ends after 48000 frames, short of normal play");
        DeckRig rig (48000);
        rig.a.load (file);
        ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
        play (rig.a);
        rig.callbacks (1);
        rig.a.post (command (Kind::brake, 1.0));
        // Read before the callback that takes in the brake, so the distance covers the braking
        // alone.
        const auto start = rig.a.audio.position;
        rig.callbacks (48000 / 512);            // 93 callbacks: 47616 frames
        EXPECT_TRUE (rig.a.audio.playing);
        rig.callbacks (1);                      // frame 48000 falls in this one
        EXPECT_FALSE (rig.a.audio.playing);
        const auto travelled = rig.a.audio.position - start;
        // The speed falls as the square of the remaining fraction, whose mean is one third: 16000
        // frames in place of 48000.
        EXPECT_NEAR (travelled, 48000.0 / 3.0, 2.0) << "the integral of f^2 over the brake";
        const auto& out = rig.outA[0];
        // The stop falls on frame 48000 - 47616 = 384 of this block, so its last 128 frames must
        // be silent.
        EXPECT_EQ (out.back(), 0.0f) << "the rest of the block after the stop is silent";
        rig.callbacks (1);   // the next snapshot tells the message thread
        EXPECT_FALSE (rig.a.isPlaying());
    }
    {
        SCOPED_TRACE ("a one-beat loop wraps by exactly its length, several times a block");
        DeckRig rig (48000);
        rig.a.keyLock.store (false);
        rig.a.load (file);
        ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
        // The loop is 100 frames long, far shorter than a block, so a single wrap per block would
        // not be enough.
        rig.a.post (command (Kind::setLoop, 1.0, 1.0 + 100.0 / 48000));
        rig.a.seek (1.0);
        play (rig.a);
        rig.callbacks (1);
        // 512 frames are five loops and 12 frames over: five wraps, and the position ends 12
        // frames past the loop start.
        EXPECT_EQ (rig.a.loopWraps.load(), 5);
        EXPECT_NEAR (rig.a.audio.position, 48000 + 12, 1e-6);
    }
    {
        SCOPED_TRACE ("the end of the track stops the deck at its length");
        DeckRig rig (48000);
        rig.a.load (file);
        ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
        // Leaves 0.01 s, or 480 frames, so the end falls inside the first 512-frame block.
        rig.a.seek (3.99);
        play (rig.a);
        // The first callback stops the deck and the second makes the stop visible to isPlaying().
        rig.callbacks (2);
        EXPECT_FALSE (rig.a.isPlaying());
        // Held at exactly 192000 frames, not at the 192032 a full block would have reached.
        EXPECT_DOUBLE_EQ (rig.a.audio.position, 4.0 * 48000);
        EXPECT_DOUBLE_EQ (rig.a.position(), 4.0);
    }
}

TEST (DeckSource, EffectsPathRoutingTable)
{
    ScopedTempFolder tmp;
    struct Case
    {
        const char* name;
        int stems;
        // Bit k routes stem k to the effects path.
        int fxStems;
        int expectedMask;
    };
    // 0b110010 asks for stems 1, 4 and 5. Media with four slots has only 0 to 3, so bit 1 alone is
    // left. A plain track has slot 0 only, so bit 1 selects nothing.
    const Case cases[] = {
        { "slot 1 on a plain track has no effect", 0, 0b10, 0 },
        { "slots beyond the media are dropped", 4, 0b110010, 0b0010 },
        { "two stems routed", 4, 0b0101, 0b0101 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeckRig rig;
        rig.a.keyLock.store (false);
        rig.a.load (writeConstant (tmp, "track.wav", 0.5f, 0.5f, 2.0), stemList (tmp, c.stems));
        ASSERT_TRUE (DeckRig::waitDecoded (rig.a));
        rig.a.fxStems.store (c.fxStems);
        play (rig.a);
        // The buses hold only the latest block, so the samples read below come from the second
        // callback.
        rig.callbacks (2);
        EXPECT_EQ (rig.a.audio.fxMask, c.expectedMask);

        if (c.expectedMask != 0)
        {
            // Routed stems are in fxBus, the rest in the dry bus: stem k holds
            // 0.01 x (k + 1) on the left.
            float routed = 0, dry = 0;
            // For the mask 0b0101 the routed sum is 0.01 + 0.03 = 0.04 and the dry sum is 0.02 +
            // 0.04 = 0.06.
            for (int k = 0; k < c.stems; ++k)
                (((c.expectedMask >> k) & 1) ? routed : dry) += 0.01f * (float) (k + 1);
            EXPECT_NEAR (rig.a.fxBus.getSample (0, 300), routed, 1e-3);
            // The buses are read one by one because the rig's collected output adds both paths,
            // which would hide a stem sent the wrong way.
            EXPECT_NEAR (rig.busA.getSample (0, 300), dry, 1e-3);
        }
    }
}
