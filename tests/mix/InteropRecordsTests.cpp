/*
 * Checks how library tracks become the plain records that playlists and exports are built from.
 * One test gives a single track hot cues, loop lengths and a cue point and follows them into the
 * record's cue list. The other passes a whole mix and expects the records in order of first
 * appearance, with repeats and unknown ids left out.
 */
#include "library/Library.h"
#include "mix/Interop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orvantis;
using orvantis::test::ScopedDataFolder;

namespace
{
    Track libraryTrack (const juce::String& id, const juce::String& path)
    {
        Track t;
        t.id = id;
        t.path = path;
        t.title = "T " + id;
        t.artist = "A";
        t.album = "Al";
        t.genre = "G";
        t.comment = "C";
        t.duration = 200.0;
        t.analysis = AnalysisState::done;
        return t;
    }
}

TEST (InteropRecords, RecordOfALibraryTrack)
{
    auto t = libraryTrack ("A", "/m/a.mp3");
    t.bpm = 120.0;
    t.firstBeat = 0.5;
    t.gridAnchors = { { 64.0, 32.0 }, { 128.0, 64.0 } };  // 64 beats in 31.5 s, then 64 in 32 s
    t.keyText = "5A";
    t.hotCues[0] = 1.0;
    t.hotCueNames[0] = "Intro";
    t.hotCues[3] = 31.0;
    t.hotCueLoops[3] = 4.0;   // across the anchor at 32 s
    t.hotCueLoops[5] = 8.0;   // a loop length without a hot cue is no cue
    t.cuePoint = 0.5;

    const auto r = Interop::trackInfo (t);
    EXPECT_EQ (r.path, "/m/a.mp3");
    EXPECT_EQ (r.title, "T A");
    EXPECT_EQ (r.comments, "C");
    EXPECT_EQ (r.key, "5A");
    ASSERT_TRUE (r.bpm && r.grid);
    EXPECT_EQ (*r.grid, *t.grid());

    // Slots 0 and 3 and the cue point make three; slot 5 has a loop length but no position.
    ASSERT_EQ (r.cues.size(), 3u);
    EXPECT_EQ (r.cues[0], (Interop::Cue { 0, 1.0, std::nullopt, "Intro" }));
    EXPECT_EQ (r.cues[1].num, 3);
    ASSERT_TRUE (r.cues[1].end.has_value());
    // Beat of 31 s on the first segment, plus four beats, two of them after the anchor.
    const double beatAtStart = (31.0 - 0.5) * 64.0 / 31.5;
    const double endBeat = beatAtStart + 4.0;
    // The loop starts at beat 61.97 and ends at beat 65.97, which is 1.97 beats past the anchor at
    // 0.5 s each: about 32.98 s.
    EXPECT_NEAR (*r.cues[1].end, 32.0 + (endBeat - 64.0) * 0.5, 1e-9);
    // The cue point follows the hot cues and carries the number -1 instead of a slot.
    EXPECT_EQ (r.cues[2], (Interop::Cue { -1, 0.5, std::nullopt, {} }));

    // Without a grid a loop beat counts half a second.
    auto noGrid = t;
    noGrid.bpm.reset();
    const auto r2 = Interop::trackInfo (noGrid);
    EXPECT_FALSE (r2.grid.has_value());
    ASSERT_TRUE (r2.cues[1].end.has_value());
    // 31 s plus four beats of 0.5 s.
    EXPECT_DOUBLE_EQ (*r2.cues[1].end, 33.0);
}

TEST (InteropRecords, OneRecordPerDistinctTrackOfAMix)
{
    ScopedDataFolder temp;
    Library library;
    library.tracks = { libraryTrack ("A", "/m/a.mp3"), libraryTrack ("B", "/m/b.mp3"), libraryTrack ("C", "/m/c.mp3") };

    Mix mix;
    mix.name = "Set";
    // "gone" matches no library track, and the second "B" must not produce a second record.
    for (const auto* id : { "B", "A", "gone", "B", "C" })
    {
        MixEntry e;
        e.track = id;
        mix.entries.push_back (e);
    }

    const auto records = Interop::mixRecords (library, mix);
    juce::StringArray paths;
    for (const auto& r : records)
        paths.add (r.path);
    EXPECT_EQ (paths, juce::StringArray ({ "/m/b.mp3", "/m/a.mp3", "/m/c.mp3" }));
}
