/*
 * Reads Serato crate files into playlists of absolute paths. readSeratoCrates lists the files and
 * hands each one's bytes to parseSeratoCrate, which runs forEachRecord twice, once over the file
 * and once inside each track record. Stored paths are then completed with the drive root taken
 * from the folder's own location.
 */
#include "mix/Interop.h"

#include "library/TextDecoding.h"

#include <algorithm>

namespace orvantis::Interop
{

// A record is a four-byte tag, a big-endian 32-bit length and that many payload bytes. The
// pointers given to visit lead into the caller's buffer, so they last only as long as it does.
void forEachRecord (const void* data, std::size_t length,
                    const std::function<void (std::string_view, const std::uint8_t*, std::size_t)>& visit)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    std::size_t offset = 0;

    // offset never passes length, so this subtraction can't wrap; a tail shorter than a header is
    // ignored.
    while (length - offset >= 8)
    {
        const auto* header = bytes + offset;
        const std::size_t n = ((std::size_t) header[4] << 24) | ((std::size_t) header[5] << 16)
                            | ((std::size_t) header[6] << 8) | (std::size_t) header[7];
        // A payload that claims more than is left ends the walk, but the records already visited
        // still count.
        const std::size_t remaining = length - offset - 8;
        // Compared this way round so a length near 2^32 cannot wrap the sum.
        if (n > remaining)
            return;

        visit (std::string_view (reinterpret_cast<const char*> (header), 4), header + 8, n);
        offset += 8 + n;
    }
}

juce::StringArray parseSeratoCrate (const juce::MemoryBlock& crate)
{
    juce::StringArray paths;

    forEachRecord (crate.getData(), crate.getSize(), [&paths] (std::string_view tag, const std::uint8_t* payload, std::size_t n)
    {
        if (tag != "otrk")
            return;

        forEachRecord (payload, n, [&paths] (std::string_view innerTag, const std::uint8_t* text, std::size_t size)
        {
            if (innerTag != "ptrk")
                return;
            // UTF-16 big-endian without terminator; a zero unit cannot be part of
            // a path, and keeping the text before it would name another file.
            bool sawZero = false;
            auto path = textFromUTF16 (text, size, true, &sawZero);
            if (! sawZero)
                paths.add (std::move (path));
        });
    });

    return paths;
}

// The usual name isn't required: any directory with a Subcrates folder is accepted.
bool isSeratoFolder (const juce::File& folder)
{
    return folder.isDirectory()
        && (folder.getFileName() == "_Serato_" || folder.getChildFile ("Subcrates").isDirectory());
}

juce::String seratoDriveRoot (const juce::String& folderPath)
{
    if (! folderPath.startsWith ("/Volumes/"))
        return "/";
    // 9 is the length of "/Volumes/", so "/Volumes/USB/_Serato_" gives "/Volumes/USB/".
    const auto rest = folderPath.substring (9);
    const int slash = rest.indexOfChar ('/');
    return "/Volumes/" + (slash >= 0 ? rest.substring (0, slash) : rest) + "/";
}

std::vector<Playlist> readSeratoCrates (const juce::File& seratoFolder)
{
    // Serato stores paths relative to the root of the drive that holds its folder.
    const auto root = seratoDriveRoot (seratoFolder.getFullPathName());

    std::vector<Playlist> playlists;
    const auto subcrates = seratoFolder.getChildFile ("Subcrates");

    for (const auto& crateFile : subcrates.findChildFiles (juce::File::findFiles, false, "*.crate",
                                                          juce::File::FollowSymlinks::noCycles))
    {
        // An oversized or unreadable crate is passed over and the others are still returned.
        if (crateFile.getSize() > maxCrateBytes)
            continue;

        juce::MemoryBlock contents;
        if (! crateFile.loadFileAsData (contents))
            continue;

        Playlist p;
        // "House%%Late" becomes "House / Late", the form that addPlaylist splits into folders.
        p.name = crateFile.getFileNameWithoutExtension().replace ("%%", " / ");
        for (const auto& stored : parseSeratoCrate (contents))
            p.entries.add (stored.startsWithChar ('/') ? stored : root + stored);
        playlists.push_back (std::move (p));
    }

    // Natural order puts "Set 2" before "Set 10" and ignores case.
    std::stable_sort (playlists.begin(), playlists.end(), [] (const Playlist& a, const Playlist& b)
    {
        return a.name.compareNatural (b.name, false) < 0;
    });
    return playlists;
}

} // namespace orvantis::Interop
