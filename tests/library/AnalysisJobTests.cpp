/*
 * Checks the path from an audio file to a stored track: decoding to mono, analysing, merging the
 * result into the library and saving it. The merge tests build results by hand and call
 * AnalysisJob::merge directly, so each rule is seen without a worker. The later tests import real
 * files and pump messages until the library's in-flight counter shows that the jobs have been
 * accounted for. Data folders are declared before the libraries that use them, so they are still
 * there when a library is destroyed.
 */
#include "AnalysisFixtures.h"

#include "library/AnalysisJob.h"
#include "library/AudioLoader.h"
#include "library/Library.h"
#include "library/TrackId.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace orvantis;
using namespace orvantis::test;

namespace
{
    juce::var readLibraryJson()
    {
        return juce::JSON::parse (Library::libraryFile().loadFileAsString());
    }

    // Both conditions matter: the states cover the tracks still listed, while the counter also
    // covers jobs whose track has been removed. An empty library with no jobs counts as settled.
    bool allSettled (const Library& library)
    {
        for (const auto& t : library.tracks)
            if (t.analysis != AnalysisState::done && t.analysis != AnalysisState::failed)
                return false;
        return library.analysesInFlight == 0;
    }
}

//==============================================================================
TEST (LoadMono, RatesAndChannels)
{
    ScopedTempFolder temp;

    // 48 kHz: floor(n / (48000 / 44100)) samples at 44100.
    const int n = 48000 + 123;
    ASSERT_TRUE (writeWav (temp / "48k.wav", 48000, { sine (440, n, 48000, 0.3 * std::sqrt (2.0)) }, 16));
    const auto at48 = AudioLoader::loadMono (temp / "48k.wav", 44100);
    ASSERT_TRUE (at48.has_value());
    EXPECT_EQ (at48->sampleRate, 44100.0);
    // With n = 48123 the division gives 44213.006, so 44213 samples are expected; the fraction is
    // dropped, not rounded up.
    EXPECT_EQ (at48->samples.size(), (size_t) std::floor (n / (48000.0 / 44100.0)));

    // Stereo with equal channels is that channel; opposite channels cancel.
    auto stereoFile = [&temp] (const char* name, float rightSign)
    {
        // Writes one signal to both channels, the right one multiplied by rightSign, and returns
        // the left channel so the caller can compare it with what is decoded.
        const auto left = sine (300, 4410, 44100, 0.2 * std::sqrt (2.0));
        auto right = left;
        for (auto& v : right)
            v *= rightSign;
        writeWav (temp / name, 44100, { left, right }, 32);
        return left;
    };
    const auto left = stereoFile ("same.wav", 1.0f);
    stereoFile ("opposite.wav", -1.0f);
    const auto same = AudioLoader::loadMono (temp / "same.wav", 44100);
    const auto opposite = AudioLoader::loadMono (temp / "opposite.wav", 44100);
    ASSERT_TRUE (same && opposite);
    ASSERT_EQ (same->samples.size(), left.size());
    for (size_t i = 0; i < left.size(); ++i)
    {
        // Equal channels may differ by a rounding step, hence the tolerance. Opposite channels
        // must give exactly zero, since a value plus its own negative leaves no remainder.
        EXPECT_NEAR (same->samples[i], left[i], 1e-6f);
        EXPECT_EQ (opposite->samples[i], 0.0f);
    }

    // A rate within half a hertz of 44100 is taken as 44100 without resampling.
    {
        // The inner block ends the writer's life before the file is read: its destructor completes
        // the header and closes the stream, which it took over through release().
        std::unique_ptr<juce::OutputStream> out ((temp / "near.aiff").createOutputStream());
        juce::AiffAudioFormat aiff;
        std::unique_ptr<juce::AudioFormatWriter> w (aiff.createWriterFor (out.release(), 44100.3, 1, 16, {}, 0));
        juce::AudioBuffer<float> b (1, 5000);
        b.clear();
        w->writeFromAudioSampleBuffer (b, 0, 5000);
    }
    const auto near = AudioLoader::loadMono (temp / "near.aiff", 44100);
    ASSERT_TRUE (near.has_value());
    // The exact count tells the two paths apart: resampling from 44100.3 by the floor rule above
    // would give 4999 samples, not 5000.
    EXPECT_EQ (near->samples.size(), 5000u);
}

TEST (LoadMono, UndecodableFilesAndLyingHeaders)
{
    ScopedTempFolder temp;
    EXPECT_FALSE (AudioLoader::loadMono (temp / "missing.wav", 44100).has_value());
    (temp / "text.wav").replaceWithText ("not audio at all");
    EXPECT_FALSE (AudioLoader::loadMono (temp / "text.wav", 44100).has_value());
    // One channel with no samples: the file is written properly but holds nothing to analyse, and
    // that has to give no value, just like a missing or unreadable file.
    ASSERT_TRUE (writeWav (temp / "empty.wav", 44100, std::vector<std::vector<float>> (1), 16));
    EXPECT_FALSE (AudioLoader::loadMono (temp / "empty.wav", 44100).has_value());

    // A WAV written to a pipe claims 0xFFFFFFFF data bytes: only what the file holds is read.
    ASSERT_TRUE (writeWav (temp / "stream.wav", 44100, { sine (440, 44100, 44100, 0.3 * std::sqrt (2.0)) }, 16));
    juce::MemoryBlock bytes;
    (temp / "stream.wav").loadFileAsData (bytes);
    auto* p = static_cast<char*> (bytes.getData());
    // Starts after the 12-byte RIFF/WAVE header and stops while the four-byte id and the four-byte
    // size still fit in the buffer. Only the size after the first "data" is overwritten; the
    // samples stay as they were.
    for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
    {
        if (std::memcmp (p + i, "data", 4) == 0)
        {
            std::memset (p + i + 4, 0xff, 4);
            break;
        }
    }
    (temp / "stream.wav").replaceWithData (bytes.getData(), bytes.getSize());
    const auto stream = AudioLoader::loadMono (temp / "stream.wav", 44100);
    ASSERT_TRUE (stream.has_value());
    // The lower bound shows that the whole second of audio is read in spite of the false size. The
    // upper one leaves room for 64 samples, which is 128 bytes in 16-bit mono, beyond the real
    // audio.
    EXPECT_LE (stream->samples.size(), 44100u + 64u);
    EXPECT_GE (stream->samples.size(), 44100u);
}

//==============================================================================
namespace
{
    // A finished analysis with fixed values that the merge checks repeat. Leaving out the grid or
    // the key leaves that optional unset, as for a track too short to give one. The waveform has
    // one point per band, enough to recognise it in the cache.
    TrackAnalysis sampleAnalysis (bool withGrid, bool withKey = true)
    {
        TrackAnalysis a;
        a.duration = 180.5;
        if (withGrid)
            a.grid = BeatGrid { 124.0, 0.35, {} };
        if (withKey)
            a.key = MusicalKey { 9, 1 };
        a.waveform.low = { 0.5f };
        a.waveform.mid = { 0.25f };
        a.waveform.high = { 1.0f };
        a.energy = 0.7;
        return a;
    }

    // One row of the merge table. `before` shapes the stored track, `result` fills in what the
    // worker would have found, and `check` looks at the outcome. `check` gets a Library it may
    // change because it reads waveformCache through operator[].
    struct MergeCase
    {
        const char* name;
        std::function<void (Track&)> before;
        std::function<void (AnalysisResult&)> result;
        std::function<void (const Track&, Library&)> check;
    };
}

TEST (AnalysisMerge, Rules)
{
    const std::vector<BeatGrid::Anchor> anchors { { 16.0, 8.1 }, { 32.0, 15.9 } };
    // Five cues on purpose: the checks expect four to be placed, so "Outro" shows where filling
    // stops.
    const std::vector<Structure::Cue> cues { { 0.35, "Start" }, { 31.3, "Drop" }, { 62.3, "Break" }, { 93.2, "Drop 2" }, { 150.0, "Outro" } };

    const std::vector<MergeCase> cases {
        { "tags: title replaced, artist only over Unknown artist, others only when empty",
          [] (Track& t) { t.title = "From file name"; t.artist = "Unknown artist"; t.album = "Kept"; t.year = 0; },
          [] (AnalysisResult& r) { r.tags.title = "Tag Title"; r.tags.artist = "Tag Artist"; r.tags.album = "Tag Album";
                                   r.tags.genre = "House"; r.tags.year = 2019; r.tags.label = "Lbl"; },
          [] (const Track& t, Library&) {
              // The placeholder artist gives way to the tag, while the album already set survives.
              // Genre, year and label were empty or zero, so they take the tag values.
              EXPECT_EQ (t.title, "Tag Title"); EXPECT_EQ (t.artist, "Tag Artist"); EXPECT_EQ (t.album, "Kept");
              EXPECT_EQ (t.genre, "House"); EXPECT_EQ (t.year, 2019); EXPECT_EQ (t.label, "Lbl");
          } },
        { "an edited artist and year stay; empty tags change nothing",
          [] (Track& t) { t.title = "Name"; t.artist = "Edited"; t.year = 1999; },
          [] (AnalysisResult& r) { r.tags.artist = "Tag Artist"; r.tags.year = 2019; },
          [] (const Track& t, Library&) { EXPECT_EQ (t.title, "Name"); EXPECT_EQ (t.artist, "Edited"); EXPECT_EQ (t.year, 1999); } },
        { "grid, drift anchors, key, energy, waveform and automatic hot cues",
          [] (Track&) {},
          [&] (AnalysisResult& r) { r.analysis = sampleAnalysis (true); r.driftAnchors = anchors; r.autoCues = cues; },
          [&] (const Track& t, Library& l) {
              EXPECT_EQ (t.analysis, AnalysisState::done);
              EXPECT_EQ (t.duration, 180.5); EXPECT_EQ (t.bpm, 124.0); EXPECT_EQ (t.firstBeat, 0.35);
              EXPECT_EQ (t.gridAnchors, anchors); EXPECT_EQ (t.detectedAnchors, anchors); EXPECT_EQ (t.detectedFirstBeat, 0.35);
              EXPECT_EQ (t.keyText, "8A"); EXPECT_EQ (t.energy, 0.7);
              // Slots 0 to 3 receive the first four cues, and slots 4 to 7 must stay empty
              // although a fifth cue was offered.
              for (int i = 0; i < 8; ++i)
                  EXPECT_EQ (t.hotCues[(size_t) i].has_value(), i < 4) << i;
              EXPECT_EQ (t.hotCues[1], 31.3); EXPECT_EQ (t.hotCueNames[3], "Drop 2"); EXPECT_TRUE (t.hotCueNames[4].isEmpty());
              // The count is asserted first because operator[] on the next line would create an
              // empty entry for a missing id.
              ASSERT_EQ (l.waveformCache.count (t.id), 1u);
              EXPECT_EQ (l.waveformCache[t.id].high, std::vector<float> { 1.0f });
          } },
        { "one hot cue set keeps all hot cues",
          [] (Track& t) { t.hotCues[5] = 12.0; t.hotCueNames[5] = "Mine"; },
          [&] (AnalysisResult& r) { r.analysis = sampleAnalysis (true); r.autoCues = cues; },
          [] (const Track& t, Library&) {
              // Slot 5 was the only one in use, yet the seven free slots stay empty too: filling
              // is decided for the track as a whole, not slot by slot.
              for (int i = 0; i < 8; ++i)
                  EXPECT_EQ (t.hotCues[(size_t) i].has_value(), i == 5);
              EXPECT_EQ (t.hotCueNames[5], "Mine"); EXPECT_TRUE (t.hotCueNames[0].isEmpty());
          } },
        { "an imported grid is left alone, detected values still update, no hot cues",
          [] (Track& t) { t.importedGrid = true; t.bpm = 100.0; t.firstBeat = 1.5; t.gridAnchors = { { 8.0, 6.0 } }; },
          [&] (AnalysisResult& r) { r.analysis = sampleAnalysis (true); r.driftAnchors = anchors; r.autoCues = cues; },
          [&] (const Track& t, Library&) {
              EXPECT_EQ (t.bpm, 100.0); EXPECT_EQ (t.firstBeat, 1.5); EXPECT_EQ (t.gridAnchors, (std::vector<BeatGrid::Anchor> { { 8.0, 6.0 } }));
              // Detected values are kept apart from the grid in use, so they take 0.35 while the
              // imported first beat stays 1.5.
              EXPECT_EQ (t.detectedFirstBeat, 0.35); EXPECT_EQ (t.detectedAnchors, anchors);
              EXPECT_FALSE (t.hotCues[0].has_value());
          } },
        { "too short for a grid: done, no bpm, first beat 0, no key text without a key",
          [] (Track& t) { t.bpm = 120.0; t.firstBeat = 2.0; t.keyText = "1A"; t.detectedFirstBeat = 2.0; },
          [] (AnalysisResult& r) { r.analysis = sampleAnalysis (false, false); },
          [] (const Track& t, Library&) {
              // A completed analysis without a grid or key clears the old values rather than
              // keeping them; otherwise 120 bpm and "1A" from before would look like fresh
              // results.
              EXPECT_EQ (t.analysis, AnalysisState::done); EXPECT_FALSE (t.bpm.has_value()); EXPECT_EQ (t.firstBeat, 0.0);
              EXPECT_FALSE (t.detectedFirstBeat.has_value()); EXPECT_TRUE (t.keyText.isEmpty()); EXPECT_TRUE (t.gridAnchors.empty());
          } },
        { "undecodable: failed, previous values kept, tags merged",
          [] (Track& t) { t.duration = 99.0; t.bpm = 120.0; t.keyText = "5B"; t.energy = 0.2; },
          [] (AnalysisResult& r) { r.tags.title = "Still Read"; },
          [] (const Track& t, Library& l) {
              // This row never sets r.analysis, and that absence is what marks the failure. Tags
              // travel separately, so the title still changes.
              EXPECT_EQ (t.analysis, AnalysisState::failed); EXPECT_EQ (t.duration, 99.0); EXPECT_EQ (t.bpm, 120.0);
              EXPECT_EQ (t.keyText, "5B"); EXPECT_EQ (t.energy, 0.2); EXPECT_EQ (t.title, "Still Read");
              EXPECT_EQ (l.waveformCache.count (t.id), 0u);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new folder and library for each row, so the saved file checked at the end can only
        // come from this row's merge.
        ScopedDataFolder data;
        Library library;
        Track t;
        t.id = newTrackId();
        t.path = "/music/x.mp3";
        c.before (t);
        library.tracks.push_back (t);
        // Stands for the job that would have been queued. Ending at 0 shows that the merge counts
        // down exactly once, whether or not the analysis succeeded.
        library.analysesInFlight = 1;

        AnalysisResult r;
        r.library = &library;
        r.trackId = t.id;
        r.aliveToken = library.aliveToken;
        c.result (r);
        AnalysisJob::merge (r);

        EXPECT_EQ (library.analysesInFlight, 0);
        c.check (library.tracks.front(), library);
        EXPECT_TRUE (Library::libraryFile().existsAsFile());  // saved
    }
}

TEST (AnalysisMerge, AutoCuesFlagOffFillsNoHotCues)
{
    ScopedDataFolder data;
    Library library;
    Track t;
    t.id = newTrackId();
    library.tracks.push_back (t);
    // The flag belongs to no single library, so it outlives this test. It is put back straight
    // after the merge to keep later tests in the process unaffected.
    const bool previous = Library::autoCuesFlag();
    Library::autoCuesFlag() = false;
    // Filled by position, so the order of the members of AnalysisResult matters here. The one cue
    // would land in slot 0 if the flag were on.
    AnalysisResult r { &library, t.id, {}, sampleAnalysis (true), library.aliveToken, {}, { { 0.35, "Start" } }, {} };
    AnalysisJob::merge (r);
    Library::autoCuesFlag() = previous;
    EXPECT_FALSE (library.tracks.front().hotCues[0].has_value());
    // The flag governs only hot cues; the rest of the analysis is still merged.
    EXPECT_EQ (library.tracks.front().detectedFirstBeat, 0.35);
}

TEST (AnalysisMerge, RemovedTracksAndGoneLibrariesAreDropped)
{
    ScopedDataFolder data;
    Library library;
    // Two jobs, one for each case: the first merge must bring the count to 1 and the second must
    // leave it there.
    library.analysesInFlight = 2;

    // A track removed meanwhile: counted down, nothing saved.
    AnalysisResult r { &library, "GONE", {}, sampleAnalysis (true), library.aliveToken, {}, {}, {} };
    r.tags.title = "x";
    AnalysisJob::merge (r);
    // Counted down although no track has the id; without that, a wait for the counter to reach
    // zero would never end.
    EXPECT_EQ (library.analysesInFlight, 1);
    EXPECT_FALSE (Library::libraryFile().existsAsFile());

    // A library that has gone: nothing at all.
    auto cleared = std::make_shared<std::atomic<bool>> (false);
    // The token says the library is gone while the pointer still leads to a live one, so a merge
    // that ignored the token would show up as a changed counter.
    AnalysisResult late { &library, "GONE", {}, sampleAnalysis (true), cleared, {}, {}, {} };
    AnalysisJob::merge (late);
    EXPECT_EQ (library.analysesInFlight, 1);
}

//==============================================================================
TEST (AnalysisJob, WorkerWritesWaveformAndArtworkOnlyForSafeIds)
{
    ScopedDataFolder data;
    // The cover has to exist first, because its path is an argument of the script that makes the
    // tagged file.
    const auto cover = analysisFixture ("cover.jpg", "cover", {});
    const auto mp3 = analysisFixture ("tagged.mp3", "tagged", { cover.getFullPathName() });
    ASSERT_TRUE (mp3.existsAsFile());

    Library library;
    const auto id = newTrackId();
    // Called directly, so it runs on this thread and the files can be checked as soon as it
    // returns. The waveform path is handed in; the artwork path is found from the id.
    const auto result = AnalysisJob::run (&library, id, mp3, library.waveformFile (id), library.aliveToken);
    ASSERT_TRUE (result.analysis.has_value());
    EXPECT_TRUE (result.tags.artwork.isEmpty());  // stored, not carried
    EXPECT_EQ (result.tags.title, "Fixture Title");
    EXPECT_TRUE (Library::artworkFile (id).existsAsFile());
    const auto count = (juce::int64) result.analysis->waveform.low.size();
    EXPECT_GT (count, 40);
    // A 12-byte header, then 12 bytes for each waveform point: 41 points would make 504 bytes.
    EXPECT_EQ (library.waveformFile (id).getSize(), 12 + 12 * count);
    EXPECT_NEAR (result.analysis->duration, 1.0, 0.1);

    // An id that cannot name a file gets no waveform or artwork file anywhere.
    const auto bad = AnalysisJob::run (&library, "../evil", mp3, library.waveformFile ("../evil"), library.aliveToken);
    // The analysis itself still succeeds for such an id; only the writing of files is refused. The
    // parent folder is checked as well because "../evil" would lead there.
    EXPECT_TRUE (bad.analysis.has_value());
    EXPECT_FALSE (data.folder().getChildFile ("evil.bin").exists());
    EXPECT_FALSE (data.folder().getParentDirectory().getChildFile ("evil.bin").exists());
    EXPECT_FALSE (data.folder().getChildFile ("evil.jpg").exists());
}

TEST (AnalysisJob, ImportedFolderIsAnalysedAndSaved)
{
    ScopedDataFolder data;
    ScopedTempFolder music ("orvantis-music");

    // Twenty short tracks of known tempo, and one file that cannot be decoded.
    std::map<juce::String, double> tempo;
    for (int i = 0; i < 20; ++i)
    {
        const double bpm = 90.0 + 4.0 * i;
        const auto name = "Artist " + juce::String (i) + " - Track " + juce::String (i) + ".wav";
        ASSERT_TRUE (writeWav (music / name, 44100, { clicksAt (steadyBeats (bpm, 6.0, 0.1), 6.0) }, 16));
        // Keyed by full path because a track's path is what the results are looked up with later.
        // The tempos run from 90 to 166 bpm in steps of 4.
        tempo[music.folder().getChildFile (name).getFullPathName()] = bpm;
    }
    // The lengths 10 and 7 are given because these pieces contain zero bytes, at which a plain C
    // string would end. The title can be read, but the filler after it is not audio.
    const std::string id3 = std::string ("ID3\x03\0\0\0\0\0\x14", 10) + "TIT2" + std::string ("\0\0\0\x0a\0\0\0", 7) + "Tag Title";
    (music / "broken.mp3").replaceWithData ((id3 + std::string (3000, 'z')).data(), id3.size() + 3000);

    Library library;
    EXPECT_EQ (library.importFiles ({ music.folder() }), 21);
    // All the jobs are counted before importFiles returns, so the wait below cannot end early on a
    // counter that is still zero.
    EXPECT_EQ (library.analysesInFlight, 21);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return allSettled (library); }, std::chrono::seconds (240)));

    for (const auto& t : library.tracks)
    {
        SCOPED_TRACE (t.path);
        if (t.path.endsWith ("broken.mp3"))
        {
            EXPECT_EQ (t.analysis, AnalysisState::failed);
            // The tag title replaces the one given at import even though decoding failed.
            EXPECT_EQ (t.title, "Tag Title");
            continue;
        }
        EXPECT_EQ (t.analysis, AnalysisState::done);
        ASSERT_TRUE (t.bpm.has_value());
        const double expected = tempo[t.path];
        const double found = *t.bpm;
        // Short tracks: the tempo or its double/half within 1 %.
        const double ratio = found / expected;
        // Each band is 1 % of its own target: 0.02 around 2 and 0.005 around 0.5. A 90 bpm track
        // reported as 180 passes with ratio 2; one reported as 120 does not.
        EXPECT_TRUE (std::abs (ratio - 1.0) < 0.01 || std::abs (ratio - 2.0) < 0.02 || std::abs (ratio - 0.5) < 0.005) << found;
        EXPECT_NEAR (t.duration, 6.0, 0.01);
        EXPECT_TRUE (library.waveformFile (t.id).existsAsFile());
    }

    // library.json holds the results.
    const auto json = readLibraryJson();
    const auto* list = json["tracks"].getArray();
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->size(), 21);
    int done = 0;
    for (const auto& t : *list)
    {
        if (t["analysis"].toString() == "done")
        {
            ++done;
            EXPECT_TRUE ((double) t["bpm"] > 0.0);
            EXPECT_TRUE ((double) t["duration"] > 5.9);
        }
    }
    // The undecodable file is among the 21 stored tracks but is not "done", so 20 remain.
    EXPECT_EQ (done, 20);
}

TEST (AnalysisJob, PendingTracksAreAnalysedAtStartAndLateResultsAreDropped)
{
    ScopedDataFolder data;
    ScopedTempFolder music ("orvantis-music");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (writeWav (music / ("t" + juce::String (i) + ".wav"), 44100, { clicksAt (steadyBeats (120, 4.0, 0.1), 4.0) }, 16));

    {
        // Quit while the jobs are queued or running: the tracks are stored as pending
        // and the results that arrive later are dropped.
        Library first;
        // The library is destroyed right after this line without messages being pumped in between,
        // so the imported tracks are still unfinished at that moment.
        EXPECT_EQ (first.importFiles ({ music.folder() }), 3);
    }
    // The condition never becomes true, so this always pumps for the full 300 ms and gives late
    // results a chance to arrive after their library has gone.
    pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (300));

    // Opens the same data folder. Nothing is imported again, so the three tracks come from the
    // saved file and their analysis starts without a further call.
    Library second;
    ASSERT_EQ (second.tracks.size(), 3u);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return allSettled (second); }, std::chrono::seconds (120)));
    for (const auto& t : second.tracks)
    {
        EXPECT_EQ (t.analysis, AnalysisState::done);
        // A missing tempo becomes 0 and fails the check instead of being read from an empty
        // optional.
        EXPECT_NEAR (t.bpm.value_or (0.0), 120.0, 0.1);
    }
}

// Fault caught: a track removed while its analysis ran still got its waveform
// and cover files written afterwards, left behind for a track that is gone.
TEST (AnalysisJob, TrackRemovedWhileAnalysingIsDropped)
{
    ScopedDataFolder data;
    ScopedTempFolder music ("orvantis-music");
    const auto cover = analysisFixture ("cover.jpg", "cover", {});
    const auto tagged = analysisFixture ("tagged.mp3", "tagged", { cover.getFullPathName() });
    ASSERT_TRUE (tagged.copyFileTo (music / "a.mp3"));
    ASSERT_TRUE (writeWav (music / "b.wav", 44100, { clicksAt (steadyBeats (128, 4.0, 0.1), 4.0) }, 16));

    Library library;
    ASSERT_EQ (library.importFiles ({ music.folder() }), 2);
    // The order of the imported tracks is not relied on; the one with the cover is found by its
    // file name.
    const auto* withCover = library.tracks.front().path.endsWith ("a.mp3") ? &library.tracks.front() : &library.tracks.back();
    // Copied before the removal, which takes away the track that withCover points to.
    const auto removed = withCover->id;
    library.remove ({ removed });
    // Waits on the counter alone, since the removed track no longer has a state to look at; its
    // job must still be counted down.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return library.analysesInFlight == 0; }, std::chrono::seconds (60)));
    ASSERT_EQ (library.tracks.size(), 1u);
    EXPECT_EQ (library.tracks.front().analysis, AnalysisState::done);
    EXPECT_TRUE (library.waveformFile (library.tracks.front().id).existsAsFile());
    EXPECT_EQ (library.track (removed), nullptr);
    EXPECT_FALSE (library.waveformCache.count (removed) > 0);
    EXPECT_FALSE (library.waveformFile (removed).exists());
    EXPECT_FALSE (Library::artworkFile (removed).exists());

    // A job that wrote its files just before the removal reached it: the merge
    // takes them away.
    const auto late = newTrackId();
    // False while the job runs, so it writes its files as for a track that is still there.
    auto flag = std::make_shared<std::atomic<bool>> (false);
    auto result = AnalysisJob::run (&library, late, tagged, library.waveformFile (late), library.aliveToken, flag);
    // Asserted so that the files' absence at the end means the merge deleted them, not that they
    // were never written.
    ASSERT_TRUE (library.waveformFile (late).existsAsFile());
    ASSERT_TRUE (Library::artworkFile (late).existsAsFile());
    // Set between run and merge, which reproduces a removal that comes too late to stop the
    // writing. The counter is raised by hand because this job was never queued, and the merge is
    // expected to lower it.
    flag->store (true);
    ++library.analysesInFlight;
    AnalysisJob::merge (result);
    EXPECT_FALSE (library.waveformFile (late).exists());
    EXPECT_FALSE (Library::artworkFile (late).exists());
}
