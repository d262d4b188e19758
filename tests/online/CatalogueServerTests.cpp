// Searches and item expansion against a local HTTPS catalogue: the exact
// requests on the wire, and every failure the user can be shown.

#include "support/FakeCatalogue.h"
#include "online/OnlineMusic.h"

#include <gtest/gtest.h>

using namespace orvantis;
using namespace orvantis::OnlineMusic;
using orvantis::test::FakeCatalogue;
using orvantis::test::HttpsRoute;
using S = OnlineTrack::Source;

namespace
{
// Compared verbatim with the header of search and item metadata requests alike, so a change to the
// client's string has to be repeated here.
const char* const userAgent = "Orvantis/0.1 (Windows, Ubuntu and Mac DJ app)";

// Turns the outcome of a call into a string, so success and failure are checked with the same
// EXPECT_EQ. Only OnlineMusicError is caught: an exception of another type passes through and
// fails the test.
juce::String messageOf (const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const OnlineMusicError& e)
    {
        return e.message();
    }
    return "(no error)";
}

// Builds the whole sentence around a detail: unexpected ("HTTP 404") gives "The catalogue returned
// an unexpected response (HTTP 404)."
juce::String unexpected (const juce::String& detail)
{
    return "The catalogue returned an unexpected response (" + detail + ").";
}

// The part of the Internet Archive query that is the same for each page; the test appends "&page="
// and "&output=json". It is compared as text, so parameter order and escaping count: the brackets
// of "fl[]" and the asterisks are escaped, the parentheses are not.
const juce::String archiveQuery =
    "q=(house%20music)%20AND%20mediatype%3Aaudio%20AND%20collection%3A(netlabels%20OR%20audio_music%20OR%20etree)"
    "%20AND%20licenseurl%3A(%2Acreativecommons.org%2A%20OR%20%2Apublicdomain%2A)"
    "&fl%5B%5D=identifier&fl%5B%5D=title&fl%5B%5D=creator&fl%5B%5D=licenseurl&fl%5B%5D=year"
    "&fl%5B%5D=subject&fl%5B%5D=downloads&sort%5B%5D=downloads%20desc&rows=40";
} // namespace

// Sends one search per catalogue for each page case, then compares what the server recorded with
// literal targets and bodies.
TEST (CatalogueServer, ExactRequestsForEveryCatalogueAndPage)
{
    FakeCatalogue catalogue;
    ASSERT_TRUE (catalogue.server.isRunning());
    catalogue.serveFixtures();
    // The iTunes request carries a country taken from the locale, here "de" from de_DE. Setting
    // all three variables keeps the locale of the machine running the test out of the expected
    // target.
    test::ScopedEnv lang ("LANG", "de_DE.UTF-8"), all ("LC_ALL", ""), address ("LC_ADDRESS", "");

    struct Case { int page; const char* archive; const char* jamendo; const char* itunes; const char* bbc; const char* deezer; };
    // Pages below 1 are sent as the first page. For page 3 the Internet Archive gets the page
    // number itself, while the others get the offset of the first result: (3 - 1) * 40 = 80 for
    // Jamendo and the BBC, (3 - 1) * 50 = 100 for iTunes and Deezer.
    const Case cases[] = {
        { 0, "1", "0", "0", "0", "0" },
        { -3, "1", "0", "0", "0", "0" },
        { 3, "3", "80", "100", "80", "100" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.page);
        // The server keeps its log across the loop, so the count taken here lets each round look
        // at its own five requests only.
        const auto before = catalogue.server.requests().size();

        EXPECT_EQ (search (S::InternetArchive, "house music", c.page, {}).size(), 3u);
        // The padded client id must arrive trimmed, as "client_id=cl1ent" in the target checked
        // below.
        EXPECT_EQ (search (S::Jamendo, "house music", c.page, "  cl1ent  ").size(), 3u);
        // A client id given to a catalogue that takes none must not show up in its request.
        EXPECT_EQ (search (S::AppleMusic, "house music", c.page, "ignored").size(), 6u);
        EXPECT_EQ (search (S::BBCSoundEffects, "house music", c.page, {}).size(), 3u);
        EXPECT_EQ (search (S::Deezer, "house music", c.page, {}).size(), 2u);

        const auto sent = catalogue.requests (before);
        // An assertion rather than an expectation, because the lines below index sent[0] to
        // sent[4]. The searches run one after the other, so the log has the order of the calls
        // above.
        ASSERT_EQ (sent.size(), 5u);
        EXPECT_EQ (sent[0].target, "/ia/advancedsearch.php?" + archiveQuery + "&page=" + c.archive + "&output=json");
        EXPECT_EQ (sent[1].target, juce::String ("/jamendo/v3.0/tracks/?client_id=cl1ent&format=json&limit=40&offset=") + c.jamendo
                                       + "&search=house%20music&include=licenses%20musicinfo&audioformat=mp32&audiodlformat=mp32&order=relevance");
        EXPECT_EQ (sent[2].target, juce::String ("/itunes/search?term=house%20music&media=music&entity=song&country=de&limit=50&offset=") + c.itunes);
        EXPECT_EQ (sent[3].target, "/bbc/api/sfx/search");
        // The BBC page offset travels in the JSON body, not in the address. The text is compared
        // exactly, including key order and the space after each colon.
        EXPECT_EQ (sent[3].bodyText(), juce::String ("{\"criteria\": {\"from\": ") + c.bbc + ", \"size\": 40, \"query\": \"house music\"}}");
        EXPECT_EQ (sent[4].target, juce::String ("/deezer/search?q=house%20music&index=") + c.deezer + "&limit=50");

        // Index 3 is the BBC search, the one POST among the five.
        for (size_t i = 0; i < sent.size(); ++i)
        {
            SCOPED_TRACE (sent[i].target);
            EXPECT_EQ (sent[i].method, i == 3 ? "POST" : "GET");
            EXPECT_EQ (sent[i].header ("User-Agent"), userAgent);
        }
        EXPECT_EQ (sent[3].header ("Content-Type"), "application/json");
        EXPECT_EQ (sent[3].header ("Accept"), "application/json");
        // The announced length must equal the number of bytes that actually arrived.
        EXPECT_EQ (sent[3].header ("Content-Length"), juce::String (sent[3].body.getSize()));
    }
}

TEST (CatalogueServer, EmptyQueriesAndBlankClientIds)
{
    FakeCatalogue catalogue;
    catalogue.serveFixtures();

    // The calls run in a different order from the test above, so here sent[0] is Jamendo and
    // sent[3] the Internet Archive.
    search (S::Jamendo, "", 1, "id");
    search (S::AppleMusic, "", 1, {});
    search (S::Deezer, "", 1, {});
    search (S::InternetArchive, "", 1, {});
    search (S::BBCSoundEffects, "", 1, {});

    const auto sent = catalogue.requests();
    ASSERT_EQ (sent.size(), 5u);
    // Without a query the key stands bare, "search" with no equals sign; the iTunes "term" and the
    // Deezer "q" behave the same way.
    EXPECT_TRUE (sent[0].query().contains ("&offset=0&search&include=")) << sent[0].target;
    EXPECT_TRUE (sent[1].query().startsWith ("term&media=music")) << sent[1].target;
    EXPECT_EQ (sent[2].query(), "q&index=0&limit=50");
    // The Internet Archive query keeps its fixed filters after an empty pair of parentheses.
    EXPECT_TRUE (sent[3].query().startsWith ("q=()%20AND%20mediatype")) << sent[3].target;
    EXPECT_EQ (sent[4].bodyText(), "{\"criteria\": {\"from\": 0, \"size\": 40, \"query\": \"\"}}");

    // A blank Jamendo client id sends nothing at all.
    for (const char* blank : { "", "   " })
        EXPECT_EQ (messageOf ([&] { search (S::Jamendo, "x", 1, blank); }),
                   "Add your Jamendo client ID in Settings to search Jamendo.");
    // Still the five from before: both refusals came before a request was made.
    EXPECT_EQ (catalogue.requests().size(), 5u);
}

// Takes an item from a search and expands it into its tracks, then checks how an awkward id is
// escaped in the metadata address.
TEST (CatalogueServer, ItemExpansionFetchesEncodedMetadata)
{
    FakeCatalogue catalogue;
    catalogue.serveFixtures();

    const auto items = search (S::InternetArchive, "x", 1, {});
    ASSERT_FALSE (items.empty());
    ASSERT_EQ (items[0].id, "night_drive_ep");
    const auto tracks = fetchArchiveItem (items[0]);
    ASSERT_EQ (tracks.size(), 6u);
    // Download and artwork addresses follow the test server's base, while the page address stays
    // on the public site.
    EXPECT_EQ (tracks[0].downloadUrl, catalogue.url ("/ia/download/night_drive_ep/b.wav"));
    EXPECT_EQ (tracks[0].artworkUrl, catalogue.url ("/ia/services/img/night_drive_ep"));
    EXPECT_EQ (tracks[0].pageUrl, "https://archive.org/details/night_drive_ep");

    OnlineTrack odd;
    // A raw "?" would start a query and a raw "#" a fragment, cutting the id short. They must
    // become %3F and %23 and the space %20, while the slash stays as it is.
    odd.id = "odd id/?x#";
    EXPECT_EQ (messageOf ([&] { fetchArchiveItem (odd); }), unexpected ("HTTP 404"));
    EXPECT_EQ (catalogue.requests().back().target, "/ia/metadata/odd%20id/%3Fx%23");
    EXPECT_EQ (catalogue.requests().back().header ("User-Agent"), userAgent);
}

TEST (CatalogueServer, FailureMessages)
{
    FakeCatalogue catalogue;
    // The brackets balance, so this is well-formed JSON and only its depth can get it refused. A
    // parser that recursed once per level could run out of stack here.
    const auto deep = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);

    // The body already starts with a complete answer, so a client that ignored the missing rest
    // would not report it as incomplete.
    auto truncated = HttpsRoute::text (juce::String::repeatedString ("{\"results\": []}          ", 400));
    truncated.truncateAt = 3000;
    auto broken = HttpsRoute::text (juce::String::repeatedString ("{\"data\": []}            ", 400));
    broken.chunked = true;
    broken.breakAt = 5000;
    auto huge = HttpsRoute::text ("[0,0,0,0,0,0,0,0]", 200);
    // 17 bytes * 2,097,152 = 35,651,584 bytes, just above the limit of 32 MiB = 33,554,432.
    huge.repeat = 2 * 1024 * 1024;  // 34 MB
    // A chunked body does not announce its total size, so the limit has to be noticed while
    // reading.
    auto chunkedHuge = huge;
    chunkedHuge.chunked = true;
    // A 204 counts as success, so the failure reported is the missing JSON and not the status.
    HttpsRoute empty204;
    empty204.status = 204;

    struct Case { const char* name; S source; HttpsRoute route; juce::String message; };
    const std::vector<Case> cases = {
        { "404", S::Deezer, HttpsRoute::text ("gone", 404), unexpected ("HTTP 404") },
        { "500", S::InternetArchive, HttpsRoute::text ("{}", 500), unexpected ("HTTP 500") },
        { "204 then empty body", S::Deezer, empty204, unexpected ("not JSON") },
        { "HTML", S::Jamendo, HttpsRoute::text ("<html>maintenance</html>"), unexpected ("not JSON") },
        { "100,000 deep", S::Deezer, HttpsRoute::text (deep), unexpected ("not JSON") },
        { "over 32 MiB", S::AppleMusic, huge, unexpected ("too large") },
        { "over 32 MiB, chunked", S::AppleMusic, chunkedHuge, unexpected ("too large") },
        { "cut short", S::AppleMusic, truncated, unexpected ("incomplete") },
        { "broken chunks", S::Deezer, broken, unexpected ("incomplete") },
        { "no docs", S::InternetArchive, HttpsRoute::text (R"({"response": {"numFound": 0}})"), unexpected ("no docs") },
        { "Jamendo refusal", S::Jamendo, HttpsRoute::text (R"({"headers": {"status": "failed", "error_message": "Your credential is not authorized."}})"),
          unexpected ("Your credential is not authorized.") },
        { "no results (Jamendo)", S::Jamendo, HttpsRoute::text (R"({"headers": {"status": "success"}})"), unexpected ("no results") },
        { "no results (iTunes)", S::AppleMusic, HttpsRoute::text (R"({"resultCount": 0})"), unexpected ("no results") },
        { "no results (BBC)", S::BBCSoundEffects, HttpsRoute::text (R"({"total": 0})"), unexpected ("no results") },
        { "Deezer error", S::Deezer, HttpsRoute::text (R"({"error": {"type": "DataException", "message": "no data"}})"), unexpected ("no data") },
        { "no data", S::Deezer, HttpsRoute::text (R"({"total": 0})"), unexpected ("no data") },
        { "redirect to http", S::Deezer, HttpsRoute::redirectTo ("http://127.0.0.1:{port}/deezer/search"), unexpected ("redirect to an insecure address") },
        { "redirect to file", S::Deezer, HttpsRoute::redirectTo ("file:///etc/passwd"), unexpected ("redirect to an insecure address") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The "*" route answers whatever path the source asks for, so one table covers all the
        // catalogues.
        catalogue.server.clearRoutes();
        catalogue.server.setRoute ("*", c.route);
        // The client id is there for the Jamendo cases, which would otherwise be refused before
        // reaching the server.
        EXPECT_EQ (messageOf ([&] { search (c.source, "x", 1, "id"); }), c.message);
    }

    // The item metadata without files.
    catalogue.server.setRoute ("*", HttpsRoute::text (R"({"metadata": {}})"));
    OnlineTrack item;
    item.id = "x";
    EXPECT_EQ (messageOf ([&] { fetchArchiveItem (item); }), unexpected ("no files"));
}

TEST (CatalogueServer, RedirectsUpToEight)
{
    FakeCatalogue catalogue;
    // /deezer/search -> /hop/1 -> ... -> /hop/n -> the answer: n + 1 redirects.
    auto chain = [&] (int redirects)
    {
        catalogue.server.clearRoutes();
        catalogue.server.setRoute ("/deezer/search", HttpsRoute::redirectTo ("https://127.0.0.1:{port}/hop/1"));
        // For chain (8) the search address redirects once and /hop/1 to /hop/7 once each, which
        // makes 8 redirects; /hop/8 then answers.
        for (int i = 1; i < redirects; ++i)
            catalogue.server.setRoute ("/hop/" + juce::String (i), HttpsRoute::redirectTo ("https://127.0.0.1:{port}/hop/" + juce::String (i + 1)));
        catalogue.server.setRoute ("/hop/" + juce::String (redirects), HttpsRoute::text (R"({"data": []})"));
    };

    chain (8);
    EXPECT_EQ (messageOf ([&] { search (S::Deezer, "x", 1, {}); }), "(no error)");
    // One redirect more than the limit, with the same valid answer at the end, so only the count
    // can make it fail.
    chain (9);
    EXPECT_EQ (messageOf ([&] { search (S::Deezer, "x", 1, {}); }), unexpected ("too many redirects"));
}

TEST (CatalogueServer, UntrustedServerGetsTheConnectionMessage)
{
    {
        // The same server, but the client does not trust the test CA.
        FakeCatalogue catalogue (false);
        catalogue.serveFixtures();
        EXPECT_EQ (messageOf ([&] { search (S::Deezer, "x", 1, {}); }),
                   "Couldn't connect to 127.0.0.1. Check your internet connection.");
        // The client may return before the server has finished its side, so wait for the handshake
        // before reading the failure count.
        EXPECT_TRUE (catalogue.server.waitForHandshakes (1));
        EXPECT_EQ (catalogue.server.failedHandshakes(), 1);
        // The connection fails during the handshake, so the search text never reaches the server.
        EXPECT_TRUE (catalogue.requests().empty());
    }
    {
        // A certificate for the right address that no trusted CA signed.
        FakeCatalogue catalogue (true, test::HttpsTestServer::Certificate::selfSigned);
        catalogue.serveFixtures();
        EXPECT_EQ (messageOf ([&] { search (S::BBCSoundEffects, "x", 1, {}); }),
                   "Couldn't connect to 127.0.0.1. Check your internet connection.");
        EXPECT_TRUE (catalogue.requests().empty());
    }
    {
        // Nothing listening any more.
        FakeCatalogue catalogue;
        // The addresses still name the port that was just closed, so this fails at the TCP
        // connection, before TLS. The user sees the same message as for the two certificate
        // failures.
        catalogue.server.stop();
        EXPECT_EQ (messageOf ([&] { search (S::AppleMusic, "x", 1, {}); }),
                   "Couldn't connect to 127.0.0.1. Check your internet connection.");
    }
}
