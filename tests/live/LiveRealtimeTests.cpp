// At real-time pace: the live controller's own 16 ms timer runs a two-track
// auto-mix on ALSA's default device (routed to a private JACK dummy server by
// scripts/jack-dummy.sh) while the set is recorded. Skipped unless run through
// that script; ctest does so in live.realtime_jack.

#include "LiveLoadTestSupport.h"

#include "engine/DeckEngine.h"

using namespace orvantis::test;

// The wait loop pumps messages so the controller's timer can fire on this thread. Progress is
// noted during the run, and the frame counts are compared once recording has stopped.
TEST (LiveRealtime, TwoTrackAutoMixAndItsRecordingAtRealPace)
{
    if (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_JACK_DUMMY", {}) != "1")
        GTEST_SKIP() << "needs the JACK dummy server (scripts/jack-dummy.sh run -- ...)";

    // The redirected environment has to be in place before AppState is built. Locals are destroyed
    // in reverse order, so these guards also outlast the app and the controller.
    ScopedTempFolder home ("orvantis-home");
    ScopedEnv homeEnv ("HOME", home.folder().getFullPathName());
    ScopedDataFolder data;
    ScopedEnv model4 ("ORVANTIS_STEM_MODEL", (data / "none4.onnx").getFullPathName());
    ScopedEnv model6 ("ORVANTIS_STEM_MODEL_6S", (data / "none6.onnx").getFullPathName());

    TrackSpec a, b;
    // 24 beats at 120 BPM and 21 at 126 make about 22 s of audio even without the overlap, well
    // inside the 60 s limit on the wait.
    a.id = "RA";
    a.file = clickTrack (120, 12);
    a.bpm = 120.0;
    a.duration = 12.0;
    b.id = "RB";
    b.file = clickTrack (126, 10);
    b.bpm = 126.0;
    b.duration = 10.0;
    writeLibrary (data.folder(), { a, b });

    AppState app { appStateDevices() };
    auto* device = app.engine.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "ALSA's default device did not open";
    ASSERT_TRUE (app.engine.running.load());

    orvantis::Mix mix;
    mix.id = "RT";
    mix.masterBPM = 122.0;
    for (const char* id : { "RA", "RB" })
    {
        orvantis::MixEntry e;
        e.id = juce::Uuid().toDashedString().toUpperCase();
        e.track = id;
        e.transition = orvantis::TransitionSpec (orvantis::TransitionPreset::bassSwap, 2, orvantis::TempoMatcher::RampMode::ramp);
        mix.entries.push_back (e);
    }
    app.library.mixes.push_back (mix);

    {
        LiveDecks live (app);
        live.toggleRecording();
        ASSERT_TRUE (live.isRecording());
        const auto clockAtStart = app.engine.sampleClock.load();

        live.startAutoMix ("RT", 0);
        ASSERT_TRUE (live.autoMix.has_value());

        int highestIndex = 0;
        bool bothPlayed = false;
        const bool ended = pumpMessagesUntil ([&]
        {
            // autoMix is empty once the set ends, so the index and the overlap have to be noted
            // while it runs. Both are latched, because neither can be read back afterwards.
            if (live.autoMix)
            {
                highestIndex = std::max (highestIndex, live.autoMix->index);
                bothPlayed = bothPlayed || (app.engine.deck (0).isPlaying() && app.engine.deck (1).isPlaying());
            }
            return ! live.autoMix.has_value();
        }, std::chrono::seconds (60));

        EXPECT_TRUE (ended) << live.autoMixDescription();
        EXPECT_EQ (highestIndex, 1) << "the second track took over";
        EXPECT_TRUE (bothPlayed) << "the two overlapped in the transition";

        // Kept from before the stop, so the later comparison shows that stopping leaves the path
        // unchanged.
        const auto file = live.recordingFile;
        live.toggleRecording();
        const auto recorded = app.engine.recordedFrames.load();
        const auto elapsed = app.engine.sampleClock.load() - clockAtStart;
        std::printf ("[live] recorded %lld of %lld frames\n", (long long) recorded, (long long) elapsed);

        // Every block the device played while recording is in the file.
        EXPECT_GE (recorded, elapsed - 4096);
        // The clock is read just after recording starts and again just after it stops, so blocks
        // can fall between a toggle and its reading. The 4096 frames, about 93 ms at 44.1 kHz,
        // absorb that.
        EXPECT_LE (recorded, elapsed + 4096);
        juce::String samples;
        // sox takes the count from the finished file, independently of the engine's own counter.
        EXPECT_EQ (runProgram ({ "sox", "--i", "-s", live.recordingFile.getFullPathName() }, &samples), 0);
        EXPECT_EQ (samples.trim(), juce::String (recorded));
        EXPECT_EQ (file, live.recordingFile);
        EXPECT_EQ (live.recordedTracks.size(), 2u);
    }
}
