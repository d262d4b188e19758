/*
 * Reads M3U playlists into lists of paths and writes track records out as extended M3U text.
 * Reading works on raw bytes first: the byte order mark and everything from a zero byte on are cut
 * off, then one encoding is chosen for the whole text, and only then are lines decoded and
 * resolved against the playlist's folder. Writing keeps the order of the records and puts out each
 * path once.
 */
#include "mix/Interop.h"

#include "library/TextDecoding.h"
#include "mix/InteropText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace orvantis::Interop
{

namespace
{
    // The order of the tests matters: URLs and drive paths have to leave before backslashes are
    // turned into slashes.
    juce::String entryFromLine (const juce::String& line, const juce::File& folder)
    {
        if (line.startsWithIgnoreCase ("file:"))
            return pathFromFileURL (line);

        if (isDrivePath (line))
            return line;

        // With the folder /sets/lists, "..\Music\a.mp3" becomes /sets/Music/a.mp3.
        const auto path = line.replaceCharacter ('\\', '/');
        if (path.startsWithChar ('/') || path.startsWithChar ('~'))
            return path;
        // getChildFile walks "." and ".." steps.
        return folder.getChildFile (path).getFullPathName();
    }

    bool hasLineBreak (const juce::String& text)
    {
        return text.containsChar ('\n') || text.containsChar ('\r');
    }
}

juce::StringArray parseM3U (const void* data, std::size_t size, const juce::File& folder)
{
    auto* bytes = static_cast<const std::uint8_t*> (data);
    // Left in place, the mark would precede the "#" of the first line and turn a header into an
    // entry.
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    {
        bytes += 3;
        size -= 3;
    }

    // The text ends at a zero byte: what follows is not playlist text (a file
    // cut short and padded, or a binary file given an .m3u name).
    if (const auto* zero = std::memchr (bytes, 0, size))
        size = (std::size_t) (static_cast<const std::uint8_t*> (zero) - bytes);

    // Decided by content, not by extension: .m3u files are often UTF-8 and
    // .m3u8 files sometimes Latin-1.
    const bool utf8 = isStrictUTF8 (bytes, size);

    juce::StringArray entries;
    std::size_t lineStart = 0;

    while (lineStart < size)
    {
        std::size_t lineEnd = lineStart;
        // Either character ends a line, so CR, LF and CRLF files all work; CRLF just yields an
        // extra empty line, which is skipped.
        while (lineEnd < size && bytes[lineEnd] != '\n' && bytes[lineEnd] != '\r')
            ++lineEnd;

        const auto* line = bytes + lineStart;
        const auto length = lineEnd - lineStart;

        if (length > 0)
        {
            const auto text = (utf8 ? textFromUTF8Replacing (line, length) : textFromLatin1 (line, length)).trim();
            // Every "#" line is skipped, #EXTINF included, so titles and durations are not taken
            // over.
            if (text.isNotEmpty() && ! text.startsWithChar ('#'))
                entries.add (entryFromLine (text, folder));
        }

        lineStart = lineEnd + 1;
    }
    return entries;
}

std::optional<Playlist> readM3U (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxPlaylistBytes)
        return std::nullopt;

    juce::MemoryBlock contents;
    // Checked again after loading, as the file may have grown since the first check.
    if (! file.loadFileAsData (contents) || (juce::int64) contents.getSize() > maxPlaylistBytes)
        return std::nullopt;

    Playlist p;
    p.name = file.getFileNameWithoutExtension();
    p.entries = parseM3U (contents.getData(), contents.getSize(), file.getParentDirectory());
    return p;
}

juce::String m3u8String (const std::vector<TrackInfo>& records)
{
    juce::String text = "#EXTM3U\n";
    std::set<juce::String> written;

    for (const auto& r : records)
    {
        // A path with a line break would end up as two playlist lines.
        if (hasLineBreak (r.path) || ! written.insert (r.path).second)
            continue;

        const auto title = r.title.isNotEmpty() ? r.title : detail::fileNameWithoutExtension (r.path);
        auto name = r.artist.isNotEmpty() ? r.artist + " - " + title : title;
        // The pair goes first, so that a CRLF becomes one space instead of two.
        name = name.replace ("\r\n", " ").replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ');

        // Rounded to whole seconds, 215.6 giving "216"; -1 stands for an unknown length.
        const juce::String seconds = r.duration > 0.0 && std::isfinite (r.duration)
                                         ? detail::fixed (r.duration, 0)
                                         : juce::String ("-1");
        text << "#EXTINF:" << seconds << "," << name << "\n" << r.path << "\n";
    }
    return text;
}

} // namespace orvantis::Interop
