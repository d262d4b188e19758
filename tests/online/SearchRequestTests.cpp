// The exact requests each catalogue search sends, and the iTunes answer.

#include "online/CatalogueEndpoints.h"
#include "online/OnlineMusic.h"
#include "online/OnlineMusicInternal.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orvantis;
using namespace orvantis::OnlineMusic;
using S = OnlineTrack::Source;

namespace
{
// Builds search requests with detail::searchRequest and compares their addresses, headers and
// bodies with exact text, so parameter order and escaping count. Requests are only built, never
// sent: search itself is called just where it must throw or return before sending anything. The
// environment is an input here, since the locale variables choose the Apple store country and
// another variable names a file of replacement addresses. Tests that depend on either set it
// first, through objects that live as long as the scope.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// The %5B%5D pairs are encoded square brackets, which let one key repeat as a list. In the full
// address the page number and the output format come after this part.
const char* const archiveTail =
    "fl%5B%5D=identifier&fl%5B%5D=title&fl%5B%5D=creator&fl%5B%5D=licenseurl&fl%5B%5D=year"
    "&fl%5B%5D=subject&fl%5B%5D=downloads&sort%5B%5D=downloads%20desc&rows=40";

// The fixed conditions of every Internet Archive query, encoded.
const char* const archiveConditions =
    "%20AND%20mediatype%3Aaudio%20AND%20collection%3A(netlabels%20OR%20audio_music%20OR%20etree)"
    "%20AND%20licenseurl%3A(%2Acreativecommons.org%2A%20OR%20%2Apublicdomain%2A)";

// Holds the three variables that decide the store country, in order of precedence. It has to be a
// named local: an unnamed temporary would be destroyed before the request is built.
struct Locale
{
    test::ScopedEnv all, address, lang;
    Locale (const char* lcAll, const char* lcAddress, const char* langValue)
        : all ("LC_ALL", lcAll), address ("LC_ADDRESS", lcAddress), lang ("LANG", langValue) {}
};
} // namespace

TEST (SearchRequests, PagePositionsForEveryCatalogue)
{
    // Pins the country to us, which the expected Apple address contains; otherwise the result
    // would depend on the machine running the test.
    Locale locale ("", "", "en_US.UTF-8");
    struct Case { int page; const char* archive; const char* jamendo; const char* itunes; const char* bbc; const char* deezer; };
    // Pages count from 1, and anything lower is treated as page 1. The Internet Archive takes the
    // page number itself, while the others take an offset of (page - 1) times the page size: page
    // 3 is 2 * 40 = 80 for Jamendo and the BBC and 2 * 50 = 100 for Apple and Deezer.
    const Case cases[] = {
        { 1, "1", "0", "0", "0", "0" },
        { 0, "1", "0", "0", "0", "0" },
        { -3, "1", "0", "0", "0", "0" },
        { 2, "2", "40", "50", "40", "50" },
        { 3, "3", "80", "100", "80", "100" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.page);
        EXPECT_EQ (detail::searchRequest (S::InternetArchive, "house", c.page, {}).url,
                   juce::String ("https://archive.org/advancedsearch.php?q=(house)") + archiveConditions + "&"
                       + archiveTail + "&page=" + c.archive + "&output=json");
        EXPECT_EQ (detail::searchRequest (S::Jamendo, "house", c.page, "abc").url,
                   juce::String ("https://api.jamendo.com/v3.0/tracks/?client_id=abc&format=json&limit=40&offset=")
                       + c.jamendo + "&search=house&include=licenses%20musicinfo&audioformat=mp32"
                         "&audiodlformat=mp32&order=relevance");
        EXPECT_EQ (detail::searchRequest (S::AppleMusic, "house", c.page, {}).url,
                   juce::String ("https://itunes.apple.com/search?term=house&media=music&entity=song&country=us&limit=50&offset=")
                       + c.itunes);
        // The BBC position travels in the JSON body, so the body is compared and not the address.
        EXPECT_EQ (detail::searchRequest (S::BBCSoundEffects, "house", c.page, {}).body,
                   juce::String ("{\"criteria\": {\"from\": ") + c.bbc + ", \"size\": 40, \"query\": \"house\"}}");
        EXPECT_EQ (detail::searchRequest (S::Deezer, "house", c.page, {}).url,
                   juce::String ("https://api.deezer.com/search?q=house&index=") + c.deezer + "&limit=50");
    }
}

TEST (SearchRequests, QueriesTravelEncodedAndUntrimmed)
{
    Locale locale ("", "", "");
    const auto query = utf8 (" Daft Punk & \"Caf\xc3\xa9\"/+ ");
    // The outer spaces are kept. Inside a query value the ampersand, plus and slash must be
    // escaped as well, unlike in encodePath: a bare & would end the parameter, and a + is commonly
    // read as a space.
    EXPECT_EQ (detail::searchRequest (S::Deezer, query, 1, {}).url,
               "https://api.deezer.com/search?q=%20Daft%20Punk%20%26%20%22Caf%C3%A9%22%2F%2B%20&index=0&limit=50");
    // In JSON only the quotes need a backslash; the é stays as plain UTF-8.
    EXPECT_EQ (detail::searchRequest (S::BBCSoundEffects, query, 1, {}).body,
               utf8 ("{\"criteria\": {\"from\": 0, \"size\": 40, \"query\": \" Daft Punk & \\\"Caf\xc3\xa9\\\"/+ \"}}"));
    EXPECT_EQ (detail::searchRequest (S::BBCSoundEffects, "a\\b\nc\x01", 1, {}).body,
               "{\"criteria\": {\"from\": 0, \"size\": 40, \"query\": \"a\\\\b\\nc\\u0001\"}}");
}

TEST (SearchRequests, EmptyQueryIsABareKey)
{
    Locale locale ("", "", "");
    EXPECT_EQ (detail::searchRequest (S::InternetArchive, "", 1, {}).url,
               juce::String ("https://archive.org/advancedsearch.php?q=()") + archiveConditions + "&" + archiveTail
                   + "&page=1&output=json");
    // With an empty value the equals sign goes too, leaving search and not search=. The
    // neighbouring parameters are part of the expected text to show that nothing is left in
    // between.
    EXPECT_TRUE (detail::searchRequest (S::Jamendo, "", 1, "id").url.contains ("&offset=0&search&include="));
    EXPECT_TRUE (detail::searchRequest (S::AppleMusic, "", 1, {}).url.contains ("search?term&media=music"));
    EXPECT_EQ (detail::searchRequest (S::Deezer, "", 1, {}).url, "https://api.deezer.com/search?q&index=0&limit=50");
    EXPECT_EQ (detail::searchRequest (S::BBCSoundEffects, "", 1, {}).body,
               "{\"criteria\": {\"from\": 0, \"size\": 40, \"query\": \"\"}}");
}

TEST (SearchRequests, BbcIsAJsonPost)
{
    const auto r = detail::searchRequest (S::BBCSoundEffects, "rain", 1, {});
    EXPECT_TRUE (r.post);
    EXPECT_EQ (r.url, "https://sound-effects-api.bbcrewind.co.uk/api/sfx/search");
    // Each header line ends in CRLF, the last one included.
    EXPECT_EQ (r.headers, "Content-Type: application/json\r\nAccept: application/json\r\n");
    EXPECT_EQ (r.timeoutMs, 20000);
    for (auto s : { S::InternetArchive, S::Jamendo, S::AppleMusic, S::Deezer })
    {
        // The id is passed for all four because Jamendo throws without one.
        const auto get = detail::searchRequest (s, "rain", 1, "id");
        EXPECT_FALSE (get.post);
        EXPECT_TRUE (get.headers.isEmpty());
        EXPECT_TRUE (get.body.isEmpty());
    }
}

TEST (SearchRequests, JamendoClientId)
{
    // Spaces, tabs and newlines alone count as no client ID.
    for (const char* blank : { "", "   ", "\t\n" })
    {
        // Blank strings look alike in a failure report, so the trace shows their lengths: 0, 3 and
        // 2.
        SCOPED_TRACE (juce::String (blank).length());
        try
        {
            detail::searchRequest (S::Jamendo, "x", 1, blank);
            FAIL() << "no error";
        }
        catch (const OnlineMusicError& e)
        {
            EXPECT_EQ (e.message(), "Add your Jamendo client ID in Settings to search Jamendo.");
        }
        // search() itself sends nothing: the error comes before any request.
        EXPECT_THROW (search (S::Jamendo, "x", 1, blank), OnlineMusicError);
    }
    // The client ID is trimmed before use, whereas the query text is sent as typed.
    EXPECT_TRUE (detail::searchRequest (S::Jamendo, "x", 1, "  ab12  ").url.contains ("?client_id=ab12&format=json"));
}

TEST (SearchRequests, UnknownSourceSendsNothing)
{
    // 5 is the first number after Deezer's 4. An unknown source gives an empty list and no
    // exception.
    EXPECT_TRUE (search (static_cast<S> (5), "x", 1, {}).empty());
    EXPECT_TRUE (search (static_cast<S> (-1), "x", 1, {}).empty());
}

TEST (SearchRequests, StoreCountryFromTheLocale)
{
    struct Case { const char* all; const char* address; const char* lang; const char* country; };
    // The first variable that is not empty decides, and later ones are not consulted even if it
    // names no country. The country is the two letters after the underscore, in lower case, with
    // any encoding or modifier dropped: sr_RS@latin gives rs. The region 419 has three digits and
    // 1Z is not all letters, so both fall back to us.
    const Case cases[] = {
        { "", "", "de_DE.UTF-8", "de" },
        { "", "", "en_GB", "gb" },
        { "", "fr_CA.UTF-8", "de_DE.UTF-8", "ca" },
        { "ja_JP.eucJP", "fr_CA.UTF-8", "de_DE.UTF-8", "jp" },
        { "C.UTF-8", "", "de_DE.UTF-8", "us" },   // LC_ALL decides even without a country
        { "", "", "C", "us" },
        { "", "", "POSIX", "us" },
        { "", "", "", "us" },
        { "", "", "es_419.UTF-8", "us" },
        { "", "", "sr_RS@latin", "rs" },
        { "", "", "xx_1Z", "us" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.all) + "|" + c.address + "|" + c.lang);
        Locale locale (c.all, c.address, c.lang);
        EXPECT_EQ (detail::storeCountry(), c.country);
        EXPECT_TRUE (detail::searchRequest (S::AppleMusic, "x", 1, {}).url.contains (juce::String ("&country=") + c.country + "&"));
    }
}

TEST (SearchRequests, EndpointsFileReplacesRequestBasesOnly)
{
    test::ScopedTempFolder dir;
    const auto file = dir / "endpoints.json";
    // The archive address lacks a final slash and the Deezer one has it; both must end up with
    // exactly one before the path.
    file.replaceWithText (R"({"archive": "https://127.0.0.1:8443/ia", "deezer": "https://127.0.0.1:8443/dz/",
                              "jamendo": "http://127.0.0.1:8443/", "itunes": "file:///tmp/", "bbcApi": 7,
                              "bbcMedia": "https://127.0.0.1:8443/media/"})");
    // The variable has to be honoured when it is set inside a running process, so addresses fixed
    // once at first use would fail the checks below.
    test::ScopedEnv env ("ORVANTIS_CATALOGUE_ENDPOINTS", file.getFullPathName());

    EXPECT_TRUE (detail::searchRequest (S::InternetArchive, "x", 1, {}).url.startsWith ("https://127.0.0.1:8443/ia/advancedsearch.php?"));
    EXPECT_TRUE (detail::searchRequest (S::Deezer, "x", 1, {}).url.startsWith ("https://127.0.0.1:8443/dz/search?"));
    // Plain http, file: and non-text values are ignored: the default stays.
    EXPECT_TRUE (detail::searchRequest (S::Jamendo, "x", 1, "id").url.startsWith ("https://api.jamendo.com/"));
    EXPECT_TRUE (detail::searchRequest (S::AppleMusic, "x", 1, {}).url.startsWith ("https://itunes.apple.com/"));
    EXPECT_TRUE (detail::searchRequest (S::BBCSoundEffects, "x", 1, {}).url.startsWith ("https://sound-effects-api.bbcrewind.co.uk/"));
    // Entries are judged one by one: this one is taken although three others in the same file are
    // ignored.
    EXPECT_EQ (catalogueEndpoints()->bbcMedia, "https://127.0.0.1:8443/media/");
}

TEST (SearchRequests, BrokenEndpointsFileKeepsTheDefaults)
{
    test::ScopedTempFolder dir;
    // Three unusable contents: text that is not JSON, JSON whose top level is a list, and an empty
    // file. None of them may throw.
    for (const char* text : { "not json", "[1,2]", "" })
    {
        SCOPED_TRACE (text);
        const auto file = dir / "endpoints.json";
        file.replaceWithText (text);
        test::ScopedEnv env ("ORVANTIS_CATALOGUE_ENDPOINTS", file.getFullPathName());
        EXPECT_EQ (catalogueEndpoints()->archive, "https://archive.org/");
        // Points at a file that does not exist, which must also give the defaults. Being declared
        // after env, this object is destroyed first, so the two settings unwind in reverse order
        // before the next round.
        test::ScopedEnv elsewhere ("ORVANTIS_CATALOGUE_ENDPOINTS", (dir / "missing.json").getFullPathName());
        EXPECT_EQ (catalogueEndpoints()->deezer, "https://api.deezer.com/");
    }
}
