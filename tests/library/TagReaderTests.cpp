/*
 * Checks how TagReader turns tag bytes, decoder metadata and whole files into TrackTags. Small
 * builders put ID3, FLAC and MP4 structures together from the inside out: encoded text goes into a
 * frame, frames go into a tag, and a tag can stand before or inside another container. readBytes
 * then passes the finished bytes to the embedded reader from memory, so those cases need no file
 * on disk. Further tests cover the size limits for large tags, the merging of decoder metadata
 * into fields that are already set, and fixture files read by path.
 */
#include "AnalysisFixtures.h"

#include "library/TagReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace orvantis;
using namespace orvantis::test;

namespace
{
    using Bytes = std::string;

    Bytes be32 (uint32_t v) { return { (char) (v >> 24), (char) (v >> 16), (char) (v >> 8), (char) v }; }
    // Bits above the 24th are dropped silently, so lengths must stay below 16 MiB.
    Bytes be24 (uint32_t v) { return { (char) (v >> 16), (char) (v >> 8), (char) v }; }
    // Packs seven bits into each byte and leaves the top bit clear: 200 becomes 00 00 01 48, since
    // 200 = 1 * 128 + 72. Values from 2^28 up lose their high bits.
    Bytes syncsafe (uint32_t v) { return { (char) ((v >> 21) & 0x7f), (char) ((v >> 14) & 0x7f), (char) ((v >> 7) & 0x7f), (char) (v & 0x7f) }; }
    Bytes le32 (uint32_t v) { return { (char) v, (char) (v >> 8), (char) (v >> 16), (char) (v >> 24) }; }

    // Puts the ten-byte ID3 header before the frames. A declaredSize of 0 means "use the real
    // length", so a test can declare a wrong size but not a size of zero.
    Bytes tag (int version, const Bytes& frames, char flags = 0, uint32_t declaredSize = 0)
    {
        return Bytes ("ID3") + (char) version + '\0' + flags + syncsafe (declaredSize != 0 ? declaredSize : (uint32_t) frames.size()) + frames;
    }
    // The three frame builders differ in their headers: v2.2 has a three-letter id, a 24-bit size
    // and no flags, v2.3 a plain 32-bit size and two flag bytes, v2.4 a syncsafe size. Mixing them
    // up goes unnoticed for data under 128 bytes in v2.3 and v2.4, where both size forms give the
    // same bytes.
    Bytes frame2 (const char* id, const Bytes& data) { return Bytes (id, 3) + be24 ((uint32_t) data.size()) + data; }
    Bytes frame3 (const char* id, const Bytes& data) { return Bytes (id, 4) + be32 ((uint32_t) data.size()) + Bytes (2, '\0') + data; }
    // flags2 is the second of the two flag bytes; the data length case sets its lowest bit and
    // puts four extra bytes before the picture data.
    Bytes frame4 (const char* id, const Bytes& data, char flags2 = 0) { return Bytes (id, 4) + syncsafe ((uint32_t) data.size()) + '\0' + flags2 + data; }
    // The leading zero byte is the text encoding marker for Latin-1. Other encodings are written
    // by hand in the cases as 1, 2 or 3.
    Bytes latin (const char* text) { return Bytes (1, '\0') + text; }
    // Adds no byte order mark, so that each case can choose to supply one, leave it out or pair it
    // with the other byte order.
    Bytes utf16le (const std::u16string& s) { Bytes b; for (auto c : s) { b += (char) (c & 0xff); b += (char) (c >> 8); } return b; }
    Bytes utf16be (const std::u16string& s) { Bytes b; for (auto c : s) { b += (char) (c >> 8); b += (char) (c & 0xff); } return b; }

    // Only the signature is real; the rest is filler that lets a test tell two pictures apart. The
    // size must be at least 4, or the unsigned subtraction wraps around; png needs at least 8 for
    // the same reason.
    Bytes jpeg (char fill = 'J', size_t size = 32) { return Bytes ("\xFF\xD8\xFF\xE0", 4) + Bytes (size - 4, fill); }
    Bytes png (size_t size = 32) { return Bytes ("\x89PNG\r\n\x1a\n", 8) + Bytes (size - 8, 'P'); }

    // The description must bring its own terminator: one zero byte for Latin-1, two for UTF-16. In
    // the UTF-16 case the bytes are FF FE 61 00 00 00, so the first zero pair starts at odd offset
    // 3 and the real end is the pair at offset 4. The MIME text says JPEG even for PNG data.
    Bytes apic (char type, const Bytes& picture, char encoding = 0, const Bytes& description = Bytes ("d\0", 2))
    {
        return Bytes (1, encoding) + Bytes ("image/jpeg\0", 11) + type + description + picture;
    }

    // Builds a whole metadata block: a header byte with the last-block flag in its top bit and
    // block type 6, a 24-bit length, then the body. Apart from the picture, the body takes 42
    // bytes: eight 32-bit fields and the ten-character MIME text.
    Bytes flacPictureBlock (uint32_t type, const Bytes& picture, bool last)
    {
        const Bytes body = be32 (type) + be32 (10) + "image/jpeg" + be32 (0) + be32 (1) + be32 (1) + be32 (24) + be32 (0)
                         + be32 ((uint32_t) picture.size()) + picture;
        return Bytes (1, (char) ((last ? 0x80 : 0) | 6)) + be24 ((uint32_t) body.size()) + body;
    }

    // The size field counts its own eight header bytes, so an atom with a 20-byte body declares
    // 28. Nested calls therefore get correct outer sizes without further work.
    Bytes atom (const char* type, const Bytes& body) { return be32 ((uint32_t) body.size() + 8) + Bytes (type, 4) + body; }

    TrackTags readBytes (const Bytes& b)
    {
        // The false argument keeps the stream from copying the data, so b has to outlive it; both
        // last until this function returns.
        juce::MemoryInputStream in (b.data(), b.size(), false);
        return TagReader::readEmbedded (in);
    }

    // The bytes themselves: artwork is binary, never text.
    Bytes artworkOf (const TrackTags& t) { return Bytes ((const char*) t.artwork.getData(), t.artwork.getSize()); }

    // One row of the table: the name appears in failure messages, and check gets the tags parsed
    // from bytes.
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::function<void (const TrackTags&)> check;
    };
}

TEST (TagReader, ByteBuiltCases)
{
    // A zero-filled STREAMINFO block of type 0 with its 34-byte body. It stands before the picture
    // blocks, so the reader has to step over it by its length.
    const Bytes streamInfo = Bytes (1, '\0') + be24 (34) + Bytes (34, '\0');
    // Well-formed input and damaged input share one table; for the damaged rows the point is that
    // parsing ends with the expected fields and no crash. A literal given without a length stops
    // at its first zero byte, so the last row holds just four bytes.
    const Case cases[] {
        { "v2.3 Latin-1 texts", tag (3, frame3 ("TIT2", latin ("  Caf\xe9 ")) + frame3 ("TPE1", latin ("Artist")) + frame3 ("TALB", latin ("Album"))
                                       + frame3 ("TPE2", latin ("Various")) + frame3 ("TPUB", latin ("Label")) + frame3 ("TSRC", latin ("GBAYE0000001"))
                                       + frame3 ("TCOM", latin ("Composer")) + frame3 ("TXXX", latin ("ignored"))),
          [] (const TrackTags& t) {
              // Covers two steps at once: the surrounding spaces are trimmed, and the Latin-1 byte
              // E9 becomes the UTF-8 pair C3 A9.
              EXPECT_EQ (t.title, juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")));
              EXPECT_EQ (t.artist, "Artist"); EXPECT_EQ (t.album, "Album"); EXPECT_EQ (t.albumArtist, "Various");
              EXPECT_EQ (t.label, "Label"); EXPECT_EQ (t.isrc, "GBAYE0000001"); EXPECT_EQ (t.composer, "Composer");
              // The TXXX frame must be ignored and not end up in the comment.
              EXPECT_TRUE (t.comment.isEmpty());
          } },
        { "v2.4 UTF-8, genre reference, date", tag (4, frame4 ("TPE1", Bytes (1, 3) + "Bj\xc3\xb6rk") + frame4 ("TCON", latin ("(13)Pop"))
                                                       + frame4 ("TDRC", latin ("2019-04-01"))),
          [] (const TrackTags& t) {
              EXPECT_EQ (t.artist, juce::String (juce::CharPointer_UTF8 ("Bj\xc3\xb6rk")));
              // The text after a genre reference wins over the number, and a full date is cut down
              // to its year.
              EXPECT_EQ (t.genre, "Pop"); EXPECT_EQ (t.year, 2019);
          } },
        { "bare genre reference stays", tag (3, frame3 ("TCON", latin ("(17)"))), [] (const TrackTags& t) { EXPECT_EQ (t.genre, "(17)"); } },
        { "UTF-16 with FF FE mark", tag (3, frame3 ("TIT2", Bytes (1, 1) + "\xFF\xFE" + utf16le (u"AB"))), [] (const TrackTags& t) { EXPECT_EQ (t.title, "AB"); } },
        { "UTF-16 without mark loses its first character", tag (3, frame3 ("TIT2", Bytes (1, 1) + utf16le (u"AB"))), [] (const TrackTags& t) { EXPECT_EQ (t.title, "B"); } },
        { "UTF-16 with FE FF mark is big-endian", tag (3, frame3 ("TIT2", Bytes (1, 1) + "\xFE\xFF" + utf16be (u"Hi") + Bytes (2, '\0') + utf16be (u"x"))),
          [] (const TrackTags& t) { EXPECT_EQ (t.title, "Hi"); } },
        { "UTF-16BE without mark", tag (4, frame4 ("TALB", Bytes (1, 2) + utf16be (u"Album"))), [] (const TrackTags& t) { EXPECT_EQ (t.album, "Album"); } },
        { "surrogate pairs join, lone surrogates are replaced", tag (3, frame3 ("TIT2", Bytes (1, 1) + "\xFF\xFE" + utf16le (u"\U0001F600!")) + frame3 ("TPE1", Bytes (1, 1) + "\xFF\xFE" + utf16le (std::u16string (1, (char16_t) 0xD800) + u"a"))),
          [] (const TrackTags& t) {
              EXPECT_EQ (t.title, juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80!")));
              // The lone surrogate turns into U+FFFD, which is EF BF BD in UTF-8. The literal is
              // split because "a" is a hex digit and would otherwise be read as part of the last
              // escape.
              EXPECT_EQ (t.artist, juce::String (juce::CharPointer_UTF8 ("\xef\xbf\xbd" "a")));
          } },
        { "invalid UTF-8 falls back to Latin-1", tag (4, frame4 ("TIT2", Bytes (1, 3) + "A\xff\xfe")),
          [] (const TrackTags& t) { EXPECT_EQ (t.title, juce::String (juce::CharPointer_UTF8 ("A\xc3\xbf\xc3\xbe"))); } },
        { "v2.2 frames", tag (2, frame2 ("TT2", latin ("Two")) + frame2 ("TP1", latin ("Old")) + frame2 ("TYE", latin ("1999")) + frame2 ("PIC", Bytes (1, '\0') + "JPG" + '\x03' + Bytes ("\0", 1) + jpeg())),
          [] (const TrackTags& t) {
              EXPECT_EQ (t.title, "Two"); EXPECT_EQ (t.artist, "Old"); EXPECT_EQ (t.year, 1999);
              // The v2.2 picture frame has a three-letter format in place of a terminated MIME
              // text, so its header needs a separate parse. Comparing all bytes shows that the
              // picture starts at the right offset.
              EXPECT_EQ (artworkOf (t), jpeg());
          } },
        { "later frames replace earlier ones, empty texts do not", tag (3, frame3 ("TIT2", latin ("One")) + frame3 ("TIT2", latin ("Two")) + frame3 ("TIT2", latin ("   "))),
          [] (const TrackTags& t) { EXPECT_EQ (t.title, "Two"); } },
        { "front cover wins over an earlier back cover", tag (3, frame3 ("APIC", apic (4, jpeg ('b'))) + frame3 ("APIC", apic (3, jpeg ('f')))),
          [] (const TrackTags& t) { EXPECT_EQ (t.artwork, juce::MemoryBlock (jpeg ('f').data(), jpeg ('f').size())); } },
        { "of two other pictures the first stays", tag (3, frame3 ("APIC", apic (0, jpeg ('1'))) + frame3 ("APIC", apic (0, png()))),
          [] (const TrackTags& t) { EXPECT_EQ (t.artwork, juce::MemoryBlock (jpeg ('1').data(), jpeg ('1').size())); } },
        { "UTF-16 description ends at an even zero pair", tag (3, frame3 ("APIC", apic (3, png(), 1, Bytes ("\xFF\xFE" "a\0\0\0", 6)))),
          [] (const TrackTags& t) { EXPECT_EQ (t.artwork.getSize(), png().size()); } },
        { "v2.4 data length indicator", tag (4, frame4 ("APIC", be32 (0) + apic (3, jpeg()), 0x01)),
          [] (const TrackTags& t) { EXPECT_EQ (t.artwork.getSize(), jpeg().size()); } },
        { "picture that is neither JPEG nor PNG", tag (3, frame3 ("APIC", apic (3, Bytes (40, 'x')))), [] (const TrackTags& t) { EXPECT_TRUE (t.artwork.isEmpty()); } },
        { "MIME without terminator", tag (3, frame3 ("APIC", Bytes (1, '\0') + "image/jpeg")), [] (const TrackTags& t) { EXPECT_TRUE (t.artwork.isEmpty()); } },
        { "v2.3 extended header", tag (3, be32 (6) + Bytes (6, '\0') + frame3 ("TIT2", latin ("Ext")), 0x40), [] (const TrackTags& t) { EXPECT_EQ (t.title, "Ext"); } },
        { "v2.4 extended header", tag (4, syncsafe (6) + Bytes (1, '\x01') + Bytes (1, '\0') + frame4 ("TIT2", latin ("Ext4")), 0x40),
          [] (const TrackTags& t) { EXPECT_EQ (t.title, "Ext4"); } },
        { "padding ends the frames", tag (3, frame3 ("TIT2", latin ("Pad")) + Bytes (20, '\0') + frame3 ("TPE1", latin ("Lost"))),
          [] (const TrackTags& t) { EXPECT_EQ (t.title, "Pad"); EXPECT_TRUE (t.artist.isEmpty()); } },
        { "a frame running past the tag keeps what came before", tag (3, frame3 ("TIT2", latin ("Kept")) + Bytes ("TPE1", 4) + be32 (0x7fffffff) + "\0\0" + "xx"),
          [] (const TrackTags& t) { EXPECT_EQ (t.title, "Kept"); EXPECT_TRUE (t.artist.isEmpty()); } },
        { "declared tag size beyond the data", tag (3, frame3 ("TIT2", latin ("Short")), 0, 0x0fffffff),
          [] (const TrackTags& t) { EXPECT_EQ (t.title, "Short"); } },
        { "unknown version", tag (7, frame3 ("TIT2", latin ("No"))), [] (const TrackTags& t) { EXPECT_TRUE (t.title.isEmpty()); } },
        { "FLAC after an ID3 tag: both read", tag (3, frame3 ("TIT2", latin ("Flac"))) + "fLaC" + streamInfo + flacPictureBlock (0, png(), false) + flacPictureBlock (3, jpeg ('F'), true),
          [] (const TrackTags& t) { EXPECT_EQ (t.title, "Flac"); EXPECT_EQ (artworkOf (t), jpeg ('F')); } },
        { "FLAC picture with a lying data length", Bytes ("fLaC") + streamInfo + Bytes (1, '\x86') + be24 (60) + be32 (3) + be32 (10) + "image/jpeg" + be32 (0) + Bytes (16, '\0') + be32 (0xfffffff0) + jpeg(),
          [] (const TrackTags& t) { EXPECT_TRUE (t.artwork.isEmpty()); } },
        { "FLAC block longer than the file", Bytes ("fLaC") + Bytes (1, '\x06') + be24 (0xffffff) + Bytes (40, '\0'),
          [] (const TrackTags& t) { EXPECT_TRUE (t.artwork.isEmpty()); } },
        { "WAV id3 chunk", Bytes ("RIFF") + le32 (100) + "WAVEfmt " + le32 (16) + Bytes (16, '\0') + "id3 " + le32 (30) + tag (3, frame3 ("TIT2", latin ("Wave"))),
          [] (const TrackTags& t) { EXPECT_EQ (t.title, "Wave"); } },
        { "AIFF ID3 chunk", Bytes ("FORM") + be32 (100) + "AIFFCOMM" + be32 (18) + Bytes (18, '\0') + "ID3 " + be32 (30) + tag (4, frame4 ("TPE1", latin ("Aiff"))),
          [] (const TrackTags& t) { EXPECT_EQ (t.artist, "Aiff"); } },
        { "MP4 cover", atom ("ftyp", "M4A \0\0\0\0") + atom ("moov", atom ("trak", Bytes (20, 'x')) + atom ("udta", atom ("meta", Bytes (4, '\0') + atom ("hdlr", Bytes (8, '\0'))
                         + atom ("ilst", atom ("\xa9nam", atom ("data", Bytes (8, '\0') + "Title")) + atom ("covr", atom ("data", be32 (13) + be32 (0) + png())))))),
          [] (const TrackTags& t) { EXPECT_EQ (t.artwork.getSize(), png().size()); EXPECT_TRUE (t.title.isEmpty()); } },
        { "MP4 with 64-bit atom sizes and a lying inner size", atom ("ftyp", "M4A \0\0\0\0") + be32 (1) + "moov" + be32 (0) + be32 (8 + 8 + 16) + atom ("udta", be32 (0xffff) + "meta"),
          [] (const TrackTags& t) { EXPECT_TRUE (t.artwork.isEmpty()); } },
        { "too short to hold anything", Bytes ("ID3\x03\0\0\0\0"), [] (const TrackTags& t) { EXPECT_TRUE (t.title.isEmpty()); } },
    };

    // The checks use EXPECT, so one failing row doesn't keep the later ones from running.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check (readBytes (c.bytes));
    }
}

TEST (TagReader, LargeTagsAreReadAgainUpToTheLimit)
{
    // A 2 MB cover: the tag is read again in full and the cover is found.
    const auto big = jpeg ('B', 2 * 1024 * 1024);
    // The 0xff bytes after the tag give the reader data past its end, which must not leak into the
    // cover.
    const auto withCover = tag (3, frame3 ("TIT2", latin ("Big")) + frame3 ("APIC", apic (3, big))) + Bytes (1000, '\xff');
    const auto t = readBytes (withCover);
    EXPECT_EQ (t.title, "Big");
    // A read cut off at the first 512 KiB could not give the full 2 MiB.
    EXPECT_EQ (t.artwork.getSize(), big.size());

    // A tag declaring more than 32 MiB is parsed only as far as the first 512 KiB reach.
    const auto early = frame3 ("TIT2", latin ("Early"));
    // At 600 KiB this frame alone is longer than the 512 KiB window, so the artist frame behind it
    // starts out of reach.
    const auto filler = frame3 ("TXXX", Bytes (600 * 1024, 'f'));
    const auto late = frame3 ("TPE1", latin ("Late"));
    // Declares 40 MiB, which is above the 32 MiB limit yet still fits a syncsafe size. The real
    // data is only a little over 600 KiB, so the declared size alone decides the path taken.
    const auto huge = tag (3, early + filler + late, 0, 40 * 1024 * 1024) + Bytes (100, '\0');
    const auto h = readBytes (huge);
    EXPECT_EQ (h.title, "Early");
    // If this fails with "Late", the reader has gone past the first window in spite of the limit.
    EXPECT_TRUE (h.artist.isEmpty());
}

TEST (TagReader, DecoderMetadataFillsOnlyEmptyFields)
{
    TrackTags t;
    // Set before the merge to show that a value already present beats the decoder's TITLE.
    t.title = "From ID3";
    juce::StringPairArray meta;
    meta.set ("TITLE", "From Vorbis");
    // Lower case on purpose: RIFF keys must match whatever their case, and the value is trimmed.
    meta.set ("iart", "  Riff Artist  ");
    meta.set ("album", "   ");
    // StringPairArray ignores case in its keys by default, so this replaces the blank value set
    // just above and leaves one album entry.
    meta.set ("ALBUM", "Second Key");
    meta.set ("ICRD", "2004-05-06");
    meta.set ("organization", "Label Co");
    meta.set ("comments", "Nice");
    meta.set ("albumartist", "Never used");
    TagReader::applyMetadata (t, meta);
    EXPECT_EQ (t.title, "From ID3");
    EXPECT_EQ (t.artist, "Riff Artist");
    EXPECT_EQ (t.album, "Second Key");
    EXPECT_EQ (t.year, 2004);
    EXPECT_EQ (t.label, "Label Co");
    EXPECT_EQ (t.comment, "Nice");
    // No field takes its value from the "albumartist" key, so it has to stay empty.
    EXPECT_TRUE (t.albumArtist.isEmpty());

    // The year is a number and not a string, so its rule of keeping an existing value is checked
    // separately: 1990 must survive the 2004 in the same metadata.
    TrackTags dated;
    dated.year = 1990;
    TagReader::applyMetadata (dated, meta);
    EXPECT_EQ (dated.year, 1990);
}

TEST (TagReader, RealFilesFromFfmpegId3v2AndMetaflac)
{
    // The cover is made first because its path is an argument for each tagged file below, and its
    // bytes are the reference for the artwork.
    const auto cover = analysisFixture ("cover.jpg", "cover", {});
    ASSERT_TRUE (cover.existsAsFile());
    juce::MemoryBlock coverBytes;
    cover.loadFileAsData (coverBytes);

    for (const char* ext : { "mp3", "flac", "m4a", "wav", "aiff" })
    {
        SCOPED_TRACE (ext);
        const auto file = analysisFixture (juce::String ("tagged.") + ext, "tagged", { cover.getFullPathName() });
        ASSERT_TRUE (file.existsAsFile());
        const auto t = TagReader::read (file);
        // Compares two truth values, so it fails both when a cover is missing and when the AIFF
        // file unexpectedly has one.
        EXPECT_EQ (t.artwork.getSize() > 0, juce::String (ext) != "aiff");  // ffmpeg's AIFF tag has no picture
        if (! t.artwork.isEmpty())
        {
            // The artwork must be the embedded file byte for byte, not a re-encoded picture.
            EXPECT_EQ (t.artwork, coverBytes);
        }
        if (juce::String (ext) == "m4a")
        {
            EXPECT_TRUE (t.title.isEmpty());  // no M4A decoder here to report tags
            continue;
        }
        // Skips only when no title was reported. Once there is one, the FLAC file has to pass all
        // the text checks below.
        if (juce::String (ext) == "flac" && t.title.isEmpty())
            continue;  // Vorbis comments come only from the decoder's metadata, if it reports any
        EXPECT_EQ (t.title, "Fixture Title");
        EXPECT_EQ (t.artist, "Fixture Artist");
        EXPECT_EQ (t.album, "Fixture Album");
        EXPECT_EQ (t.genre, "Techno");
        EXPECT_EQ (t.year, 2019);
    }

    const auto tagged = TagReader::read (analysisFixture ("id3v2.mp3", "id3v2", {}));
    EXPECT_EQ (tagged.title, "Id Title");
    EXPECT_EQ (tagged.artist, "Id Artist");
    EXPECT_EQ (tagged.album, "Id Album");
    EXPECT_EQ (tagged.year, 2001);
    // A bare genre reference is kept as written, as in the byte-built case, and not turned into a
    // genre name.
    EXPECT_EQ (tagged.genre, "(17)");

    // A path that doesn't exist must give empty tags; callers get no separate error from this
    // call.
    const auto missing = TagReader::read (juce::File ("/nonexistent/orvantis/none.mp3"));
    EXPECT_TRUE (missing.title.isEmpty() && missing.artwork.isEmpty());
}
