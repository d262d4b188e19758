/*
 * Covers both directions of the M3U playlist code. The reader tests pass raw bytes, so encoding,
 * line endings and zero bytes are under exact control, and then go through real files for the name
 * and size rules. The writer tests turn track records into extended M3U text, save it and read it
 * back, so the two sides have to agree on which paths survive.
 */
#include "mix/Interop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Interop = orvantis::Interop;
using orvantis::test::ScopedTempFolder;

namespace
{
    juce::StringArray parse (const std::string& bytes, const char* folder = "/home/me/lists")
    {
        // The length is passed separately because some inputs contain zero bytes. The folder is
        // only the base for relative entries and need not exist.
        return Interop::parseM3U (bytes.data(), bytes.size(), juce::File (folder));
    }

    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

TEST (M3UReader, LinesBecomeEntries)
{
    // The line endings are mixed deliberately: CRLF, a bare LF and a bare CR must each end an
    // entry, and the leading byte-order mark must not hide the header.
    const std::string text =
        "\xef\xbb\xbf#EXTM3U\r\n"
        "#EXTINF:123,Artist - Title\r\n"
        "/abs/a.mp3\r\n"
        "\r\n"
        "   rel/b.mp3   \r\n"
        "..\\Music\\c.mp3\r\n"
        "./same/d.mp3\r\n"
        "file:///tmp/e%20f.mp3\r\n"
        "FILE://localhost/tmp/g.mp3\n"
        "C:\\Music\\h.mp3\r"
        "~/i.mp3\n"
        "# a comment\n"
        "/abs/a.mp3";  // duplicates stay, no final line break needed

    // Relative entries resolve against the list's folder, with backslashes read as separators.
    // File URLs lose their scheme and host and have %20 decoded, while the drive-letter and ~
    // paths stay as written.
    const juce::StringArray expected { "/abs/a.mp3", "/home/me/lists/rel/b.mp3", "/home/me/Music/c.mp3",
                                       "/home/me/lists/same/d.mp3", "/tmp/e f.mp3", "/tmp/g.mp3",
                                       "C:\\Music\\h.mp3", "~/i.mp3", "/abs/a.mp3" };
    EXPECT_EQ (parse (text), expected);
}

TEST (M3UReader, EncodingIsDecidedByContent)
{
    struct Case { const char* name; std::string bytes; juce::String entry; };
    const Case cases[] {
        { "UTF-8 in an .m3u", "/m/caf\xc3\xa9.mp3\n", utf8 ("/m/caf\xc3\xa9.mp3") },
        { "Latin-1 byte E9", "/m/caf\xe9.mp3\n", utf8 ("/m/caf\xc3\xa9.mp3") },
        { "one invalid sequence makes the whole file Latin-1",
          "/m/\xc3\xa9.mp3\n/m/\xe9.mp3\n", utf8 ("/m/\xc3\x83\xc2\xa9.mp3") },
        { "overlong form is not UTF-8", "/m/\xc0\xaf.mp3", utf8 ("/m/\xc3\x80\xc2\xaf.mp3") },
        { "encoded surrogate is not UTF-8", "/m/\xed\xa0\x80.mp3", utf8 ("/m/\xc3\xad\xc2\xa0\xc2\x80.mp3") },
        { "BOM dropped", "\xef\xbb\xbf/m/x.mp3", "/m/x.mp3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto entries = parse (c.bytes);
        ASSERT_FALSE (entries.isEmpty());
        // Only the first entry is compared. In the mixed case its bytes alone would be valid
        // UTF-8, so the stray E9 on the second line must change how the first is read: C3 A9
        // becomes two Latin-1 characters.
        EXPECT_EQ (entries[0], c.entry);
    }
}

TEST (M3UReader, OddInput)
{
    EXPECT_TRUE (parse ("").isEmpty());
    EXPECT_TRUE (parse ("#EXTM3U\n#EXTINF:-1,\n\n   \n").isEmpty());
    // The text ends at the first zero byte: nothing after it is read.
    EXPECT_EQ (parse (std::string ("/a.mp3\n/b\0c.mp3\n/d.mp3\n", 23)), juce::StringArray ({ "/a.mp3", "/b" }));
    EXPECT_TRUE (parse (std::string ("\0/a.mp3\n", 8)).isEmpty());
    // Up to the zero byte the text is valid UTF-8, whatever follows it.
    EXPECT_EQ (parse (std::string ("/caf\xc3\xa9.mp3\n\0\xe9", 13)), juce::StringArray ({ juce::String (juce::CharPointer_UTF8 ("/caf\xc3\xa9.mp3")) }));
}

TEST (M3UReader, ReadsAFileNamedAfterItself)
{
    ScopedTempFolder temp;
    const auto list = (temp / "lists").getChildFile ("Friday Set.M3U8");
    list.getParentDirectory().createDirectory();
    ASSERT_TRUE (list.replaceWithText ("#EXTM3U\n../a.mp3\n"));

    const auto playlist = Interop::readM3U (list);
    ASSERT_TRUE (playlist.has_value());
    EXPECT_EQ (playlist->name, "Friday Set");
    // The entry resolves from the "lists" folder up to the temporary root. The audio file itself
    // does not exist, and the reader does not mind.
    EXPECT_EQ (playlist->entries, juce::StringArray ({ (temp / "a.mp3").getFullPathName() }));

    EXPECT_FALSE (Interop::readM3U (temp / "missing.m3u").has_value());

    const auto big = temp / "big.m3u";
    ASSERT_TRUE (big.replaceWithText ("/a.mp3\n"));
    // The file starts with a valid entry and is grown to one byte over the limit, so only its size
    // can be the reason for refusing it.
    std::filesystem::resize_file (big.getFullPathName().toStdString(), (std::uintmax_t) Interop::maxPlaylistBytes + 1);
    EXPECT_FALSE (Interop::readM3U (big).has_value());
}

TEST (M3U8Writer, OneEntryPerDistinctPath)
{
    std::vector<Interop::TrackInfo> records (7);
    records[0].path = "/m/a.mp3";  records[0].title = "Alpha"; records[0].artist = "X"; records[0].duration = 185.4;
    records[1].path = "/m/b.flac"; records[1].title = "Beta";  records[1].duration = 0.0;
    records[2].path = "/m/a.mp3";  records[2].title = "Again"; records[2].duration = 99.0;  // the first record wins
    records[3].path = "/m/Track.Name.wav"; records[3].duration = 60.5;                   // name from the file
    records[4].path = "C:\\Music\\win.mp3"; records[4].title = "Line\r\nbreak\nhere";
    records[5].path = "/m/bad\nname.mp3"; records[5].title = "Left out";
    records[6].path = utf8 ("/m/caf\xc3\xa9.mp3"); records[6].title = utf8 ("Caf\xc3\xa9"); records[6].duration = -3.0;

    const auto text = Interop::m3u8String (records);
    // Seconds are rounded, so 185.4 gives 185 and 60.5 gives 61, while zero or negative durations
    // give -1. Seven records yield five entries: one path repeats, and one contains a line break
    // that would split it into two lines.
    EXPECT_EQ (text, utf8 ("#EXTM3U\n"
                           "#EXTINF:185,X - Alpha\n/m/a.mp3\n"
                           "#EXTINF:-1,Beta\n/m/b.flac\n"
                           "#EXTINF:61,Track.Name\n/m/Track.Name.wav\n"
                           "#EXTINF:-1,Line break here\nC:\\Music\\win.mp3\n"
                           "#EXTINF:-1,Caf\xc3\xa9\n/m/caf\xc3\xa9.mp3\n"));

    // What the writer writes, the reader reads back.
    ScopedTempFolder temp;
    const auto file = temp / "Mix.m3u8";
    ASSERT_TRUE (Interop::writeExportFile (file, text));
    const auto back = Interop::readM3U (file);
    ASSERT_TRUE (back.has_value());
    const juce::StringArray expected { "/m/a.mp3", "/m/b.flac", "/m/Track.Name.wav", "C:\\Music\\win.mp3",
                                       utf8 ("/m/caf\xc3\xa9.mp3") };
    EXPECT_EQ (back->entries, expected);
}

TEST (M3U8Writer, ExportFilesHaveNoCarriageReturnsAndNoBOM)
{
    ScopedTempFolder temp;
    const auto file = temp / "Mix.xml";
    // The old text is longer than the new one, so a write that did not truncate would leave a
    // visible tail.
    ASSERT_TRUE (file.replaceWithText ("old content that is longer than the new one"));

    ASSERT_TRUE (Interop::writeExportFile (file, utf8 ("<a>\r\n  caf\xc3\xa9\r\n</a>\r\n")));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), utf8 ("<a>\n  caf\xc3\xa9\n</a>\n"));
    // The three lines take 4, 8 and 5 bytes, with the é counting as two; a byte-order mark would
    // make it 20.
    EXPECT_EQ (bytes.getSize(), 17u);  // UTF-8, no byte-order mark

    // Nothing is left beside it.
    EXPECT_EQ (temp.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    // A missing parent folder is an error here; the writer does not create it.
    EXPECT_FALSE (Interop::writeExportFile ((temp / "missing").getChildFile ("x.m3u8"), "#EXTM3U\n"));
}
