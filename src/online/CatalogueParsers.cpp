// Search answers of the Internet Archive, Jamendo, Deezer and BBC Sound Effects.
// Every value is read through str(), so a missing key reads as empty text.

#include "online/CatalogueEndpoints.h"
#include "online/OnlineMusic.h"
#include "online/OnlineMusicInternal.h"
#include "ui/Globals.h"

namespace orvantis::OnlineMusic
{
using detail::bad;
using detail::hasKey;
using detail::str;
using detail::yearOf;

namespace
{
// A key that is missing, or an object that is not one, gives a void value, so nested lookups can
// be chained without checking each level.
juce::var at (const juce::var& object, const char* key)
{
    return object.getProperty (key, {});
}
} // namespace

// Turns each search hit into an item, not a playable track: no stream or download address is set
// here. fetchArchiveItem later uses the stored id to list the files inside.
std::vector<OnlineTrack> parseArchiveSearch (const juce::String& body)
{
    const auto root = detail::parseJSON (body);
    const auto* docs = at (at (root, "response"), "docs").getArray();
    // A missing array means the answer is not a search result and is an error; an empty array is a
    // valid search without hits.
    if (docs == nullptr)
        bad ("no docs");

    const auto endpoints = catalogueEndpoints();
    std::vector<OnlineTrack> tracks;
    tracks.reserve ((size_t) docs->size());
    for (const auto& d : *docs)
    {
        const auto identifier = str (at (d, "identifier"));
        // The identifier builds every address of the item, so an entry without one is dropped,
        // whereas a missing title merely falls back to the identifier.
        if (identifier.isEmpty())
            continue;

        OnlineTrack t;
        t.id = identifier;
        t.source = OnlineTrack::Source::InternetArchive;
        t.title = str (at (d, "title"));
        if (t.title.isEmpty())
            t.title = identifier;
        t.artist = str (at (d, "creator"));
        t.year = yearOf (str (at (d, "year")));

        const auto subject = at (d, "subject");
        // The subject arrives either as a list or as a single text. Only the first entry of a list
        // becomes the genre, and an empty list leaves it blank.
        if (const auto* subjects = subject.getArray())
            t.genre = subjects->isEmpty() ? juce::String() : str (subjects->getReference (0));
        else
            t.genre = str (subject);

        t.licenceUrl = str (at (d, "licenseurl"));
        t.licenceName = licenseName (t.licenceUrl);

        // The identifier comes from the answer: encoded, it cannot step out of
        // these paths or add a query.
        t.pageUrl = juce::String (archiveWebsite) + "details/" + encodePath (identifier);
        t.artworkUrl = endpoints->archive + "services/img/" + encodePath (identifier);
        t.isItem = true;
        tracks.push_back (std::move (t));
    }
    return tracks;
}

// Jamendo reports its own failures inside the answer, so the headers are checked before the
// results. Results are kept in the order received, none skipped.
std::vector<OnlineTrack> parseJamendo (const juce::String& body)
{
    const auto root = detail::parseJSON (body);

    const auto headers = at (root, "headers");
    // An answer without a headers object is not rejected here; it still has to contain a results
    // array.
    if (headers.isObject())
    {
        const auto status = str (at (headers, "status"));
        if (status != "success")
        {
            const auto message = str (at (headers, "error_message"));
            bad (message.isNotEmpty() ? message : status);
        }
    }

    const auto* results = at (root, "results").getArray();
    if (results == nullptr)
        bad ("no results");

    std::vector<OnlineTrack> tracks;
    tracks.reserve ((size_t) results->size());
    for (const auto& r : *results)
    {
        OnlineTrack t;
        t.id = str (at (r, "id"));
        t.source = OnlineTrack::Source::Jamendo;
        t.title = str (at (r, "name"));
        t.artist = str (at (r, "artist_name"));
        t.album = str (at (r, "album_name"));

        const auto duration = str (at (r, "duration"));
        // Jamendo's duration is taken as seconds and stored unscaled. A missing one leaves the
        // track's default.
        if (duration.isNotEmpty())
            t.duration = duration.getDoubleValue();

        t.year = yearOf (str (at (r, "releasedate")));

        if (const auto* genres = at (at (at (r, "musicinfo"), "tags"), "genres").getArray())
            if (! genres->isEmpty())
                t.genre = str (genres->getReference (0));

        t.licenceUrl = str (at (r, "license_ccurl"));
        t.licenceName = licenseName (t.licenceUrl);
        t.pageUrl = str (at (r, "shareurl"));
        t.streamUrl = str (at (r, "audio"));

        // The artist may forbid downloads: only a plain true (or no flag) allows it.
        const auto allowed = at (r, "audiodownload_allowed");
        // The key's presence is tested separately because a missing flag and an unusable one
        // differ: with no flag the address is taken, but a flag of 1 or "true" is not a boolean
        // and leaves downloadUrl unset.
        if (! hasKey (r, "audiodownload_allowed") || (allowed.isBool() && (bool) allowed))
            t.downloadUrl = str (at (r, "audiodownload"));

        t.artworkUrl = str (at (r, "album_image"));
        // The album picture is preferred; the track's own image only fills in when that is empty.
        if (t.artworkUrl.isEmpty())
            t.artworkUrl = str (at (r, "image"));
        tracks.push_back (std::move (t));
    }
    return tracks;
}

// Builds preview tracks: the stream is Deezer's preview address and no download address is set.
// Entries that are not tracks, lack an id or are marked unreadable are left out, so the result can
// be shorter than the data array.
std::vector<OnlineTrack> parseDeezer (const juce::String& body)
{
    const auto root = detail::parseJSON (body);

    const auto error = at (root, "error");
    // Only an error object counts as a failure. Its message is shown, or its type when the message
    // is empty.
    if (error.isObject())
    {
        const auto message = str (at (error, "message"));
        bad (message.isNotEmpty() ? message : str (at (error, "type")));
    }

    const auto* data = at (root, "data").getArray();
    if (data == nullptr)
        bad ("no data");

    std::vector<OnlineTrack> tracks;
    tracks.reserve ((size_t) data->size());
    for (const auto& e : *data)
    {
        const auto id = str (at (e, "id"));
        if (str (at (e, "type")) != "track" || id.isEmpty())
            continue;
        if (hasKey (e, "readable"))
        {
            const auto readable = at (e, "readable");
            // Only an explicit false drops the track; a missing flag or one that is not a boolean
            // keeps it.
            if (readable.isBool() && ! (bool) readable)
                continue;
        }

        OnlineTrack t;
        // The prefix keeps the numeric ids of different catalogues apart, so Deezer's 42 becomes
        // "deezer:42" and cannot equal "apple:42".
        t.id = "deezer:" + id;
        t.source = OnlineTrack::Source::Deezer;
        t.title = str (at (e, "title"));
        t.artist = str (at (at (e, "artist"), "name"));
        t.album = str (at (at (e, "album"), "title"));

        const auto duration = str (at (e, "duration"));
        // Zero or negative lengths are ignored, leaving the track's default duration.
        if (duration.isNotEmpty() && duration.getDoubleValue() > 0)
            t.duration = duration.getDoubleValue();

        t.pageUrl = str (at (e, "link"));
        t.streamUrl = str (at (e, "preview"));
        // The cover belongs to the nested album object, not to the track entry itself.
        t.artworkUrl = str (at (at (e, "album"), "cover_medium"));
        t.format = "mp3";
        tracks.push_back (std::move (t));
    }
    return tracks;
}

// Turns sound effects into tracks whose addresses are assembled from the identifier: MP3 for
// listening, WAV for downloading. The licence is the same for every result.
std::vector<OnlineTrack> parseBBC (const juce::String& body)
{
    const auto root = detail::parseJSON (body);
    const auto* results = at (root, "results").getArray();
    if (results == nullptr)
        bad ("no results");

    // The identifier goes into addresses unencoded, so only letters and digits pass.
    static const juce::String idCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    const auto endpoints = catalogueEndpoints();
    // The base ends in a slash and the paths below begin with one; trimming here prevents a double
    // slash.
    const auto media = endpoints->bbcMedia.trimCharactersAtEnd ("/");

    std::vector<OnlineTrack> tracks;
    tracks.reserve ((size_t) results->size());
    for (const auto& r : *results)
    {
        const auto rawId = str (at (r, "id"));
        // This check must come before any address is built. An identifier with a slash, dot or
        // query character would otherwise change the path, so such entries are dropped.
        if (rawId.isEmpty() || ! rawId.containsOnly (idCharacters))
            continue;

        OnlineTrack t;
        t.id = "bbc:" + rawId;
        t.source = OnlineTrack::Source::BBCSoundEffects;
        t.title = str (at (r, "description")).trim();
        if (t.title.isEmpty())
            t.title = rawId;

        const auto metadata = at (r, "additionalMetadata");
        t.artist = str (at (metadata, "recordist"));
        if (t.artist.isEmpty())
            t.artist = "BBC";
        t.album = str (at (metadata, "locationText"));

        const auto duration = at (r, "duration");
        // The value is in milliseconds, so 12500 becomes 12.5 s. Durations sent as text are
        // ignored.
        if (duration.isInt() || duration.isInt64() || duration.isDouble())
            t.duration = (double) duration / 1000.0;

        const auto year = yearOf (str (at (r, "recordedDate")));
        // Years up to and including 1900 are stored as 0, the same as no year.
        t.year = year > 1900 ? year : 0;

        if (const auto* categories = at (r, "categories").getArray())
            if (! categories->isEmpty())
                t.genre = str (at (categories->getReference (0), "className"));

        t.licenceName = bbcLicenceName;
        t.licenceUrl = bbcLicenceURL;
        t.pageUrl = juce::String (bbcWebsite) + "search?q=" + rawId;
        t.streamUrl = media + "/mp3/" + rawId + ".mp3";
        t.downloadUrl = media + "/wav/" + rawId + ".wav";
        t.format = "wav";
        tracks.push_back (std::move (t));
    }
    return tracks;
}

} // namespace orvantis::OnlineMusic
