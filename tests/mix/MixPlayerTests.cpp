#include "mix/MixPlayer.h"

#include "engine/DeckEngine.h"
#include "MixFixtures.h"
#include "support/TestAudioDevice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using orvantis::MixTimeline;
using namespace orvantis::test;

namespace
{
    /** Pulls `frames` frames from the player as the audio thread would, waiting for
        the render thread where the FIFO has not caught up yet. */
    std::vector<float> pull (MixPlayer& player, int frames, std::vector<float>* right = nullptr)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> block (2, 512);
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;

        while ((int) out.size() < frames && player.isPlaying() && juce::Time::getMillisecondCounter() < deadline)
        {
            const int n = std::min (512, frames - (int) out.size());
            if (player.bufferedFrames() < n && player.isPlaying())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                // The last block of the mix may be shorter than a request.
                if (player.bufferedFrames() == 0 || player.bufferedFrames() >= n)
                    continue;
            }
            const auto before = player.position();
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, n));
            const int got = (int) std::llround ((player.position() - before) * player.renderSampleRate());
            for (int i = 0; i < got; ++i)
            {
                out.push_back (block.getSample (0, i));
                if (right != nullptr)
                    right->push_back (block.getSample (1, i));
            }
        }
        return out;
    }

    struct EngineWithoutDevice
    {
        ScopedDataFolder data;
        DeckEngine engine { DeckEngine::AudioDevices::callerSupplied };
    };
}

TEST (MixPlayerLimiter, NothingLeavesAboveTheCeilingAndTheGainFallsAhead)
{
    MixPlayer::Limiter limiter;
    limiter.prepare (44100.0);
    const int L = limiter.lookAheadFrames();
    EXPECT_EQ (L, 66);

    MixPlayer::Limiter at48;
    at48.prepare (48000.0);
    EXPECT_EQ (at48.lookAheadFrames(), 72);

    // A single sample at 2.0 in a quiet signal.
    const int length = 2000, spike = 1000;
    std::vector<float> left (length, 0.1f), right (length, 0.1f);
    left[spike] = 2.0f;
    limiter.process (left.data(), right.data(), length);

    for (int i = 0; i < length; ++i)
        ASSERT_LE (std::abs (left[(size_t) i]), 0.8912509f) << i;

    // Output is the input L + 1 frames later; the gain is already down before the peak.
    EXPECT_EQ (left[0], 0.0f);
    EXPECT_NEAR (left[(size_t) (spike + L + 1)], 0.8912509f, 1e-6);
    EXPECT_LT (right[(size_t) (spike + L + 1 - 2)], 0.1f * 0.8f); // ramped down ahead of it
    EXPECT_EQ (right[(size_t) spike - 1], 0.1f);                  // untouched until the peak enters
    EXPECT_LT (limiter.takeBlockMinimum(), 0.46f);
    EXPECT_EQ (limiter.takeBlockMinimum(), 1.0f);
}

class MixPlayerTest : public testing::Test
{
protected:
    ScopedTempFolder temp { "orvantis-player-fixtures" };
    EngineWithoutDevice engine;

    /** Two tones well past full scale (float files), one after the other. */
    std::pair<MixTimeline, std::map<std::string, juce::File>> loudMix (double seconds)
    {
        const auto a = temp / "a.wav";
        const auto b = temp / "b.wav";
        writeWav (a, 44100.0, 2, (int) (seconds * 44100), sineSignal (440.0, 44100.0, 1.6f), 32);
        writeWav (b, 44100.0, 2, (int) (seconds * 44100), sineSignal (660.0, 44100.0, 1.6f), 32);
        auto ea = entry ("A", seconds, 120.0, 0.0);
        ea.transition = orvantis::TransitionSpec (orvantis::TransitionPreset::cut, 1);
        auto eb = entry ("B", seconds, 120.0, 0.0);
        return { MixTimeline ({ ea, eb }, 120.0, false), { { "A", a }, { "B", b } } };
    }
};

TEST_F (MixPlayerTest, PlaysUnderTheCeilingAndEndsAfterTheLookAhead)
{
    const auto [timeline, files] = loudMix (6.0);

    // What the renderer alone produces, in the player's block size.
    MixRenderer reference (timeline, files, 44100.0);
    juce::AudioBuffer<float> block (2, MixPlayer::renderBlockFrames);
    int rendered = 0;
    float loudest = 0;
    for (int m; (m = reference.render (block, 0, MixPlayer::renderBlockFrames)) > 0;)
    {
        rendered += m;
        loudest = std::max (loudest, block.getMagnitude (0, m));
    }
    ASSERT_GT (loudest, 1.2f);

    MixPlayer player (engine.engine);
    EXPECT_EQ (engine.engine.sourceInSlot (0), &player.audioSource());
    player.start (timeline, files, 0.0);
    EXPECT_EQ (player.renderSampleRate(), 44100.0); // no device

    std::vector<float> right;
    const auto left = pull (player, rendered + 10000, &right);

    EXPECT_TRUE (player.hasEnded());
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ ((int) left.size(), rendered + 66 + 1);

    float peak = 0;
    for (size_t i = 0; i < left.size(); ++i)
        peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });
    EXPECT_LE (peak, 0.8912509f);
    EXPECT_GT (peak, 0.85f);

    const float minimum = player.takeMinimumGain();
    EXPECT_LT (minimum, 0.8f);
    EXPECT_EQ (player.takeMinimumGain(), 1.0f);
}

TEST_F (MixPlayerTest, PauseAndResumeKeepThePosition)
{
    const auto [timeline, files] = loudMix (6.0);
    MixPlayer player (engine.engine);

    player.start (timeline, files, 1.0);
    EXPECT_DOUBLE_EQ (player.position(), 1.0);
    const auto first = pull (player, 44100);
    ASSERT_EQ ((int) first.size(), 44100);
    EXPECT_DOUBLE_EQ (player.position(), 2.0);

    player.pause();
    EXPECT_FALSE (player.isPlaying());
    EXPECT_DOUBLE_EQ (player.position(), 2.0);

    // A paused player delivers silence and does not move.
    juce::AudioBuffer<float> block (2, 512);
    block.setSample (0, 0, 1.0f);
    player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
    EXPECT_DOUBLE_EQ (player.position(), 2.0);

    player.start (timeline, files, player.position());
    const auto second = pull (player, 22050);
    ASSERT_EQ ((int) second.size(), 22050);
    EXPECT_DOUBLE_EQ (player.position(), 2.5);

    // The continued audio is what an uninterrupted player gives from 2.0 s: frame
    // for frame once the resumed limiter has settled (a resume at the wrong frame,
    // or with its gains restarting, would differ by the tone's full level).
    MixPlayer uninterrupted (engine.engine);
    uninterrupted.start (timeline, files, 1.0);
    const auto whole = pull (uninterrupted, 44100 + 22050);
    ASSERT_EQ ((int) whole.size(), 44100 + 22050);
    double error = 0, signal = 0;
    for (size_t i = 2048; i < second.size(); ++i)
    {
        const double expected = whole[44100 + i];
        error += (second[i] - expected) * (second[i] - expected);
        signal += expected * expected;
    }
    EXPECT_GT (std::sqrt (signal / (double) (second.size() - 2048)), 0.3);
    EXPECT_LT (10.0 * std::log10 (std::max (error, 1e-30) / signal), -30.0);

    // A negative start plays from 0.
    player.start (timeline, files, -4.0);
    EXPECT_DOUBLE_EQ (player.position(), 0.0);
}

TEST_F (MixPlayerTest, DestructionTakesThePlayerOutOfTheEngine)
{
    const auto [timeline, files] = loudMix (3.0);
    {
        MixPlayer player (engine.engine);
        player.start (timeline, files, 0.0);
        pull (player, 1024);
        EXPECT_EQ (engine.engine.sourceInSlot (0), &player.audioSource());
    }
    for (int i = 0; i < DeckEngine::maxSources; ++i)
        EXPECT_EQ (engine.engine.sourceInSlot (i), nullptr);
    EXPECT_EQ (engine.engine.numSources(), 0);
}

TEST (MixPlayerDevice, RendersAtTheDeviceRate)
{
    // A 48 kHz device: the player renders at its rate, not at the 44.1 kHz default.
    ScopedDataFolder data;
    DeckEngine engine (DeckEngine::AudioDevices::callerSupplied);
    juce::String error;
    auto* device = useTestDevice (engine.getDeviceManager(), 48000.0, 512, juce::BigInteger (0b11), 2, &error);
    ASSERT_NE (device, nullptr) << error;

    ScopedTempFolder temp ("orvantis-player-device-fixtures");
    const auto file = temp.folder().getChildFile ("a.wav");
    writeWav (file, 44100.0, 2, 44100, sineSignal (440.0, 44100.0, 0.5f));
    const MixTimeline timeline ({ entry ("A", 1.0, 120.0, 0.0) }, 120.0, false);

    MixPlayer player (engine);
    player.start (timeline, { { "A", file } }, 0.0);
    EXPECT_EQ (player.renderSampleRate(), 48000.0);

    // Stepped callbacks carry the player's output to the device.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return player.bufferedFrames() >= 4096; }));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (device->step (512));
    EXPECT_GT (player.position(), 0.0);
    float loudest = 0;
    for (auto& channel : device->lastOutput())
        for (float v : channel)
            loudest = std::max (loudest, std::abs (v));
    EXPECT_GT (loudest, 0.1f);
}

// Fault caught: the player freed what the audio callback reads after a timed-out
// wait on a stalled device. Its audio side now stays with the engine until the
// callback counter has moved on.
TEST (MixPlayerDevice, OnAStalledDeviceLeavesItsAudioWithTheEngine)
{
    ScopedDataFolder data;
    DeckEngine engine (DeckEngine::AudioDevices::callerSupplied);
    auto* device = useTestDevice (engine.getDeviceManager(), 44100.0, 512, juce::BigInteger (0b11), 2);
    ASSERT_NE (device, nullptr);
    device->runFreely (64);

    auto player = std::make_unique<MixPlayer> (engine);
    EXPECT_EQ (engine.numSources(), 1);
    ASSERT_TRUE (engine.waitForCallback());

    device->setStalled (true);
    player.reset();
    EXPECT_EQ (engine.numSources(), 0);
    EXPECT_EQ (engine.pendingReleases(), 1);

    device->setStalled (false);
    ASSERT_TRUE (engine.waitForCallback());
    ASSERT_TRUE (engine.waitForCallback());
    engine.release (nullptr);
    EXPECT_EQ (engine.pendingReleases(), 0);
    device->stopRunning();
}
