/*
 * Checks the Rekordbox XML written from track and playlist records: against a stored document, by
 * walking the parsed elements, and by reading it back with parseRekordboxXML. The records from
 * goldenRecords() feed all three of these, so a change there can also require a new golden file
 * and new expected strings in DocumentShape. Smaller tests cover folder sharing, the conversion of
 * beat grids to tempo markers, and text that needs escaping on its way through an export file.
 */
#include "mix/Interop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace Interop = orvantis::Interop;
using orvantis::BeatGrid;

namespace
{
    // Leaves the remaining fields at TrackInfo's defaults, so a test sets whatever else it needs.
    Interop::TrackInfo record (const juce::String& path, const juce::String& title = {})
    {
        Interop::TrackInfo t;
        t.path = path;
        t.title = title;
        return t;
    }

    // EXPECT_NE records a parse failure but does not end the test, so null still reaches the
    // caller.
    std::unique_ptr<juce::XmlElement> parsed (const juce::String& text)
    {
        auto xml = juce::XmlDocument::parse (text);
        EXPECT_NE (xml, nullptr);
        return xml;
    }

    juce::XmlElement* collectionOf (juce::XmlElement& root) { return root.getChildByName ("COLLECTION"); }
    juce::XmlElement* rootNodeOf (juce::XmlElement& root) { return root.getChildByName ("PLAYLISTS")->getChildByName ("NODE"); }

    // The records of the golden document: every field, a repeated path, a drive
    // path, a grid with anchors, loops and a playlist entry outside the tracks.
    std::pair<std::vector<Interop::TrackInfo>, std::vector<Interop::Playlist>> goldenRecords()
    {
        auto alpha = record ("/Music/House/Alpha Beta.mp3", "Alpha");
        alpha.artist = "Artist & Co";
        alpha.album = "<Album>";
        alpha.genre = "House";
        alpha.comments = "Nice \"one\"";
        // Durations are written as rounded whole seconds: 245.4 becomes 245 here and gamma's 61.5
        // becomes 62.
        alpha.duration = 245.4;
        alpha.bpm = 124.0;
        alpha.grid = BeatGrid { 124.0, 0.25, {} };
        alpha.key = "8A";
        // A cue is slot number, start, optional end and name; an end makes it a loop, and -1
        // stands for no slot.
        alpha.cues = { { 0, 32.1, std::nullopt, "Drop" }, { 1, 64.0, 66.0, "Loop" }, { -1, 0.25, std::nullopt, {} } };

        // No title and no bpm: the writer takes the name Beta from the file name and the 126.00
        // average from the grid.
        auto beta = record ("C:\\Music\\Beta.flac");
        // Beats 0 to 64 run from 0.1 to 30.5 s, about 126.32 bpm, and beats 64 to 128 take 30.5 s,
        // about 125.90 bpm, so the tempo changes at beat 64.
        beta.grid = BeatGrid { 126.0, 0.1, { { 64.0, 30.5 }, { 128.0, 61.0 } } };

        auto gamma = record (juce::String::fromUTF8 ("/Music/Caf\xc3\xa9 del Mar.ogg"), "Gamma");
        gamma.key = "12B";
        gamma.duration = 61.5;
        // Slot 9 is outside the 0 to 7 that survive a round trip, so this cue reads back with -1.
        gamma.cues = { { 9, 1.0, std::nullopt, "Slot nine" } };

        std::vector<Interop::TrackInfo> tracks { alpha, alpha, beta, gamma };
        tracks[1].title = "Alpha again";

        // The first two names differ in the spaces around the slashes but must land in the same
        // folders. The third has no part left after trimming and gets the name Playlist.
        std::vector<Interop::Playlist> playlists {
            { "Sets / 2024 / Opening", { alpha.path, beta.path, "/Music/extra track.wav" } },
            { "Sets/2024/Closing", { gamma.path, gamma.path } },
            { " / / ", {} },
        };
        return { tracks, playlists };
    }
}

TEST (RekordboxWriter, GoldenDocument)
{
    const auto [tracks, playlists] = goldenRecords();
    // The writer ends lines with CRLF, while the golden text is compared with bare LF.
    const auto text = Interop::rekordboxXMLString (tracks, playlists).removeCharacters ("\r");

    const auto golden = juce::File (ORVANTIS_SOURCE_DIR).getChildFile ("tests/mix/golden/rekordbox-export.xml");
    // A golden file that cannot be opened loads as an empty string, so the test then fails and
    // writes out the actual document.
    const auto expected = golden.loadFileAsString();
    if (text != expected)
    {
        // Left beside the test program for a diff against the golden file.
        const auto actual = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                .getSiblingFile ("rekordbox-export.actual.xml");
        actual.replaceWithText (text, false, false, "\n");
        ADD_FAILURE() << "differs from " << golden.getFullPathName() << "; actual output in " << actual.getFullPathName();
    }
}

TEST (RekordboxWriter, DocumentShape)
{
    const auto [tracks, playlists] = goldenRecords();
    const auto text = Interop::rekordboxXMLString (tracks, playlists);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<DJ_PLAYLISTS Version=\"1.0.0\">\r\n"));

    auto root = parsed (text);
    ASSERT_NE (root, nullptr);
    auto* product = root->getChildByName ("PRODUCT");
    ASSERT_NE (product, nullptr);
    EXPECT_EQ (product->getStringAttribute ("Name"), "Orvantis");
    EXPECT_EQ (product->getStringAttribute ("Version"), "1.0");
    EXPECT_EQ (product->getStringAttribute ("Company"), "Orvantis");

    auto* collection = collectionOf (*root);
    ASSERT_NE (collection, nullptr);
    // Four records passed in plus one made for the playlist-only path; the repeated path is not
    // merged.
    EXPECT_EQ (collection->getStringAttribute ("Entries"), "5");

    // Records A, A, B, C and the playlist-only file: TrackIDs 1, 1, 3, 4, 5.
    juce::StringArray ids, names, kinds, bpms, times, keys;
    for (auto* t : collection->getChildWithTagNameIterator ("TRACK"))
    {
        ids.add (t->getStringAttribute ("TrackID"));
        names.add (t->getStringAttribute ("Name"));
        kinds.add (t->getStringAttribute ("Kind"));
        bpms.add (t->getStringAttribute ("AverageBpm"));
        times.add (t->getStringAttribute ("TotalTime"));
        keys.add (t->getStringAttribute ("Tonality"));
    }
    // An id is the one-based position of the first record with that path, so the second Alpha
    // repeats 1 and id 2 is skipped.
    EXPECT_EQ (ids, juce::StringArray ({ "1", "1", "3", "4", "5" }));
    EXPECT_EQ (names, juce::StringArray ({ "Alpha", "Alpha again", "Beta", "Gamma", "extra track" }));
    EXPECT_EQ (kinds, juce::StringArray ({ "MP3 File", "MP3 File", "FLAC File", "OGG File", "WAV File" }));
    EXPECT_EQ (bpms, juce::StringArray ({ "124.00", "124.00", "126.00", "0.00", "0.00" }));
    EXPECT_EQ (times, juce::StringArray ({ "245", "245", "0", "62", "0" }));
    // Keys go in as 8A and 12B and come out as Am and E; a missing key gives an empty attribute.
    EXPECT_EQ (keys, juce::StringArray ({ "Am", "Am", "", "E", "" }));

    // The playlist-only record: attribute names and order as for every track.
    auto* extra = collection->getChildElement (4);
    juce::StringArray attributeNames;
    for (int i = 0; i < extra->getNumAttributes(); ++i)
        attributeNames.add (extra->getAttributeName (i));
    EXPECT_EQ (attributeNames.joinIntoString (","),
               "TrackID,Name,Artist,Album,Genre,Kind,TotalTime,AverageBpm,Comments,Location,Tonality");
    EXPECT_EQ (extra->getStringAttribute ("Location"), "file://localhost/Music/extra%20track.wav");
    EXPECT_EQ (extra->getNumChildElements(), 0);

    // Playlists: one Sets folder with one 2024 folder holding both lists, then "Playlist".
    auto* rootNode = rootNodeOf (*root);
    EXPECT_EQ (rootNode->getStringAttribute ("Type"), "0");
    EXPECT_EQ (rootNode->getStringAttribute ("Name"), "ROOT");
    // Count covers direct children only: Sets and Playlist here, and just one for Sets although
    // two lists lie beneath it.
    EXPECT_EQ (rootNode->getStringAttribute ("Count"), "2");
    auto* sets = rootNode->getChildElement (0);
    EXPECT_EQ (sets->getStringAttribute ("Name"), "Sets");
    EXPECT_EQ (sets->getStringAttribute ("Count"), "1");
    auto* year = sets->getChildElement (0);
    EXPECT_EQ (year->getStringAttribute ("Count"), "2");
    auto* opening = year->getChildElement (0);
    EXPECT_EQ (opening->getStringAttribute ("Name"), "Opening");
    EXPECT_EQ (opening->getStringAttribute ("Entries"), "3");
    EXPECT_FALSE (opening->hasAttribute ("Count"));
    juce::StringArray keysOfOpening;
    for (auto* t : opening->getChildIterator())
        keysOfOpening.add (t->getStringAttribute ("Key"));
    EXPECT_EQ (keysOfOpening, juce::StringArray ({ "1", "3", "5" }));
    auto* fallback = rootNode->getChildElement (1);
    EXPECT_EQ (fallback->getStringAttribute ("Name"), "Playlist");
    EXPECT_EQ (fallback->getStringAttribute ("Type"), "1");
    EXPECT_EQ (fallback->getStringAttribute ("Entries"), "0");
}

TEST (RekordboxWriter, FoldersAreSharedAndCounted)
{
    // The two A lists share one folder, but the two names without any usable part stay separate,
    // which gives 1 + 2 = 3 nodes under the root.
    const auto text = Interop::rekordboxXMLString ({}, { { "A / B", {} }, { "A / C", {} }, { "", {} }, { "/ /", {} } });
    auto root = parsed (text);
    auto* rootNode = rootNodeOf (*root);
    EXPECT_EQ (rootNode->getStringAttribute ("Count"), "3");
    auto* a = rootNode->getChildElement (0);
    EXPECT_EQ (a->getStringAttribute ("Name"), "A");
    EXPECT_EQ (a->getStringAttribute ("Count"), "2");
    EXPECT_EQ (a->getChildElement (0)->getStringAttribute ("Name"), "B");
    EXPECT_EQ (a->getChildElement (1)->getStringAttribute ("Name"), "C");
    EXPECT_EQ (rootNode->getChildElement (1)->getStringAttribute ("Name"), "Playlist");
    EXPECT_EQ (rootNode->getChildElement (2)->getStringAttribute ("Name"), "Playlist");
}

TEST (RekordboxWriter, TempoMarkersFromGrids)
{
    struct Case { const char* name; BeatGrid grid; std::vector<Interop::Tempo> tempos; };
    // A grid is bpm, first beat and anchors of beat and time; a tempo is time, bpm and beat in
    // bar. In the one-change case, beats 0 to 8 take 4 s, 120 bpm, and beats 8 to 20 take 5 s, so
    // 12 * 60 / 5 = 144 from 5.0 s. In the merge case the 120 bpm segments collapse and 9 beats in
    // 4 s give 135; beat 14 is 14 % 4 + 1 = 3 in its bar. Beat 6.6 is rounded to 7 first, giving
    // 4.
    const Case cases[] {
        { "constant", { 128.0, 0.5, {} }, { { 0.5, 128.0, 1 } } },
        { "one change", { 120.0, 1.0, { { 8.0, 5.0 }, { 20.0, 10.0 } } }, { { 1.0, 120.0, 1 }, { 5.0, 144.0, 1 } } },
        { "segments of one tempo merge", { 120.0, 0.0, { { 8.0, 4.0 }, { 14.0, 7.0 }, { 23.0, 11.0 } } },
          { { 0.0, 120.0, 1 }, { 7.0, 135.0, 3 } } },
        { "non-increasing pairs are skipped", { 120.0, 0.0, { { 4.0, 2.0 }, { 4.0, 3.0 }, { 6.0, 3.0 }, { 10.0, 5.0 } } },
          { { 0.0, 120.0, 1 } } },
        { "nothing increases", { 100.0, 2.0, { { 0.0, 1.0 } } }, { { 2.0, 100.0, 1 } } },
        { "a tempo within 0.0001 of the last is not repeated", { 120.0, 0.0, { { 8.0, 4.0 }, { 16.000001, 8.0 } } },
          { { 0.0, 120.0, 1 } } },
        { "beat in bar at a changing anchor", { 120.0, 0.0, { { 6.6, 3.3 }, { 16.6, 7.3 } } },
          { { 0.0, 120.0, 1 }, { 3.3, 150.0, 4 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // When no anchor lies after the first beat, the grid's own bpm is used: 100 at 2.0 s. The
        // 16.000001 case works out at 120.000015 bpm, too close to 120 to start a new marker.
        const auto tempos = Interop::temposFromGrid (c.grid);
        ASSERT_EQ (tempos.size(), c.tempos.size());
        for (size_t i = 0; i < tempos.size(); ++i)
        {
            EXPECT_NEAR (tempos[i].time, c.tempos[i].time, 1e-9) << i;
            EXPECT_NEAR (tempos[i].bpm, c.tempos[i].bpm, 1e-6) << i;
            EXPECT_EQ (tempos[i].beatInBar, c.tempos[i].beatInBar) << i;
        }
    }
}

TEST (RekordboxWriter, WrittenThenReadGivesTheSameRecords)
{
    auto [tracks, playlists] = goldenRecords();
    tracks.erase (tracks.begin() + 1);  // one record per path, so each reads back as itself
    // The writer fills an empty title from the file name, so the input must hold it already to
    // compare equal.
    tracks[1].title = "Beta";
    tracks[1].duration = 90.0;
    tracks[1].bpm = 125.0;

    const auto result = Interop::parseRekordboxXML (Interop::rekordboxXMLString (tracks, playlists));
    ASSERT_TRUE (result.error.isEmpty());
    ASSERT_EQ (result.tracks.size(), tracks.size() + 1);  // plus the playlist-only file

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        SCOPED_TRACE (tracks[i].path);
        const auto& in = tracks[i];
        const auto& out = result.tracks[i];
        EXPECT_EQ (out.path, in.path);
        EXPECT_EQ (out.title, in.title);
        EXPECT_EQ (out.artist, in.artist);
        EXPECT_EQ (out.album, in.album);
        EXPECT_EQ (out.genre, in.genre);
        EXPECT_EQ (out.comments, in.comments);
        EXPECT_EQ (out.key, in.key);
        EXPECT_DOUBLE_EQ (out.duration, std::round (in.duration));

        ASSERT_EQ (out.cues.size(), in.cues.size());
        for (size_t k = 0; k < in.cues.size(); ++k)
        {
            EXPECT_EQ (out.cues[k].num, in.cues[k].num >= 0 && in.cues[k].num <= 7 ? in.cues[k].num : -1);
            EXPECT_NEAR (out.cues[k].start, in.cues[k].start, 0.0005);
            EXPECT_EQ (out.cues[k].end.has_value(), in.cues[k].end.has_value());
            if (in.cues[k].end && out.cues[k].end)
            {
                EXPECT_NEAR (*out.cues[k].end, *in.cues[k].end, 0.0005);
            }
            EXPECT_EQ (out.cues[k].name, in.cues[k].name);
        }

        // Must be an ASSERT: the lines below dereference out.grid whenever in.grid is set.
        ASSERT_EQ (out.grid.has_value(), in.grid.has_value());
        if (! in.grid)
            continue;
        EXPECT_NEAR (out.grid->firstBeat, in.grid->firstBeat, 0.0005);
        if (in.grid->anchors.empty())
        {
            EXPECT_NEAR (out.grid->bpm, in.grid->bpm, 0.0005);
            EXPECT_TRUE (out.grid->anchors.empty());
            continue;
        }
        // Anchors at the same beats and times, except the last, which the reader
        // replaces by a closing anchor computed from the duration.
        ASSERT_EQ (out.grid->anchors.size(), in.grid->anchors.size());
        for (size_t k = 0; k + 1 < in.grid->anchors.size(); ++k)
        {
            EXPECT_NEAR (out.grid->anchors[k].beat, in.grid->anchors[k].beat, 1e-9);
            EXPECT_NEAR (out.grid->anchors[k].time, in.grid->anchors[k].time, 0.0005);
        }
        const auto& last = out.grid->anchors.back();
        EXPECT_NEAR (last.time, 90.0, 60.0 / 126.0);  // the end of the track, to a beat
        // Beat 100 lies in the segment after beat 64, so its time checks that the tempo there
        // survived even though the closing anchor moved.
        EXPECT_NEAR (out.grid->beatTime (100.0), in.grid->beatTime (100.0), 0.001);
    }

    ASSERT_EQ (result.playlists.size(), playlists.size());
    for (size_t i = 0; i < playlists.size(); ++i)
        EXPECT_EQ (result.playlists[i].entries, playlists[i].entries);
    EXPECT_EQ (result.playlists[0].name, "Sets / 2024 / Opening");
    EXPECT_EQ (result.playlists[1].name, "Sets / 2024 / Closing");  // spaces added around the slashes
    EXPECT_EQ (result.playlists[2].name, "Playlist");
}

TEST (RekordboxWriter, EscapedTextSurvivesTheExportFile)
{
    auto t = record ("/m/a.mp3", "Line\r\nbreak & <tag> \"q\" 'a'");
    t.comments = juce::String::fromUTF8 ("tab\there \xf0\x9f\x8e\xb5");
    orvantis::test::ScopedTempFolder temp;
    const auto file = temp / "x.xml";
    ASSERT_TRUE (Interop::writeExportFile (file, Interop::rekordboxXMLString ({ t }, {})));
    // No raw carriage return may reach the file, yet the title must come back with its own, so it
    // has to be written in an escaped form.
    EXPECT_FALSE (file.loadFileAsString().containsChar ('\r'));

    const auto back = Interop::parseRekordboxXML (file.loadFileAsString());
    ASSERT_EQ (back.tracks.size(), 1u);
    EXPECT_EQ (back.tracks[0].title, t.title);
    EXPECT_EQ (back.tracks[0].comments, t.comments);
}
