// Playlist and collection import through the application state: M3U/M3U8 files,
// Serato library folders and rekordbox collections become mixes stored in
// library.json; a rekordbox collection also merges grids, keys, cues and tags.

#include "app/AppState.h"
#include "mix/Interop.h"
#include "support/AnalyticsCapture.h"
#include "support/AppStateDevices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

using orvantis::Library;
using orvantis::test::AnalyticsCapture;
using orvantis::test::DataFolderTest;
using orvantis::test::ScopedEnv;
using orvantis::test::ScopedTempFolder;
using orvantis::test::pumpMessagesUntil;

namespace
{
// Building a JUCE string straight from a char pointer expects ASCII, so accented text goes through
// the UTF-8 pointer type. The five bytes of "caf\xc3\xa9" become four characters.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Member order matters. The music folder comes before the model overrides, which take paths from
// it, and the state comes last, so its constructor sees all the overrides. Destruction runs the
// other way: the state goes first, while its folders and environment still stand.
struct PlaylistImport : DataFolderTest
{
    ScopedTempFolder music;
    ScopedEnv screenEnv { "ORVANTIS_SCREEN", "" };
    ScopedEnv importEnv { "ORVANTIS_IMPORT", "" };
    ScopedEnv demoEnv { "ORVANTIS_DEMO_SPLIT", "" };
    // No model anywhere: appending to a mix queues no split.
    ScopedEnv model4 { "ORVANTIS_STEM_MODEL", music.folder().getChildFile ("none4.onnx").getFullPathName() };
    ScopedEnv model6 { "ORVANTIS_STEM_MODEL_6S", music.folder().getChildFile ("none6.onnx").getFullPathName() };

    std::unique_ptr<AppState> state = std::make_unique<AppState> (orvantis::test::appStateDevices());

    /** An (empty) audio file under the music folder; the library takes it by name. */
    juce::File audio (const juce::String& relativePath)
    {
        const auto file = music.folder().getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.create());
        return file;
    }

    // Takes raw bytes with their length, so zero bytes, byte order marks and text that is not
    // valid UTF-8 reach the disk unchanged.
    juce::File writeBytes (const juce::String& relativePath, const std::string& bytes)
    {
        const auto file = music.folder().getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    }

    // The return value of importPlaylistFile says whether the item counts as a playlist source at
    // all, not whether it worked: a refused document still gives true, together with a line saying
    // why.
    juce::StringArray import (const juce::File& item, bool expectPlaylist = true)
    {
        juce::StringArray messages;
        EXPECT_EQ (state->importPlaylistFile (item, messages), expectPlaylist);
        return messages;
    }

    /** The paths of a mix's entries, in order, as the live library sees them. */
    juce::StringArray mixPaths (const orvantis::Library& library, const orvantis::Mix& mix)
    {
        juce::StringArray paths;
        // An entry whose track is not in the library becomes a marker instead of being skipped, so
        // a lost track shows up as a wrong path and the positions of the others stay comparable.
        for (const auto& e : mix.entries)
            if (const auto* t = library.track (e.track))
                paths.add (t->path);
            else
                paths.add ("<gone>");
        return paths;
    }

    /** Path -> stored mixes as library.json holds them (read by a second library). */
    std::vector<std::pair<juce::String, juce::StringArray>> storedMixes()
    {
        // A fresh library loads what is on disk, so this sees only what the state has already
        // saved. A list of pairs keeps the stored order and allows two mixes of the same name.
        Library stored;
        std::vector<std::pair<juce::String, juce::StringArray>> result;
        for (const auto& m : stored.mixes)
            result.emplace_back (m.name, mixPaths (stored, m));
        return result;
    }

    juce::String path (const juce::String& relativePath) { return music.folder().getChildFile (relativePath).getFullPathName(); }

    // Compares full paths exactly and gives null when there is no match. The pointer leads into
    // the library's track list, so it must not be kept across an import.
    const orvantis::Track* trackAt (const juce::String& relativePath)
    {
        for (const auto& t : state->library.tracks)
            if (t.path == path (relativePath))
                return &t;
        return nullptr;
    }
};

// Gives UTF-8 bytes, so paths in a playlist are written in that encoding unless a case spells out
// its own bytes.
std::string bytesOf (const juce::String& text)
{
    return text.toStdString();
}
} // namespace

// Every M3U edge case as a table: each playlist is imported on its own and gives
// the summary line and the mix (name and entries) shown.
TEST_F (PlaylistImport, M3UCases)
{
    // The playlists are written to a "lists" folder beside these files, so their relative entries
    // must be resolved from the playlist's own folder, going up one level first.
    audio ("Sub Folder/a.mp3");
    audio ("with space.mp3");
    audio (utf8 ("caf\xc3\xa9.mp3"));
    audio ("c.mp3");
    audio ("dir.mp3/inside.mp3");  // a folder with an audio name
    // A named pipe passes a check for existence, but opening it to read would block while nothing
    // writes to it. The import has to leave it out without opening it.
    ASSERT_EQ (::mkfifo (path ("fifo.mp3").toRawUTF8(), 0600), 0);

    const auto folderURL = "file://" + juce::URL::addEscapeChars (music.folder().getFullPathName(), false).replace ("%2F", "/");

    struct Case
    {
        const char* name;
        juce::String file;
        std::string bytes;
        // A success line uses the file name without its extension, which is also the mix's name;
        // the line for a list with no files found keeps the extension.
        juce::String message;
        juce::String mixName;            // empty: no mix expected
        juce::StringArray entries;
    };

    // The zero-byte text is given its length, 9 + 1 + 20 = 30, because a string made from the
    // literal alone would stop at the zero. In the Latin-1 case the lone byte e9 is not valid
    // UTF-8, so the reader has to fall back. The duplicates case has five lines, of which only the
    // relative and the absolute path to c.mp3 name usable files, hence two equal entries.
    const std::vector<Case> cases {
        { "header, EXTINF and a relative path into a sub-folder", "lists/header.m3u",
          "#EXTM3U\n#EXTINF:123,Artist - A\n../Sub Folder/a.mp3\n",
          "Playlist header made into a mix", "header", { path ("Sub Folder/a.mp3") } },
        { "BOM and CRLF", "lists/bom.m3u8", "\xEF\xBB\xBF#EXTM3U\r\n../c.mp3\r\n\r\n",
          "Playlist bom made into a mix", "bom", { path ("c.mp3") } },
        { "file URL with %20", "lists/url.m3u", bytesOf (folderURL + "/with%20space.mp3\n"),
          "Playlist url made into a mix", "url", { path ("with space.mp3") } },
        { "Latin-1 accented name", "lists/latin.m3u", std::string ("../caf\xe9.mp3\n"),
          "Playlist latin made into a mix", "latin", { path (utf8 ("caf\xc3\xa9.mp3")) } },
        { "drive path left as it is, backslashes into a sub-folder", "lists/windows.m3u",
          "C:\\Music\\c.mp3\r\n..\\Sub Folder\\a.mp3\r\n",
          "Playlist windows made into a mix", "windows", { path ("Sub Folder/a.mp3") } },
        { "duplicates kept, folder and FIFO left out", "lists/dupes.M3U8",
          bytesOf ("../c.mp3\n../dir.mp3\n../fifo.mp3\n" + path ("c.mp3") + "\n~/../../nowhere.mp3\n"),
          "Playlist dupes made into a mix", "dupes", { path ("c.mp3"), path ("c.mp3") } },
        { "nothing on this computer", "lists/gone.m3u", "/nowhere/x.mp3\nmissing.mp3\n",
          "None of the files in gone.m3u are on this computer", {}, {} },
        { "a zero byte ends the text", "lists/zero.m3u", std::string ("../c.mp3\n\0../Sub Folder/a.mp3\n", 30),
          "Playlist zero made into a mix", "zero", { path ("c.mp3") } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one library that keeps growing, so each is measured against the count
        // before it.
        const auto before = state->library.mixes.size();
        const auto messages = import (writeBytes (c.file, c.bytes));
        EXPECT_EQ (messages, juce::StringArray (c.message));

        // Leaving the round here matters: the last mix in the library would belong to an earlier
        // case.
        if (c.mixName.isEmpty())
        {
            EXPECT_EQ (state->library.mixes.size(), before);
            continue;
        }
        ASSERT_EQ (state->library.mixes.size(), before + 1);
        const auto& mix = state->library.mixes.back();
        EXPECT_EQ (mix.name, c.mixName);
        EXPECT_EQ (mixPaths (state->library, mix), c.entries);

        // The live library and the file on disk are checked separately, so a mix that is made but
        // not saved fails here.
        const auto stored = storedMixes();
        ASSERT_EQ (stored.size(), before + 1);
        EXPECT_EQ (stored.back().first, c.mixName);
        EXPECT_EQ (stored.back().second, c.entries);
    }

    // Neither the folder nor the FIFO became a track.
    EXPECT_EQ (trackAt ("dir.mp3"), nullptr);
    EXPECT_EQ (trackAt ("fifo.mp3"), nullptr);
    // Four files were named by the lists. c.mp3 occurs in several of them and twice in one, yet it
    // stays one track, because a path already in the library is used again.
    EXPECT_EQ (state->library.tracks.size(), 4u);
}

TEST_F (PlaylistImport, SameM3UTwiceMakesTwoMixesAndNoNewTracks)
{
    audio ("a.mp3");
    audio ("b.mp3");
    // The first file is named twice, so each mix has three entries but only two tracks.
    const auto list = writeBytes ("set.m3u", "a.mp3\nb.mp3\na.mp3\n");

    AnalyticsCapture capture (state->settings());
    EXPECT_EQ (import (list), juce::StringArray ("Playlist set made into a mix"));
    EXPECT_EQ (state->library.tracks.size(), 2u);
    EXPECT_EQ (import (list), juce::StringArray ("Playlist set made into a mix"));
    EXPECT_EQ (state->library.tracks.size(), 2u);
    // The list yields no mix, but it is still a playlist source, so it sends its own event with a
    // count of 0.
    EXPECT_EQ (import (writeBytes ("none.m3u8", "x.mp3\n")),
               juce::StringArray ("None of the files in none.m3u8 are on this computer"));

    const auto stored = storedMixes();
    // Two mixes named "set" stand side by side: importing again neither replaces the first mix nor
    // renames the second.
    ASSERT_EQ (stored.size(), 2u);
    for (const auto& [name, paths] : stored)
    {
        EXPECT_EQ (name, "set");
        EXPECT_EQ (paths, juce::StringArray (path ("a.mp3"), path ("b.mp3"), path ("a.mp3")));
    }
    // Both mixes name the same library tracks.
    EXPECT_EQ (state->library.mixes[0].entries[0].track, state->library.mixes[1].entries[0].track);

    ASSERT_TRUE (capture.sync());
    const auto events = capture.events();
    ASSERT_EQ (events.size(), 4u);  // app_open and three imports
    // The number of mixes each import made, in the order of the imports above.
    const int lists[] = { 1, 1, 0 };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        // Index 0 holds the app_open event, so the imports start at 1.
        const auto& e = events[(size_t) i + 1];
        EXPECT_EQ (e.name, "import_library");
        EXPECT_EQ (e.params["from"].toString(), "m3u");
        EXPECT_EQ ((int) e.params["lists"], lists[i]);
        // "from" and "lists" lead, in this order.
        auto params = e.params;
        // The property set keeps its entries in the order they were added, which is what makes the
        // checks by position below possible.
        auto* props = params.getDynamicObject();
        ASSERT_NE (props, nullptr);
        EXPECT_EQ (props->getProperties().getName (0).toString(), "from");
        EXPECT_EQ (props->getProperties().getName (1).toString(), "lists");
    }
}

namespace
{
// A Serato crate: one "otrk" record per path, each holding a "ptrk" record with
// the path in UTF-16 big-endian, stored without its leading "/".
std::string crate (const juce::StringArray& paths)
{
    // A record is a four-character tag, the payload length as four bytes with the highest first,
    // and then the payload. A payload of 300 bytes has the length bytes 00 00 01 2c.
    const auto record = [] (const char* tag, const std::string& payload)
    {
        std::string r (tag, 4);
        const auto n = (std::uint32_t) payload.size();
        for (int shift = 24; shift >= 0; shift -= 8)
            r.push_back ((char) ((n >> shift) & 0xff));
        return r + payload;
    };
    // The literal is split because "\01" would be read as one octal escape. The length of 2 is
    // given since the text begins with a zero byte, where a plain conversion would stop.
    std::string bytes = record ("vrsn", std::string ("\0" "1", 2));
    for (const auto& p : paths)
    {
        std::string utf16;
        // Walks the UTF-16 units up to the closing zero. A character outside the basic plane is
        // two units and is written as both.
        for (auto* c = p.toUTF16().getAddress(); *c != 0; ++c)
        {
            // High byte first, whatever the byte order of the machine: "A" becomes 00 41.
            utf16.push_back ((char) (*c >> 8));
            utf16.push_back ((char) (*c & 0xff));
        }
        // The inner record is the payload of the outer one, so the outer length includes its eight
        // header bytes. For "a/b" the text takes 6 bytes, the inner length is 6 and the outer is
        // 14.
        bytes += record ("otrk", record ("ptrk", utf16));
    }
    return bytes;
}
} // namespace

TEST_F (PlaylistImport, SeratoFolderOfThreeCrates)
{
    audio ("one.mp3");
    audio ("two.mp3");
    // Drops the leading slash as crates do, so "/tmp/one.mp3" is stored as "tmp/one.mp3" and the
    // import has to put it back.
    const auto rel = [this] (const juce::String& name) { return path (name).substring (1); };

    // The three crates cover a repeated track, a crate with no file present and a crate with one
    // of its two files present. One file that is found is enough for a mix.
    writeBytes ("_Serato_/Subcrates/House.crate", crate ({ rel ("one.mp3"), rel ("two.mp3"), rel ("one.mp3") }));
    writeBytes ("_Serato_/Subcrates/Gone.crate", crate ({ "nowhere/a.mp3", "nowhere/b.mp3" }));
    writeBytes ("_Serato_/Subcrates/Deep%%Dub.crate", crate ({ rel ("two.mp3"), "nowhere/c.mp3" }));

    AnalyticsCapture capture (state->settings());
    EXPECT_EQ (import (music.folder().getChildFile ("_Serato_")),
               juce::StringArray ("Serato: 2 of 3 crates made into mixes (the rest had no files on this computer)"));

    const auto stored = storedMixes();
    ASSERT_EQ (stored.size(), 2u);
    // The double percent sign in the crate's file name becomes " / " in the mix name. This crate
    // comes first although it was written last, so the order does not follow the writing.
    EXPECT_EQ (stored[0].first, "Serato: Deep / Dub");
    EXPECT_EQ (stored[0].second, juce::StringArray ({ path ("two.mp3") }));
    EXPECT_EQ (stored[1].first, "Serato: House");
    EXPECT_EQ (stored[1].second, juce::StringArray (path ("one.mp3"), path ("two.mp3"), path ("one.mp3")));

    // Any folder holding "Subcrates" is a Serato folder too; with every crate made
    // into a mix there is no suffix.
    const auto other = music.folder().getChildFile ("Backup");
    // The crate lies in another folder, but its path still leads to one.mp3 in the music folder,
    // because crate paths are not relative to the crate.
    writeBytes ("Backup/Subcrates/Solo.crate", crate ({ rel ("one.mp3") }));
    EXPECT_EQ (import (other), juce::StringArray ("Serato: 1 of 1 crates made into mixes"));

    ASSERT_TRUE (capture.sync());
    const auto events = capture.events();
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[1].params["from"].toString(), "serato");
    // Counts the crates that became mixes, not the three that were found.
    EXPECT_EQ ((int) events[1].params["lists"], 2);
    EXPECT_EQ ((int) events[2].params["lists"], 1);
}

namespace
{
// Wraps the two fragments as they stand, so callers must pass escaped XML. The Entries count is
// fixed at 5 even when fewer tracks are passed, and the import does not depend on it. The outer
// ROOT node does not show up in the names of the mixes.
juce::String rekordbox (const juce::String& tracks, const juce::String& playlists)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">\n"
           "<PRODUCT Name=\"rekordbox\" Version=\"6.0.0\"/>\n"
           "<COLLECTION Entries=\"5\">" + tracks + "</COLLECTION>\n"
           "<PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\">" + playlists + "</NODE></PLAYLISTS>\n"
           "</DJ_PLAYLISTS>\n";
}

juce::String location (const juce::String& path)
{
    return "file://localhost" + juce::URL::addEscapeChars (path, false).replace ("%2F", "/");
}
} // namespace

TEST_F (PlaylistImport, RekordboxCollectionMergesAndMakesMixes)
{
    audio ("steady.mp3");
    audio ("drifting.mp3");
    audio ("hascue.mp3");
    audio ("zero.mp3");

    // The library already knows one track: it has a hot cue and a genre of its own.
    state->library.importFiles ({ juce::File (path ("hascue.mp3")) });
    ASSERT_EQ (state->library.tracks.size(), 1u);
    // Slot 5 is one the collection does not use. A cue there that still keeps slot 0 empty shows
    // that the rule looks at the track as a whole and not slot by slot.
    state->library.tracks[0].hotCues[5] = 42.0;
    state->library.tracks[0].genre = "Techno";

    // Each track has one role: the first carries a full set of tags, loops and cues, the second
    // changes tempo, the third is already in the library, the fourth has a tempo of zero and the
    // fifth points to a file that does not exist. Marks numbered -1 are memory cues; the other
    // numbers are hot cue slots.
    const juce::String tracks =
        "<TRACK TrackID=\"1\" Name=\"Steady\" Genre=\"House\" Album=\"Alb\" Comments=\"Com\" TotalTime=\"300\""
        " AverageBpm=\"120.00\" Tonality=\"Am\" Location=\"" + location (path ("steady.mp3")) + "\">"
        "<TEMPO Inizio=\"0.000\" Bpm=\"120.00\" Metro=\"4/4\" Battito=\"1\"/>"
        "<POSITION_MARK Name=\"Long\" Type=\"4\" Start=\"10.000\" End=\"17.500\" Num=\"0\"/>"
        "<POSITION_MARK Name=\"Short\" Type=\"4\" Start=\"10.000\" End=\"10.600\" Num=\"1\"/>"
        "<POSITION_MARK Name=\"\" Type=\"0\" Start=\"3.000\" Num=\"-1\"/>"
        "<POSITION_MARK Name=\"\" Type=\"0\" Start=\"5.000\" Num=\"-1\"/>"
        "<POSITION_MARK Name=\"First\" Type=\"4\" Start=\"20.000\" End=\"22.000\" Num=\"2\"/>"
        "<POSITION_MARK Name=\"Second\" Type=\"0\" Start=\"30.000\" Num=\"2\"/>"
        "</TRACK>"
        "<TRACK TrackID=\"2\" Name=\"Drifting\" TotalTime=\"60\" AverageBpm=\"121.00\" Location=\""
        + location (path ("drifting.mp3")) + "\">"
        "<TEMPO Inizio=\"0.500\" Bpm=\"120.00\" Metro=\"4/4\" Battito=\"1\"/>"
        "<TEMPO Inizio=\"16.500\" Bpm=\"122.00\" Metro=\"4/4\" Battito=\"1\"/>"
        "</TRACK>"
        "<TRACK TrackID=\"3\" Name=\"Has cue\" Genre=\"House\" Album=\"Theirs\" TotalTime=\"200\" AverageBpm=\"128.00\""
        " Tonality=\"C\" Location=\"" + location (path ("hascue.mp3")) + "\">"
        "<TEMPO Inizio=\"0.200\" Bpm=\"128.00\" Metro=\"4/4\" Battito=\"1\"/>"
        "<POSITION_MARK Name=\"Theirs\" Type=\"0\" Start=\"1.000\" Num=\"0\"/>"
        "<POSITION_MARK Name=\"\" Type=\"0\" Start=\"2.000\" Num=\"-1\"/>"
        "</TRACK>"
        "<TRACK TrackID=\"4\" Name=\"Zero\" TotalTime=\"100\" AverageBpm=\"0.00\" Location=\""
        + location (path ("zero.mp3")) + "\">"
        "<TEMPO Inizio=\"0.000\" Bpm=\"0.00\" Metro=\"4/4\" Battito=\"1\"/>"
        "</TRACK>"
        "<TRACK TrackID=\"5\" Name=\"Gone\" Location=\"file://localhost/nowhere/gone.mp3\"/>";
    // Playlist keys refer to the TrackID values above. "Top" repeats a track, "Friday" lies in a
    // folder and has one missing file, and "Only gone" has nothing left to make a mix from.
    const juce::String playlists =
        "<NODE Type=\"1\" Name=\"Top\" KeyType=\"0\" Entries=\"3\"><TRACK Key=\"1\"/><TRACK Key=\"2\"/><TRACK Key=\"1\"/></NODE>"
        "<NODE Type=\"0\" Name=\"Sets\" Count=\"2\">"
        "<NODE Type=\"1\" Name=\"Friday\" KeyType=\"0\" Entries=\"2\"><TRACK Key=\"2\"/><TRACK Key=\"5\"/></NODE>"
        "<NODE Type=\"1\" Name=\"Only gone\" KeyType=\"0\" Entries=\"1\"><TRACK Key=\"5\"/></NODE>"
        "</NODE>";
    const auto xml = writeBytes ("collection.xml", bytesOf (rekordbox (tracks, playlists)));

    AnalyticsCapture capture (state->settings());
    // Four of the five files exist. The zero-tempo track changes nothing, which leaves three
    // merged. The missing file is used by two playlists but counted once.
    EXPECT_EQ (import (xml), juce::StringArray ("rekordbox: 4 tracks (3 with their beat grid and cues), "
                                                "2 playlists made into mixes, 1 files not found on this computer"));

    // Read back from library.json: the merged fields are stored.
    Library stored;
    ASSERT_EQ (stored.tracks.size(), 4u);
    // The function must return a reference, so for an unknown name it records a failure and hands
    // back the first track. That is possible only because the size was asserted above.
    const auto find = [&] (const juce::String& name) -> const orvantis::Track&
    {
        for (const auto& t : stored.tracks)
            if (t.path == path (name))
                return t;
        ADD_FAILURE() << name;
        return stored.tracks.front();
    };

    const auto& steady = find ("steady.mp3");
    ASSERT_TRUE (steady.bpm.has_value());
    EXPECT_DOUBLE_EQ (*steady.bpm, 120.0);
    EXPECT_DOUBLE_EQ (steady.firstBeat, 0.0);
    EXPECT_TRUE (steady.importedGrid);
    // The key is stored in the wheel notation DJs use: A minor is 8A, and C major, further down,
    // is 8B.
    EXPECT_EQ (steady.keyText, "8A");
    // Comparing an optional with a number is false when it is empty, so a missing cue fails the
    // check instead of being read.
    EXPECT_EQ (steady.hotCues[0], 10.0);
    EXPECT_EQ (steady.hotCueNames[0], "Long");
    // Loop lengths are kept in beats. At 120 BPM a beat lasts 0.5 seconds, so 17.5 - 10.0 = 7.5
    // seconds make 15 beats.
    EXPECT_EQ (steady.hotCueLoops[0], 15.0);
    EXPECT_EQ (steady.hotCues[1], 10.0);
    // The loop lasts 0.6 seconds, which is 1.2 beats; the stored length is the nearest quarter
    // beat, 1.25.
    EXPECT_EQ (steady.hotCueLoops[1], 1.25);
    // The later cue of slot 2 replaced the earlier loop, loop length included.
    EXPECT_EQ (steady.hotCues[2], 30.0);
    EXPECT_EQ (steady.hotCueNames[2], "Second");
    EXPECT_FALSE (steady.hotCueLoops[2].has_value());
    EXPECT_FALSE (steady.hotCues[3].has_value());
    EXPECT_EQ (steady.cuePoint, 3.0);  // only the first memory cue counts
    EXPECT_EQ (steady.genre, "House");
    EXPECT_EQ (steady.album, "Alb");
    EXPECT_EQ (steady.comment, "Com");

    const auto& drifting = find ("drifting.mp3");
    ASSERT_TRUE (drifting.bpm.has_value());
    // Only a lower bound: the source goes from 120 to 122 BPM, and the test does not fix which
    // single value stands for the track.
    EXPECT_GT (*drifting.bpm, 119.0);
    // Taken from the start of the first tempo entry. The change at 16.5 seconds does not fit a
    // single tempo, so the grid has to keep anchors as well.
    EXPECT_DOUBLE_EQ (drifting.firstBeat, 0.5);
    EXPECT_FALSE (drifting.gridAnchors.empty());
    EXPECT_TRUE (drifting.importedGrid);

    // A hot cue of its own: grid, key and empty tags, but no cues at all.
    const auto& hascue = find ("hascue.mp3");
    EXPECT_EQ (hascue.bpm, 128.0);
    EXPECT_TRUE (hascue.importedGrid);
    EXPECT_EQ (hascue.keyText, "8B");
    EXPECT_EQ (hascue.hotCues[5], 42.0);
    // The collection offers a cue for this free slot, but it is not taken over.
    EXPECT_FALSE (hascue.hotCues[0].has_value());
    // The memory cue at 2.0 seconds is held back too, so the rule covers both kinds of cue.
    EXPECT_FALSE (hascue.cuePoint.has_value());
    EXPECT_EQ (hascue.genre, "Techno");
    EXPECT_EQ (hascue.album, "Theirs");

    // A tempo of 0 is no grid: nothing changed.
    const auto& zero = find ("zero.mp3");
    // The track itself is still imported and only the merge is skipped, which is why it counts
    // among the four but not among the three.
    EXPECT_FALSE (zero.bpm.has_value());
    EXPECT_FALSE (zero.importedGrid);

    ASSERT_EQ (stored.mixes.size(), 2u);
    EXPECT_EQ (stored.mixes[0].name, "rekordbox: Top");
    EXPECT_EQ (mixPaths (stored, stored.mixes[0]),
               juce::StringArray (path ("steady.mp3"), path ("drifting.mp3"), path ("steady.mp3")));
    // The name carries the folder path, joined with " / ". The playlist keeps its one file that
    // exists.
    EXPECT_EQ (stored.mixes[1].name, "rekordbox: Sets / Friday");
    EXPECT_EQ (mixPaths (stored, stored.mixes[1]), juce::StringArray ({ path ("drifting.mp3") }));

    ASSERT_TRUE (capture.sync());
    const auto events = capture.events();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[1].name, "import_library");
    EXPECT_EQ (events[1].params["from"].toString(), "rekordbox");
    // Two of the three playlists became mixes; "Only gone" is not counted.
    EXPECT_EQ ((int) events[1].params["lists"], 2);
}

TEST_F (PlaylistImport, RekordboxWithoutPlaylistsStillStoresTheMerge)
{
    audio ("a.mp3");
    // The track has no tempo entry and the playlist part is empty, so the key and the genre are
    // all there is to merge.
    const auto xml = writeBytes ("c.xml", bytesOf (rekordbox (
        "<TRACK TrackID=\"1\" Name=\"A\" Tonality=\"Am\" Genre=\"Disco\" Location=\"" + location (path ("a.mp3")) + "\"/>", {})));

    // The figure in brackets counts tracks that took anything over: a key and a genre are enough,
    // even without a grid or a cue.
    EXPECT_EQ (import (xml), juce::StringArray ("rekordbox: 1 tracks (1 with their beat grid and cues), 0 playlists made into mixes"));
    // No mix is made here, so a save tied to making mixes would lose the merged fields. Reading
    // the file again shows that they were written.
    Library stored;
    ASSERT_EQ (stored.tracks.size(), 1u);
    EXPECT_EQ (stored.tracks[0].keyText, "8A");
    EXPECT_EQ (stored.tracks[0].genre, "Disco");
    EXPECT_TRUE (stored.mixes.empty());
}

// Refused sources: a line each, nothing imported, no statistics event, and an
// unsafe or oversized document is refused without being read.
TEST_F (PlaylistImport, RefusedSources)
{
    audio ("a.mp3");
    // A valid collection that names an existing file: if one of the documents built on it were
    // accepted, the library would no longer be empty.
    const auto body = "<COLLECTION><TRACK Location=\"" + location (path ("a.mp3")) + "\"/></COLLECTION></DJ_PLAYLISTS>";
    // The bare declaration defines no entity, which shows that a document type alone is enough for
    // a refusal.
    const auto doctype = writeBytes ("doctype.xml", bytesOf ("<?xml version=\"1.0\"?><!DOCTYPE DJ_PLAYLISTS><DJ_PLAYLISTS>" + body));
    const auto entity = writeBytes ("entity.xml", bytesOf ("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"e\">]><DJ_PLAYLISTS>" + body));
    const auto big = writeBytes ("big.xml", bytesOf ("<DJ_PLAYLISTS>" + body));
    // One byte over the limit, so the check sits right at the boundary. The beginning of the file
    // is still a readable collection, and only its size rules it out.
    std::filesystem::resize_file (big.getFullPathName().toStdString(),
                                  (std::uintmax_t) orvantis::Interop::maxDocumentBytes + 1);  // sparse: costs no disk
    const auto notRekordbox = writeBytes ("other.xml", "<plist><dict/></plist>");
    // A folder whose name ends like a document is still treated as a playlist source, but since it
    // is no file it gets the same line as a missing one.
    const auto folderXml = music.folder().getChildFile ("x.xml");
    ASSERT_TRUE (folderXml.createDirectory());
    const auto folderM3U = music.folder().getChildFile ("y.m3u");
    ASSERT_TRUE (folderM3U.createDirectory());

    AnalyticsCapture capture (state->settings());

    struct Case { juce::File item; juce::String message; };
    const std::vector<Case> cases {
        { doctype, "doctype.xml: Not a rekordbox XML file" },
        { entity, "entity.xml: Not a rekordbox XML file" },
        { big, "big.xml: Not a rekordbox XML file" },
        { notRekordbox, "other.xml: Not a rekordbox XML file" },
        { folderXml, "x.xml: File not found: " + folderXml.getFullPathName() },
        { music.folder().getChildFile ("missing.xml"), "missing.xml: File not found: " + path ("missing.xml") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ (import (c.item), juce::StringArray (c.message));
        // The time limit is there for the oversized document: a refusal based on the size alone
        // takes far less than reading it all.
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (500));
    }
    EXPECT_TRUE (state->library.tracks.empty());
    EXPECT_TRUE (state->library.mixes.empty());

    // A folder with a playlist's name reads as an empty playlist (and is reported);
    // other folders and audio files are no playlist sources.
    EXPECT_EQ (import (folderM3U), juce::StringArray ("None of the files in y.m3u are on this computer"));
    import (music.folder(), false);
    import (music.folder().getChildFile ("a.mp3"), false);
    import (writeBytes ("notes.txt", "x"), false);

    ASSERT_TRUE (capture.sync());
    // The one import event comes from the folder named like a playlist. The refused documents and
    // the items that are no playlist sources send none.
    EXPECT_EQ (capture.names(), juce::StringArray ({ "app_open", "import_library" }));
}

// The chooser's completion: playlist sources first, the rest in one import, and
// one "Imported" box with the playlist lines only.
TEST_F (PlaylistImport, ChosenItems)
{
    audio ("loose.mp3");
    audio ("listed.mp3");
    audio ("folder/deep.mp3");
    const auto list = writeBytes ("set.m3u", "listed.mp3\n");

    juce::StringArray shown;
    // The presenter is static and refers to the local list, so it is set back to null at the end
    // of the test.
    AppState::importedPresenter = [&shown] (const juce::String& m) { shown.add (m); };

    state->importChosen ({ juce::File (path ("loose.mp3")), list, music.folder().getChildFile ("folder") });
    EXPECT_EQ (shown, juce::StringArray ("Playlist set made into a mix"));
    // The list's file, the loose file and the one inside the folder. The plain folder is searched
    // for audio and adds no line to the box.
    ASSERT_EQ (state->library.tracks.size(), 3u);
    // The playlist went first, so its file was imported first.
    EXPECT_EQ (state->library.tracks[0].path, path ("listed.mp3"));

    // Only audio: imported, nothing shown.
    shown.clear();
    audio ("later.mp3");
    state->importChosen ({ juce::File (path ("later.mp3")) });
    EXPECT_TRUE (shown.isEmpty());
    // The count goes from three to four, so the audio was imported even though no box appeared.
    EXPECT_EQ (state->library.tracks.size(), 4u);

    // Several playlist sources: one box, lines joined with a line feed.
    state->importChosen ({ list, writeBytes ("none.m3u", "x.mp3\n") });
    // Both lines come in one call, in the order chosen. The list is imported a second time here
    // and gives the same success line as before.
    EXPECT_EQ (shown, juce::StringArray ("Playlist set made into a mix\nNone of the files in none.m3u are on this computer"));

    // Nothing chosen (a cancelled chooser): nothing happens.
    shown.clear();
    state->importChosen ({});
    // The list was cleared just before, so an empty result means that the presenter was not
    // called, not even with an empty text.
    EXPECT_TRUE (shown.isEmpty());

    AppState::importedPresenter = nullptr;
}
