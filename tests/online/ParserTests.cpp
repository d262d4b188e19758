// Catalogue search answers into results, over small fixtures shaped like the
// real answers (tests/online/fixtures) and tables of edge cases.

#include "online/OnlineMusic.h"
#include "online/OnlineMusicInternal.h"
#include "support/OnlineTestSupport.h"
#include "ui/Globals.h"

#include <gtest/gtest.h>

using namespace orvantis;
using namespace orvantis::OnlineMusic;
using orvantis::test::fixture;

namespace
{
// Feeds each catalogue parser a stored answer and checks the resulting tracks field by field, then
// tries small inline bodies for the error paths. Answers come from fixture, errors are compared
// through expectError, and unexpected builds the sentence that the parsers share. What the checks
// establish is which fields a catalogue fills, which stay empty, and which odd values are dropped
// without losing the track. The closing tests cover two rules common to several parsers: how a
// year is read and how a body that is not JSON is refused.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Passes only if the call throws OnlineMusicError with exactly this message. Failures are recorded
// without being fatal, so a loop over cases carries on. An exception of another type is not caught
// here and leaves the helper.
void expectError (const std::function<void()>& call, const juce::String& message)
{
    try
    {
        call();
        ADD_FAILURE() << "no error, expected: " << message;
    }
    catch (const OnlineMusicError& e)
    {
        EXPECT_EQ (e.message(), message);
    }
}

juce::String unexpected (const char* detail)
{
    // The first piece has to be a juce::String, since two plain character pointers cannot be
    // added. With "no docs" the result ends in "response (no docs).".
    return juce::String ("The catalogue returned an unexpected response (") + detail + ").";
}
} // namespace

TEST (CatalogueParsers, InternetArchiveSearch)
{
    const auto tracks = parseArchiveSearch (fixture ("archive-search.json"));
    // Fatal on purpose: the indexing below would read past the end of a shorter list.
    ASSERT_EQ (tracks.size(), 3u);

    const auto& a = tracks[0];
    EXPECT_EQ (a.id, "night_drive_ep");
    EXPECT_EQ (a.source, OnlineTrack::Source::InternetArchive);
    EXPECT_EQ (a.title, "Night Drive EP");
    EXPECT_EQ (a.artist, "Kaleo Sun, Mira Vale");
    EXPECT_EQ (a.year, 1998);
    EXPECT_EQ (a.genre, "rock");
    EXPECT_EQ (a.licenceUrl, "http://creativecommons.org/licenses/by-nc-sa/3.0/");
    EXPECT_EQ (a.licenceName, "CC BY-NC-SA 3.0");
    EXPECT_EQ (a.pageUrl, "https://archive.org/details/night_drive_ep");
    EXPECT_EQ (a.artworkUrl, "https://archive.org/services/img/night_drive_ep");
    // A search hit here is an item and not a playable file, so isItem goes together with empty
    // stream and download addresses and an unknown duration.
    EXPECT_TRUE (a.isItem);
    EXPECT_TRUE (a.streamUrl.isEmpty());
    EXPECT_TRUE (a.downloadUrl.isEmpty());
    EXPECT_FALSE (a.duration.has_value());
    EXPECT_EQ (a.format, "mp3");

    const auto& b = tracks[1];
    EXPECT_EQ (b.title, "no_title_item");  // listed under its identifier
    EXPECT_EQ (b.year, 1998);               // from the text 1998-05-01
    EXPECT_EQ (b.genre, "ambient");
    EXPECT_EQ (b.licenceName, "CC0");

    const auto& c = tracks[2];
    EXPECT_EQ (c.year, 0);                  // "98"
    EXPECT_EQ (c.genre, "");                // empty subject list
    EXPECT_EQ (c.id, "short year & odd/id");
    // An identifier from the answer is encoded into the addresses.
    EXPECT_EQ (c.pageUrl, "https://archive.org/details/short%20year%20&%20odd/id");
    // As in the encodePath table, the space becomes %20 while the ampersand and the slash stay, so
    // an identifier with a slash spans two path segments.
    EXPECT_EQ (c.artworkUrl, "https://archive.org/services/img/short%20year%20&%20odd/id");

    // A missing docs, a docs that is an object and a top-level list all end in the same error;
    // docs has to be a list inside response.
    expectError ([] { parseArchiveSearch (R"({"response": {}})"); }, unexpected ("no docs"));
    expectError ([] { parseArchiveSearch (R"({"response": {"docs": {}}})"); }, unexpected ("no docs"));
    expectError ([] { parseArchiveSearch ("[]"); }, unexpected ("no docs"));
}

TEST (CatalogueParsers, Jamendo)
{
    // The three tracks differ in how complete they are: the first has every field checked here,
    // the other two show what is left empty when a value is absent or unusable.
    const auto tracks = parseJamendo (fixture ("jamendo.json"));
    ASSERT_EQ (tracks.size(), 3u);

    const auto& a = tracks[0];
    EXPECT_EQ (a.id, "1204669");
    EXPECT_EQ (a.source, OnlineTrack::Source::Jamendo);
    EXPECT_EQ (a.title, "Sunrise Run");
    EXPECT_EQ (a.artist, "Lumen");
    EXPECT_EQ (a.album, "Mornings");
    EXPECT_EQ (a.duration, 215.0);
    EXPECT_EQ (a.year, 2015);
    EXPECT_EQ (a.genre, "electronic");
    EXPECT_EQ (a.licenceName, "CC BY-SA 3.0");
    EXPECT_EQ (a.pageUrl, "https://www.jamendo.com/track/1204669");
    EXPECT_EQ (a.streamUrl, "https://prod-1.storage.jamendo.com/?trackid=1204669&format=mp31");
    EXPECT_EQ (a.downloadUrl, "https://prod-1.storage.jamendo.com/download/track/1204669/mp32/");
    EXPECT_EQ (a.artworkUrl, "https://usercontent.jamendo.com?type=album&id=1&width=300");
    EXPECT_EQ (a.format, "mp3");
    EXPECT_FALSE (a.isItem);

    const auto& b = tracks[1];
    EXPECT_EQ (b.duration, 183.5);
    EXPECT_EQ (b.year, 0);
    EXPECT_EQ (b.genre, "");
    EXPECT_TRUE (b.downloadUrl.isEmpty());  // the artist does not allow downloads
    EXPECT_EQ (b.artworkUrl, "https://usercontent.jamendo.com?type=track&id=77");

    const auto& c = tracks[2];
    EXPECT_EQ (c.id, "78");
    EXPECT_FALSE (c.duration.has_value());
    EXPECT_EQ (c.downloadUrl, "https://prod-1.storage.jamendo.com/download/track/78/mp32/");
    // The same text that licenseName gives for an empty address, so a track without a licence
    // still shows a name.
    EXPECT_EQ (c.licenceName, "Unknown licence");
}

TEST (CatalogueParsers, JamendoErrors)
{
    struct Case { const char* body; const char* message; };
    // The headers are judged before the results. If the status is not success, the error shows
    // error_message, or the status when that is empty: the second row gives "(failed)". With empty
    // headers both are blank, which leaves "()". Once the headers pass, results must be a list.
    const Case cases[] = {
        { R"({"headers": {"status": "failed", "error_message": "Your credential is not authorized."}, "results": []})",
          "The catalogue returned an unexpected response (Your credential is not authorized.)." },
        { R"({"headers": {"status": "failed", "error_message": ""}, "results": []})", "The catalogue returned an unexpected response (failed)." },
        { R"({"headers": {}, "results": []})", "The catalogue returned an unexpected response ()." },
        { R"({"headers": {"status": "success"}})", "The catalogue returned an unexpected response (no results)." },
        { R"({"results": {}})", "The catalogue returned an unexpected response (no results)." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        expectError ([&] { parseJamendo (c.body); }, c.message);
    }
    // No headers object at all is no error.
    EXPECT_TRUE (parseJamendo (R"({"headers": "odd", "results": []})").empty());
    // A result with nothing but an id is still listed; absent fields do not drop it.
    EXPECT_EQ (parseJamendo (R"({"results": [{"id": "1"}]})").size(), 1u);
}

TEST (CatalogueParsers, Deezer)
{
    const auto tracks = parseDeezer (fixture ("deezer.json"));
    ASSERT_EQ (tracks.size(), 2u);

    const auto& a = tracks[0];
    // The prefix keeps a Deezer number from equalling a bare Jamendo one. BBC and Apple ids are
    // prefixed in the same way, while Internet Archive identifiers stay bare.
    EXPECT_EQ (a.id, "deezer:3135556");
    EXPECT_EQ (a.source, OnlineTrack::Source::Deezer);
    EXPECT_EQ (a.title, "Harder, Better, Faster, Stronger");
    EXPECT_EQ (a.artist, "Daft Punk");
    EXPECT_EQ (a.album, "Discovery");
    EXPECT_EQ (a.duration, 224.0);
    EXPECT_EQ (a.pageUrl, "https://www.deezer.com/track/3135556");
    EXPECT_EQ (a.streamUrl, "https://cdns-preview-d.dzcdn.net/stream/c-d/1.mp3");
    EXPECT_EQ (a.artworkUrl, "https://e-cdns-images.dzcdn.net/images/cover/x/250x250.jpg");
    EXPECT_TRUE (a.downloadUrl.isEmpty());
    // Stays empty and does not become Unknown licence as for Jamendo, so an empty name here means
    // that no licence is stated at all.
    EXPECT_TRUE (a.licenceName.isEmpty());
    EXPECT_EQ (a.year, 0);

    EXPECT_EQ (tracks[1].id, "deezer:100");
    EXPECT_FALSE (tracks[1].duration.has_value());  // duration 0

    struct Case { const char* body; const char* message; };
    // The error text is the message if there is one, otherwise the type: an empty message with
    // QuotaException gives "(QuotaException)". Without an error, a missing data list is itself an
    // error.
    const Case cases[] = {
        { R"({"error": {"type": "OAuthException", "message": "Invalid query", "code": 600}})",
          "The catalogue returned an unexpected response (Invalid query)." },
        { R"({"error": {"type": "QuotaException", "message": ""}})", "The catalogue returned an unexpected response (QuotaException)." },
        { R"({"total": 0})", "The catalogue returned an unexpected response (no data)." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        expectError ([&] { parseDeezer (c.body); }, c.message);
    }
    // Only an error given as an object counts. Plain text under that key is ignored, and the empty
    // data list then gives no tracks.
    EXPECT_TRUE (parseDeezer (R"({"error": "text", "data": []})").empty());
}

TEST (CatalogueParsers, BbcSoundEffects)
{
    const auto tracks = parseBBC (fixture ("bbc.json"));
    ASSERT_EQ (tracks.size(), 3u);

    const auto& a = tracks[0];
    EXPECT_EQ (a.id, "bbc:NHU05104017");
    EXPECT_EQ (a.source, OnlineTrack::Source::BBCSoundEffects);
    EXPECT_EQ (a.title, "Heavy rain on a tin roof.");
    EXPECT_EQ (a.artist, "Jane Doe");
    EXPECT_EQ (a.album, "Dartmoor");
    // Must be fatal, because dereferencing an empty optional on the next line is undefined.
    ASSERT_TRUE (a.duration.has_value());
    // 12.345 has no exact binary form, so the comparison allows a difference of a few units in the
    // last place.
    EXPECT_DOUBLE_EQ (*a.duration, 12.345);
    // The earliest year that is kept, paired with the second track, whose 1900 is dropped to 0.
    EXPECT_EQ (a.year, 1901);
    EXPECT_EQ (a.genre, "Weather");
    EXPECT_EQ (a.licenceName, "RemArc");
    EXPECT_EQ (a.licenceUrl, bbcLicenceURL);
    // This address and the two media addresses use the raw id; the bbc: prefix belongs to the
    // track id alone.
    EXPECT_EQ (a.pageUrl, "https://sound-effects.bbcrewind.co.uk/search?q=NHU05104017");
    EXPECT_EQ (a.streamUrl, "https://sound-effects-media.bbcrewind.co.uk/mp3/NHU05104017.mp3");
    EXPECT_EQ (a.downloadUrl, "https://sound-effects-media.bbcrewind.co.uk/wav/NHU05104017.wav");
    // Names the type of the download, which is wav, although the stream is an mp3.
    EXPECT_EQ (a.format, "wav");

    const auto& b = tracks[1];
    EXPECT_EQ (b.title, "07076051");  // empty description: the raw id
    // The broadcaster stands in when no recordist is available, so the artist is not left blank.
    EXPECT_EQ (b.artist, "BBC");
    EXPECT_FALSE (b.duration.has_value());  // given as text
    EXPECT_EQ (b.year, 0);                  // 1900 is not after 1900
    EXPECT_EQ (b.genre, "");

    const auto& c = tracks[2];
    EXPECT_DOUBLE_EQ (*c.duration, 1.5005);
    EXPECT_EQ (c.year, 1987);

    expectError ([] { parseBBC (R"({"total": 0})"); }, unexpected ("no results"));
}

TEST (CatalogueParsers, ITunes)
{
    const auto tracks = detail::parseITunes (fixture ("itunes.json"));
    // One complete song followed by the five sparse ones in the table below, which the loop reads
    // at i + 1.
    ASSERT_EQ (tracks.size(), 6u);

    const auto& a = tracks[0];
    EXPECT_EQ (a.id, "apple:1440857781");
    EXPECT_EQ (a.source, OnlineTrack::Source::AppleMusic);
    EXPECT_EQ (a.title, "One More Time");
    EXPECT_EQ (a.artist, "Daft Punk");
    EXPECT_EQ (a.album, "Discovery");
    EXPECT_DOUBLE_EQ (*a.duration, 320.357);
    EXPECT_EQ (a.year, 2001);
    EXPECT_EQ (a.genre, "Dance");
    EXPECT_EQ (a.pageUrl, "https://music.apple.com/us/album/one-more-time/1440857727?i=1440857781&uo=4&app=itunes");
    EXPECT_EQ (a.streamUrl, "https://audio-ssl.itunes.apple.com/a.m4a");
    EXPECT_EQ (a.artworkUrl, "https://is1-ssl.mzstatic.com/image/thumb/x/200x200bb.jpg");
    EXPECT_EQ (a.format, "m4a");
    EXPECT_EQ (a.price, "$1.29");  // currency upper-cased
    EXPECT_TRUE (a.downloadUrl.isEmpty());
    EXPECT_TRUE (a.licenceName.isEmpty());

    struct Case { const char* id; const char* price; const char* page; int year; };
    // The app parameter joins with ? here because the address has no query yet; the first track's
    // address already had one, so it joins with &. An unusable price or page leaves its field
    // empty and keeps the track. The rows must stay in the order of the fixture.
    const Case rest[] = {
        { "apple:7", "", "https://music.apple.com/jp/song/7?app=itunes", 0 },
        { "apple:8", "\xc2\xa5" "250", "", 0 },
        { "apple:9", "", "", 0 },
        { "apple:10", "$0.99", "", 0 },
        { "apple:11", "1.50 CHF", "", 0 },
    };
    for (size_t i = 0; i < std::size (rest); ++i)
    {
        SCOPED_TRACE (rest[i].id);
        const auto& t = tracks[i + 1];
        EXPECT_EQ (t.id, rest[i].id);
        // Decoded as UTF-8 because the yen price contains non-ASCII bytes.
        EXPECT_EQ (t.price, utf8 (rest[i].price));
        EXPECT_EQ (t.pageUrl, rest[i].page);
        EXPECT_EQ (t.year, rest[i].year);
    }
    // Index 2 is apple:8, the second row of the table, and index 1 is apple:7.
    EXPECT_DOUBLE_EQ (*tracks[2].duration, 1.5);
    EXPECT_FALSE (tracks[1].duration.has_value());

    expectError ([] { detail::parseITunes (R"({"resultCount": 0})"); }, unexpected ("no results"));
    // An empty list is a search without matches and not an error, unlike the missing list above.
    EXPECT_TRUE (detail::parseITunes (R"({"results": []})").empty());
}

TEST (CatalogueParsers, YearRule)
{
    struct Case { const char* text; int year; };
    // The first four characters must all be digits, and whatever follows is ignored: 1998-05-01
    // gives 1998 and 20011 gives 2001. A leading space or minus sign, or a letter among the four,
    // gives 0, which means no year.
    const Case cases[] = {
        { "1998", 1998 }, { "1998-05-01", 1998 }, { "98", 0 }, { "", 0 }, { "19a8", 0 }, { "-199", 0 },
        { " 1998", 0 }, { "20011", 2001 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (detail::yearOf (c.text), c.year);
    }
}

TEST (CatalogueParsers, EveryParserRefusesNonJson)
{
    using Parser = std::vector<OnlineTrack> (*) (const juce::String&);
    // A plain function pointer fits all five because they share one signature; a new parser only
    // needs adding to this list.
    const Parser parsers[] = { parseArchiveSearch, parseJamendo, parseDeezer, parseBBC, detail::parseITunes };
    // Valid JSON, 5000 objects deep around a single 1. It is refused for its depth, with the same
    // message as an empty body or a web page.
    const juce::String deep = juce::String::repeatedString ("{\"a\":", 5000) + "1" + juce::String::repeatedString ("}", 5000);
    for (auto* parse : parsers)
        for (const auto& body : { juce::String(), juce::String ("<html></html>"), deep })
            expectError ([&] { parse (body); }, unexpected ("not JSON"));
}
