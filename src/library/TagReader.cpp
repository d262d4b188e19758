/*
 * Collects title, artist, artwork and other tags from an audio file. readEmbedded looks at the
 * first bytes to choose a path: an ID3 tag at the start, an MP4 atom tree, or an ID3 chunk inside
 * another container, with FLAC pictures tried after the first and last. The parsers work on Bytes
 * views that do not own their memory, so the block behind a view must outlive it. read then lets
 * applyMetadata fill the fields still empty from the audio reader's metadata.
 */
#include "library/TagReader.h"

#include "library/AudioLoader.h"
#include "library/TextDecoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace orvantis::TagReader
{

namespace
{
    using u8 = std::uint8_t;
    using u64 = std::uint64_t;

    constexpr u64 headBytes = 524288;        // read up front
    constexpr u64 maxTagBytes = 33554432;    // 32 MiB: the largest tag read again in full
    // Bounds the number of reads when a file never marks its last metadata block.
    constexpr int maxFlacBlocks = 128;

    // A bounds-checked view of bytes; every accessor tolerates any index.
    struct Bytes
    {
        const u8* data = nullptr;
        u64 size = 0;

        explicit Bytes (const juce::MemoryBlock& b) : data (static_cast<const u8*> (b.getData())), size (b.getSize()) {}
        Bytes (const u8* d, u64 s) : data (d), size (s) {}

        u8 at (u64 i) const noexcept { return i < size ? data[i] : 0; }
        // Compares by subtraction because offset + count could wrap round for huge values.
        bool has (u64 offset, u64 count) const noexcept { return offset <= size && count <= size - offset; }
        bool matches (u64 offset, const char* text) const noexcept
        {
            const auto len = (u64) std::strlen (text);
            if (! has (offset, len))
                return false;
            return std::memcmp (data + offset, text, (std::size_t) len) == 0;
        }
        // Widened to 64 bits, so sums of several 32-bit lengths taken from a file cannot overflow.
        u64 be32 (u64 i) const noexcept { return ((u64) at (i) << 24) | ((u64) at (i + 1) << 16) | ((u64) at (i + 2) << 8) | at (i + 3); }
        u64 be24 (u64 i) const noexcept { return ((u64) at (i) << 16) | ((u64) at (i + 1) << 8) | at (i + 2); }
        u64 be64 (u64 i) const noexcept { return (be32 (i) << 32) | be32 (i + 4); }
        // ID3 sizes that use seven bits per byte: 00 00 02 01 is 2 x 128 + 1 = 257.
        u64 syncsafe (u64 i) const noexcept
        {
            return ((u64) (at (i) & 0x7f) << 21) | ((u64) (at (i + 1) & 0x7f) << 14)
                 | ((u64) (at (i + 2) & 0x7f) << 7) | (u64) (at (i + 3) & 0x7f);
        }
        // The count is cut to what is left, so callers pass the full size to mean "everything from
        // here on".
        Bytes sub (u64 offset, u64 count) const noexcept
        {
            if (offset > size)
                return { data, 0 };
            return { data + offset, std::min (count, size - offset) };
        }
    };

    // Up to `length` bytes from `offset`: fewer at the end, nothing when the
    // position cannot be set. Never allocates more than the stream holds.
    juce::MemoryBlock readRange (juce::InputStream& in, u64 offset, u64 length)
    {
        juce::MemoryBlock block;
        const auto total = in.getTotalLength();
        if (total < 0 || offset >= (u64) total || ! in.setPosition ((juce::int64) offset))
            return block;
        const auto wanted = std::min (length, (u64) total - offset);
        block.setSize ((std::size_t) wanted);
        // JUCE reads take an int count, hence the cap.
        const auto got = in.read (block.getData(), (int) std::min<u64> (wanted, (u64) std::numeric_limits<int>::max()));
        // Shrinks the block to the bytes really read; a failed read (-1) leaves it empty.
        block.setSize ((std::size_t) std::max (0, got));
        return block;
    }

    bool isPicture (Bytes b) noexcept
    {
        if (b.size <= 8)
            return false;
        // JPEG data begins FF D8 and PNG data 89 "PNG"; anything else is not taken as artwork.
        return (b.at (0) == 0xFF && b.at (1) == 0xD8) || (b.at (0) == 0x89 && b.matches (1, "PNG"));
    }

    void offerPicture (TrackTags& tags, Bytes picture, u64 pictureType)
    {
        if (! isPicture (picture))
            return;
        // The first picture is kept until one of type 3, the front cover in both ID3 and FLAC,
        // replaces it.
        if (tags.artwork.isEmpty() || pictureType == 3)
            tags.artwork.replaceAll (picture.data, (std::size_t) picture.size);
    }

    //==============================================================================
    juce::String latin1 (Bytes b)
    {
        juce::String s;
        // Latin-1 bytes equal their Unicode code points, so each converts directly.
        for (u64 i = 0; i < b.size && b.data[i] != 0; ++i)
            s += (juce::juce_wchar) b.data[i];
        return s;
    }

    juce::String utf8 (Bytes b)
    {
        u64 len = 0;
        // Text ends at the first zero byte, so of several zero-separated values the first is used.
        while (len < b.size && b.data[len] != 0)
            ++len;
        const auto* text = reinterpret_cast<const char*> (b.data);
        // Invalid UTF-8 must not reach the library file: read such text as Latin-1.
        if (! juce::CharPointer_UTF8::isValidString (text, (int) len))
            return latin1 (b.sub (0, len));
        return juce::String::fromUTF8 (text, (int) len);
    }

    // UTF-16 units up to the first zero unit; pairs of surrogates are joined and a
    // lone surrogate becomes U+FFFD, so no invalid character reaches a string.
    juce::String utf16 (Bytes b, u64 start, bool bigEndian)
    {
        if (start >= b.size)
            return {};
        return textFromUTF16 (b.data + start, (std::size_t) (b.size - start), bigEndian);
    }

    juce::String frameText (Bytes f)
    {
        if (f.size == 0)
            return {};
        // The first byte names the encoding: 1 is UTF-16 with a byte order mark, 2 big-endian
        // UTF-16 without one, 3 UTF-8, and other values are read as Latin-1.
        const auto e = f.at (0);
        if (e == 1)
        {
            // The mark FE FF means big-endian. Otherwise the text is read as little-endian; both
            // start at index 3, after the encoding byte and the mark.
            if (f.at (1) == 0xFE)
                return utf16 (f, 3, f.size > 2 && f.at (2) == 0xFF);
            if (f.size - 1 < 4)
                return {};
            return utf16 (f, 3, false);
        }
        if (e == 2)
            return utf16 (f, 1, true);
        if (e == 3)
            return utf8 (f.sub (1, f.size));
        return latin1 (f.sub (1, f.size));
    }

    // "2019-05-01" gives 2019; text without leading digits gives 0, which counts as no year.
    int yearOf (const juce::String& text) { return text.substring (0, 4).getIntValue(); }

    void applyTextFrame (TrackTags& tags, const juce::String& id, Bytes data)
    {
        const auto text = frameText (data).trim();
        // An empty frame must not wipe a value set by an earlier one.
        if (text.isEmpty())
            return;

        // The three-letter ids belong to ID3v2.2, the four-letter ones to later versions.
        auto is = [&id] (const char* a, const char* b) { return id == a || id == b; };
        if (is ("TIT2", "TT2"))      tags.title = text;
        else if (is ("TPE1", "TP1")) tags.artist = text;
        else if (is ("TALB", "TAL")) tags.album = text;
        else if (is ("TPE2", "TP2")) tags.albumArtist = text;
        else if (is ("TPUB", "TPB")) tags.label = text;
        else if (is ("TSRC", "TRC")) tags.isrc = text;
        else if (is ("TCOM", "TCM")) tags.composer = text;
        else if (is ("TCON", "TCO"))
        {
            // "(17)Rock" style genres: the text after the numeric reference.
            const auto close = text.lastIndexOfChar (')');
            const auto after = close >= 0 ? text.substring (close + 1).trim() : juce::String();
            // A bare "(17)" or a name such as "Rock (Live)" has nothing after the bracket, so the
            // whole text is kept.
            tags.genre = after.isNotEmpty() ? after : text;
        }
        else if (id == "TYER" || id == "TDRC" || id == "TYE")
            tags.year = yearOf (text);
    }

    void applyPictureFrame (TrackTags& tags, int version, u8 secondFlags, Bytes d)
    {
        // In ID3v2.4 this flag announces a four-byte data length in front of the frame's content,
        // which has to be skipped.
        if (version == 4 && (secondFlags & 0x01) != 0)
        {
            if (d.size < 5)
                return;
            d = d.sub (4, d.size);
        }
        if (d.size < 6)
            return;

        const auto e = d.at (0);
        // UTF-16 descriptions end in two zero bytes, the other encodings in one.
        const bool wide = e == 1 || e == 2;
        u64 pictureType = 0, descStart = 0;
        if (version == 2)
        {
            if (wide && d.size <= 6)
                return;
            // ID3v2.2 has a fixed three-character image format after the encoding byte, which puts
            // the type at index 4.
            pictureType = d.at (4);
            descStart = 5;
        }
        else
        {
            // Later versions store a zero-terminated MIME type instead, so the type byte follows
            // wherever that zero is.
            u64 zero = 1;
            while (zero < d.size && d.at (zero) != 0)
                ++zero;
            if (zero >= d.size - 1)
                return;
            pictureType = d.at (zero + 1);
            descStart = zero + 2;
        }

        u64 pictureStart = 0;
        bool terminated = false;
        if (wide)
        {
            // Steps in whole UTF-16 units. A little-endian "A" and its terminator are 41 00 00 00;
            // a bytewise search would stop one byte early and shift the picture.
            for (u64 i = descStart; i + 1 < d.size; i += 2)
                if (d.at (i) == 0 && d.at (i + 1) == 0)
                {
                    pictureStart = i + 2;
                    terminated = true;
                    break;
                }
        }
        else
        {
            for (u64 i = descStart; i < d.size; ++i)
                if (d.at (i) == 0)
                {
                    pictureStart = i + 1;
                    terminated = true;
                    break;
                }
        }
        // Without a terminator the start of the picture is unknown, so the frame is dropped.
        if (terminated)
            offerPicture (tags, d.sub (pictureStart, d.size), pictureType);
    }

    void parseID3 (Bytes block, u64 offset, TrackTags& tags)
    {
        const auto b = block.sub (offset, block.size);
        if (b.size < 10 || ! b.matches (0, "ID3"))
            return;
        const int version = b.at (3);
        if (version < 2 || version > 4)
            return;
        const auto flags = b.at (5);
        // The stored size leaves out the 10-byte header. Taking the smaller value also lets a tag
        // that is cut short be parsed as far as it goes.
        const u64 end = std::min (b.size, b.syncsafe (6) + 10);

        u64 pos = 10;
        if ((flags & 0x40) != 0 && version > 2)
        {
            if (end < 14)
                return;
            // Skips the extended header. Its size is syncsafe and counts itself in version 4, but
            // is a plain number without its own four bytes in version 3.
            pos = 10 + (version == 4 ? b.syncsafe (10) : b.be32 (10) + 4);
        }

        // Version 2 frame headers hold a 3-byte id and 3-byte size; later ones a 4-byte id, 4-byte
        // size and two flag bytes.
        const u64 header = version == 2 ? 6 : 10;
        // pos can already lie beyond end after an extended header, so it is checked before the
        // unsigned subtraction.
        while (pos <= end && header <= end - pos)
        {
            // A zero where an id should begin is padding, which runs to the end of the tag.
            if (b.at (pos) == 0)
                break;
            const juce::String id = juce::String::createStringFromData (b.data + pos, version == 2 ? 3 : 4);
            // The size field changed with the versions: 24 bits, then plain 32 bits, then
            // syncsafe. Reading one as another would lose the position of all later frames.
            const u64 size = version == 2 ? b.be24 (pos + 3) : (version == 3 ? b.be32 (pos + 4) : b.syncsafe (pos + 4));
            // After an impossible size the next frame cannot be located, so parsing stops and
            // keeps what it has found.
            if (size == 0 || size > end - pos - header)
                break;
            const auto data = b.sub (pos + header, size);
            if (b.at (pos) == 'T')
                applyTextFrame (tags, id, data);
            else if (id == (version == 2 ? "PIC" : "APIC"))
                applyPictureFrame (tags, version, version == 2 ? 0 : b.at (pos + 9), data);
            pos += header + size;
        }
    }

    //==============================================================================
    void takeFlacPicture (Bytes body, TrackTags& tags)
    {
        // 32 bytes is the size of the fixed fields alone, with empty MIME type, description and
        // picture.
        if (body.size < 32)
            return;
        const u64 type = body.be32 (0);
        const u64 m = body.be32 (4);
        if (body.size < m + 12)
            return;
        // Two variable-length texts shift the later fields. With a 9-byte MIME type and no
        // description, the description length is at 17, the picture length at 37 and the picture
        // at 41.
        const u64 d = body.be32 (8 + m);
        if (body.size < m + d + 32)
            return;
        const u64 p = body.be32 (m + d + 28);
        if (body.size < m + d + 32 + p || p <= 8)
            return;
        offerPicture (tags, body.sub (m + d + 32, p), type);
    }

    void readFlacPictures (juce::InputStream& in, Bytes head, TrackTags& tags)
    {
        u64 pos = 0;
        // Some FLAC files carry an ID3 tag in front; the stream marker is then expected right
        // after it.
        if (head.size >= 10 && head.matches (0, "ID3"))
            pos = head.syncsafe (6) + 10;

        const auto magic = readRange (in, pos, 4);
        // Other formats reach this point as well and leave here after a four-byte read.
        if (! Bytes (magic).matches (0, "fLaC"))
            return;

        pos += 4;
        for (int i = 0; i < maxFlacBlocks; ++i)
        {
            const auto headerBlock = readRange (in, pos, 4);
            const Bytes header (headerBlock);
            if (header.size < 4)
                return;
            // The top bit marks the last metadata block, the other seven give its type, and the
            // next three bytes its length without this header.
            const bool last = (header.at (0) & 0x80) != 0;
            const auto type = header.at (0) & 0x7f;
            const u64 length = header.be24 (1);
            // Type 6 is a picture. Bodies of other types are stepped over without being read.
            if (type == 6)
            {
                const auto body = readRange (in, pos + 4, length);
                if ((u64) body.getSize() < length)
                    return;
                takeFlacPicture (Bytes (body), tags);
            }
            if (last)
                return;
            pos += 4 + length;
        }
    }

    //==============================================================================
    const char* const mp4Path[] = { "moov", "udta", "meta", "ilst", "covr", "data" };
    // Must equal the number of names in mp4Path, since the last level is treated as the one
    // holding the payload.
    constexpr int mp4Depth = 6;

    // Returns true when the walk is over (a "data" atom was reached).
    bool walkAtoms (juce::InputStream& in, u64 start, u64 end, int depth, TrackTags& tags)
    {
        // Each level of recursion handles one name of mp4Path within the range of its parent atom.
        if (end < start || end - start < 8)
            return false;

        u64 pos = start;
        while (pos < end && end - pos >= 8)
        {
            const auto headerBlock = readRange (in, pos, 16);
            const Bytes header (headerBlock);
            if (header.size < 8)
                return false;
            u64 size = header.be32 (0);
            u64 headerSize = 8;
            // A size of 1 means that a 64-bit size follows the name, and 0 that the atom runs to
            // the end of its parent.
            if (size == 1)
            {
                if (header.size < 16)
                    return false;
                size = header.be64 (8);
                headerSize = 16;
            }
            else if (size == 0)
            {
                size = end - pos;
            }
            // An atom smaller than its own header would stop pos from advancing properly, and one
            // larger than its parent would lead the walk outside it.
            if (size < headerSize || size > end - pos)
                return false;

            if (header.matches (4, mp4Path[depth]))
            {
                if (depth == mp4Depth - 1)
                {
                    // Payload after the type indicator and locale.
                    const u64 payloadStart = pos + headerSize + 8;
                    const u64 atomEnd = pos + size;
                    // isPicture needs more than 8 bytes, so shorter payloads are not worth
                    // reading; the upper limit bounds the allocation.
                    if (payloadStart > atomEnd || atomEnd - payloadStart < 9 || atomEnd - payloadStart > maxTagBytes)
                        return false;
                    const auto payload = readRange (in, payloadStart, atomEnd - payloadStart);
                    const Bytes p (payload);
                    if (isPicture (p))
                        tags.artwork = payload;
                    // The walk ends here even if the payload was no picture.
                    return true;
                }

                // "meta", at depth 2, has four bytes of version and flags before its child atoms.
                const u64 bodyStart = pos + headerSize + (depth == 2 ? 4 : 0);
                if (walkAtoms (in, bodyStart, pos + size, depth + 1, tags))
                    return true;
            }
            // Reached for other atoms and for a matching one whose branch held no payload, so a
            // later sibling can still supply it.
            pos += size;
        }
        return false;
    }
}

//==============================================================================
TrackTags readEmbedded (juce::InputStream& in)
{
    TrackTags tags;
    auto head = readRange (in, 0, headBytes);
    if (head.getSize() <= 10)
        return tags;

    // head may be replaced by a longer read below, while first has to stay valid for the FLAC
    // search at the end. It therefore views a separate copy.
    const juce::MemoryBlock original = head;
    const Bytes first (original);

    if (first.matches (0, "ID3"))
    {
        const u64 size = first.syncsafe (6) + 10;
        // A tag longer than the first read is fetched again in full. Above the 32 MiB limit, just
        // the frames within the first 512 KiB are parsed.
        if (size <= maxTagBytes && size > first.size)
            head = readRange (in, 0, size);
        parseID3 (Bytes (head), 0, tags);
    }
    else if (first.size > 12 && first.matches (4, "ftyp"))
    {
        const auto total = in.getTotalLength();
        walkAtoms (in, 0, total > 0 ? (u64) total : 0, 0, tags);
        return tags;
    }
    else if (first.size > 30)
    {
        // The "ID3 " chunk of a WAV file or the "id3 " chunk of an AIFF file.
        for (u64 j = 12; first.size - j > 18; ++j)
        {
            // The search moves byte by byte, so sample data could match a chunk id by chance;
            // asking for the tag's own "ID3" eight bytes later makes that far less likely.
            if (! (first.matches (j, "ID3 ") || first.matches (j, "id3 ")) || ! first.matches (j + 8, "ID3"))
                continue;
            const u64 tagStart = j + 8;
            if (first.has (tagStart, 10))
            {
                const u64 size = first.syncsafe (tagStart + 6) + 10;
                // The tag runs past the bytes in memory, so it is read by itself and then starts
                // at offset 0 of the new block.
                if (size <= maxTagBytes && size > first.size - tagStart)
                {
                    const auto tag = readRange (in, tagStart, size);
                    parseID3 (Bytes (tag), 0, tags);
                    break;
                }
            }
            parseID3 (first, tagStart, tags);
            break;
        }
    }

    readFlacPictures (in, first, tags);
    return tags;
}

void applyMetadata (TrackTags& tags, const juce::StringPairArray& metadata)
{
    auto lookUp = [&metadata] (std::initializer_list<const char*> keys) -> juce::String
    {
        // Keys are tried in order of preference, ignoring case. A blank value does not end the
        // search, so a later key can still provide one.
        for (auto* key : keys)
        {
            const auto& names = metadata.getAllKeys();
            for (int i = 0; i < names.size(); ++i)
            {
                if (! names[i].equalsIgnoreCase (key))
                    continue;
                const auto value = metadata.getAllValues()[i].trim();
                if (value.isNotEmpty())
                    return value;
            }
        }
        return {};
    };
    auto fill = [&lookUp] (juce::String& field, std::initializer_list<const char*> keys)
    {
        // Embedded tags take precedence: a field that already has text is left alone.
        if (field.isEmpty())
            field = lookUp (keys);
    };

    fill (tags.title, { "title", "INAM", "TITLE" });
    fill (tags.artist, { "artist", "IART", "ARTIST" });
    fill (tags.album, { "album", "IPRD", "ALBUM" });
    fill (tags.genre, { "genre", "IGNR", "GENRE" });
    fill (tags.comment, { "comments", "ICMT", "COMMENT" });
    fill (tags.composer, { "composer", "COMPOSER" });
    fill (tags.label, { "LABEL", "ORGANIZATION", "publisher" });
    fill (tags.isrc, { "ISRC" });
    if (tags.year == 0)
        tags.year = yearOf (lookUp ({ "year", "ICRD", "DATE" }));
}

TrackTags read (const juce::File& file)
{
    TrackTags tags;
    {
        // The inner scope closes this stream before the file is opened again for the audio reader.
        juce::FileInputStream in (file);
        if (in.openedOk())
            tags = readEmbedded (in);
    }

    // Without a reader for the format, the embedded tags are returned as they are.
    if (auto reader = AudioLoader::createReaderFor (file))
        applyMetadata (tags, reader->metadataValues);
    return tags;
}

} // namespace orvantis::TagReader
