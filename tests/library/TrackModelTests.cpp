/*
 * Pins down the library's plain value types: beat grids, musical keys, tempo matching, stem names,
 * track texts and track ids. The tests build their values in place and share no state, so they run
 * in any order without an app or an audio device. Expected values are written out by hand, and
 * where a conversion has an inverse the round trip is checked as well. A good part of the cases
 * covers odd input: degenerate anchors, unknown texts, out-of-range enum values and unsafe ids.
 */
#include "library/StemKind.h"
#include "library/TempoMatcher.h"
#include "library/Track.h"
#include "library/TrackId.h"

#include <gtest/gtest.h>

using namespace orvantis;

TEST (BeatGrid, ConstantTempo)
{
    BeatGrid g { 120.0, 0.5, {} };
    // 120 BPM is 0.5 s per beat and beat 0 lies at 0.5 s, so 2.5 s is (2.5 - 0.5) / 0.5 = beat 4.
    EXPECT_DOUBLE_EQ (g.beatAt (2.5), 4.0);
    EXPECT_DOUBLE_EQ (g.beatTime (4.0), 2.5);
    EXPECT_DOUBLE_EQ (g.secondsPerBeatAt (123.0), 0.5);
    EXPECT_DOUBLE_EQ (g.beatAt (0.0), -1.0);  // before the first beat: negative beats
}

TEST (BeatGrid, AnchoredSegmentsAndExtension)
{
    // Origin (0, 0.5), anchor (8, 4.5): 0.5 s per beat, extended both ways.
    BeatGrid one { 120.0, 0.5, { { 8.0, 4.5 } } };
    EXPECT_DOUBLE_EQ (one.beatAt (2.5), 4.0);
    // 6.5 s is 2 s past the anchor, 4 beats at 0.5 s each: 8 + 4 = 12.
    EXPECT_DOUBLE_EQ (one.beatAt (6.5), 12.0);
    EXPECT_DOUBLE_EQ (one.secondsPerBeatAt (10.0), 0.5);
    EXPECT_DOUBLE_EQ (one.beatTime (12.0), 6.5);

    // Two segments of different tempo: each look-up uses its own segment.
    BeatGrid two { 120.0, 0.0, { { 4.0, 2.0 }, { 8.0, 3.0 } } };
    EXPECT_DOUBLE_EQ (two.beatAt (1.0), 2.0);
    // The second segment runs from (4, 2.0) to (8, 3.0), 0.25 s per beat, so 2.5 s is 4 + 0.5 /
    // 0.25 = beat 6.
    EXPECT_DOUBLE_EQ (two.beatAt (2.5), 6.0);
    EXPECT_DOUBLE_EQ (two.beatTime (6.0), 2.5);
    EXPECT_DOUBLE_EQ (two.secondsPerBeatAt (2.5), 0.25);
    // One second past the last anchor is 8 + 1 / 0.25 = 12. Falling back to the grid's own 120 BPM
    // would give 10 instead.
    EXPECT_DOUBLE_EQ (two.beatAt (4.0), 12.0);  // past the end: last segment extended
}

TEST (BeatGrid, DegenerateSegmentsNeverDivideByZero)
{
    // An anchor at the same time as the previous point.
    BeatGrid sameTime { 120.0, 1.0, { { 4.0, 1.0 } } };
    // The segment has no length in time, so a look-up before or at it must give the segment's
    // first beat, not infinity or NaN.
    EXPECT_DOUBLE_EQ (sameTime.beatAt (0.5), 0.0);
    EXPECT_DOUBLE_EQ (sameTime.beatAt (1.0), 0.0);

    // An anchor whose beat does not advance.
    BeatGrid sameBeat { 100.0, 1.0, { { 0.0, 3.0 } } };
    // The slope would be 2 s over 0 beats, so the length falls back to the grid's own tempo: 60 /
    // 100 = 0.6 s.
    EXPECT_DOUBLE_EQ (sameBeat.secondsPerBeatAt (2.0), 0.6);
    // Beat 0 has two candidate times here, 1.0 and 3.0; the grid's origin wins.
    EXPECT_DOUBLE_EQ (sameBeat.beatTime (0.0), 1.0);
}

TEST (MusicalKey, CamelotTable)
{
    // A key is a tonic in semitones above C and a minor flag, so 8A is { 9, 1 }, A minor.
    // Lower-case letters and leading spaces are accepted; a number outside 1 to 12, another letter
    // or a missing number gives no key.
    struct Case { const char* text; std::optional<MusicalKey> key; };
    const Case cases[] = {
        { "8A", MusicalKey { 9, 1 } },  { "8b", MusicalKey { 0, 0 } },   { "12B", MusicalKey { 4, 0 } },
        { "9B", MusicalKey { 7, 0 } },  { "12A", MusicalKey { 1, 1 } },  { "1B", MusicalKey { 11, 0 } },
        { " 8A", MusicalKey { 9, 1 } }, { "0A", std::nullopt },          { "13B", std::nullopt },
        { "8C", std::nullopt },         { "A", std::nullopt },           { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MusicalKey::fromCamelot (c.text), c.key) << "text '" << c.text << "'";
}

TEST (MusicalKey, EveryKeyRoundTripsAndHasItsName)
{
    // Indexed by semitones above C. The spelling is mixed on purpose of the expected text: sharps
    // for C and F, flats for E, A and B.
    const char* names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    for (int tonic = 0; tonic < 12; ++tonic)
    {
        for (int minor = 0; minor < 2; ++minor)
        {
            const MusicalKey k { tonic, minor };
            EXPECT_EQ (MusicalKey::fromCamelot (k.camelot()), k) << k.camelot();
            EXPECT_EQ (k.name(), std::string (names[tonic]) + (minor ? "m" : ""));
        }
    }
    // Fixed values are needed beside the round trip, which would still pass if both directions
    // shared the same wrong table.
    EXPECT_EQ ((MusicalKey { 0, 0 }).camelot(), "8B");
    EXPECT_EQ ((MusicalKey { 1, 1 }).camelot(), "12A");
}

TEST (MusicalKey, CompatibilityIsNeighboursOrRelative)
{
    const auto aMinor = *MusicalKey::fromCamelot ("8A");
    std::vector<std::string> compatible;
    // Walks all 24 codes as 1A, 1B, 2A and so on, which is the order the expected list depends on.
    for (int n = 1; n <= 12; ++n)
        for (const char* letter : { "A", "B" })
        {
            const auto text = std::to_string (n) + letter;
            if (aMinor.isCompatible (*MusicalKey::fromCamelot (text)))
                compatible.push_back (text);
        }
    EXPECT_EQ (compatible, (std::vector<std::string> { "7A", "8A", "8B", "9A" }));
    EXPECT_TRUE (MusicalKey::fromCamelot ("12A")->isCompatible (*MusicalKey::fromCamelot ("1A")));  // wraps round
}

TEST (TempoMatcher, MatchTable)
{
    // `rate` is the playback rate to apply and `bpm` is source times rate. For 120 to 128 the rate
    // needed is 1.067, beyond 6 %, so it is held at 1.06, giving 127.2 and not in range. For 170
    // to 87 the target is doubled to 174.
    struct Case { double source, target, maxPercent, rate, bpm; bool halfOrDouble, inRange; };
    const Case cases[] = {
        { 128, 64, 8, 1.0, 128, true, true },
        { 120, 128, 6, 1.06, 127.2, false, false },
        { 120, 126, 5, 1.05, 126, false, true },   // exactly 5 % is reachable
        { 170, 87, 8, 87.0 * 2 / 170, 174, true, true },
        { 100, 80, 6, 0.94, 94, false, false },
    };
    for (const auto& c : cases)
    {
        const auto r = TempoMatcher::match (c.source, c.target, c.maxPercent);
        EXPECT_NEAR (r.rate, c.rate, 1e-9) << c.source << " -> " << c.target;
        EXPECT_NEAR (r.bpm, c.bpm, 1e-9);
        EXPECT_EQ (r.halfOrDouble, c.halfOrDouble);
        EXPECT_EQ (r.inRange, c.inRange);
    }
}

TEST (StemKind, NamesAndLists)
{
    EXPECT_EQ (stemRawValue (StemKind::vocals), "vocals");
    EXPECT_EQ (stemShortName (StemKind::vocals), "Vox");
    // Values outside the enum, such as a bad stored number, must fall back to the "other" stem.
    EXPECT_EQ (stemRawValue ((StemKind) 9), "other");
    EXPECT_EQ (stemShortName ((StemKind) -1), "Other");
    EXPECT_EQ (stemFromRaw ("piano"), StemKind::piano);
    EXPECT_EQ (stemFromRaw ("Vocals"), std::nullopt);

    const auto four = stemList (4);
    const auto six = stemList (6);
    ASSERT_EQ (four.size(), 4u);
    ASSERT_EQ (six.size(), 6u);
    EXPECT_EQ (four.back(), StemKind::other);
    EXPECT_EQ (six.back(), StemKind::other);
    // The casts rely on the six stems having the enum values 0 to 5.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (stemFromRaw (stemRawValue ((StemKind) i)), (StemKind) i);
}

TEST (Track, TextHelpers)
{
    Track t;
    EXPECT_EQ (t.bpmText(), juce::String::charToString ((juce::juce_wchar) 0x2014));
    EXPECT_EQ (t.durationText(), "0:00");

    t.bpm = 128.0;
    EXPECT_EQ (t.bpmText(), "128.0");
    t.bpm = 93.45;
    EXPECT_EQ (t.bpmText(), "93.5");

    struct D { double seconds; const char* text; };
    // Seconds are cut, not rounded, so 59.9 stays 0:59. Minutes do not roll over into hours: 3725
    // = 62 * 60 + 5.
    for (auto d : { D { 245.7, "4:05" }, D { 59.9, "0:59" }, D { 3725.0, "62:05" } })
    {
        t.duration = d.seconds;
        EXPECT_EQ (t.durationText(), d.text);
    }

    t.album = "Gold";
    // With one of the two parts missing there must be no separator left over.
    EXPECT_EQ (t.subtitle(), "Gold");
    t.artist = "Ann";
    EXPECT_EQ (t.subtitle(), juce::String::fromUTF8 ("Ann \xc2\xb7 Gold"));
}

TEST (Track, GridAndKeyFollowTheirFields)
{
    Track t;
    EXPECT_FALSE (t.grid().has_value());
    t.bpm = 124.0;
    t.firstBeat = 0.25;
    t.gridAnchors = { { 16.0, 8.0 } };
    // Both anchor lists are filled with different points, so the comparison below fails if grid()
    // takes the detected ones.
    t.detectedAnchors = { { 1.0, 1.0 } };
    const auto g = t.grid();
    ASSERT_TRUE (g.has_value());
    EXPECT_EQ (*g, (BeatGrid { 124.0, 0.25, { { 16.0, 8.0 } } }));

    EXPECT_FALSE (t.key().has_value());
    t.keyText = "5A";
    EXPECT_EQ (t.key(), MusicalKey::fromCamelot ("5A"));
    t.keyText = "junk";
    EXPECT_FALSE (t.key().has_value());
}

TEST (TrackId, FreshIdsAreUpperCaseVersion4)
{
    const auto id = newTrackId();
    ASSERT_EQ (id.length(), 36);
    for (int dash : { 8, 13, 18, 23 })
        EXPECT_EQ (id[dash], '-');
    // Index 14 opens the third group of the 8-4-4-4-12 form, which is where a UUID carries its
    // version.
    EXPECT_EQ (id[14], '4');
    EXPECT_EQ (id, id.toUpperCase());
    EXPECT_NE (newTrackId(), id);
}

TEST (TrackId, UnsafeIdsNeverNameAPath)
{
    // Ids ending like the stem cache's work folders would share them with
    // another track ("X.partial" is the work folder of track "X").
    for (auto bad : { "", ".", "..", "a/b", "..\\x", "/etc", "x\ny", "X.partial", "X.previous", "X.PARTIAL", ".previous" })
        EXPECT_FALSE (isSafeTrackId (bad)) << bad;
    EXPECT_TRUE (isSafeTrackId (newTrackId()));
    EXPECT_TRUE (isSafeTrackId ("legacy-id.1"));
    // The ban is on the ending with its dot: "partial" has no dot, and "X.previously" goes on past
    // the suffix.
    EXPECT_TRUE (isSafeTrackId ("partial"));
    EXPECT_TRUE (isSafeTrackId ("X.previously"));
}
