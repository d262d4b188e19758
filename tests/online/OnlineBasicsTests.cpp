// Names, licence and path texts, prices and the JSON helpers every parser reads through.

#include "online/OnlineMusic.h"
#include "online/OnlineMusicInternal.h"

#include <gtest/gtest.h>

#include <locale>
#include <sstream>

using namespace orvantis;
using namespace orvantis::OnlineMusic;

namespace
{
// Checks the small helpers that turn names, addresses, prices and raw answers into text, mostly by
// running tables of input and expected output in a loop, where SCOPED_TRACE names the failing row.
// Non-ASCII literals pass through utf8, and json parses literals with the production reader, so
// detail::str is tried on real parsed values. The tests are independent of one another, but the
// locale test changes process-wide state and has to put it back before its first check. The last
// test fixes what an OnlineTrack holds when new and after a move.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Text that cannot be parsed makes detail::parseJSON throw OnlineMusicError, so a typo in a test
// literal fails the calling test and does not yield an empty value.
juce::var json (const char* text)
{
    return detail::parseJSON (utf8 (text));
}
} // namespace

TEST (OnlineBasics, SourceNames)
{
    using S = OnlineTrack::Source;
    EXPECT_EQ (sourceName (S::InternetArchive), "Internet Archive");
    EXPECT_EQ (sourceName (S::Jamendo), "Jamendo");
    EXPECT_EQ (sourceName (S::AppleMusic), "Apple Music");
    EXPECT_EQ (sourceName (S::BBCSoundEffects), "BBC Sound Effects");
    EXPECT_EQ (sourceName (S::Deezer), "Deezer");
    // Numbers outside the enum, here 7 and -1, must give an empty name.
    EXPECT_EQ (sourceName (static_cast<S> (7)), "");
    EXPECT_EQ (sourceName (static_cast<S> (-1)), "");
    // Pins the numeric value, so renumbering the sources fails here even when the names still
    // match.
    EXPECT_EQ ((int) S::Deezer, 4);
}

TEST (OnlineBasics, LicenceNames)
{
    struct Case { const char* url; const char* name; };
    // A Creative Commons address gives CC, the upper-cased code and a version if one follows:
    // by-nc-nd/3.0/us becomes CC BY-NC-ND 3.0 with the country dropped, while legalcode in the
    // version's place leaves just CC BY-NC. Matching ignores case. Other text comes back
    // unchanged, and empty text becomes Unknown licence.
    const Case cases[] = {
        { "", "Unknown licence" },
        { "All Rights Reserved", "All Rights Reserved" },
        { "https://creativecommons.org/licenses/by-sa/4.0/", "CC BY-SA 4.0" },
        { "http://creativecommons.org/licenses/by-nc-nd/3.0/us/", "CC BY-NC-ND 3.0" },
        { "https://creativecommons.org/licenses/by/", "CC BY" },
        { "https://creativecommons.org/licenses/by-sa/", "CC BY-SA" },
        { "https://creativecommons.org/licenses/", "Creative Commons" },
        { "https://creativecommons.org/licenses//", "Creative Commons" },
        { "https://creativecommons.org/licenses/by-nc/legalcode", "CC BY-NC" },
        { "HTTPS://CreativeCommons.org/Licenses/BY/2.5/", "CC BY 2.5" },
        { "https://creativecommons.org/publicdomain/zero/1.0/", "CC0" },
        { "http://creativecommons.org/publicdomain/mark/1.0/", "Public domain" },
        { "https://example.org/Some Licence", "https://example.org/Some Licence" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        EXPECT_EQ (licenseName (c.url), c.name);
    }
}

TEST (OnlineBasics, EncodePathKeepsPathCharactersAndEscapesTheRest)
{
    struct Case { const char* path; const char* encoded; };
    // Escaping works on UTF-8 bytes, so the two bytes of é become %C3%A9. A question mark or hash
    // would start the query or fragment and must be escaped, while slashes stay as separators. The
    // percent sign is escaped as well, 100% becoming 100%25, so callers must pass a path that is
    // not yet encoded.
    const Case cases[] = {
        { "a b/c", "a%20b/c" },
        { "100%", "100%25" },
        { "My Song (1).mp3", "My%20Song%20(1).mp3" },
        { "\xc3\xa9", "%C3%A9" },
        { "-._~!$&'()*+,;=:@/", "-._~!$&'()*+,;=:@/" },
        { "a?b#c", "a%3Fb%23c" },
        { "tab\there", "tab%09here" },
        { "back\\slash\"q", "back%5Cslash%22q" },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (encodePath (utf8 (c.path)), c.encoded);
    }
}

TEST (OnlineBasics, PricesWithAndWithoutSymbols)
{
    // A known currency puts its symbol in front; an unknown code follows the amount, as in 1.50
    // CHF. Amounts have two decimals, except for JPY and KRW, where 250 and 1500 stay whole.
    struct Case { double amount; const char* currency; const char* text; };
    // The symbols are separate literals because a hex escape swallows every hex digit after it:
    // written together, \xa3 and 0.79 would begin with the single escape \xa30.
    const Case cases[] = {
        { 1.29, "USD", "$1.29" },
        { 1.0, "USD", "$1.00" },
        { 0.99, "USD", "$0.99" },
        { 1.99, "CAD", "CA$1.99" },
        { 2.5, "AUD", "A$2.50" },
        { 3.0, "NZD", "NZ$3.00" },
        { 0.79, "GBP", "\xc2\xa3" "0.79" },
        { 1.29, "EUR", "\xe2\x82\xac" "1.29" },
        { 250.0, "JPY", "\xc2\xa5" "250" },
        { 1234567.0, "JPY", "\xc2\xa5" "1.23457e+06" },
        { 1500.0, "KRW", "\xe2\x82\xa9" "1500" },
        { 99.0, "INR", "\xe2\x82\xb9" "99.00" },
        { 1.5, "CHF", "1.50 CHF" },
        { 12.0, "SEK", "12.00 SEK" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.currency);
        EXPECT_EQ (formatPrice (c.amount, c.currency), utf8 (c.text));
    }
}

TEST (OnlineBasics, NumbersIgnoreTheProcessLocale)
{
    // A DJ with a German locale must still see $1.29, and values read from
    // answers must keep their decimal point. New streams take the global C++
    // locale, so install one that writes decimal commas and digit groups.
    struct GermanPunctuation : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // The string holds one character of value 3, meaning groups of three digits.
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale takes ownership of the facet and deletes it, so the bare new needs no matching
    // delete. Just the number punctuation changes; the rest stays as in the classic locale.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new GermanPunctuation));
    // Has to be created after the switch, because a stream takes its locale when it is
    // constructed.
    std::ostringstream probe;
    probe << 1234.5;
    const auto probeText = probe.str();

    // Results are only collected while the German punctuation is active and are compared once it
    // is gone.
    const auto price = formatPrice (1234.5, "USD");
    const auto yen = formatPrice (250000.0, "JPY");
    const auto half = detail::str (juce::var (2.5));
    // Restored ahead of the checks because a failing ASSERT_EQ returns at once and would leave the
    // changed locale to every later test.
    std::locale::global (previous);

    ASSERT_EQ (probeText, "1.234,5");  // the locale really is in effect
    EXPECT_EQ (price, "$1234.50");
    EXPECT_EQ (yen, juce::String (juce::CharPointer_UTF8 ("\xc2\xa5")) + "250000");
    EXPECT_EQ (half, "2.5");
}

TEST (OnlineBasics, StrOfEveryKindOfValue)
{
    const auto v = json (R"({"s":"text","a":[1,"a",true,"b"],"none":[1,2],"i":42,"big":12345678901234,
                             "whole":2013.0,"half":2.5,"long":0.1234567,"huge":2e15,"neg":-7.0,"t":true,"f":false,
                             "null":null,"o":{"x":1},"e":[]})");
    struct Case { const char* key; const char* text; };
    // Lists keep their text items alone, so [1,"a",true,"b"] gives "a, b" and [1,2] gives nothing.
    // Integers print in full, but doubles get six significant digits: 0.1234567 becomes 0.123457
    // and 2e15 becomes 2e+15. Null, objects and missing keys all give empty text, so a caller
    // cannot tell them apart.
    const Case cases[] = {
        { "s", "text" }, { "a", "a, b" }, { "none", "" }, { "e", "" }, { "i", "42" },
        { "big", "12345678901234" }, { "whole", "2013" }, { "half", "2.5" }, { "long", "0.123457" },
        { "huge", "2e+15" }, { "neg", "-7" }, { "t", "true" }, { "f", "false" }, { "null", "" },
        { "o", "" }, { "missing", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        // The empty default makes a missing key arrive as a void value, which is what the last row
        // tries.
        EXPECT_EQ (detail::str (v.getProperty (c.key, {})), c.text);
    }
    EXPECT_EQ (detail::str (juce::var (3.0)), "3");
}

TEST (OnlineBasics, NotJsonBodies)
{
    struct Case { const char* name; std::string body; };
    // The deep body is well-formed JSON, 100000 arrays inside one another. It must be refused with
    // the ordinary error and not exhaust the stack through recursion.
    std::vector<Case> cases = {
        { "empty", "" },
        { "html", "<html>busy</html>" },
        { "truncated", "{\"response\": {\"docs\": [" },
        { "deep", std::string (100000, '[') + std::string (100000, ']') },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        try
        {
            detail::parseJSON (juce::String (c.body));
            // Reached only if nothing was thrown. FAIL returns from the test, so later bodies are
            // then not tried.
            FAIL() << "accepted";
        }
        catch (const OnlineMusicError& e)
        {
            EXPECT_EQ (e.message(), "The catalogue returned an unexpected response (not JSON).");
        }
    }
}

TEST (OnlineBasics, ErrorCarriesItsSentenceThroughUtf8)
{
    const auto sentence = utf8 ("Couldn't connect to m\xc3\xbcsik.example. Check your internet connection.");
    const OnlineMusicError e (sentence);
    EXPECT_EQ (e.message(), sentence);
    EXPECT_STREQ (e.what(), sentence.toRawUTF8());
    // Handlers that know only std::runtime_error must get the same UTF-8 bytes as what() gives on
    // the derived type.
    const std::runtime_error& base = e;
    EXPECT_STREQ (base.what(), sentence.toRawUTF8());
}

TEST (OnlineBasics, MalformedUtf8BodyIsRepairedNotTrusted)
{
    struct Case { const char* name; std::string bytes; const char* text; };
    // Each byte that cannot be decoded becomes its own U+FFFD, the bytes ef bf bd: the overlong
    // slash c0 af gives two, the surrogate ed a0 80 three, and the cut sequence e2 82 two. A
    // leading byte order mark is dropped, and valid text passes unchanged.
    const Case cases[] = {
        { "plain", "{\"a\":1}", "{\"a\":1}" },
        { "bom", "\xef\xbb\xbf{}", "{}" },
        { "stray continuation", "a\x80z", "a\xef\xbf\xbdz" },
        { "overlong slash", "a\xc0\xafz", "a\xef\xbf\xbd\xef\xbf\xbdz" },
        { "surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "cut at end", "ab\xe2\x82", "ab\xef\xbf\xbd\xef\xbf\xbd" },
        { "valid accents", "caf\xc3\xa9 \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xf0\x9f\x8e\xb5" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (detail::textFromBytes (c.bytes.data(), c.bytes.size()), utf8 (c.text));
    }

    // UTF-16 with a little-endian byte order mark. The zero bytes are part of the text, so the
    // length has to come from sizeof, which gives 6, and not from a search for a terminator.
    const char utf16[] = { '\xff', '\xfe', 'h', 0, 'i', 0 };
    EXPECT_EQ (detail::textFromBytes (utf16, sizeof (utf16)), "hi");
}

TEST (OnlineBasics, OnlyHttpsAddressesWithAHostAreRequested)
{
    struct Case { const char* url; bool ok; };
    const Case cases[] = {
        { "https://archive.org/download/x/a.mp3", true },
        { "https://127.0.0.1:8443/a?b=c#d", true },
        { "HTTPS://api.deezer.com", true },
        { "https://[::1]:443/x", true },
        { "http://archive.org/a.mp3", false },
        { "file:///etc/passwd", false },
        { "data:audio/mp3;base64,AAAA", false },
        { "ftp://example.org/a", false },
        { "https:///nohost", false },
        { "https://", false },
        { "https://user:pw@archive.org/", false },
        { "https://archive.org@127.0.0.1/", false },
        { "https://arch ive.org/", false },
        { "https://archive.org/a b", false },
        { "https://archive.org/\x01", false },
        { "https://archive.org:99999/", false },
        { "https://archive.org:/", false },
        { "https://archive.org\\@evil/", false },
        { "  https://archive.org/", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        EXPECT_EQ (detail::isSafeRemoteURL (c.url), c.ok);
    }
}

TEST (OnlineBasics, ResultRecordDefaultsAndMoves)
{
    OnlineTrack t;
    EXPECT_EQ (t.source, OnlineTrack::Source::InternetArchive);
    EXPECT_EQ (t.format, "mp3");
    // An empty optional means the length is unknown, which keeps it distinct from a real 0; the
    // year has no such state and uses 0 itself.
    EXPECT_FALSE (t.duration.has_value());
    EXPECT_EQ (t.year, 0);
    EXPECT_FALSE (t.isItem);

    t.id = "x";
    t.title = "Title";
    t.year = 1999;
    t.duration = 12.5;
    OnlineTrack moved (std::move (t));
    EXPECT_EQ (moved.title, "Title");
    EXPECT_EQ (moved.duration, 12.5);
    EXPECT_TRUE (t.title.isEmpty()); // NOLINT: the moved-from record keeps empty texts
    EXPECT_TRUE (t.id.isEmpty());    // NOLINT

    // Given its own title first so that the exchange shows: after the assignment, moved holds
    // Other and not an empty text. Code must therefore not expect a moved-from record to be blank.
    OnlineTrack other;
    other.title = "Other";
    other.year = 2001;
    other = std::move (moved);
    EXPECT_EQ (other.title, "Title");
    EXPECT_EQ (other.year, 1999);
    EXPECT_EQ (moved.title, "Other"); // NOLINT: texts are exchanged
    EXPECT_EQ (moved.year, 1999);     // NOLINT: other fields copied
}
