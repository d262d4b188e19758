/*
 * Checks how the library and its side files live on disk: the exact JSON text, lenient loading of
 * odd or damaged files, failed saves, track removal, artwork and waveforms. Constructing a Library
 * loads library.json from the data folder, so a test plants a file first and then constructs, or
 * saves and constructs a second Library to see what was written. Some tests change state of the
 * whole process, such as the time zone, a file size limit or a static flag, so the order of their
 * steps matters.
 */
#include "library/Library.h"
#include "library/TrackId.h"
#include "library/TrackJson.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

using namespace orvantis;
using orvantis::test::DataFolderTest;
using orvantis::test::ScopedEnv;
using orvantis::test::ScopedTempFolder;

namespace
{
// Sets the process time zone for the lifetime of the object (the C library
// caches it, so tzset must be called on both ends).
struct ScopedTimeZone
{
    explicit ScopedTimeZone (const char* tz) : env ("TZ", tz) { ::tzset(); }
    ~ScopedTimeZone() { restore(); }
    void restore() { ::tzset(); }
    ScopedEnv env;
};

// file() only builds a path. writeLibrary has to run before the Library under test is constructed,
// as the file is read in the constructor.
struct LibraryFixture : DataFolderTest
{
    juce::File file (const juce::String& name) const { return data.folder().getChildFile (name); }
    void writeLibrary (const juce::String& text) const { file ("library.json").replaceWithText (text); }

    // The raw strings hold plain line feeds, while library.json ends its lines with CR LF.
    static juce::String crlf (const char* lfText) { return juce::String (lfText).replace ("\n", "\r\n"); }
};

// Takes months from 1 to 12 and hands JUCE its 0 to 11, so March comes in as 3 and goes on as 2.
// The false means UTC, which keeps the result the same under whichever time zone a test has set.
juce::int64 utcMillis (int y, int mo, int d, int h, int mi, int s, int ms)
{
    return juce::Time (y, mo - 1, d, h, mi, s, ms, false).toMilliseconds();
}

// Sets the optional fields, so the golden text shows their keys and their order. It is also the
// expected value after a reload; a change here needs the same change in goldenText.
Track fullTrack()
{
    Track t;
    t.id = "0B7E2C1A-5D4F-4A3B-9C8D-7E6F5A4B3C2D";
    t.title = juce::String::fromUTF8 ("Caf\xc3\xa9 \"Live\"");
    t.artist = "Artist";
    t.path = "/music/Artist - Song.mp3";
    t.duration = 245.5;
    t.bpm = 128.0;
    t.firstBeat = 0.25;
    t.detectedFirstBeat = 0.3;
    t.cuePoint = 1.5;
    t.gridAnchors = { { 64.0, 30.25 } };
    t.detectedAnchors = { { 32.0, 15.125 }, { 96.0, 45.0 } };
    t.vocalPresence = 0.75;
    t.importedGrid = true;
    t.hotCueLoops[0] = 4.0;
    t.keyText = "8A";
    t.energy = 0.625;
    t.analysis = AnalysisState::done;
    t.stemStatus = StemStatus::ready;
    t.addedAt = utcMillis (2024, 3, 1, 12, 34, 56, 789);
    t.album = "Album"; t.albumArtist = "Various"; t.label = "Label"; t.isrc = "GBAAA2400001";
    t.genre = "House"; t.composer = "Composer"; t.comment = "Line one\nline two";
    t.license = "CC BY 4.0";
    t.sourceURL = "https://example.org/track";
    t.year = 2019;
    t.hotCues[2] = 12.5;
    t.hotCueNames[0] = "Drop";
    return t;
}

// Leaves the optional fields unset, so their keys must be missing from the golden text, except
// hotCues, which is written even with eight empty slots. A reloaded copy does not equal this
// track, because its stem status comes back as none.
Track freshTrack()
{
    Track t;
    t.id = "11111111-2222-4333-8444-555555555555";
    t.title = "Intro";
    t.artist = "Unknown artist";
    t.path = "/music/Intro.wav";
    t.analysis = AnalysisState::analysing;   // running: saved as pending
    t.stemStatus = StemStatus::splitting;    // running: saved as not split
    t.addedAt = utcMillis (2024, 1, 2, 3, 4, 5, 6);
    return t;
}

const char* goldenText = R"({
  "version": 1,
  "tracks": [
    {
      "id": "0B7E2C1A-5D4F-4A3B-9C8D-7E6F5A4B3C2D",
      "title": "Caf\u00e9 \"Live\"",
      "artist": "Artist",
      "path": "/music/Artist - Song.mp3",
      "duration": 245.5,
      "bpm": 128.0,
      "firstBeat": 0.25,
      "detectedFirstBeat": 0.3,
      "cuePoint": 1.5,
      "gridAnchors": [
        [
          64.0,
          30.25
        ]
      ],
      "detectedAnchors": [
        [
          32.0,
          15.125
        ],
        [
          96.0,
          45.0
        ]
      ],
      "vocalPresence": 0.75,
      "importedGrid": true,
      "hotCueLoops": [
        4.0,
        null,
        null,
        null,
        null,
        null,
        null,
        null
      ],
      "key": "8A",
      "energy": 0.625,
      "analysis": "done",
      "stemStatus": "ready",
      "addedAt": "2024-03-01T12:34:56.789Z",
      "album": "Album",
      "albumArtist": "Various",
      "label": "Label",
      "isrc": "GBAAA2400001",
      "genre": "House",
      "composer": "Composer",
      "comment": "Line one\nline two",
      "license": "CC BY 4.0",
      "sourceURL": "https://example.org/track",
      "year": 2019,
      "hotCues": [
        null,
        null,
        12.5,
        null,
        null,
        null,
        null,
        null
      ],
      "hotCueNames": [
        "Drop",
        "",
        "",
        "",
        "",
        "",
        "",
        ""
      ]
    },
    {
      "id": "11111111-2222-4333-8444-555555555555",
      "title": "Intro",
      "artist": "Unknown artist",
      "path": "/music/Intro.wav",
      "duration": 0.0,
      "firstBeat": 0.0,
      "key": "",
      "energy": 0.5,
      "analysis": "pending",
      "stemStatus": "notSplit",
      "addedAt": "2024-01-02T03:04:05.006Z",
      "hotCues": [
        null,
        null,
        null,
        null,
        null,
        null,
        null,
        null
      ]
    }
  ],
  "mixes": [
    {
      "id": "M1",
      "name": "Set",
      "masterBPM": 124.0,
      "followTempo": false,
      "createdAt": "1970-01-01T00:00:00.000Z",
      "entries": [
        {
          "id": "E1",
          "track": "11111111-2222-4333-8444-555555555555",
          "transition": {
            "preset": "cut",
            "bars": 1,
            "tempoMode": "ramp",
            "outgoing": {
            },
            "incoming": {
              "bass": {
                "points": [
                  {
                    "x": 0.0,
                    "gain": 0.0
                  },
                  {
                    "x": 1.0,
                    "gain": 1.0
                  }
                ]
              }
            },
            "isCustom": true
          },
          "offsetBars": 0
        }
      ]
    }
  ]
})";

// A mix whose transition curves are short enough to spell out.
Mix goldenMix()
{
    Mix m;
    m.id = "M1";
    m.name = "Set";
    MixEntry e;
    e.id = "E1";
    e.track = "11111111-2222-4333-8444-555555555555";
    e.transition = TransitionSpec (TransitionPreset::cut);
    // The curves are changed after the preset is assigned, since that assignment replaces the
    // whole transition. Outgoing becomes an empty object in the text, and incoming holds a single
    // bass curve of two points, (0, 0) and (1, 1).
    e.transition.outgoing.clear();
    e.transition.incoming = { { StemKind::bass, GainCurve::fadeIn() } };
    e.transition.isCustom = true;
    m.entries.push_back (e);
    return m;
}
} // namespace

//==============================================================================
TEST_F (LibraryFixture, GoldenFileBytesAndRoundTrip)
{
    // The golden times end in Z, as they are written for a zone at UTC; in another zone they would
    // carry local time and an offset, and the bytes would differ.
    ScopedTimeZone utc ("UTC");
    const auto expected = crlf (goldenText);

    {
        Library lib;
        lib.tracks = { fullTrack(), freshTrack() };
        lib.mixes = { goldenMix() };
        lib.save();
    }

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("library.json").loadFileAsData (bytes));
    const auto actual = juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());
    if (actual != expected)
        file ("library.json").copyFileTo (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("library.actual.json"));
    EXPECT_EQ (actual.toStdString(), expected.toStdString());
    ASSERT_GE (bytes.getSize(), 3u);
    EXPECT_NE (0, std::memcmp (bytes.getData(), "\xef\xbb\xbf", 3)) << "no byte-order mark";

    Library reloaded;
    ASSERT_EQ (reloaded.tracks.size(), 2u);
    EXPECT_EQ (reloaded.tracks[0], fullTrack());

    auto fresh = freshTrack();
    fresh.analysis = AnalysisState::analysing;  // pending again, so queued at once
    fresh.stemStatus = StemStatus::none;
    EXPECT_EQ (reloaded.tracks[1], fresh);
    ASSERT_EQ (reloaded.mixes.size(), 1u);
    EXPECT_TRUE (reloaded.mixes[0] == goldenMix());
}

TEST (AddedAt, OffsetIsTheOneInForceAtThatInstant)
{
    // Just after clocks go forward, and in winter: the written local time and
    // offset must name the same instant, so the time survives a reload.
    ScopedTimeZone cet ("CET-1CEST,M3.5.0,M10.5.0/3");
    // The clocks go forward at 01:00 UTC on 31 March, so 01:30 UTC is already 03:30 at +02:00.
    // They go back at 01:00 UTC on 27 October, so 00:30 and 01:30 UTC both show 02:30 and only the
    // offset tells them apart.
    const struct { juce::int64 millis; const char* text; } cases[] = {
        { utcMillis (2024, 3, 31, 1, 30, 0, 0),   "2024-03-31T03:30:00.000+02:00" },
        { utcMillis (2024, 10, 27, 0, 30, 0, 0),  "2024-10-27T02:30:00.000+02:00" },
        { utcMillis (2024, 10, 27, 1, 30, 0, 0),  "2024-10-27T02:30:00.000+01:00" },
        { utcMillis (2024, 1, 15, 12, 0, 0, 250), "2024-01-15T13:00:00.250+01:00" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (addedAtText (c.millis), c.text);
        EXPECT_EQ (juce::Time::fromISO8601 (addedAtText (c.millis)).toMilliseconds(), c.millis);
    }
}

TEST (AddedAt, WritesLocalTimeWithOffsetAndReadsItBack)
{
    const auto t = utcMillis (2024, 7, 15, 20, 0, 0, 5);
    struct Case { const char* tz; const char* text; };
    // POSIX zone strings count hours west of UTC, so the sign is the reverse of the written
    // offset: XST-5:30 lies east, and 20:00 UTC becomes 01:30 on the next day at +05:30. The
    // half-hour zones check that the minutes are applied in the right direction as well.
    const Case cases[] = {
        { "UTC",           "2024-07-15T20:00:00.005Z" },
        { "XST-5:30",      "2024-07-16T01:30:00.005+05:30" },
        { "NST+3:30",      "2024-07-15T16:30:00.005-03:30" },
        { "EST+5",         "2024-07-15T15:00:00.005-05:00" },
    };
    for (const auto& c : cases)
    {
        ScopedTimeZone zone (c.tz);
        EXPECT_EQ (addedAtText (t), c.text) << c.tz;
        Track track;
        track.addedAt = t;
        EXPECT_EQ (trackFromJson (toJson (track)).addedAt, t) << c.tz;
    }
}

//==============================================================================
TEST_F (LibraryFixture, TrackElementEdgeCases)
{
    struct Case
    {
        const char* name;
        const char* element;
        std::function<void (const Track&)> check;
    };

    // Null is not treated alike: for bpm it means unset, for detectedFirstBeat a set 0. Malformed
    // anchors are skipped one by one, arrays longer than eight slots are cut, and a short one
    // leaves the remaining slots unset. Of the analysis texts tried here, done and failed are
    // kept, while analysing queues the track again. An id that could act as a path is replaced by
    // a new one of 36 characters, so it does not end up in a file name.
    const std::vector<Case> cases = {
        { "null bpm is no bpm", R"({"id":"A","bpm":null})", [] (const Track& t) { EXPECT_FALSE (t.bpm.has_value()); } },
        { "bpm value", R"({"id":"A","bpm":124.5})", [] (const Track& t) { EXPECT_EQ (t.bpm, 124.5); } },
        { "null detectedFirstBeat is a set 0", R"({"id":"A","detectedFirstBeat":null})",
          [] (const Track& t) { EXPECT_EQ (t.detectedFirstBeat, 0.0); } },
        { "bad anchors skipped", R"({"id":"A","gridAnchors":[[1,2],[1,2,3],5,[3,4]]})",
          [] (const Track& t) { EXPECT_EQ (t.gridAnchors, (std::vector<BeatGrid::Anchor> { { 1, 2 }, { 3, 4 } })); } },
        { "ten cue names load eight", R"({"id":"A","hotCueNames":["a","b","c","d","e","f","g","h","i","j"]})",
          [] (const Track& t) { EXPECT_EQ (t.hotCueNames[7], "h"); EXPECT_EQ (t.hotCueNames[0], "a"); } },
        { "short hot cue array", R"({"id":"A","hotCues":[null,null,12.5]})",
          [] (const Track& t) {
              for (int i = 0; i < 8; ++i)
                  EXPECT_EQ (t.hotCues[(size_t) i].has_value(), i == 2) << i;
              EXPECT_EQ (t.hotCues[2], 12.5);
          } },
        { "long loop array", R"({"id":"A","hotCueLoops":[1,2,3,4,5,6,7,8,9,10]})",
          [] (const Track& t) { EXPECT_EQ (t.hotCueLoops[7], 8.0); } },
        { "absent energy is one half", R"({"id":"A"})", [] (const Track& t) { EXPECT_EQ (t.energy, 0.5); } },
        { "failed analysis stays failed", R"({"id":"A","analysis":"failed"})",
          [] (const Track& t) { EXPECT_EQ (t.analysis, AnalysisState::failed); } },
        { "done analysis stays done", R"({"id":"A","analysis":"done"})",
          [] (const Track& t) { EXPECT_EQ (t.analysis, AnalysisState::done); } },
        { "unknown analysis is queued again", R"({"id":"A","analysis":"analysing"})",
          [] (const Track& t) { EXPECT_EQ (t.analysis, AnalysisState::analysing); } },
        { "unknown stem status is none", R"({"id":"A","stemStatus":"splitting"})",
          [] (const Track& t) { EXPECT_EQ (t.stemStatus, StemStatus::none); } },
        { "number where text expected", R"({"id":"A","title":12,"year":"2019"})",
          [] (const Track& t) { EXPECT_EQ (t.title, "12"); EXPECT_EQ (t.year, 2019); } },
        { "importedGrid absent is false", R"({"id":"A"})", [] (const Track& t) { EXPECT_FALSE (t.importedGrid); } },
        { "missing id gets a fresh one", R"({"title":"x"})",
          [] (const Track& t) { EXPECT_TRUE (isSafeTrackId (t.id)); EXPECT_EQ (t.id.length(), 36); } },
        { "path-like id gets a fresh one", R"({"id":"../../etc"})",
          [] (const Track& t) { EXPECT_NE (t.id, "../../etc"); EXPECT_EQ (t.id.length(), 36); } },
        { "dot id gets a fresh one", R"({"id":".."})", [] (const Track& t) { EXPECT_EQ (t.id.length(), 36); } },
        { "backslash id gets a fresh one", R"({"id":"a\\b"})", [] (const Track& t) { EXPECT_EQ (t.id.length(), 36); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeLibrary (juce::String (R"({"version":1,"tracks":[)") + c.element + "]}");
        Library lib;
        ASSERT_EQ (lib.tracks.size(), 1u);
        c.check (lib.tracks[0]);
    }
}

// The first of two tracks with the same id wins, and entries that are not objects are dropped.
// Look-ups are case-sensitive, so "a" does not find "A".
TEST_F (LibraryFixture, DuplicateIdsAndNonObjectsInTracks)
{
    writeLibrary (R"({"tracks":[{"id":"A","title":"one"},{"id":"A","title":"two"},5,"x"]})");
    Library lib;
    ASSERT_EQ (lib.tracks.size(), 2u);
    EXPECT_EQ (lib.track ("A")->title, "one");
    EXPECT_EQ (lib.track ("a"), nullptr);
}

// Look-ups remember where they found a track; callers then insert, erase and
// reorder the vector directly, and every look-up must still find the right one.
TEST_F (LibraryFixture, TrackLookUpFollowsEditsOfTheVector)
{
    Library lib;
    for (const char* id : { "A", "B", "C", "D" })
    {
        Track t;
        t.id = id;
        t.title = juce::String ("title ") + id;
        lib.tracks.push_back (t);
    }
    const auto titleOf = [&lib] (const char* id) { auto* t = lib.track (id); return t != nullptr ? t->title : juce::String ("<none>"); };

    // This first pass fills the remembered positions; the edits below then make them wrong, which
    // is what the later look-ups are about.
    for (const char* id : { "A", "B", "C", "D" })
        EXPECT_EQ (titleOf (id), juce::String ("title ") + id);

    // C moves from index 2 to 1 and D from 3 to 2. The remembered index 3 of D is now past the end
    // of a three-track vector, so a look-up has to check the range as well as the id before it
    // uses a remembered place.
    lib.tracks.erase (lib.tracks.begin() + 1);  // B goes, C and D move up
    EXPECT_EQ (titleOf ("B"), "<none>");
    EXPECT_EQ (titleOf ("C"), "title C");
    EXPECT_EQ (titleOf ("D"), "title D");

    std::reverse (lib.tracks.begin(), lib.tracks.end());
    for (const char* id : { "A", "C", "D" })
        EXPECT_EQ (titleOf (id), juce::String ("title ") + id);

    Track replacement;
    replacement.id = "B";
    replacement.title = "new B";
    // After the reversal the order is D, C, A, so index 1 is C. The vector keeps its size and its
    // storage here, so neither could reveal the change; only comparing the id at that place does.
    lib.tracks[1] = replacement;  // C replaced in place by another id
    EXPECT_EQ (titleOf ("C"), "<none>");
    EXPECT_EQ (titleOf ("B"), "new B");

    lib.tracks.clear();
    EXPECT_EQ (titleOf ("A"), "<none>");
    EXPECT_EQ (lib.track (""), nullptr);
}

TEST_F (LibraryFixture, WholeFileCases)
{
    struct Case
    {
        const char* name;
        juce::String text;   // empty: no file at all
        bool keptAside;
    };
    // A missing or blank file and an object without tracks just mean an empty library. Text that
    // does not parse, nests too deeply or has a root other than an object counts as unreadable, so
    // a copy is kept, as the next save would otherwise overwrite the only data there is.
    const std::vector<Case> cases = {
        { "missing", {}, false },
        { "empty", " \r\n", false },
        { "not json", "{\"tracks\": [ {\"id\": \"A\"", true },
        { "array root", "[]", true },
        { "deeply nested", juce::String::repeatedString ("[", 100000), true },
        { "no tracks key", "{\"version\": 1}", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const auto& f : data.folder().findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
        if (c.text.isNotEmpty())
            writeLibrary (c.text);

        Library lib;
        EXPECT_TRUE (lib.tracks.empty());
        Library startedAgain;  // a second start before any save keeps no second copy

        auto asides = data.folder().findChildFiles (juce::File::findFiles, false, "library.json.unreadable-*");
        ASSERT_EQ (asides.size(), c.keptAside ? 1 : 0);
        if (c.keptAside)
        {
            EXPECT_EQ (asides[0].loadFileAsString(), c.text);
        }

        // Saving now replaces the damaged library.json, the moment at which its content would be
        // lost if no copy had been made.
        lib.tracks.push_back (freshTrack());
        lib.save();

        // The damaged original is still there beside the new library.
        asides = data.folder().findChildFiles (juce::File::findFiles, false, "library.json.unreadable-*");
        ASSERT_EQ (asides.size(), c.keptAside ? 1 : 0);
        if (c.keptAside)
        {
            EXPECT_EQ (asides[0].loadFileAsString(), c.text);
        }
        EXPECT_TRUE (juce::JSON::parse (file ("library.json")).isObject());
        EXPECT_TRUE (data.folder().findChildFiles (juce::File::findFiles, false, "library_temp*").isEmpty());
    }
}

TEST_F (LibraryFixture, MixesAreReadAndWrittenBackOrEmpty)
{
    {
        Library lib;
        lib.save();
    }
    EXPECT_TRUE (file ("library.json").loadFileAsString().contains ("\"mixes\": []"));

    // Every element becomes a mix, in order, without checks or de-duplication.
    const char* mixes = R"([{"id":"M","name":"Set","masterBPM":126.0,"entries":[{"id":"E","track":"T"}]},
                            {"id":"M"}, 7])";
    writeLibrary (juce::String (R"({"version":1,"tracks":[],"mixes":)") + mixes + "}");
    std::vector<Mix> loaded;
    {
        Library lib;
        // Three elements give three mixes: the repeated id M is kept, and the number 7 becomes a
        // mix with an empty id. Tracks differ, as their duplicates and non-objects are dropped.
        ASSERT_EQ (lib.mixes.size(), 3u);
        EXPECT_EQ (lib.mixes[0].name, "Set");
        EXPECT_EQ (lib.mixes[0].masterBPM, 126.0);
        ASSERT_EQ (lib.mixes[0].entries.size(), 1u);
        EXPECT_EQ (lib.mixes[0].entries[0].track, "T");
        EXPECT_EQ (lib.mixes[1].id, "M");
        EXPECT_EQ (lib.mixes[2].id, "");
        loaded = lib.mixes;
        lib.save();
    }
    EXPECT_TRUE (Library().mixes == loaded);
}

TEST_F (LibraryFixture, SaveFailureKeepsThePreviousFile)
{
    Library lib;
    lib.tracks.push_back (freshTrack());
    lib.save();
    const auto before = file ("library.json").loadFileAsString();

    // A full disk, as far as this process can tell: writes past 4 KB fail. The
    // half-written temporary file must never replace the good library.
    {
        for (int i = 0; i < 200; ++i)
            lib.tracks.push_back (fullTrack());

        // A write past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write call fails with an error instead, and that is the case to be
        // tested.
        const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit previous {};
        ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &previous), 0);
        rlimit small = previous;
        // Only the soft limit goes down; an unprivileged process may raise it again up to the hard
        // limit, but could not restore a lowered hard limit.
        small.rlim_cur = 4096;
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

        lib.save();
        // Starts with the first bytes of the PNG signature, so the format is accepted, and its
        // 8192 bytes exceed the limit only when they are written.
        const juce::uint8 bigPng[8192] = { 0x89, 0x50, 0x4e, 0x47 };
        const bool artworkSaved = Library::saveArtwork (freshTrack().id, juce::MemoryBlock (bigPng, sizeof (bigPng)), true);

        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);

        EXPECT_FALSE (artworkSaved);
        EXPECT_EQ (Library::artworkFile (freshTrack().id), juce::File());
    }
    EXPECT_EQ (file ("library.json").loadFileAsString(), before);
    EXPECT_TRUE (data.folder().findChildFiles (juce::File::findFiles, false, "library_temp*").isEmpty());

    // A read-only data folder: the temporary file cannot be created.
    if (::geteuid() != 0)
    {
        // Root passes permission checks, which would let the save succeed, so this part is left to
        // other users. Write permission has to return before anything in the folder can be created
        // or deleted again.
        data.folder().setReadOnly (true);
        lib.tracks.clear();
        lib.save();
        data.folder().setReadOnly (false);
        EXPECT_EQ (file ("library.json").loadFileAsString(), before);
    }
}

//==============================================================================
TEST (DataFolder, EnvironmentAndXdgLookup)
{
    ScopedTempFolder home;
    ScopedEnv homeEnv ("HOME", home.folder().getFullPathName());
    const auto dirs = home / ".config/user-dirs.dirs";
    dirs.getParentDirectory().createDirectory();

    struct Case { const char* name; const char* data; const char* dirsText; bool makeFolder; const char* expected; };
    // ORVANTIS_DATA wins if it has a value. Otherwise XDG_CONFIG_HOME is taken from
    // user-dirs.dirs, with $HOME expanded and comments and indents allowed, but only if that
    // folder exists; failing that, .config is used. The cfg folder made for the third case is
    // still there in the fourth, which therefore names another one.
    const Case cases[] = {
        { "set", "DATA", "", false, "DATA" },
        { "empty value ignored", "", "", false, ".config/Orvantis" },
        { "xdg line", "", "# comment\n  XDG_CONFIG_HOME=\"$HOME/cfg\"\n", true, "cfg/Orvantis" },
        { "xdg folder missing", "", "XDG_CONFIG_HOME=\"$HOME/nothere\"\n", false, ".config/Orvantis" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dirs.replaceWithText (c.dirsText);
        if (c.makeFolder)
            (home / "cfg").createDirectory();
        // DATA is a marker for a path known only at run time. The other cases set the variable to
        // an empty text, which must count as not set.
        const juce::String data = juce::String (c.data) == "DATA" ? (home / "data").getFullPathName() : juce::String();
        ScopedEnv env ("ORVANTIS_DATA", data);

        const auto folder = Library::dataFolder();
        EXPECT_EQ (folder, data.isNotEmpty() ? juce::File (data) : home.folder().getChildFile (c.expected));
        EXPECT_TRUE (folder.isDirectory());
    }
}

//==============================================================================
TEST_F (LibraryFixture, RemoveDropsTracksMixEntriesAndFiles)
{
    Library lib;
    auto a = freshTrack();
    auto b = freshTrack();
    b.id = "22222222-2222-4333-8444-555555555555";
    lib.tracks = { a, b };
    Mix m;
    m.id = "M";
    m.entries.resize (2);
    m.entries[0].id = "E1";
    m.entries[0].track = a.id;
    m.entries[1].id = "E2";
    m.entries[1].track = b.id;
    lib.mixes = { m };

    const auto wave = lib.waveformFile (a.id);
    wave.create();
    // Ten bytes that begin with the JPEG signature. They must not be cut to eight, since
    // saveArtwork refuses data that short even with a correct signature, as SaveArtworkCases
    // shows.
    const juce::uint8 jpeg[] = { 0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4, 5, 6 };
    ASSERT_TRUE (Library::saveArtwork (a.id, juce::MemoryBlock (jpeg, sizeof (jpeg)), false));
    const auto art = Library::artworkFile (a.id);
    ASSERT_TRUE (art.existsAsFile());

    juce::StringArray reported;
    lib.onTracksRemoved = [&] (const juce::StringArray& ids) { reported = ids; };
    // The unknown id must not stop the removal of the known one, and the callback reports the
    // request as given, unknown id included.
    lib.remove ({ a.id, "unknown-id" });

    ASSERT_EQ (lib.tracks.size(), 1u);
    EXPECT_EQ (lib.tracks[0].id, b.id);
    ASSERT_EQ (lib.mixes.size(), 1u) << "the mix stays";
    const auto& entries = lib.mixes[0].entries;
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].track, b.id);
    EXPECT_FALSE (wave.exists());
    EXPECT_FALSE (art.exists());
    EXPECT_EQ (reported, juce::StringArray (a.id, juce::String ("unknown-id")));
    EXPECT_EQ (Library().tracks.size(), 1u) << "remove saves";
}

TEST_F (LibraryFixture, UnsafeIdsNeverNameFiles)
{
    // Files a path-like id would reach if it were joined to a folder name.
    const auto precious = file ("Precious.bin");
    // Both files sit one level above Waveforms and Artwork, where ../Precious would lead from
    // either folder.
    const auto preciousArt = file ("Precious.jpg");
    precious.replaceWithText ("keep");
    preciousArt.replaceWithText ("keep");
    (data / "Waveforms").createDirectory();
    (data / "Artwork").createDirectory();

    const juce::uint8 jpeg[] = { 0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4, 5, 6 };
    for (const juce::String id : { "", ".", "..", "../Precious", "a/b", "a\\b", "../library" })
    {
        SCOPED_TRACE (id.toStdString());
        Library lib;
        EXPECT_EQ (lib.waveformFile (id), juce::File());
        EXPECT_EQ (Library::artworkFile (id), juce::File());
        // The same bytes are accepted under a proper id, so only the id can cause the refusal.
        EXPECT_FALSE (Library::saveArtwork (id, juce::MemoryBlock (jpeg, sizeof (jpeg)), true));
        EXPECT_TRUE (lib.waveform (id).empty());
        lib.remove ({ id });
        EXPECT_TRUE (precious.existsAsFile());
        EXPECT_TRUE (preciousArt.existsAsFile());
    }
    EXPECT_EQ (data.folder().findChildFiles (juce::File::findFiles, true, "*.jpg").size(), 1);
}

//==============================================================================
TEST_F (LibraryFixture, WaveformFileCases)
{
    // Float number i holds i / 1000, so a value tells its position in the file. floatsWritten is
    // separate from count, to make files whose header promises more or less than what follows.
    auto makeFile = [] (double pps, juce::int32 count, int floatsWritten)
    {
        juce::MemoryOutputStream out;
        out.writeDouble (pps);   // JUCE streams write little-endian
        out.writeInt (count);
        for (int i = 0; i < floatsWritten; ++i)
            out.writeFloat ((float) i / 1000.0f);
        return out.getMemoryBlock();
    };

    struct Case { const char* name; juce::MemoryBlock data; bool exists; bool expectBands; double expectedPps; };
    // When the 12-byte header can be read, its rate is kept even if the bands are refused;
    // otherwise the default of 50 holds. In the wrapping case 0x15555556 columns of 12 bytes come
    // to 8 in 32 bits, less than the 12 bytes that follow, so a 32-bit check would accept it.
    const std::vector<Case> cases = {
        { "valid", makeFile (50.0, 4, 12), true, true, 50.0 },
        { "extra bytes are fine", makeFile (25.0, 2, 10), true, true, 25.0 },
        { "truncated points", makeFile (40.0, 1000, 1500), true, false, 40.0 },
        { "count that wraps in 32 bits", makeFile (30.0, 0x15555556, 3), true, false, 30.0 },
        { "huge count", makeFile (30.0, 0x7fffffff, 3), true, false, 30.0 },
        { "negative count", makeFile (30.0, -5, 30), true, false, 30.0 },
        { "zero count", makeFile (20.0, 0, 0), true, false, 20.0 },
        { "too short for a header", juce::MemoryBlock ("12345678", 8), true, false, 50.0 },
        { "missing", {}, false, false, 50.0 },
    };

    Library lib;
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto id = "W" + juce::String (n++);
        const auto f = lib.waveformFile (id);
        f.getParentDirectory().createDirectory();
        if (c.exists)
            f.replaceWithData (c.data.getData(), c.data.getSize());

        const auto& w = lib.waveform (id);
        EXPECT_EQ (w.pointsPerSecond, c.expectedPps);
        EXPECT_EQ (! w.empty(), c.expectBands);
        if (c.expectBands)
        {
            const auto count = (size_t) juce::ByteOrder::littleEndianInt ((const char*) c.data.getData() + 8);
            ASSERT_EQ (w.low.size(), count);
            ASSERT_EQ (w.mid.size(), count);
            ASSERT_EQ (w.high.size(), count);
            EXPECT_FLOAT_EQ (w.low[1], 0.001f);
            // The bands follow one another. With four columns, low holds floats 0 to 3, mid starts
            // at float 4 (0.004) and high ends at float 11 (0.011).
            EXPECT_FLOAT_EQ (w.mid[0], (float) count / 1000.0f);
            EXPECT_FLOAT_EQ (w.high[count - 1], (float) (3 * count - 1) / 1000.0f);
        }
        else
        {
            EXPECT_TRUE (w.mid.empty() && w.high.empty());
        }

        // Cached: a file written later is not read until the entry is erased.
        f.replaceWithData (makeFile (10.0, 1, 3).getData(), 24);
        // The same address and the old rate show that the cached entry came back. This holds for
        // empty results too: the missing file stays cached as missing even after a valid one
        // appears.
        EXPECT_EQ (&lib.waveform (id), &w);
        EXPECT_EQ (lib.waveform (id).pointsPerSecond, c.expectedPps);
    }
}

//==============================================================================
TEST_F (LibraryFixture, SaveArtworkCases)
{
    const juce::uint8 jpegBytes[] = { 0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F', 'I', 'F' };
    const juce::uint8 pngBytes[]  = { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0 };
    const juce::MemoryBlock jpeg (jpegBytes, sizeof (jpegBytes)), png (pngBytes, sizeof (pngBytes));
    // shortJpeg has the right signature but only eight bytes, and the GIF is long enough but of a
    // format that is not accepted.
    const juce::MemoryBlock shortJpeg (jpegBytes, 8), gif ("GIF89a...", 9);
    const juce::String id = "0B7E2C1A-5D4F-4A3B-9C8D-7E6F5A4B3C2D";
    const auto jpgFile = file ("Artwork").getChildFile (id + ".jpg");
    const auto pngFile = file ("Artwork").getChildFile (id + ".png");

    EXPECT_FALSE (Library::saveArtwork (id, shortJpeg, true));
    EXPECT_FALSE (Library::saveArtwork (id, gif, true));
    EXPECT_FALSE (Library::saveArtwork ({}, jpeg, true));
    EXPECT_EQ (Library::artworkFile (id), juce::File());

    ASSERT_TRUE (Library::saveArtwork (id, jpeg, false));
    EXPECT_EQ (Library::artworkFile (id), jpgFile);

    // The false means an existing cover is kept, and a .jpg counts even though the new picture
    // would have another file name.
    EXPECT_FALSE (Library::saveArtwork (id, png, false));
    EXPECT_TRUE (jpgFile.existsAsFile());
    EXPECT_FALSE (pngFile.exists());

    ASSERT_TRUE (Library::saveArtwork (id, png, true));
    // Replacing across formats has to delete the old .jpg, or one id would have two covers.
    EXPECT_FALSE (jpgFile.exists());
    EXPECT_EQ (Library::artworkFile (id), pngFile);
    juce::MemoryBlock stored;
    pngFile.loadFileAsData (stored);
    EXPECT_EQ (stored, png);
    EXPECT_EQ (file ("Artwork").findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST_F (LibraryFixture, ChangedSavesAndBroadcasts)
{
    Library lib;
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;
    lib.addChangeListener (&counter);

    lib.tracks.push_back (freshTrack());
    lib.changed();
    // The notification arrives through the message loop, so messages have to be pumped until the
    // listener has run.
    EXPECT_TRUE (orvantis::test::pumpMessagesUntil ([&] { return counter.count == 1; }));
    EXPECT_EQ (Library().tracks.size(), 1u);
    // counter is destroyed before lib, as it was declared later, so it has to be taken off the
    // listener list first.
    lib.removeChangeListener (&counter);
}

TEST_F (LibraryFixture, AutoCuesFlagIsProcessWide)
{
    EXPECT_TRUE (Library::autoCuesFlag());
    // autoCuesFlag returns a reference to one shared value. It is set back to true below, since
    // later tests in the same process would otherwise see false.
    Library::autoCuesFlag() = false;
    EXPECT_FALSE (Library::autoCuesFlag());
    Library::autoCuesFlag() = true;
}
