/*
 * Feeds rekordbox XML held in memory to the parser and checks the tracks, cues, beat grids and
 * playlists that come out, or the refusal when the document is unacceptable. Small helpers wrap
 * track and playlist fragments in a complete document, so most parsing tests state only the part
 * they care about. Key names and tempo markers are also tested directly through their own
 * functions, which need no XML. The hostile and oversized documents are timed as well, because
 * refusing them slowly would be as bad as accepting them.
 */
#include "mix/Interop.h"

#include <gtest/gtest.h>

#include <chrono>

namespace Interop = orvantis::Interop;
using orvantis::BeatGrid;

namespace
{
    // The Entries count stays 1 however many tracks are passed in, so tests with more tracks also
    // show that the reader does not rely on it. Playlists end up inside the ROOT folder, whose
    // name is not part of the reported playlist names.
    juce::String collection (const juce::String& tracks, const juce::String& playlists = {})
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">\n"
               "<COLLECTION Entries=\"1\">" + tracks + "</COLLECTION>\n"
               "<PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\">" + playlists + "</NODE></PLAYLISTS>\n"
               "</DJ_PLAYLISTS>\n";
    }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void. The empty check
    // then matters: after a failed parse, front() on an empty vector would be undefined, so a
    // default track goes back and the caller's own checks fail instead.
    Interop::TrackInfo onlyTrack (const juce::String& trackXml)
    {
        const auto result = Interop::parseRekordboxXML (collection (trackXml));
        EXPECT_TRUE (result.error.isEmpty());
        EXPECT_EQ (result.tracks.size(), 1u);
        return result.tracks.empty() ? Interop::TrackInfo() : result.tracks.front();
    }

    BeatGrid::Anchor anchor (double beat, double time) { return { beat, time }; }

    // The steady clock never goes backwards, so a change of the system time cannot upset the time
    // limits below.
    double millisecondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
}

TEST (RekordboxReader, TrackFields)
{
    const auto t = onlyTrack (
        "<TRACK TrackID=\"7\" Name=\"Tit &amp; le\" Artist=\"Art\" Album=\"Alb\" Genre=\"House\" Comments=\"c\""
        " TotalTime=\"245\" AverageBpm=\"124.50\" Tonality=\"Am\""
        " Location=\"file://localhost/Music/a%20b.mp3\">"
        "<TEMPO Inizio=\"0.100\" Bpm=\"124.500\" Metro=\"4/4\" Battito=\"1\"/>"
        "<POSITION_MARK Name=\"Drop\" Type=\"0\" Start=\"32.5\" Num=\"2\"/>"
        "<POSITION_MARK Name=\"Fade\" Type=\"1\" Start=\"1\" Num=\"0\"/>"
        "<POSITION_MARK Name=\"Load\" Type=\"3\" Start=\"0.1\" Num=\"-1\"/>"
        "<POSITION_MARK Name=\"Loop\" Type=\"4\" Start=\"64\" End=\"68\" Num=\"3\"/>"
        "<POSITION_MARK Name=\"Mem\" Start=\"10\" End=\"11\"/>"
        "<POSITION_MARK Name=\"Nine\" Type=\"0\" Start=\"5\" Num=\"9\"/>"
        "<POSITION_MARK Name=\"Huge\" Type=\"0\" Start=\"6\" Num=\"99999999999999999999\"/>"
        "<position_mark Name=\"lower\" Type=\"4\" Start=\"7\"/>"
        "</TRACK>");

    EXPECT_EQ (t.path, "/Music/a b.mp3");
    EXPECT_EQ (t.title, "Tit & le");
    EXPECT_EQ (t.artist, "Art");
    EXPECT_EQ (t.album, "Alb");
    EXPECT_EQ (t.genre, "House");
    EXPECT_EQ (t.comments, "c");
    EXPECT_DOUBLE_EQ (t.duration, 245.0);
    EXPECT_EQ (t.key, "8A");
    ASSERT_TRUE (t.bpm.has_value());
    EXPECT_DOUBLE_EQ (*t.bpm, 124.5);
    ASSERT_TRUE (t.grid.has_value());
    EXPECT_DOUBLE_EQ (t.grid->bpm, 124.5);
    EXPECT_DOUBLE_EQ (t.grid->firstBeat, 0.1);

    // Fields are number, start, end and name, in document order. Eight marks give seven cues
    // because Type 1 (Fade) is skipped. Num 2 and 3 are kept, while 9 and the twenty-digit number
    // become -1, the same value as a mark with no Num, so an unusable number costs the cue its
    // slot but not its place in the list.
    const std::vector<Interop::Cue> cues {
        { 2, 32.5, std::nullopt, "Drop" },
        { -1, 0.1, std::nullopt, "Load" },
        { 3, 64.0, 68.0, "Loop" },
        { -1, 10.0, std::nullopt, "Mem" },   // Type missing reads as a cue; End only counts for loops
        { -1, 5.0, std::nullopt, "Nine" },
        { -1, 6.0, std::nullopt, "Huge" },
        { -1, 7.0, std::nullopt, "lower" },  // a loop without End has no end
    };
    EXPECT_EQ (t.cues, cues);
}

TEST (RekordboxReader, KeyNames)
{
    struct Case { const char* name; const char* camelot; };
    // For keys written as a number with m or d, the Camelot number is 7 higher, wrapping after 12:
    // 1m gives 8A, and 12d gives 19 - 12 = 7, so 7B. Note names go by pitch, so E# reads as F
    // (7B), Cb as B (1B) and B#m as Cm (5A). Case and outer spaces do not matter, but leftover
    // characters such as the 7 in Am7 make the whole name invalid, and an invalid name gives an
    // empty string.
    const Case cases[] {
        { "Am", "8A" }, { "8a", "8A" }, { "8A", "8A" }, { "1m", "8A" }, { "12d", "7B" }, { "1d", "8B" },
        { "F\xe2\x99\xaf minor", "11A" }, { "F#m", "11A" }, { "Bb", "6B" }, { "Cb", "1B" }, { "B\xe2\x99\xad", "6B" },
        { "C", "8B" }, { " c major ", "8B" }, { "Ebmin", "2A" }, { "Abm", "1A" }, { "Dbm", "12A" }, { "G maj", "9B" },
        { "E#", "7B" }, { "B#m", "5A" },
        { "H", "" }, { "13A", "" }, { "0A", "" }, { "8AB", "" }, { "8", "" }, { "8C", "" }, { "Am7", "" },
        { "", "" }, { "   ", "" }, { "99999999999999999999A", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The sharp and flat signs in the table are UTF-8 bytes, which a juce::String built
        // directly from a char pointer would not decode.
        EXPECT_EQ (Interop::camelotFromKeyName (juce::String::fromUTF8 (c.name)), c.camelot);
    }
}

TEST (RekordboxReader, GridFromTempoMarkers)
{
    struct Case
    {
        const char* name;
        // Each marker is start time in seconds, tempo in BPM, and the beat's position in its bar,
        // counted from 1.
        std::vector<Interop::Tempo> tempos;
        // A usable average becomes the grid's tempo; with 0 the first marker's tempo is taken, as
        // in the closing anchor case. The duration matters only once there are anchors, since it
        // decides where the closing one goes.
        double averageBpm, duration;
        std::optional<BeatGrid> grid;
    };
    // One beat at 128 BPM, 0.46875 s. Battito 3 at 0.5 s would put beat 1 at 0.5 - 0.9375, before
    // the track starts, so the grid moves on to the next bar at 1.4375 s; at 2.0 s there is room
    // and beat 1 is 1.0625 s. Battito 9 counts as 4, one beat before the next bar.
    const double b128 = 60.0 / 128.0;
    // From 0.5 s to 30.5 s is 30 s, or 64 beats at 128 BPM, hence the anchor at beat 64. With a
    // duration of 31 s only about one beat at 130 BPM remains, so the closing anchor takes the
    // minimum of 4 beats and lies past the track's end; with 90.5 s the remaining 60 s give 130
    // beats. In the jump case 10.01 s is 20.02 beats at 120 BPM, which becomes beat 20, and the 10
    // ms left over is too much to ignore.
    const Case cases[] {
        { "one marker, Battito 1", { { 0.5, 128, 1 } }, 128, 300, BeatGrid { 128, 0.5, {} } },
        { "Battito 3 at 0.5 s: beat 1 of the next bar", { { 0.5, 128, 3 } }, 128, 300, BeatGrid { 128, 0.5 + 2 * b128, {} } },
        { "Battito 3 late enough: beat 1 of its own bar", { { 2.0, 128, 3 } }, 128, 300, BeatGrid { 128, 2.0 - 2 * b128, {} } },
        { "Battito 2 late enough", { { 2.0, 128, 2 } }, 128, 300, BeatGrid { 128, 2.0 - b128, {} } },
        { "Battito out of range is clamped", { { 0.5, 128, 9 } }, 128, 300, BeatGrid { 128, 0.5 + b128 * 1, {} } },
        { "same tempo continuing within 5 ms: no anchor",
          { { 0.5, 128, 1 }, { 0.5 + 64 * b128 + 0.004, 128, 1 } }, 128, 300, BeatGrid { 128, 0.5, {} } },
        { "tempo change: an anchor, then a closing anchor 4 beats on",
          { { 0.5, 128, 1 }, { 30.5, 130, 1 } }, 129, 31,
          BeatGrid { 129, 0.5, { anchor (64, 30.5), anchor (68, 30.5 + 4 * 60.0 / 130) } } },
        { "closing anchor at the end of the track",
          { { 0.5, 128, 1 }, { 30.5, 130, 1 } }, 0, 90.5,
          BeatGrid { 128, 0.5, { anchor (64, 30.5), anchor (64 + 130, 90.5) } } },
        { "same tempo but a jump of more than 5 ms",
          { { 0.0, 120, 1 }, { 10.01, 120, 1 } }, 120, 20,
          BeatGrid { 120, 0.0, { anchor (20, 10.01), anchor (40, 20.01) } } },
        { "markers out of order are sorted",
          { { 30.5, 130, 1 }, { 0.5, 128, 1 } }, 129, 31,
          BeatGrid { 129, 0.5, { anchor (64, 30.5), anchor (68, 30.5 + 4 * 60.0 / 130) } } },
        { "unusable markers are dropped",
          { { 0.5, 128, 1 }, { 1.0, 0, 1 }, { 2.0, -5, 1 }, { std::nan (""), 100, 1 }, { 3.0, HUGE_VAL, 1 } },
          128, 300, BeatGrid { 128, 0.5, {} } },
        { "no usable marker: no grid", { { 1.0, 0, 1 } }, 128, 300, std::nullopt },
        { "no marker: no grid", {}, 128, 300, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto grid = Interop::gridFromTempos (c.tempos, c.averageBpm, c.duration);
        // Comparing presence first lets the loop skip cases where both are empty, and keeps the
        // dereferences below valid. The same holds for the anchor counts before indexing.
        ASSERT_EQ (grid.has_value(), c.grid.has_value());
        if (! grid)
            continue;
        EXPECT_NEAR (grid->bpm, c.grid->bpm, 1e-9);
        EXPECT_NEAR (grid->firstBeat, c.grid->firstBeat, 1e-9);
        ASSERT_EQ (grid->anchors.size(), c.grid->anchors.size());
        for (size_t i = 0; i < grid->anchors.size(); ++i)
        {
            EXPECT_NEAR (grid->anchors[i].beat, c.grid->anchors[i].beat, 1e-9) << i;
            EXPECT_NEAR (grid->anchors[i].time, c.grid->anchors[i].time, 1e-9) << i;
        }
    }
}

TEST (RekordboxReader, BattitoAboveOneWithATempoChange)
{
    // Every marker's beat index (0, 64...) is above the origin (1 - 3 = -2): the
    // first marker places the first beat, and anchors count from the origin.
    const auto grid = Interop::gridFromTempos ({ { 2.0, 128, 3 }, { 32.0, 130, 1 } }, 129, 60);
    ASSERT_TRUE (grid.has_value());
    EXPECT_NEAR (grid->firstBeat, 2.0 - 2 * 60.0 / 128, 1e-9);
    ASSERT_EQ (grid->anchors.size(), 2u);
    // The marker at 2.0 s is itself beat 2 from the origin, and 30 s at 128 BPM add 64, which
    // makes 66. Cross-check: 1.0625 + 66 * 0.46875 = 32.0.
    EXPECT_NEAR (grid->anchors[0].beat, 66.0, 1e-9);
    EXPECT_NEAR (grid->anchors[0].time, 32.0, 1e-9);
    EXPECT_NEAR (grid->beatTime (66.0), 32.0, 1e-9);
}

TEST (RekordboxReader, ExtremeNumbersOverflowNothing)
{
    const auto t = onlyTrack (
        "<TRACK TrackID=\"1\" Location=\"file:///a.mp3\" TotalTime=\"1e308\" AverageBpm=\"1e308\">"
        "<TEMPO Inizio=\"0\" Bpm=\"120\" Battito=\"99999999999999999999\"/>"
        "<TEMPO Inizio=\"1e300\" Bpm=\"1e300\" Battito=\"-99999999999999999999\"/>"
        "<TEMPO Inizio=\"1e301\" Bpm=\"121\"/>"
        "</TRACK>");
    // Whether such input yields a grid is left open; what counts is that an infinity or NaN never
    // reaches one.
    if (t.grid)
    {
        EXPECT_TRUE (std::isfinite (t.grid->firstBeat));
        for (const auto& a : t.grid->anchors)
            EXPECT_TRUE (std::isfinite (a.beat) && std::isfinite (a.time));
    }

    // The second marker lies about 1.67e15 beats after the first, far beyond a 32-bit int, and has
    // no Battito. The negative TotalTime puts the track's end before the last marker, so the
    // closing anchor cannot come from the duration.
    const auto u = onlyTrack ("<TRACK Location=\"file:///b.mp3\" TotalTime=\"-5\">"
                              "<TEMPO Inizio=\"0.2\" Bpm=\"100\" Battito=\"1\"/><TEMPO Inizio=\"1e15\" Bpm=\"101\"/></TRACK>");
    ASSERT_TRUE (u.grid.has_value());
    ASSERT_EQ (u.grid->anchors.size(), 2u);
    EXPECT_GT (u.grid->anchors[0].beat, 1e12);                                   // no int overflow
    // Doubles of this size still step by a quarter beat, so the difference of 4 is exact.
    EXPECT_DOUBLE_EQ (u.grid->anchors[1].beat - u.grid->anchors[0].beat, 4.0);   // closing anchor raised to 4 beats
    ASSERT_TRUE (u.bpm.has_value());
    EXPECT_DOUBLE_EQ (*u.bpm, 100.0);  // no AverageBpm: the grid's
}

TEST (RekordboxReader, TracksAndPlaylists)
{
    // Tracks 2 and 5 have no usable location and are left out. Both records with TrackID 3 stay in
    // the track list, so four remain; the repeated ID only affects which one a playlist entry
    // finds.
    const juce::String tracks =
        "<TRACK TrackID=\"1\" Name=\"One\" Location=\"file://localhost/m/1.mp3\"/>"
        "<TRACK TrackID=\"2\" Name=\"No location\"/>"
        "<TRACK TrackID=\"3\" Name=\"Three\" Location=\"file://localhost/m/3.mp3\"/>"
        "<track TrackID=\"4\" Name=\"lower case\" Location=\"file://localhost/m/4.mp3\"/>"
        "<TRACK TrackID=\"3\" Name=\"Three again\" Location=\"file://localhost/m/3b.mp3\"/>"
        "<TRACK TrackID=\"5\" Location=\"\"/>";
    // KeyType 0 entries look up a TrackID, while KeyType 1 entries carry the location itself, so y
    // z.mp3 is listed without being in the collection. A node without Type is a folder, which is
    // why 2024 adds to the path and yields no playlist of its own.
    const juce::String playlists =
        "<NODE Type=\"1\" Name=\"Top\" KeyType=\"0\" Entries=\"5\">"
        "<TRACK Key=\"1\"/><TRACK Key=\"2\"/><TRACK Key=\"3\"/><TRACK Key=\"99\"/><TRACK Key=\"1\"/><TRACK Key=\"5\"/></NODE>"
        "<NODE Type=\"0\" Name=\"Sets\" Count=\"2\">"
        "  <NODE Name=\"2024\">"
        "    <NODE Type=\"1\" Name=\"Opening\" KeyType=\"1\"><TRACK Key=\"file://localhost/x/y%20z.mp3\"/></NODE>"
        "  </NODE>"
        "  <NODE Type=\"1\" Name=\"Empty\" KeyType=\"0\" Entries=\"0\"/>"
        "  <node type=\"1\" Name=\"Case\"/>"  // attribute names are exact: "type" is not Type, so a folder
        "</NODE>";

    const auto result = Interop::parseRekordboxXML (collection (tracks, playlists));
    ASSERT_TRUE (result.error.isEmpty());

    ASSERT_EQ (result.tracks.size(), 4u);
    EXPECT_EQ (result.tracks[0].title, "One");
    EXPECT_EQ (result.tracks[1].title, "Three");
    EXPECT_EQ (result.tracks[2].title, "lower case");
    EXPECT_EQ (result.tracks[3].title, "Three again");
    EXPECT_FALSE (result.tracks[0].grid.has_value());
    EXPECT_FALSE (result.tracks[0].bpm.has_value());

    ASSERT_EQ (result.playlists.size(), 3u);
    // Track 1 is in the list twice on purpose: a repeat within a playlist is kept, in order.
    EXPECT_EQ (result.playlists[0].name, "Top");
    // The later TrackID 3 replaced the earlier one; 2 (no location), 5 (empty) and 99 are dropped.
    EXPECT_EQ (result.playlists[0].entries, juce::StringArray ({ "/m/1.mp3", "/m/3b.mp3", "/m/1.mp3" }));
    EXPECT_EQ (result.playlists[1].name, "Sets / 2024 / Opening");
    EXPECT_EQ (result.playlists[1].entries, juce::StringArray ({ "/x/y z.mp3" }));
    EXPECT_EQ (result.playlists[2].name, "Sets / Empty");
    EXPECT_TRUE (result.playlists[2].entries.isEmpty());
}

TEST (RekordboxReader, RootElementAndRefusals)
{
    EXPECT_TRUE (Interop::parseRekordboxXML ("<dj_playlists><collection><track Location=\"/a.mp3\"/></collection></dj_playlists>")
                     .error.isEmpty());
    EXPECT_EQ (Interop::parseRekordboxXML ("<dj_playlists><collection><track Location=\"/a.mp3\"/></collection></dj_playlists>")
                   .tracks.size(), 1u);

    struct Case { const char* name; juce::String text; };
    // Each case must fail as a whole, with no partial tracks or playlists. A DOCTYPE or ENTITY
    // declaration is enough for refusal, in either case and even after the root. In the expansion
    // case every entity repeats the one before it many times, so expanding &e; would multiply
    // through four levels into megabytes. The 100,000 open nodes would exhaust the stack of a
    // parser that recurses per level. The last case is 2 outer elements plus 255 nodes, one level
    // too many.
    const Case cases[] {
        { "not XML", "hello" },
        { "empty", "" },
        { "another root", "<PLAYLISTS><NODE/></PLAYLISTS>" },
        { "unterminated", "<DJ_PLAYLISTS><COLLECTION>" },
        { "DOCTYPE", "<?xml version=\"1.0\"?><!DOCTYPE DJ_PLAYLISTS><DJ_PLAYLISTS/>" },
        { "lower-case doctype", "<!doctype DJ_PLAYLISTS><DJ_PLAYLISTS/>" },
        { "entity expansion",
          "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
          "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
          "<DJ_PLAYLISTS><COLLECTION><TRACK Name=\"&e;\" Location=\"/a.mp3\"/></COLLECTION></DJ_PLAYLISTS>" },
        { "entity after the root", "<DJ_PLAYLISTS/><!ENTITY x \"y\">" },
        { "100,000 levels", "<DJ_PLAYLISTS>" + juce::String::repeatedString ("<NODE>", 100000) },
        { "257 levels of nodes",
          "<DJ_PLAYLISTS><PLAYLISTS>" + juce::String::repeatedString ("<NODE Name=\"a>b\">", 255)
              + juce::String::repeatedString ("</NODE>", 255) + "</PLAYLISTS></DJ_PLAYLISTS>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto start = std::chrono::steady_clock::now();
        const auto result = Interop::parseRekordboxXML (c.text);
        // Every refusal gives the same message, whatever the cause.
        EXPECT_EQ (result.error, "Not a rekordbox XML file");
        EXPECT_TRUE (result.tracks.empty());
        EXPECT_TRUE (result.playlists.empty());
        EXPECT_LT (millisecondsSince (start), 2000.0);  // generous: a loaded machine, not the expansion
    }

    // At the depth limit, comments, processing instructions, CDATA and quoted ">" do not count.
    const auto deepButFine = "<?xml version=\"1.0\"?><!-- <!DOCTYPE in a comment> --><DJ_PLAYLISTS><PLAYLISTS>"
                             + juce::String::repeatedString ("<NODE Name=\"a>b\"><![CDATA[<x><y>]]><?pi <z> ?>", 254)
                             + juce::String::repeatedString ("</NODE>", 254) + "</PLAYLISTS></DJ_PLAYLISTS>";
    // 254 nodes and the two outer elements make exactly 256 levels, one fewer than the refused
    // case above. If the depth count took the tags inside CDATA or the > in a name as markup, this
    // document would go over the limit, and the DOCTYPE inside the comment must not trigger the
    // refusal either.
    const auto fine = Interop::parseRekordboxXML (deepButFine);
    EXPECT_TRUE (fine.error.isEmpty());
}

TEST (RekordboxReader, OversizedDocumentIsRefusedBeforeParsing)
{
    // One byte over the limit. The filler becomes the inside of an XML comment, so the document is
    // otherwise well formed and its size is the only reason to refuse it.
    std::string bytes (Interop::maxDocumentBytes + 1, 'x');
    const std::string head = "<DJ_PLAYLISTS><COLLECTION/><!--", tail = "--></DJ_PLAYLISTS>";
    bytes.replace (0, head.size(), head);
    // Head and tail overwrite the same number of filler bytes, which keeps the length at the limit
    // plus one.
    bytes.replace (bytes.size() - tail.size(), tail.size(), tail);
    const auto document = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    bytes = {};

    // Timing starts after the document is built, so only the refusal itself is measured.
    const auto start = std::chrono::steady_clock::now();
    const auto result = Interop::parseRekordboxXML (document);
    EXPECT_EQ (result.error, "Not a rekordbox XML file");
    EXPECT_LT (millisecondsSince (start), 2000.0);
}
