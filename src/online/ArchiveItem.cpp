// Internet Archive items: one folder holds the uploaded files and the copies the
// archive derived from them in other formats. Copies share a name up to the
// extension; each recording becomes one track in its best format.

#include "online/CatalogueEndpoints.h"
#include "online/OnlineMusic.h"
#include "online/OnlineMusicInternal.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <new>

namespace orvantis::OnlineMusic
{
namespace
{
// Row of the preference table. The name is compared with a file's format text; the extension
// becomes the track's format and also marks the rows that can serve as the MP3 stream.
struct ArchiveFormat
{
    const char* name;       // the archive's `format` value
    const char* extension;
};

// Best first; the index is the rank.
constexpr ArchiveFormat archiveFormats[] = {
    { "Flac", "flac" },
    { "WAVE", "wav" },
    { "AIFF", "aiff" },
    { "Apple Lossless Audio", "m4a" },
    { "320Kbps MP3", "mp3" },
    { "VBR MP3", "mp3" },
    { "256Kbps MP3", "mp3" },
    { "128Kbps MP3", "mp3" },
    { "64Kbps MP3", "mp3" },
};
constexpr int numArchiveFormats = (int) (sizeof (archiveFormats) / sizeof (archiveFormats[0]));
// Must stay above every index of archiveFormats, so that the first accepted file of a recording
// beats it.
constexpr int noRank = 1000;
// Sort key for files without a usable track number; they come after tracks 1 to 998.
constexpr int unnumbered = 999;

// The match is exact and case-sensitive. The result is an index into archiveFormats, or -1, on
// which parseArchiveItem drops the file, so a format missing from the table never yields a track.
int rankOf (const juce::String& format)
{
    for (int i = 0; i < numArchiveFormats; ++i)
        if (format == archiveFormats[i].name)
            return i;
    return -1;
}

// What has been found so far for one recording: the best file of any listed format, and separately
// the best MP3, because download and stream may use different files.
struct Best
{
    int rank = noRank;
    juce::var file;
    int mp3Rank = noRank;
    juce::String mp3Name;
};

// Byte-wise order of the UTF-8 texts; JUCE compares code points, which orders
// UTF-8 the same way, but strcmp on the raw bytes is cheaper.
struct Utf8Less
{
    bool operator() (const juce::String& a, const juce::String& b) const
    {
        return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0;
    }
};

// "3:25" is 205 s, "1:02:03" 3723 s, "205.71" 205.71 s.
double lengthSeconds (const juce::String& text)
{
    juce::StringArray pieces;
    pieces.addTokens (text, ":", {});
    double total = 0.0;
    // Each colon shifts the total by one base-60 place: "1:02:03" runs through 1, 62 and 3723.
    // Only the last piece normally carries decimals.
    for (const auto& piece : pieces)
        total = total * 60.0 + piece.getDoubleValue();
    return total;
}

// "3/12" is track 3; anything that is not a plain number sorts last.
int trackNumber (const juce::String& track)
{
    const auto text = track.upToFirstOccurrenceOf ("/", false, false).trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return unnumbered;
    juce::int64 value = 0;
    // Clamping at every step keeps value within int range, so the next multiplication by ten
    // cannot overflow the 64-bit sum however many digits the text has.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        value = juce::jmin<juce::int64> (value * 10 + (*p - '0'), std::numeric_limits<int>::max());
    return (int) value;
}
} // namespace

// Groups the files by name without extension, keeps the best of each group, then builds one track
// per group, filling gaps from the search result passed as item. Throws when the answer has no
// files array; an array without listed formats gives an empty result.
std::vector<OnlineTrack> parseArchiveItem (const juce::String& metadataBody, const OnlineTrack& item)
{
    static const juce::Identifier filesKey ("files"), metadataKey ("metadata"), licenseKey ("licenseurl"),
        titleKey ("title"), formatKey ("format"), nameKey ("name"), creatorKey ("creator"),
        artistKey ("artist"), lengthKey ("length"), trackKey ("track");

    using detail::str;

    const auto root = detail::parseJSON (metadataBody);
    const auto* files = root.getProperty (filesKey, {}).getArray();
    if (files == nullptr)
        detail::bad ("no files");

    const auto metadata = root.getProperty (metadataKey, {});
    // The item's own metadata wins over the licence from the search result. One licence and one
    // album title apply to every track.
    auto licenceUrl = str (metadata.getProperty (licenseKey, {}));
    if (licenceUrl.isEmpty())
        licenceUrl = item.licenceUrl;
    const auto licence = licenseName (licenceUrl);
    const auto album = str (metadata.getProperty (titleKey, {}));

    std::map<juce::String, Best, Utf8Less> recordings;
    for (const auto& file : *files)
    {
        const auto rank = rankOf (str (file.getProperty (formatKey, {})));
        if (rank < 0)
            continue;

        const auto name = str (file.getProperty (nameKey, {}));
        const auto dot = name.lastIndexOfChar ('.');
        // The key keeps any folder part: "cd1/01.flac" and "cd1/01.mp3" share "cd1/01", while
        // "cd2/01.flac" stays separate. The entry is created only after the rank check, so each
        // one ends up with a file and a valid rank.
        auto& best = recordings[dot >= 0 ? name.substring (0, dot) : name];

        // Strictly less, so of two files with the same format the first listed stays.
        if (rank < best.rank)
        {
            best.rank = rank;
            best.file = file;
        }
        // Tracked independently of the overall best: with a Flac (rank 0) and a VBR MP3 (rank 5),
        // the Flac fills file and the MP3 fills mp3Name.
        if (juce::String (archiveFormats[rank].extension) == "mp3" && rank < best.mp3Rank)
        {
            best.mp3Rank = rank;
            best.mp3Name = name;
        }
    }

    const auto downloadBase = catalogueEndpoints()->archive + "download/" + encodePath (item.id) + "/";

    std::vector<std::pair<int, OnlineTrack>> numbered;
    numbered.reserve (recordings.size());
    for (const auto& [key, best] : recordings)
    {
        const auto& f = best.file;
        const auto name = str (f.getProperty (nameKey, {}));

        OnlineTrack t;
        t.id = item.id + "/" + name;
        t.source = OnlineTrack::Source::InternetArchive;
        t.title = str (f.getProperty (titleKey, {}));
        // An untitled file shows its name without folder and extension, such as "01" for
        // "cd1/01.flac".
        if (t.title.isEmpty())
            t.title = key.containsChar ('/') ? key.fromLastOccurrenceOf ("/", false, false) : key;

        t.artist = str (f.getProperty (creatorKey, {}));
        if (t.artist.isEmpty())
            t.artist = str (f.getProperty (artistKey, {}));
        if (t.artist.isEmpty())
            t.artist = item.artist;

        t.album = album;
        const auto length = str (f.getProperty (lengthKey, {}));
        if (length.isNotEmpty())
            t.duration = lengthSeconds (length);

        t.year = item.year;
        t.genre = item.genre;
        t.pageUrl = item.pageUrl;
        t.artworkUrl = item.artworkUrl;
        t.licenceUrl = licenceUrl;
        t.licenceName = licence;
        t.downloadUrl = downloadBase + encodePath (name);
        // Streaming prefers the MP3 even when a lossless file is the download; without one, both
        // use the same address.
        t.streamUrl = best.mp3Name.isNotEmpty() ? downloadBase + encodePath (best.mp3Name) : t.downloadUrl;
        t.format = archiveFormats[best.rank].extension;

        numbered.emplace_back (trackNumber (str (f.getProperty (trackKey, {}))), std::move (t));
    }

    // Orders by track number, then by title bytes. Being stable, the sort leaves full ties in the
    // map's order, which is by file name.
    std::stable_sort (numbered.begin(), numbered.end(), [] (const auto& a, const auto& b)
    {
        if (a.first != b.first)
            return a.first < b.first;
        return std::strcmp (a.second.title.toRawUTF8(), b.second.title.toRawUTF8()) < 0;
    });

    std::vector<OnlineTrack> tracks;
    tracks.reserve (numbered.size());
    for (auto& entry : numbered)
        tracks.push_back (std::move (entry.second));
    return tracks;
}

// Loads the item's metadata and parses it. The item's id must be the bare archive identifier that
// parseArchiveSearch stored, since it becomes part of the address. Cancelling surfaces as an
// OnlineMusicError from get().
std::vector<OnlineTrack> fetchArchiveItem (const OnlineTrack& item, const std::function<bool()>& isCancelled)
{
    detail::Request request;
    request.shouldCancel = isCancelled;
    request.url = catalogueEndpoints()->archive + "metadata/" + encodePath (item.id);
    try
    {
        return parseArchiveItem (detail::get (request), item);
    }
    catch (const std::bad_alloc&)
    {
        // Callers catch only OnlineMusicError: nothing else may leave.
        detail::bad ("too large");
    }
}

} // namespace orvantis::OnlineMusic
