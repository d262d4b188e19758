// Cost of one run of the live controller's 16 ms timer work (tick, then the
// auto-mix driver) with both decks on 6-stem tracks in the middle of an auto-mix
// transition, in a library of 10,000 tracks (the two loaded ones last, so every
// look-up by id walks the whole list). Goals on one core: p99 under 0.3 ms for an
// ordinary call and under 3 ms for the once-a-second call (stem cache checks on disk).

#include "support/BenchLibrary.h"
#include "support/BenchSupport.h"

#include "live/LiveDecks.h"
#include "stems/StemCache.h"



namespace
{
    constexpr int numTracks = 10000;
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto data = orvantis::bench::dataFolder ("live timer");
    if (data == juce::File())
        return 1;

    // Two 60 s tracks with six stems each, and 9,998 others that are never loaded.
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const auto audio = data.getChildFile ("audio");
    audio.createDirectory();
    const juce::String ids[] = { "LOADED-A", "LOADED-B" };
    juce::Array<juce::var> tracks;
    for (int i = 0; i < numTracks - 2; ++i)
        tracks.add (orvantis::bench::trackRecord ("T" + juce::String (i).paddedLeft ('0', 5), audio.getChildFile ("missing.wav"), 120.0, "ready"));
    for (int k = 0; k < 2; ++k)
    {
        const auto file = audio.getChildFile (ids[k] + ".wav");
        orvantis::bench::writeTone (file, 60.0, 220.0f * (float) (k + 1), &wav);
        orvantis::StemCache::folder (ids[k]).createDirectory();
        for (auto kind : orvantis::sixStems)
            orvantis::bench::writeTone (orvantis::StemCache::file (ids[k], kind), 60.0, 110.0f * (float) ((int) kind + 1), &flac);
        tracks.add (orvantis::bench::trackRecord (ids[k], file, k == 0 ? 120.0 : 126.0, "ready"));
    }

    orvantis::bench::writeLibrary (data, tracks);

    AppState app;
    std::uint32_t nowMs = 1000000;
    double hiResMs = 5000000.0;
    LiveDecks live (app, { [&] { return nowMs; }, [&] { return hiResMs; } });

    // A two-entry mix whose transition the decks are in.
    orvantis::Mix mix;
    mix.id = "BENCH-MIX";
    mix.masterBPM = 124.0;
    mix.followTempo = true;
    for (auto& id : ids)
    {
        orvantis::MixEntry e;
        e.id = juce::Uuid().toDashedString().toUpperCase();
        e.track = id;
        e.transition = orvantis::TransitionSpec (orvantis::TransitionPreset::bassSwap, 16, orvantis::TempoMatcher::RampMode::ramp);
        mix.entries.push_back (e);
    }
    app.library.mixes.push_back (mix);

    live.startAutoMix ("BENCH-MIX", 0);
    if (! live.autoMix || live.autoMix->timeline.regions.empty())
    {
        std::printf ("[bench] live timer: the auto-mix did not start\n");
        return 1;
    }
    // Into the transition: eight bars past its start on deck A's track.
    const auto& timeline = live.autoMix->timeline;
    const auto& item = timeline.items[0];
    const double bar = timeline.regions[0].startBar + 8.0;
    app.engine.deck (0).seek ((bar - item.anchorBar) * 240.0 / item.trackBPM + item.anchorTime);

    // Both decks must hold their stems before the figures mean anything.
    for (int i = 0; i < 2000 && ! (app.engine.deck (0).hasStems && app.engine.deck (1).hasStems); ++i)
        juce::Thread::sleep (5);

    std::vector<double> ordinary, onceASecond;
    for (int n = 0; n < 3000; ++n)
    {
        nowMs += 16;
        hiResMs += 16.0;
        const bool slow = n % 60 == 59;
        if (slow)
            live.lastStemCheck = nowMs - 1001;
        else if ((std::int32_t) (nowMs - live.lastStemCheck) > 1000)
            live.lastStemCheck = nowMs;

        const auto t0 = orvantis::bench::threadCpuSeconds();
        live.timerStep();
        const auto ms = (orvantis::bench::threadCpuSeconds() - t0) * 1000.0;
        (slow ? onceASecond : ordinary).push_back (ms);
    }

    using namespace orvantis::bench;
    const bool inTransition = live.autoMix && live.autoMix->inTransition;
    std::printf ("[bench] live timer: auto-mix in transition: %s, stems A %d B %d\n", inTransition ? "yes" : "no",
                 (int) app.engine.deck (0).stemKinds.size(), (int) app.engine.deck (1).stemKinds.size());
    report ("live timer call p50", percentile (ordinary, 50), "ms");
    report ("live timer call p99 (goal < 0.3)", percentile (ordinary, 99), "ms");
    report ("live timer once-a-second call p99 (goal < 3)", percentile (onceASecond, 99), "ms");
    report ("live timer once-a-second call max", percentile (onceASecond, 100), "ms");
    return 0;
}
