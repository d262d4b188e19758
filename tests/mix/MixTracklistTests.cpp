/*
 * Checks the cue sheet and plain text list built from a mix's tracks and start times, first as
 * strings and then as files on disk. The string tests pass names and seconds straight to the two
 * builders, which pair them by position and end lines with a bare line feed. The last test goes
 * through the exporter, which writes both lists next to the audio path with CRLF line ends, so it
 * compares raw bytes.
 */
#include "mix/MixExporter.h"
#include "mix/MixTracklist.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    juce::File operator/ (const juce::File& folder, const juce::String& name) { return folder.getChildFile (name); }
}

using orvantis::MixTrackInfo;
namespace MixTracklist = orvantis::MixTracklist;

TEST (MixTracklist, CueSheetExampleIsByteExact)
{
    // Each entry is title, then artist, while the text list prints the artist first.
    const std::vector<MixTrackInfo> tracks { { "Intro", "A" }, { "\"Say\" \"Hi\"", "B" } };
    const std::string expected =
        "PERFORMER \"Orvantis\"\n"
        "TITLE \"Friday\"\n"
        "FILE \"Friday.m4a\" MP4\n"
        "  TRACK 01 AUDIO\n"
        "    TITLE \"Intro\"\n"
        "    PERFORMER \"A\"\n"
        "    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n"
        "    TITLE \"'Say' 'Hi'\"\n"
        "    PERFORMER \"B\"\n"
        "    INDEX 01 01:35:38\n";

    // 95.5 s is 95.5 * 75 = 7162.5 frames, rounded to 7163; 95 whole seconds take 7125 of them,
    // which leaves frame 38. Double quotes in a title become single ones here, since they would
    // end the CUE string early, but the text list keeps them.
    EXPECT_EQ (MixTracklist::cueSheet ("Friday", "Friday.m4a", tracks, { 0.0, 95.5 }), expected);
    EXPECT_EQ (MixTracklist::text (tracks, { 0.0, 95.5 }),
               "00:00 A \xe2\x80\x93 Intro\n01:35 B \xe2\x80\x93 \"Say\" \"Hi\"");
}

TEST (MixTracklist, TimesInBothFormats)
{
    struct Case { double seconds; const char* cue; const char* text; };
    // Cue times count 75 frames a second: 36015.2 s is minute 600, second 15 and 0.2 * 75 = 15
    // frames.
    const Case cases[] {
        { 0.0,    "00:00:00", "00:00" },
        { 95.5,   "01:35:38", "01:35" },   // 7162.5 CD frames round away from zero
        { 3599.9, "59:59:68", "59:59" },   // the text truncates
        { 3600.0, "60:00:00", "1:00:00" },
        { 6000.0, "100:00:00", "1:40:00" }, // minutes keep every digit
        { 36015.2, "600:15:15", "10:00:15" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        const auto cue = MixTracklist::cueSheet ("M", "m.wav", { { "T", "A" } }, { c.seconds });
        // The prefix and the line feed pin the whole time; without them 00:00:00 would also match
        // inside 100:00:00.
        EXPECT_NE (cue.find (std::string ("    INDEX 01 ") + c.cue + "\n"), std::string::npos) << cue;
        EXPECT_EQ (MixTracklist::text ({ { "T", "A" } }, { c.seconds }),
                   std::string (c.text) + " A \xe2\x80\x93 T");
    }
}

TEST (MixTracklist, NumberingFileTypeQuotesAndMissingTimes)
{
    std::vector<MixTrackInfo> tracks (100, MixTrackInfo { "T", "The \"Band\"" });
    const auto cue = MixTracklist::cueSheet ("Mix", "Mix.M4A", tracks, { 10.0 });

    EXPECT_NE (cue.find ("FILE \"Mix.M4A\" MP4\n"), std::string::npos);
    EXPECT_NE (cue.find ("  TRACK 09 AUDIO\n"), std::string::npos);
    EXPECT_NE (cue.find ("  TRACK 100 AUDIO\n"), std::string::npos);
    EXPECT_NE (cue.find ("    PERFORMER \"The 'Band'\"\n"), std::string::npos);
    // Three header lines and four per track give 403, so the last line ends in a line feed too.
    EXPECT_EQ (std::count (cue.begin(), cue.end(), '\n'), 3 + 4 * 100);

    // Tracks past the end of the time list start at zero.
    EXPECT_NE (cue.find ("  TRACK 02 AUDIO\n    TITLE \"T\"\n    PERFORMER \"The 'Band'\"\n    INDEX 01 00:00:00\n"),
               std::string::npos);

    const auto text = MixTracklist::text ({ tracks[0], tracks[1] }, { 10.0 });
    EXPECT_EQ (text, "00:10 The \"Band\" \xe2\x80\x93 T\n00:00 The \"Band\" \xe2\x80\x93 T");

    // With no tracks the three header lines still come out.
    EXPECT_EQ (MixTracklist::cueSheet ("M", "m.flac", {}, {}),
               "PERFORMER \"Orvantis\"\nTITLE \"M\"\nFILE \"m.flac\" WAVE\n");
    EXPECT_EQ (MixTracklist::text ({}, {}), "");
}

TEST (MixTracklist, LineBreaksInNamesCannotAddLines)
{
    // A title with a line break would otherwise inject a CUE command or a fake track line.
    const std::vector<MixTrackInfo> tracks { { "Line one\r\n  FILE \"x.wav\" WAVE", "Art\nist" } };
    const auto cue = MixTracklist::cueSheet ("Mix\nTITLE \"evil\"", "a\rb.wav", tracks, { 1.0 });
    const auto text = MixTracklist::text (tracks, { 1.0 });

    // One track makes 3 + 4 = 7 lines, so no name added one. A CR LF pair becomes a single space,
    // which with the two already in the title gives the three before FILE.
    EXPECT_EQ (std::count (cue.begin(), cue.end(), '\n'), 7);
    EXPECT_EQ (cue.find ('\r'), std::string::npos);
    EXPECT_NE (cue.find ("TITLE \"Mix TITLE 'evil'\"\n"), std::string::npos) << cue;
    EXPECT_NE (cue.find ("    TITLE \"Line one   FILE 'x.wav' WAVE\"\n"), std::string::npos) << cue;
    EXPECT_EQ (text, "00:01 Art ist \xe2\x80\x93 Line one   FILE \"x.wav\" WAVE");
}

TEST (MixTracklist, WritesBothFilesBesideTheExportWithCrlf)
{
    orvantis::test::ScopedTempFolder temp;
    const auto audio = temp / "Friday.flac";
    temp.folder().getChildFile ("Friday.cue").replaceWithText ("old");

    const std::vector<MixTrackInfo> tracks { { "Intro", "A" }, { "Two", "B" } };
    // The literal is split after \xa9 because d is a hex digit and would be read as part of the
    // escape.
    ASSERT_TRUE (MixExporter::writeTracklists (audio, juce::String::fromUTF8 ("Fr\xc3\xa9" "day"), tracks, { 0.0, 61.0 }));

    juce::MemoryBlock cue, txt;
    ASSERT_TRUE ((temp / "Friday.cue").loadFileAsData (cue));
    ASSERT_TRUE ((temp / "Friday.txt").loadFileAsData (txt));

    const std::string cueText ((const char*) cue.getData(), cue.getSize());
    EXPECT_EQ (cueText.substr (0, 3), "PER"); // no byte-order mark
    EXPECT_NE (cueText.find ("TITLE \"Fr\xc3\xa9" "day\"\r\nFILE \"Friday.flac\" WAVE\r\n"), std::string::npos);
    EXPECT_EQ (cueText.substr (cueText.size() - 2), "\r\n");
    EXPECT_EQ (std::string ((const char*) txt.getData(), txt.getSize()),
               "00:00 A \xe2\x80\x93 Intro\r\n01:01 B \xe2\x80\x93 Two");

    // Nothing but the three names in the folder (no temporaries left behind).
    EXPECT_EQ (temp.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
    // The audio file is never created, so only the .cue and .txt count; this second pass also sees
    // hidden files.
    EXPECT_EQ (temp.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);

    // A folder that cannot be written fails, and the text list is not attempted.
    EXPECT_FALSE (MixExporter::writeTracklists (temp / "missing" / "x.wav", "M", tracks, {}));
    EXPECT_FALSE ((temp / "missing" / "x.txt").exists());
}
