// Search requests of the five catalogues and the iTunes Search API answer.

#include "online/CatalogueEndpoints.h"
#include "online/OnlineMusic.h"
#include "online/OnlineMusicInternal.h"

#include <cstdlib>
#include <new>

namespace orvantis::OnlineMusic
{
namespace detail
{
namespace
{
// An unset variable and an empty one both give empty text, which lets storeCountry move on to the
// next name.
juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

// The JSON string literal of a text: quotes, backslashes and control characters
// escaped, everything else as UTF-8.
juce::String jsonString (const juce::String& text)
{
    juce::String out ("\"");
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // Works on whole characters, not bytes, so text outside ASCII is copied unchanged.
        const auto c = *p;
        switch (c)
        {
            case '"':  out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\n': out << "\\n"; break;
            case '\r': out << "\\r"; break;
            case '\t': out << "\\t"; break;
            default:
                if (c < 0x20)
                    out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    out += juce::String::charToString (c);
        }
    }
    return out + "\"";
}
} // namespace

// Picks the two-letter country for the iTunes search from the locale environment, in lower case.
// The result is never empty.
juce::String storeCountry()
{
    // The first of these that is set decides, as for the C library's LC_ADDRESS.
    juce::String locale;
    for (const char* name : { "LC_ALL", "LC_ADDRESS", "LANG" })
    {
        locale = environment (name);
        if (locale.isNotEmpty())
            break;
    }

    // language[_territory][.codeset][@modifier]
    auto territory = locale.upToFirstOccurrenceOf (".", false, false)
                         .upToFirstOccurrenceOf ("@", false, false)
                         .fromFirstOccurrenceOf ("_", false, false)
                         .toUpperCase();
    // "de_DE.UTF-8" leaves "DE" and returns "de". "C" has no underscore, so the territory is empty
    // and becomes "US", as does anything that is not two letters.
    if (territory.length() != 2 || ! territory.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        territory = "US";
    return territory.toLowerCase();
}

// Builds the request for one page of results without sending it. Pages count from 1, and each
// catalogue receives that page in its own form: a page number, or an offset computed from the page
// size. Throws only its own message when Jamendo has no client ID.
Request searchRequest (OnlineTrack::Source source, const juce::String& query, int page,
                       const juce::String& jamendoClientId)
{
    const auto endpoints = catalogueEndpoints();
    // Page 0 or a negative page is treated as the first, which keeps the offsets below from going
    // negative.
    const int p = juce::jmax (1, page);
    Request r;

    switch (source)
    {
        case OnlineTrack::Source::InternetArchive:
        {
            // The parentheses around the user's text keep an OR typed there from escaping the
            // audio, collection and licence conditions that follow.
            const auto q = "(" + query + ") AND mediatype:audio AND collection:(netlabels OR audio_music OR etree)"
                           " AND licenseurl:(*" + juce::String (creativeCommonsDomain) + "* OR *publicdomain*)";
            // The list alternates names and values, so entries must be added in pairs. The name
            // "fl[]" is repeated once for each field that parseArchiveSearch may read, plus the
            // download count used for sorting.
            juce::StringArray params { "q", q };
            for (const char* field : { "identifier", "title", "creator", "licenseurl", "year", "subject", "downloads" })
                params.addArray (juce::StringArray { "fl[]", field });
            params.addArray ({ "sort[]", "downloads desc", "rows", "40", "page", juce::String (p), "output", "json" });
            r.url = withQuery (endpoints->archive + "advancedsearch.php", params);
            break;
        }

        case OnlineTrack::Source::Jamendo:
        {
            const auto clientId = jamendoClientId.trim();
            // Checked before any address is built, so a missing ID fails at once with advice for
            // the user instead of a rejected request.
            if (clientId.isEmpty())
                throw OnlineMusicError ("Add your Jamendo client ID in Settings to search Jamendo.");
            // The offset step must match the limit: page 3 starts at (3 - 1) * 40 = 80. A mismatch
            // would repeat or skip results between pages.
            r.url = withQuery (endpoints->jamendo + "v3.0/tracks/",
                               { "client_id", clientId, "format", "json", "limit", "40",
                                 "offset", juce::String ((p - 1) * 40), "search", query,
                                 "include", "licenses musicinfo", "audioformat", "mp32",
                                 "audiodlformat", "mp32", "order", "relevance" });
            break;
        }

        // The country selects the store that answers, and so the currency of the prices that
        // parseITunes shows.
        case OnlineTrack::Source::AppleMusic:
            r.url = withQuery (endpoints->itunes + "search",
                               { "term", query, "media", "music", "entity", "song",
                                 "country", storeCountry(), "limit", "50",
                                 "offset", juce::String ((p - 1) * 50) });
            break;

        case OnlineTrack::Source::BBCSoundEffects:
            r.url = endpoints->bbcApi + "api/sfx/search";
            r.post = true;
            // The criteria travel as a JSON body, so the query goes through jsonString, which adds
            // the quotes itself. The from value counts results, not pages: page 2 starts at 40.
            r.body = "{\"criteria\": {\"from\": " + juce::String ((p - 1) * 40)
                     + ", \"size\": 40, \"query\": " + jsonString (query) + "}}";
            // One header per line; open() splits this text into lines and discards empty ones.
            r.headers = "Content-Type: application/json\r\nAccept: application/json\r\n";
            break;

        case OnlineTrack::Source::Deezer:
            r.url = withQuery (endpoints->deezer + "search",
                               { "q", query, "index", juce::String ((p - 1) * 50), "limit", "50" });
            break;
    }
    return r;
}

// Keeps only songs that have a track id. The stream is the store's preview and no download address
// is set.
std::vector<OnlineTrack> parseITunes (const juce::String& body)
{
    const auto root = parseJSON (body);
    const auto* results = root.getProperty ("results", {}).getArray();
    if (results == nullptr)
        bad ("no results");

    std::vector<OnlineTrack> tracks;
    tracks.reserve ((size_t) results->size());
    for (const auto& e : *results)
    {
        if (str (e.getProperty ("kind", {})) != "song")
            continue;
        const auto trackId = str (e.getProperty ("trackId", {}));
        if (trackId.isEmpty())
            continue;

        OnlineTrack t;
        t.id = "apple:" + trackId;
        t.source = OnlineTrack::Source::AppleMusic;
        t.title = str (e.getProperty ("trackName", {}));
        t.artist = str (e.getProperty ("artistName", {}));
        t.album = str (e.getProperty ("collectionName", {}));
        // Milliseconds become seconds, so 215000 gives 215 s. The key is tested first so that a
        // missing length keeps the default instead of becoming 0.
        if (hasKey (e, "trackTimeMillis"))
            t.duration = (double) e.getProperty ("trackTimeMillis", {}) / 1000.0;
        t.year = yearOf (str (e.getProperty ("releaseDate", {})));
        t.genre = str (e.getProperty ("primaryGenreName", {}));

        const auto view = str (e.getProperty ("trackViewUrl", {}));
        // The parameter joins an existing query with "&" and starts one with "?" otherwise.
        // Without a store page the address stays empty rather than holding a bare parameter.
        if (view.isNotEmpty())
            t.pageUrl = view + (view.containsChar ('?') ? "&" : "?") + "app=itunes";

        t.streamUrl = str (e.getProperty ("previewUrl", {}));
        // The picture size is part of the address, so replacing that piece asks for a larger
        // cover. An address without it stays as it is.
        t.artworkUrl = str (e.getProperty ("artworkUrl100", {})).replace ("100x100bb", "200x200bb");
        t.format = "m4a";

        if (hasKey (e, "trackPrice"))
        {
            const auto amount = (double) e.getProperty ("trackPrice", {});
            // Only a positive amount is shown as a price; for zero or less the price field is left
            // alone.
            if (amount > 0)
            {
                auto currency = str (e.getProperty ("currency", {})).toUpperCase();
                if (currency.isEmpty())
                    currency = "USD";
                t.price = formatPrice (amount, currency);
            }
        }
        tracks.push_back (std::move (t));
    }
    return tracks;
}

} // namespace detail

// Runs one search from start to finish: builds the request, fetches the answer and hands it to the
// parser of the same catalogue. Failures and cancelling arrive as OnlineMusicError, while an empty
// list means no usable hits or an unknown source.
std::vector<OnlineTrack> search (OnlineTrack::Source source, const juce::String& query,
                                 int page, const juce::String& jamendoClientId,
                                 const std::function<bool()>& isCancelled)
{
    // Rejects values outside the range before a request with an empty address could be made. A
    // source added with a value above 4 returns nothing until this bound is raised.
    if ((int) source < 0 || (int) source > 4)
        return {};

    try
    {
        // Stays inside the try block because building the request also allocates; its message
        // about the missing client ID passes through the handler below unchanged.
        auto request = detail::searchRequest (source, query, page, jamendoClientId);
        request.shouldCancel = isCancelled;
        const auto body = detail::get (request);

        switch (source)
        {
            case OnlineTrack::Source::InternetArchive: return parseArchiveSearch (body);
            case OnlineTrack::Source::Jamendo:         return parseJamendo (body);
            case OnlineTrack::Source::AppleMusic:      return detail::parseITunes (body);
            case OnlineTrack::Source::BBCSoundEffects: return parseBBC (body);
            case OnlineTrack::Source::Deezer:          return parseDeezer (body);
        }
    }
    catch (const std::bad_alloc&)
    {
        // Callers catch only OnlineMusicError: nothing else may leave.
        detail::bad ("too large");
    }
    return {};
}

} // namespace orvantis::OnlineMusic
