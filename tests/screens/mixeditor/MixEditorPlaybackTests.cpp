// Playback from the mix editor controller: play, pause, the 250 ms restart and
// the end-of-mix bookkeeping, on the steppable test device.

#include "MixEditorTestSupport.h"

#include "engine/Deck.h"
#include "support/TestAudioDevice.h"

#include <atomic>
#include <thread>

using namespace orvantis::test;

namespace
{
struct Playback : MixEditorFixture
{
    TestAudioDevice* device = nullptr;

    void openDevice (double rate)
    {
        juce::String error;
        device = useTestDevice (app->engine.getDeviceManager(), rate, 512, juce::BigInteger (0b11), 2, &error);
        ASSERT_NE (device, nullptr) << error;
    }

    /** Steps the device one block once the player has it buffered (or has ended). */
    bool stepWhenBuffered()
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (controller->player.isPlaying() && controller->player.bufferedFrames() < 512)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            std::this_thread::yield();
        }
        return device->step (512);
    }

    float lastPeak() const
    {
        float peak = 0;
        for (float v : device->lastOutput()[0])
            peak = std::max (peak, std::abs (v));
        return peak;
    }

    /** A playing mix of one 30 s track whose level rises over its first 20 s. */
    juce::String playableMix()
    {
        const auto t = addTrack ("Rise", 120.0, 30.0, true);
        addMix ("Playable", { t });
        library().mixes.back().masterBPM = 120.0;
        return t;
    }
};
} // namespace

TEST_F (Playback, NothingToPlayChangesNothing)
{
    controller->play (0.0);  // no mix
    addMix ("Empty", {});
    controller->play (0.0);  // no entries
    EXPECT_FALSE (controller->playing);
    EXPECT_TRUE (controller->playingMixId.isEmpty());
    EXPECT_EQ (controller->player.currentRenderer(), nullptr);
    EXPECT_EQ (viewChanges, 0);
}

TEST_F (Playback, StartsAtZeroForNegativeOrNaNAndAt44100WithoutADevice)
{
    playableMix();
    for (double s : { std::nan (""), -3.0 })
    {
        SCOPED_TRACE (s);
        controller->position = 5.0;
        controller->play (s);
        EXPECT_TRUE (controller->playing);
        EXPECT_EQ (controller->position, 0.0);
        EXPECT_EQ (controller->player.position(), 0.0);
        EXPECT_EQ (controller->playingMixId, controller->mix()->id);
    }
    EXPECT_EQ (controller->player.renderSampleRate(), 44100.0);
    EXPECT_EQ (viewChanges, 2);
}

TEST_F (Playback, PauseKeepsThePositionAndPlayResumesThere)
{
    openDevice (48000.0);
    playableMix();
    controller->play (0.0);
    EXPECT_EQ (controller->player.renderSampleRate(), 48000.0);

    while (controller->player.position() < 12.5)
        ASSERT_TRUE (stepWhenBuffered());
    const float levelAtPause = lastPeak();
    EXPECT_GT (levelAtPause, 0.3f);  // 0.6 x 12.5 / 20 at 12.5 s

    controller->pause();
    const double paused = controller->position;
    EXPECT_FALSE (controller->playing);
    EXPECT_NEAR (paused, 12.5, 512.0 / 48000.0);
    EXPECT_EQ (paused, controller->player.position());

    // Paused: silence, and the position does not move.
    device->step (512);
    EXPECT_EQ (lastPeak(), 0.0f);
    controller->pause();
    EXPECT_EQ (controller->position, paused);

    controller->play (controller->position);
    EXPECT_TRUE (controller->playing);
    EXPECT_EQ (controller->player.position(), paused);

    // The tone resumes at the level it had, not at the quiet start of the track.
    float resumed = 0;
    for (int i = 0; i < 8; ++i)
    {
        ASSERT_TRUE (stepWhenBuffered());
        resumed = std::max (resumed, lastPeak());
    }
    EXPECT_NEAR (resumed, levelAtPause, 0.05f);
    EXPECT_NEAR (controller->player.position(), paused + 8 * 512 / 48000.0, 1e-9);
}

TEST_F (Playback, PlaySilencesTheDecksAndThePreview)
{
    openDevice (44100.0);
    const auto t = playableMix();
    const juce::File file (library().track (t)->path);

    auto& deck = app->engine.deck (0);
    deck.load (file);
    deck.play();
    ASSERT_TRUE (deck.isPlaying());
    app->preview.play (t, file, 0.0);
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        device->step (512);
        return app->preview.getTransport().isPlaying();
    }));

    controller->play (0.0);

    EXPECT_FALSE (app->engine.deck (0).isPlaying());
    EXPECT_FALSE (app->engine.deck (1).isPlaying());
    EXPECT_FALSE (app->preview.getTransport().isPlaying());
    EXPECT_EQ (app->preview.getCurrentId(), t);  // stopped, not unloaded
    EXPECT_TRUE (controller->playing);
}

// Fault caught: a burst of edits restarting the render once per edit, or an edit
// of a mix that is no longer the playing one restarting playback.
TEST_F (Playback, EditsRestartOnce250MillisecondsAfterTheLast)
{
    playableMix();
    controller->play (2.0);
    const auto* firstRenderer = controller->player.currentRenderer();

    double restartedAt = 0;
    int restarts = 0;
    controller->onViewChanged = [&] { ++restarts; restartedAt = juce::Time::getMillisecondCounterHiRes(); };

    double lastEdit = 0;
    for (int i = 0; i < 3; ++i)
    {
        if (i > 0)
            pumpFor (100);
        entries()[0].offsetBars = i;  // an edit in place, then committed
        controller->edited();
        lastEdit = juce::Time::getMillisecondCounterHiRes();
    }
    EXPECT_EQ (restarts, 0);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return restarts > 0; }, std::chrono::seconds (5)));
    pumpFor (300);
    EXPECT_EQ (restarts, 1);
    // Never early, even when JUCE's timer fires early on a loaded machine (the
    // 1 ms is the controller's rounding). A delay counted from the first edit
    // would restart 50 ms after the last.
    EXPECT_GE (restartedAt - lastEdit, MixEditorController::restartDelayMs - 1.0);
    EXPECT_NE (controller->player.currentRenderer(), firstRenderer);
    EXPECT_TRUE (controller->playing);
    EXPECT_GE (controller->player.position(), 2.0);  // from the position reached, not from 0

    // Another mix is current now: its edit restarts nothing.
    const auto* playingRenderer = controller->player.currentRenderer();
    addMix ("Other", {});
    controller->edited();
    pumpFor (400);
    EXPECT_EQ (restarts, 1);
    EXPECT_EQ (controller->player.currentRenderer(), playingRenderer);

    // After a pause an edit never starts playback.
    app->currentMixId = library().mixes.front().id;
    controller->pause();
    restarts = 0;
    controller->edited();
    pumpFor (400);
    EXPECT_EQ (restarts, 0);
    EXPECT_FALSE (controller->playing);
}

TEST_F (Playback, NewStemsRestartThePlayingMixOnce)
{
    const auto t = playableMix();
    const auto other = addTrack ("Ready before", 120.0, 30.0, true);
    library().track (other)->stemStatus = orvantis::StemStatus::ready;
    library().track (other)->stemCount = 4;
    controller->addTracks ({ other });
    pumpFor (50);

    controller->play (0.0);
    EXPECT_EQ (controller->stemCounts, (std::map<juce::String, int> { { other, 4 } }));
    int restarts = 0;
    controller->onViewChanged = [&] { ++restarts; };

    // A change that leaves every ready track's stem count as it was.
    library().track (t)->title = "Renamed";
    controller->libraryChanged();
    pumpFor (400);
    EXPECT_EQ (restarts, 0);

    // The first track finishes its split.
    library().track (t)->stemStatus = orvantis::StemStatus::ready;
    library().track (t)->stemCount = 4;
    controller->libraryChanged();
    controller->libraryChanged();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return restarts > 0; }, std::chrono::seconds (5)));
    pumpFor (300);
    EXPECT_EQ (restarts, 1);
    EXPECT_EQ (controller->stemCounts.at (t), 4);

    controller->libraryChanged();
    pumpFor (400);
    EXPECT_EQ (restarts, 1);
}

TEST_F (Playback, AMixOfMissingTracksEndsAndGoesBackToTheStart)
{
    addMix ("Gone", { "MISSING-1", "MISSING-2" });
    controller->play (7.0);
    ASSERT_TRUE (controller->playing);
    EXPECT_TRUE (controller->timeline().items.empty());

    // Still playing: the bookkeeping only follows the playhead.
    viewChanges = 0;
    controller->followPlayback();
    EXPECT_TRUE (controller->playing);
    EXPECT_EQ (viewChanges, 0);

    juce::AudioBuffer<float> block (2, 512);
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        controller->player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
        return ! controller->player.isPlaying();
    }));
    EXPECT_TRUE (controller->player.hasEnded());

    controller->followPlayback();
    EXPECT_FALSE (controller->playing);
    EXPECT_EQ (controller->position, 0.0);
    EXPECT_EQ (viewChanges, 1);
}

// Fault caught: play freed the renderer after a render thread had missed its stop
// time-out, while that thread was still inside the renderer (JUCE 7 "kills" such a
// thread and forgets it, so a later start ran a second thread over it).
TEST_F (Playback, ARenderThreadThatDoesNotStopKeepsItsRenderer)
{
    playableMix();
    std::atomic<bool> block { false }, blocked { false }, release { false };
    controller->player.setStopTimeout (50);
    controller->player.setRenderStepHook ([&] {
        if (! block.load())
            return;
        blocked = true;
        while (! release.load())
            std::this_thread::yield();
    });

    block = true;
    controller->play (0.0);
    ASSERT_TRUE (controller->playing);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return blocked.load(); }));
    const auto* stuck = controller->player.currentRenderer();

    ::testing::internal::CaptureStderr();
    controller->play (3.0);
    const auto printed = ::testing::internal::GetCapturedStderr();

    EXPECT_NE (printed.find ("[mix] render thread did not stop"), std::string::npos) << printed;
    EXPECT_FALSE (controller->playing);
    EXPECT_FALSE (controller->player.isPlaying());
    EXPECT_EQ (controller->player.currentRenderer(), stuck);

    // Once the step returns the thread leaves, and playback starts again.
    block = false;
    release = true;
    controller->player.setStopTimeout (4000);
    controller->play (3.0);
    EXPECT_TRUE (controller->playing);
    EXPECT_NE (controller->player.currentRenderer(), stuck);
    EXPECT_EQ (controller->player.position(), 3.0);
}
