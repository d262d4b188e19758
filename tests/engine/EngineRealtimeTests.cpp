// End to end at real-time pace: the engine opens ALSA's default device (routed
// to a private JACK dummy server by scripts/jack-dummy.sh) and plays two decks.
// Skipped unless run through that script; ctest does so in engine.realtime_jack.

#include "EngineTestSupport.h"
#include "support/AudioFixtures.h"

#include "engine/Deck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace orvantis::test;

namespace
{
juce::File writeTrack (const juce::File& file, double seconds, double hz)
{
    // A tone with a click on every beat at 120 BPM, so there is something to hear.
    auto x = sine (hz, (int) (seconds * 44100.0), 44100.0, 0.3);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += (i % 22050) < 200 ? 0.3f : 0.0f;
    writeWav (file, 44100.0, { x, x }, 16);
    return file;
}
} // namespace

TEST (EngineRealtime, TwoDecksPlayTenSecondsOnTheAlsaDefaultDevice)
{
    if (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_JACK_DUMMY", {}) != "1")
        GTEST_SKIP() << "needs the JACK dummy server (scripts/jack-dummy.sh run -- ...)";

    ScopedDataFolder data;
    DeckEngine engine;

    auto* device = engine.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "ALSA's default device did not open";
    EXPECT_EQ (device->getTypeName(), "ALSA");
    ASSERT_TRUE (engine.running.load());
    std::printf ("[engine] device \"%s\" at %.0f Hz, %d frames\n", device->getName().toRawUTF8(),
                 device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());

    orvantis::BeatGrid grid;
    grid.bpm = 120.0;
    auto& deckA = engine.deck (0);
    auto& deckB = engine.deck (1);
    deckA.load (writeTrack (data.folder().getChildFile ("a.wav"), 14.0, 220.0), {}, grid);
    deckB.load (writeTrack (data.folder().getChildFile ("b.wav"), 14.0, 330.0), {}, grid);
    for (int i = 0; i < 10000 && ! (deckA.isLoaded() && deckB.isLoaded()); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_TRUE (deckA.isLoaded() && deckB.isLoaded());

    deckB.keyLock.store (false);  // one deck stretched, one resampled
    deckB.rate.store (1.02);
    for (auto* d : { &deckA, &deckB })
    {
        Deck::Command play;
        play.kind = Deck::Command::play;
        d->post (play);
    }

    std::atomic<float> masterPeak { 0.0f };
    engine.setMasterTap ([&] (const juce::AudioBuffer<float>& b, juce::int64)
    {
        masterPeak.store (std::max (masterPeak.load(), b.getMagnitude (0, 0, b.getNumSamples())));
    });

    // A non-real-time JACK thread on a busy shared machine can be preempted now
    // and then: one late window is reported and measured again, a second fails.
    juce::int64 frames = 0, callbacks = 0;
    int late = 0;
    double seconds = 0.0, movedA = 0.0, movedB = 0.0;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // Each window starts from a known place well inside the tracks.
        deckA.seek (0.5);
        deckB.seek (0.5);
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        const double startA = deckA.position(), startB = deckB.position();
        const auto xrunsBefore = engine.getDeviceManager().getXRunCount();
        const auto clockBefore = engine.sampleClock.load();
        const auto callbacksBefore = engine.callbackCount.load();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::this_thread::sleep_for (std::chrono::seconds (10));
        seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        frames = engine.sampleClock.load() - clockBefore;
        callbacks = engine.callbackCount.load() - callbacksBefore;
        late = engine.getDeviceManager().getXRunCount() - xrunsBefore;

        std::printf ("[engine] %lld frames in %lld callbacks over %.2f s (%.0f frames/s), %d late, load %.1f %%\n",
                     (long long) frames, (long long) callbacks, seconds, (double) frames / seconds, late,
                     engine.getDeviceManager().getCpuUsage() * 100.0);
        movedA = deckA.position() - startA;
        movedB = deckB.position() - startB;
        if (late == 0)
            break;
    }

    // Real-time pace: the device pulls frames at its rate, not as fast as we render.
    EXPECT_GT ((double) frames / seconds, 0.85 * 44100.0);
    EXPECT_LT ((double) frames / seconds, 1.15 * 44100.0);
    EXPECT_GT (callbacks, 0);
    EXPECT_EQ (late, 0) << "blocks arrived late or the device ran dry";
    EXPECT_GT (masterPeak.load(), 0.1f);
    EXPECT_TRUE (deckA.isPlaying());
    EXPECT_TRUE (deckB.isPlaying());
    EXPECT_NEAR (movedA, seconds, 1.0);
    EXPECT_NEAR (movedB, seconds * 1.02, 1.0);

    engine.setMasterTap ({});
}
