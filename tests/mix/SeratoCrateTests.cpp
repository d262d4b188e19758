/*
 * Feeds hand-built crate bytes to parseSeratoCrate and forEachRecord, then checks how a folder of
 * crate files becomes playlists. The helpers nest as the format does: utf16() or units() encodes a
 * path, record() wraps it with a tag and a length, and track() puts a ptrk record inside an otrk
 * one. Input that breaks off is expected to keep the paths found before the damage.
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
    // A crate record: four tag bytes, a big-endian length and the payload.
    std::string record (const char* tag, const std::string& payload, std::uint32_t declaredLength)
    {
        // Takes exactly four bytes of the tag, without its terminator. The length is written as
        // given, whatever the payload's size, so a case can claim more bytes than it supplies; 12
        // becomes 00 00 00 0c.
        std::string r (tag, 4);
        for (int shift = 24; shift >= 0; shift -= 8)
            r.push_back ((char) ((declaredLength >> shift) & 0xff));
        return r + payload;
    }

    std::string record (const char* tag, const std::string& payload)
    {
        return record (tag, payload, (std::uint32_t) payload.size());
    }

    // UTF-16 big-endian code units, as Serato stores paths.
    std::string units (std::initializer_list<std::uint16_t> codeUnits)
    {
        std::string s;
        for (auto u : codeUnits)
        {
            s.push_back ((char) (u >> 8));
            s.push_back ((char) (u & 0xff));
        }
        return s;
    }

    // For ASCII only: each character gets a zero high byte, so "ab" becomes 00 61 00 62. Other
    // text needs units().
    std::string utf16 (const char* ascii)
    {
        std::string s;
        for (const char* p = ascii; *p != 0; ++p)
        {
            s.push_back (0);
            s.push_back (*p);
        }
        return s;
    }

    // For a.mp3 this is 10 bytes of text, 18 with the ptrk header and 26 with the otrk header.
    std::string track (const char* path) { return record ("otrk", record ("ptrk", utf16 (path))); }

    const std::string version = record ("vrsn", utf16 ("1.0/Serato ScratchLive Crate"));

    juce::StringArray parse (const std::string& bytes)
    {
        return Interop::parseSeratoCrate (juce::MemoryBlock (bytes.data(), bytes.size()));
    }

    bool writeBytes (const juce::File& file, const std::string& bytes)
    {
        file.getParentDirectory().createDirectory();
        return file.replaceWithData (bytes.data(), bytes.size());
    }
}

TEST (SeratoCrates, RecordsFromBytes)
{
    // Lengths are checked at both levels. Cutting b.mp3 to 20 of its 26 bytes leaves 12 after a
    // header that declares 18, so the walk stops with a.mp3 kept. The length 0xFFFFFFF8 plus the
    // 8-byte header would wrap to 0 in 32 bits and must still count as an overrun. An inner record
    // claiming 40 bytes is dropped, while the path before it stays.
    struct Case { const char* name; std::string bytes; juce::StringArray paths; };
    // Text is read in 16-bit units. A lone surrogate becomes U+FFFD, while D83C DFB5 joins as
    // 0x10000 + (0x3C << 10) + 0x3B5 = U+1F3B5. A path holding a zero unit is dropped whole rather
    // than cut short, but a one-byte payload has no full unit and still yields an empty entry.
    const Case cases[] {
        { "version, then a track with an unrelated inner record",
          version + record ("otrk", record ("ttyp", utf16 ("mp3")) + record ("ptrk", utf16 ("Music/a.mp3"))),
          { "Music/a.mp3" } },
        { "unrelated top-level records are skipped",
          record ("osrt", record ("tvcn", utf16 ("song"))) + track ("a.mp3") + record ("ovct", "xyz") + track ("b.mp3"),
          { "a.mp3", "b.mp3" } },
        { "two paths in one track", record ("otrk", record ("ptrk", utf16 ("x")) + record ("ptrk", utf16 ("y"))), { "x", "y" } },
        { "last record truncated", version + track ("a.mp3") + track ("b.mp3").substr (0, 20), { "a.mp3" } },
        { "length near 2^32 claims more than remains",
          track ("a.mp3") + record ("otrk", std::string (8, 'x'), 0xFFFFFFF8u) + track ("never.mp3"), { "a.mp3" } },
        { "inner record truncated", record ("otrk", record ("ptrk", utf16 ("a")) + record ("ptrk", "ab", 40)), { "a" } },
        { "odd last byte ignored", record ("otrk", record ("ptrk", utf16 ("ab") + "\x63")), { "ab" } },
        { "lone high surrogate", record ("otrk", record ("ptrk", units ({ 'a', 0xD800, 'b' }))),
          { juce::String::fromUTF8 ("a\xef\xbf\xbd" "b") } },
        { "lone low surrogate at the end", record ("otrk", record ("ptrk", units ({ 'a', 0xDC00 }))),
          { juce::String::fromUTF8 ("a\xef\xbf\xbd") } },
        { "surrogate pair joined", record ("otrk", record ("ptrk", units ({ 0xD83C, 0xDFB5, '.', 'm' }))),
          { juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5.m") } },
        { "non-ASCII", record ("otrk", record ("ptrk", units ({ 'C', 'a', 'f', 0xE9 }))), { juce::String::fromUTF8 ("Caf\xc3\xa9") } },
        { "a path with a zero unit is dropped", record ("otrk", record ("ptrk", units ({ '/', 'a', 0, 'b' }))) + track ("c"), { "c" } },
        { "a one-byte path is empty", record ("otrk", record ("ptrk", "x")), { "" } },
        { "fewer than 8 bytes", std::string ("otrk\0\0\0", 7), {} },
        { "empty", "", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (parse (c.bytes), c.paths);
    }
}

TEST (SeratoCrates, RecordWalkStopsAtTheFirstOverrun)
{
    // The empty bbbb record is visited; cccc declares 4 bytes but has 3, so it is not reported.
    const auto bytes = record ("aaaa", "12") + record ("bbbb", "") + record ("cccc", "345", 4);
    std::vector<std::pair<std::string, std::string>> seen;
    Interop::forEachRecord (bytes.data(), bytes.size(), [&] (std::string_view tag, const std::uint8_t* payload, std::size_t n)
    {
        seen.emplace_back (std::string (tag), std::string (reinterpret_cast<const char*> (payload), n));
    });
    const std::vector<std::pair<std::string, std::string>> expected { { "aaaa", "12" }, { "bbbb", "" } };
    EXPECT_EQ (seen, expected);
}

TEST (SeratoCrates, DriveRootFromThePathText)
{
    struct Case { const char* folder; const char* root; };
    // The root is /Volumes/ plus the next folder name, matched with case; the paths outside it
    // give /.
    const Case cases[] {
        { "/Volumes/USB/_Serato_", "/Volumes/USB/" },
        { "/Volumes/My Drive/Music/_Serato_", "/Volumes/My Drive/" },
        { "/Volumes/USB", "/Volumes/USB/" },
        { "/home/me/Music/_Serato_", "/" },
        { "/volumes/usb/_Serato_", "/" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        EXPECT_EQ (Interop::seratoDriveRoot (c.folder), c.root);
    }
}

TEST (SeratoCrates, FolderBecomesSortedPlaylists)
{
    ScopedTempFolder temp;
    // The entries expected below rely on a temp folder outside /Volumes/: the drive root is then
    // /, so Music/a.mp3 becomes /Music/a.mp3, while the absolute /abs/b.mp3 stays as it is.
    const auto serato = (temp / "Music").getChildFile ("_Serato_");
    const auto subcrates = serato.getChildFile ("Subcrates");

    ASSERT_TRUE (writeBytes (subcrates.getChildFile ("House%%Deep.crate"), version + track ("Music/a.mp3") + track ("/abs/b.mp3")));
    ASSERT_TRUE (writeBytes (subcrates.getChildFile ("Set 10.crate"), version + track ("x.mp3")));
    ASSERT_TRUE (writeBytes (subcrates.getChildFile ("Set 2.crate"), version));
    ASSERT_TRUE (writeBytes (subcrates.getChildFile ("set 1.crate"), track ("y.mp3") + track ("y.mp3")));
    // Neither this file nor the next may appear: one has the wrong extension, the other lies in a
    // subfolder, which is not searched.
    ASSERT_TRUE (writeBytes (subcrates.getChildFile ("notes.txt"), track ("no.mp3")));
    ASSERT_TRUE (writeBytes (subcrates.getChildFile ("Nested").getChildFile ("Deeper.crate"), track ("no.mp3")));

    EXPECT_TRUE (Interop::isSeratoFolder (serato));
    const auto playlists = Interop::readSeratoCrates (serato);

    // Names sort without regard to case and with numbers by value: set 1, Set 2, Set 10. A double
    // percent sign in a file name becomes a folder separator.
    ASSERT_EQ (playlists.size(), 4u);
    EXPECT_EQ (playlists[0].name, "House / Deep");
    EXPECT_EQ (playlists[0].entries, juce::StringArray ({ "/Music/a.mp3", "/abs/b.mp3" }));
    EXPECT_EQ (playlists[1].name, "set 1");
    EXPECT_EQ (playlists[1].entries, juce::StringArray ({ "/y.mp3", "/y.mp3" }));  // duplicates stay
    EXPECT_EQ (playlists[2].name, "Set 2");
    EXPECT_TRUE (playlists[2].entries.isEmpty());  // a crate without tracks is still a playlist
    EXPECT_EQ (playlists[3].name, "Set 10");
    EXPECT_EQ (playlists[3].entries, juce::StringArray ({ "/x.mp3" }));
}

TEST (SeratoCrates, WhatCountsAsASeratoFolder)
{
    ScopedTempFolder temp;
    const auto plain = temp / "plain";
    const auto withSubcrates = temp / "Library";
    const auto named = temp / "_Serato_";
    ASSERT_TRUE (plain.createDirectory() && withSubcrates.getChildFile ("Subcrates").createDirectory() && named.createDirectory());

    // Either sign is enough: a Subcrates folder inside, or the name _Serato_ itself.
    EXPECT_FALSE (Interop::isSeratoFolder (plain));
    EXPECT_TRUE (Interop::isSeratoFolder (withSubcrates));
    EXPECT_TRUE (Interop::isSeratoFolder (named));
    EXPECT_TRUE (Interop::readSeratoCrates (named).empty());  // no Subcrates: nothing, no error
}

TEST (SeratoCrates, OversizedCrateIsNotRead)
{
    ScopedTempFolder temp;
    const auto serato = temp / "_Serato_";
    const auto big = serato.getChildFile ("Subcrates").getChildFile ("Big.crate");
    ASSERT_TRUE (writeBytes (big, track ("a.mp3")));
    // Sparse: the size is over the cap without writing it.
    std::filesystem::resize_file (big.getFullPathName().toStdString(), (std::uintmax_t) Interop::maxCrateBytes + 1);
    ASSERT_TRUE (writeBytes (serato.getChildFile ("Subcrates").getChildFile ("Small.crate"), track ("b.mp3")));

    const auto playlists = Interop::readSeratoCrates (serato);
    // The oversized crate yields no playlist at all, not an empty one, and does not keep the other
    // crate from being read.
    ASSERT_EQ (playlists.size(), 1u);
    EXPECT_EQ (playlists[0].name, "Small");
}
