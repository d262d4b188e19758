#pragma once

#include "MidiTestBackend.h"
#include "live/LiveDecks.h"
#include "support/AppStateDevices.h"
#include "support/TestAudioDevice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace orvantis::test
{

/** Where the click tracks are kept: shared by every test process of one run
    (HOME_FOR_TESTS), else private to this process. The script writes through a
    temporary file, so processes running side by side can share the folder. */
inline juce::File liveFixtureFolder()
{
    static ScopedTempFolder privateFolder ("orvantis-live-fixtures");
    static const juce::File folder = []
    {
        const auto shared = juce::SystemStats::getEnvironmentVariable ("HOME_FOR_TESTS", {});
        if (shared.isNotEmpty() && juce::File::isAbsolutePath (shared))
            if (const auto f = juce::File (shared).getChildFile ("live-fixtures"); f.createDirectory())
                return f;
        return privateFolder.folder();
    }();
    return folder;
}

/** A sox click track (10 ms 1 kHz clicks, mono, 44.1 kHz), made once and shared
    by every test that asks for the same one. */
inline juce::File clickTrack (int bpm, int seconds, double offsetSeconds = 0.0)
{
    const auto file = liveFixtureFolder().getChildFile ("click-" + juce::String (bpm) + "-" + juce::String (seconds) + "-"
                               + juce::String (offsetSeconds, 3) + ".wav");
    if (! file.existsAsFile())
    {
        const int code = runScript ("make-analysis-fixture.sh",
                                    { "click", file.getFullPathName(), juce::String (bpm), "44100",
                                      juce::String (seconds), juce::String (offsetSeconds, 3) });
        EXPECT_EQ (code, 0) << "the click fixture could not be made";
    }
    return file;
}

/** One track of a library.json fixture. */
struct TrackSpec
{
    juce::String id;
    juce::File file;
    std::optional<double> bpm;
    double firstBeat = 0.0;
    std::vector<std::pair<double, double>> anchors;   // {beat, seconds}
    std::optional<double> cuePoint;
    std::array<std::optional<double>, 8> hotCues {};
    std::array<std::optional<double>, 8> hotCueLoops {};
    double duration = 0.0;
};

inline juce::var slotsJson (const std::array<std::optional<double>, 8>& slots)
{
    juce::Array<juce::var> list;
    for (const auto& s : slots)
        list.add (s ? juce::var (*s) : juce::var());
    return list;
}

/** Writes library.json with the given tracks (analysis done, no stems). */
inline void writeLibrary (const juce::File& dataFolder, const std::vector<TrackSpec>& tracks)
{
    juce::Array<juce::var> list;
    for (const auto& t : tracks)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", t.id);
        o->setProperty ("title", "Title " + t.id);
        o->setProperty ("artist", "Artist");
        o->setProperty ("path", t.file.getFullPathName());
        o->setProperty ("duration", t.duration);
        if (t.bpm)
            o->setProperty ("bpm", *t.bpm);
        o->setProperty ("firstBeat", t.firstBeat);
        if (! t.anchors.empty())
        {
            juce::Array<juce::var> anchors;
            for (auto [beat, time] : t.anchors)
                anchors.add (juce::Array<juce::var> { beat, time });
            o->setProperty ("gridAnchors", anchors);
        }
        if (t.cuePoint)
            o->setProperty ("cuePoint", *t.cuePoint);
        o->setProperty ("hotCues", slotsJson (t.hotCues));
        o->setProperty ("hotCueLoops", slotsJson (t.hotCueLoops));
        o->setProperty ("analysis", "done");
        o->setProperty ("stemStatus", "notSplit");
        list.add (juce::var (o));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("tracks", list);
    root->setProperty ("mixes", juce::Array<juce::var>());
    dataFolder.getChildFile ("library.json").replaceWithText (juce::JSON::toString (juce::var (root)));
}

/** The tracks of the library.json on disk, by id. */
inline std::map<juce::String, juce::var> readLibraryFile (const juce::File& dataFolder)
{
    std::map<juce::String, juce::var> byId;
    const auto root = juce::JSON::parse (dataFolder.getChildFile ("library.json"));
    if (const auto* tracks = root["tracks"].getArray())
        for (const auto& t : *tracks)
            byId[t["id"].toString()] = t;
    return byId;
}

/** The application state over a library.json fixture, its engine on a stepping
    test device, and a live controller on a clock the test moves by hand. */
struct LiveRig
{
    /** `numOutputs` device channels, all active; `prepare` may write settings
        before the controller reads them. */
    explicit LiveRig (const std::vector<TrackSpec>& tracks, int numOutputs = 2,
                      const std::function<void (juce::PropertiesFile&)>& prepare = {})
    {
        writeLibrary (data.folder(), tracks);
        app = std::make_unique<AppState> (appStateDevices());
        juce::String error;
        device = useTestDevice (app->engine.getDeviceManager(), 44100.0, 8192,
                                (juce::BigInteger (1) << numOutputs) - 1, numOutputs, &error);
        EXPECT_NE (device, nullptr) << error;
        if (prepare)
            prepare (*app->settings());
        live = std::make_unique<LiveDecks> (*app, LiveDecks::Clock { [this] { return nowMs; },
                                                                     [this] { return hiResMs; } },
                                            midi);
    }

    ~LiveRig()
    {
        live.reset();
        // Close the device first: with a stepping device "running" but idle, the
        // preview player's release would wait for callbacks that never come.
        app->engine.getDeviceManager().closeAudioDevice();
        app.reset();
    }

    Deck& deck (int d) { return app->engine.deck (d); }
    DeckState& state (int d) { return live->decks[(size_t) d]; }

    /** Moves both clocks on. */
    void advance (std::uint32_t ms)
    {
        nowMs += ms;
        hiResMs += ms;
    }

    /** What loading a track onto a deck leaves behind: the media (waiting until
        it is decoded), the grid copy and the deck's record. */
    void put (int d, const juce::String& id, const std::vector<orvantis::StemFile>& stems = {})
    {
        auto* t = app->library.track (id);
        ASSERT_NE (t, nullptr) << id;
        auto& s = state (d);
        s.trackId = id;
        for (size_t i = 0; i < 4; ++i)
        {
            s.hotCues[i] = t->hotCues[i];
            s.hotCueLoops[i] = t->hotCueLoops[i];
        }
        deck (d).load (juce::File (t->path), stems, t->grid());
        ASSERT_TRUE (waitDecoded (deck (d))) << id;
    }

    static bool waitDecoded (Deck& d)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (std::chrono::steady_clock::now() < until)
        {
            auto m = d.media;
            if (m != nullptr && (m->failed.load() || (m->ready.load() && m->decodedFrames.load() == m->frames.load())))
                return ! m->failed.load();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return false;
    }

    /** Runs audio callbacks for `frames` frames in blocks of at most `block`. */
    void step (int frames, int block = 4096)
    {
        while (frames > 0)
        {
            const int n = std::min (frames, block);
            ASSERT_TRUE (device->step (n));
            lastFrames = n;
            frames -= n;
        }
    }

    /** Output index `channel` of the last callback. */
    std::vector<float> output (int channel) const
    {
        const auto& all = device->lastOutput()[(size_t) channel];
        return { all.begin(), all.begin() + lastFrames };
    }

    ScopedDataFolder data;
    std::unique_ptr<AppState> app;
    TestAudioDevice* device = nullptr;
    int lastFrames = 0;
    std::uint32_t nowMs = 1000000;
    double hiResMs = 5000000.0;
    std::shared_ptr<TestMidiBackend> midi = std::make_shared<TestMidiBackend>();   // no devices until a test adds them
    std::unique_ptr<LiveDecks> live;
};

/** Stem files for a deck load: the same audio under each kind. */
inline std::vector<orvantis::StemFile> stemFiles (const juce::File& file, std::vector<orvantis::StemKind> kinds)
{
    std::vector<orvantis::StemFile> stems;
    for (auto k : kinds)
        stems.push_back ({ k, file });
    return stems;
}

} // namespace orvantis::test

namespace orvantis::test
{

/** The library of most live tests: one 70 s click track at 120 BPM under
    several ids whose stored grids tell the controller different tempos. */
inline std::vector<TrackSpec> standardTracks()
{
    const auto clicks = clickTrack (120, 70);
    const auto track = [&] (const char* id, std::optional<double> bpm)
    {
        TrackSpec s;
        s.id = id;
        s.file = clicks;
        s.bpm = bpm;
        s.duration = 70.0;
        return s;
    };

    std::vector<TrackSpec> v;
    for (auto [id, bpm] : std::vector<std::pair<const char*, double>> {
             { "A120", 120 }, { "B120", 120 }, { "T122", 122 }, { "T128", 128 }, { "T70", 70 }, { "T140", 140 },
             { "T85", 85 }, { "T172", 172 }, { "T134", 134.4 }, { "T25", 25 } })
        v.push_back (track (id, bpm));
    v.push_back (track ("NOGRID", std::nullopt));

    // 120 BPM to beat 8 (4 s), then 8 beats in 3.6 s (133.33 BPM).
    auto anchored = track ("ANCH", 120);
    anchored.anchors = { { 8.0, 4.0 }, { 16.0, 7.6 } };
    v.push_back (anchored);

    auto cued = track ("CUEPT", 120);
    cued.cuePoint = 12.5;
    cued.hotCues[0] = 20.0;
    cued.hotCues[1] = 30.0;
    cued.hotCueLoops[1] = 2.0;
    cued.hotCues[5] = 50.0;   // beyond the four pads: never touched by the decks
    v.push_back (cued);

    auto late = track ("FB", 120);
    late.firstBeat = 0.25;
    v.push_back (late);
    return v;
}

/** settings.xml as it is on disk now (after saving what is pending). */
inline std::unique_ptr<juce::PropertiesFile> settingsOnDisk (AppState& app)
{
    app.settings()->saveIfNeeded();
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return std::make_unique<juce::PropertiesFile> (app.settings()->getFile(), options);
}

inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

} // namespace orvantis::test
