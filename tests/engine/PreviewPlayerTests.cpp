// The library preview: one track at a time through an engine source slot.

#include "EngineTestSupport.h"
#include "support/AudioFixtures.h"

#include "engine/PreviewPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace orvantis::test;

namespace
{
/** Writes a stereo sine WAV of the given length. */
juce::File writeTone (const juce::File& file, double seconds, double hz = 440.0, double rate = 44100.0)
{
    // The length is cut down to whole samples: 4.0 s at 44100 Hz gives 176400. Both channels get
    // the same samples, so either output of a pair can be measured.
    const auto tone = sine (hz, (int) (seconds * rate), rate);
    writeWav (file, rate, { tone, tone }, 16);
    return file;
}

// Each test gets its own engine, player and pair of files. The two tones differ in length (4 s and
// 2 s), so the transport's length tells which one is loaded.
struct PreviewRig : EngineWithTestDevice
{
    // The four set bits ask for outputs 0 to 3: the routing test hears the master on output 0 and
    // the headphones on output 2.
    PreviewRig() : EngineWithTestDevice (44100.0, 512, juce::BigInteger (0b1111), 4)
    {
        toneA = writeTone (data.folder().getChildFile ("a.wav"), 4.0);
        toneB = writeTone (data.folder().getChildFile ("b.wav"), 2.0, 880.0);
        preview = std::make_unique<PreviewPlayer> (*engine);
        // Set after the player is built, so the count starts at zero for the first call a test
        // makes.
        preview->onChange = [this] { ++changes; };
    }

    ~PreviewRig()
    {
        // A test may have closed the device, which deletes it and leaves this pointer stale.
        // Comparing it with the current device avoids calling into a deleted object.
        if (device != nullptr && engine->getDeviceManager().getCurrentAudioDevice() == device)
            device->runFreely (256);  // the player's removal waits for callbacks
        preview.reset();
    }

    double position() { return preview->getTransport().getCurrentPosition(); }

    juce::File toneA, toneB;
    std::unique_ptr<PreviewPlayer> preview;
    int changes = 0;
};
} // namespace

TEST (PreviewPlayer, IsAnEngineSourceUntilDestroyed)
{
    PreviewRig rig;
    ASSERT_NE (rig.device, nullptr);
    EXPECT_EQ (rig.engine->numSources(), 1);
    EXPECT_NE (rig.engine->sourceInSlot (0), nullptr);

    rig.device->runFreely (256);
    rig.preview.reset();
    EXPECT_EQ (rig.engine->numSources(), 0);
    EXPECT_EQ (rig.engine->sourceInSlot (0), nullptr);
    EXPECT_EQ (rig.engine->pendingReleases(), 0);
}

TEST (PreviewPlayer, PlaysThroughTheMasterOrTheHeadphones)
{
    PreviewRig rig;
    // A zero-based output index: the headphone signal is measured with peakOf (2) below.
    rig.engine->cueChannel.store (2);
    rig.preview->play ("A", rig.toneA, 0.0);
    EXPECT_EQ (rig.changes, 1);
    EXPECT_EQ (rig.preview->getCurrentId(), "A");
    EXPECT_TRUE (rig.preview->getTransport().isPlaying());

    // The read-ahead thread fills the buffer asynchronously; step until sound arrives.
    auto peakOf = [&] (size_t output)
    {
        const auto& o = rig.device->lastOutput()[output];
        float peak = 0.0f;
        for (int i = 0; i < 512; ++i)
            peak = std::max (peak, std::abs (o[(size_t) i]));
        return peak;
    };
    // A block of 512 frames holds about five periods of 440 Hz, so a filled block reaches the
    // tone's full peak of 0.5. Stopping at 0.4 skips silent blocks, and the 2000 steps keep a
    // player that stays silent from hanging the test.
    float master = 0.0f;
    for (int i = 0; i < 2000 && master < 0.4f; ++i)
    {
        rig.device->step (512);
        master = peakOf (0);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    EXPECT_NEAR (master, 0.5f, 0.02f);

    // The source moves rather than being mixed into both: the master must be exactly zero in the
    // very next block, while the headphones carry 0.5 * 0.8 = 0.4.
    rig.engine->setSourceToCue (rig.engine->sourceInSlot (0), true);
    rig.device->step (512);
    EXPECT_EQ (peakOf (0), 0.0f);
    EXPECT_NEAR (peakOf (2), 0.5f * 0.8f, 0.02f);
}

struct SeekCase
{
    double fraction, expectedFraction;
};

class PreviewSeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P (PreviewSeek, FractionIsLimitedToTheTrack)
{
    const auto c = GetParam();
    PreviewRig rig;
    rig.preview->play ("A", rig.toneA, c.fraction);
    // The fraction is of the 4 s tone: 0.5 lands at 2.0 s, 1.7 is held to the end at 4.0 s, and
    // -0.2 to the start.
    EXPECT_NEAR (rig.position(), c.expectedFraction * 4.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P (Preview, PreviewSeek, ::testing::Values (
    SeekCase { 0.0, 0.0 }, SeekCase { 0.5, 0.5 }, SeekCase { 1.7, 1.0 }, SeekCase { -0.2, 0.0 }));

TEST (PreviewPlayer, PlayOfTheCurrentTrackSeeksWithoutReopening)
{
    PreviewRig rig;
    rig.preview->play ("A", rig.toneA, 0.1);
    // Gone from disk: a reopen would fail and empty the player.
    ASSERT_TRUE (rig.toneA.deleteFile());
    rig.preview->play ("A", rig.toneA, 0.5);
    EXPECT_EQ (rig.preview->getCurrentId(), "A");
    EXPECT_NEAR (rig.position(), 2.0, 0.01);
    EXPECT_TRUE (rig.preview->getTransport().isPlaying());
    // One notification for each play, so a plain seek within the loaded track is announced too.
    EXPECT_EQ (rig.changes, 2);
}

TEST (PreviewPlayer, ToggleSequences)
{
    PreviewRig rig;

    rig.preview->toggle ("A", rig.toneA);         // new track: plays from the start
    EXPECT_EQ (rig.changes, 1);
    EXPECT_TRUE (rig.preview->getTransport().isPlaying());
    // Moves to 0.25 * 4 s = 1.0 s, so that resuming after the pause can be told from starting
    // again at zero.
    rig.preview->play ("A", rig.toneA, 0.25);

    rig.preview->toggle ("A", rig.toneA);         // pause
    EXPECT_FALSE (rig.preview->getTransport().isPlaying());
    const double paused = rig.position();
    EXPECT_NEAR (paused, 1.0, 0.05);
    rig.preview->toggle ("A", rig.toneA);         // resume where it was
    EXPECT_TRUE (rig.preview->getTransport().isPlaying());
    EXPECT_NEAR (rig.position(), paused, 0.05);

    rig.preview->toggle ("B", rig.toneB);         // another track: from its start
    EXPECT_EQ (rig.preview->getCurrentId(), "B");
    EXPECT_NEAR (rig.position(), 0.0, 0.01);
    EXPECT_NEAR (rig.preview->getTransport().getLengthInSeconds(), 2.0, 0.01);

    // Away from the start (1.0 s of 2 s), so the position of zero after the next toggle proves a
    // restart.
    rig.preview->play ("B", rig.toneB, 0.5);
    rig.preview->stop();                          // forgets the track
    EXPECT_TRUE (rig.preview->getCurrentId().isEmpty());
    EXPECT_FALSE (rig.preview->getTransport().isPlaying());
    rig.preview->toggle ("B", rig.toneB);         // so this starts it again from the top
    EXPECT_EQ (rig.preview->getCurrentId(), "B");
    EXPECT_TRUE (rig.preview->getTransport().isPlaying());
    EXPECT_NEAR (rig.position(), 0.0, 0.01);
    // Each of the eight calls notifies once: five toggles, two plays and one stop.
    EXPECT_EQ (rig.changes, 8);
}

TEST (PreviewPlayer, MissingOrUnreadableFileLeavesItEmpty)
{
    PreviewRig rig;
    // A track is loaded first, so the failed play has something to clear: the player must not
    // carry on with the old track.
    rig.preview->play ("A", rig.toneA, 0.0);
    rig.changes = 0;

    rig.preview->play ("X", rig.data.folder().getChildFile ("missing.wav"), 0.3);
    EXPECT_TRUE (rig.preview->getCurrentId().isEmpty());
    EXPECT_FALSE (rig.preview->getTransport().isPlaying());
    EXPECT_EQ (rig.changes, 1);

    // This file exists but holds no audio, so opening fails at the decoding stage instead of at
    // the lookup, and through toggle instead of play.
    const auto junk = rig.data.folder().getChildFile ("junk.wav");
    junk.replaceWithText ("not audio at all");
    rig.preview->toggle ("J", junk);
    EXPECT_TRUE (rig.preview->getCurrentId().isEmpty());
    EXPECT_EQ (rig.changes, 2);
}

TEST (PreviewPlayer, PlayBeforeTheDeviceStartsBeginsAtTheTop)
{
    PreviewRig rig;
    // Without a device the engine is not running. The play is still accepted, but the requested
    // 0.5, which would be 2.0 s, is not applied and the position stays at zero.
    rig.engine->getDeviceManager().closeAudioDevice();
    ASSERT_FALSE (rig.engine->running.load());
    rig.preview->play ("A", rig.toneA, 0.5);
    EXPECT_EQ (rig.preview->getCurrentId(), "A");
    EXPECT_TRUE (rig.preview->getTransport().isPlaying());
    EXPECT_NEAR (rig.position(), 0.0, 0.01);
}
