// Shared pieces of the catalogue clients: the result record's exception, names,
// path and price formatting, and the JSON helpers every parser reads through.

#include "online/OnlineMusic.h"
#include "online/OnlineMusicInternal.h"

#include "library/JsonReader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <iomanip>
#include <locale>
#include <map>
#include <sstream>

namespace orvantis
{

// The text is stored as UTF-8 bytes because std::runtime_error holds a plain std::string;
// message() reverses this conversion.
OnlineMusicError::OnlineMusicError (const juce::String& text)
    : std::runtime_error (text.toStdString())
{
}

juce::String OnlineMusicError::message() const
{
    // what() returns bytes with no stated encoding. They must be decoded as UTF-8 here, or a title
    // or folder name with accented letters would be garbled in the shown sentence.
    return juce::String::fromUTF8 (what());
}

namespace OnlineMusic
{

namespace detail
{
namespace
{
// Nesting limit for catalogue answers: their real depth is below 10; the limit
// keeps a hostile body from exhausting the stack.
constexpr int maxJsonDepth = 64;

// General notation with at most six significant digits, independent of the
// process locale (a German LC_NUMERIC would otherwise write 2,5).
juce::String classicGeneral (double value)
{
    // General notation drops trailing zeros, so 250.0 gives "250" and 2.5 gives "2.5". Whole
    // numbers of seven or more digits would turn into exponent form, which is why str() handles
    // them before calling this.
    std::ostringstream s;
    s.imbue (std::locale::classic());
    s << std::setprecision (6) << value;
    return juce::String (s.str());
}

juce::String classicFixed2 (double value)
{
    // With std::fixed the precision counts decimals instead of significant digits, so 1.5 becomes
    // "1.50".
    std::ostringstream s;
    s.imbue (std::locale::classic());
    s << std::fixed << std::setprecision (2) << value;
    return juce::String (s.str());
}

bool isAsciiAlnum (juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Length of the valid UTF-8 sequence at p (at most `left` bytes), or 0 when it
// is malformed (stray continuation, overlong form, surrogate, above U+10FFFF).
size_t utf8SequenceLength (const unsigned char* p, size_t left)
{
    // The caller must pass at least one readable byte, since p[0] is read before `left` is looked
    // at.
    const auto b = p[0];
    if (b < 0x80)
        return 1;

    size_t n = 0;
    juce::uint32 cp = 0, minimum = 0;
    // The lead byte gives the length, its payload bits and the smallest code point that needs that
    // length. For E2 82 AC, n is 3 and cp starts at 2, then grows to 0x82 and finally 0x20AC, the
    // euro sign.
    if ((b & 0xe0) == 0xc0)      { n = 2; cp = b & 0x1fu; minimum = 0x80; }
    else if ((b & 0xf0) == 0xe0) { n = 3; cp = b & 0x0fu; minimum = 0x800; }
    else if ((b & 0xf8) == 0xf0) { n = 4; cp = b & 0x07u; minimum = 0x10000; }
    else return 0;

    // A sequence cut off by the end of the data is refused before the loop, which would otherwise
    // read past the buffer.
    if (n > left)
        return 0;
    for (size_t i = 1; i < n; ++i)
    {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3fu);
    }
    // `minimum` catches overlong forms: C0 AF decodes to 0x2F, which is below 0x80 and so should
    // have been a single byte.
    if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return n;
}
} // namespace

[[noreturn]] void bad (const juce::String& detailText)
{
    throw OnlineMusicError ("The catalogue returned an unexpected response (" + detailText + ").");
}

juce::var parseJSON (const juce::String& body)
{
    juce::var result;
    // The depth limit is passed to the parser itself, so nesting is bounded while parsing. All
    // failures end in the same "not JSON" error, and `result` is returned only after success.
    if (body.isEmpty() || ! parseJson (body.toRawUTF8(), result, maxJsonDepth))
        bad ("not JSON");
    return result;
}

juce::String str (const juce::var& value)
{
    if (value.isString())
        return value.toString();

    if (const auto* array = value.getArray())
    {
        // Elements that are not strings are skipped, so ["a", 3, "b"] gives "a, b".
        juce::StringArray parts;
        for (const auto& element : *array)
            if (element.isString())
                parts.add (element.toString());
        return parts.joinIntoString (", ");
    }

    if (value.isInt())
        return juce::String ((int) value);
    if (value.isInt64())
        return juce::String ((juce::int64) value);

    if (value.isDouble())
    {
        const auto d = (double) value;
        // Whole doubles print as integers: 1234567.0 gives "1234567", not "1.23457e+06". The
        // finite test and the 1e15 bound come before the cast because converting an out-of-range
        // double to int64 is undefined.
        if (std::isfinite (d) && d == std::floor (d) && std::abs (d) < 1e15)
            return juce::String ((juce::int64) d);
        return classicGeneral (d);
    }

    if (value.isBool())
        return (bool) value ? "true" : "false";

    return {};
}

bool hasKey (const juce::var& object, const char* key)
{
    const auto* o = object.getDynamicObject();
    return o != nullptr && object.isObject() && o->hasProperty (key);
}

int yearOf (const juce::String& text)
{
    const auto head = text.substring (0, 4);
    // "2004-05-01" gives 2004, while "198" and "May 2004" give 0. The length test is needed
    // because containsOnly also accepts shorter and empty texts.
    if (head.length() != 4 || ! head.containsOnly ("0123456789"))
        return 0;
    return head.getIntValue();
}

juce::String textFromBytes (const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (bytes == nullptr || size == 0)
        return {};

    // The size checks come first so that the byte-order-mark tests never read beyond a very short
    // body. JUCE takes the length as an int, hence the clamp.
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                      || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return juce::String::createStringFromData (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        size -= 3;
    }

    // Malformed UTF-8 would trip JUCE's string assertions and the JSON reader's
    // assumptions; a catalogue can send anything, so repair it first.
    std::string clean;
    clean.reserve (size);
    for (size_t i = 0; i < size;)
    {
        if (bytes[i] == 0)
            break;  // a text ends at its first zero byte, as JUCE strings do
        const auto n = utf8SequenceLength (bytes + i, size - i);
        if (n == 0)
        {
            // Only one byte is skipped after a malformed sequence, so decoding picks up again at
            // the next valid character: C3 followed by "(" gives U+FFFD and then "(", and the
            // bracket is not lost.
            clean += "\xef\xbf\xbd";
            ++i;
        }
        else
        {
            clean.append (reinterpret_cast<const char*> (bytes + i), n);
            i += n;
        }
    }
    return juce::String::fromUTF8 (clean.data(), (int) clean.size());
}

bool isSafeRemoteURL (const juce::String& url)
{
    if (! url.startsWithIgnoreCase ("https://"))
        return false;

    // Non-ASCII characters are refused too, so an international host name has to arrive in its
    // ASCII form. Backslashes are refused because some URL parsers read them as "/", which would
    // move the end of the host.
    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= ' ' || *p >= 0x7f || *p == '\\')
            return false;

    const auto rest = url.substring (8);
    // The authority ends at the first of these characters, so an "@" later in the path or query is
    // still accepted.
    const auto end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);

    // No user part: "https://catalogue.example@elsewhere.example/" is a disguise.
    if (authority.isEmpty() || authority.containsChar ('@'))
        return false;

    auto host = authority;
    juce::String port;
    if (host.startsWithChar ('['))
    {
        const auto close = host.indexOfChar (']');
        // `close` is -1 without a closing bracket and 1 for "[]"; both are below 2 and refused.
        if (close < 2 || ! host.substring (1, close).containsOnly ("0123456789abcdefABCDEF:."))
            return false;
        // The port has to be taken before `host` is overwritten on the next step. Whatever follows
        // the bracket lands here, so "[::1]x" fails the colon test below.
        port = host.substring (close + 1);
        host = host.substring (1, close);
    }
    else
    {
        const auto colon = host.indexOfChar (':');
        if (colon >= 0)
        {
            // The colon stays in `port`, so that "host:" is seen as a port without digits and
            // refused instead of passing as no port at all.
            port = host.substring (colon);
            host = host.substring (0, colon);
        }
        if (host.isEmpty() || ! host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"))
            return false;
    }

    if (port.isNotEmpty())
    {
        if (! port.startsWithChar (':'))
            return false;
        const auto digits = port.substring (1);
        // The five-digit limit is tested before getIntValue, which keeps the number well within an
        // int.
        if (digits.isEmpty() || digits.length() > 5 || ! digits.containsOnly ("0123456789")
            || digits.getIntValue() < 1 || digits.getIntValue() > 65535)
            return false;
    }
    return true;
}

juce::String encodeQueryComponent (const juce::String& text)
{
    static const char* const hex = "0123456789ABCDEF";
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8() * 3);
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto b = (unsigned char) *p;
        // strchr would also match the terminating zero of its list, but the loop ends before b can
        // be 0.
        if (b < 128 && (isAsciiAlnum ((juce::juce_wchar) b) || std::strchr ("_-.~()", (int) b) != nullptr))
        {
            out += (char) b;
        }
        else
        {
            // The unsigned byte keeps both table indexes within 0 to 15. A space (0x20) becomes
            // "%20", not "+", and "é" (C3 A9) becomes "%C3%A9".
            const char escaped[] = { '%', hex[b >> 4], hex[b & 15], 0 };
            out += escaped;
        }
    }
    return out;
}

juce::String withQuery (const juce::String& base, const juce::StringArray& keysAndValues)
{
    jassert (keysAndValues.size() % 2 == 0);
    juce::StringArray pairs;
    // A trailing key without a partner is dropped when assertions are off. The pairs "q", "a b",
    // "all", "" give "?q=a%20b&all". `base` must not hold a query yet, because "?" is added
    // whenever there are pairs.
    for (int i = 0; i + 1 < keysAndValues.size(); i += 2)
    {
        const auto key = encodeQueryComponent (keysAndValues[i]);
        const auto& value = keysAndValues[i + 1];
        pairs.add (value.isEmpty() ? key : key + "=" + encodeQueryComponent (value));
    }
    return pairs.isEmpty() ? base : base + "?" + pairs.joinIntoString ("&");
}

} // namespace detail

juce::String sourceName (OnlineTrack::Source source)
{
    // There is no default case, so compilers can warn when a new source lacks a name. Values cast
    // from an out-of-range int reach the empty return.
    switch (source)
    {
        case OnlineTrack::Source::InternetArchive: return "Internet Archive";
        case OnlineTrack::Source::Jamendo:         return "Jamendo";
        case OnlineTrack::Source::AppleMusic:      return "Apple Music";
        case OnlineTrack::Source::BBCSoundEffects: return "BBC Sound Effects";
        case OnlineTrack::Source::Deezer:          return "Deezer";
    }
    return {};
}

juce::String licenseName (const juce::String& licenceUrl)
{
    const auto u = licenceUrl.toLowerCase();

    // This test must come before the plain "publicdomain" one, which would match CC0 addresses as
    // well.
    if (u.contains ("publicdomain/zero"))
        return "CC0";
    if (u.contains ("publicdomain"))
        return "Public domain";

    const auto at = u.indexOf ("/licenses/");
    if (at >= 0)
    {
        juce::StringArray pieces;
        // 10 is the length of "/licenses/". From ".../licenses/by-sa/4.0/" the pieces are "by-sa"
        // and "4.0", giving "CC BY-SA 4.0".
        pieces.addTokens (u.substring (at + 10), "/", {});
        pieces.removeEmptyStrings();
        if (pieces.isEmpty())
            return "Creative Commons";

        auto name = "CC " + pieces[0].toUpperCase();
        // Only a piece that starts with a digit counts as a version, so "/licenses/by/deed" gives
        // "CC BY". Empty pieces were removed above, so a first character exists.
        if (pieces.size() > 1 && juce::CharacterFunctions::isDigit (pieces[1][0]))
            name << " " << pieces[1];
        return name;
    }

    return licenceUrl.isNotEmpty() ? licenceUrl : juce::String ("Unknown licence");
}

juce::String encodePath (const juce::String& path)
{
    // Sub-delimiters, ':' and '@' are legal in a path segment; '/' separates them.
    static const juce::String allowed ("-._~!$&'()*+,;=:@/");
    static const char* const hex = "0123456789ABCDEF";

    juce::String out;
    out.preallocateBytes (path.getNumBytesAsUTF8() * 3);
    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto b = (unsigned char) *p;
        // "%" is not in the allowed set, so the path must be unencoded: "%20" would become
        // "%2520". "?" and "#" are escaped, which keeps them part of the path: "a#b.mp3" becomes
        // "a%23b.mp3".
        if (b < 128 && (detail::isAsciiAlnum ((juce::juce_wchar) b) || allowed.containsChar ((juce::juce_wchar) b)))
        {
            out += (char) b;
        }
        else
        {
            const char escaped[] = { '%', hex[b >> 4], hex[b & 15], 0 };
            out += escaped;
        }
    }
    return out;
}

juce::String formatPrice (double amount, const juce::String& currencyCode)
{
    static const std::map<juce::String, juce::String> symbols {
        { "USD", "$" },
        { "GBP", juce::String (juce::CharPointer_UTF8 ("\xc2\xa3")) },
        { "EUR", juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac")) },
        { "JPY", juce::String (juce::CharPointer_UTF8 ("\xc2\xa5")) },
        { "AUD", "A$" },
        { "CAD", "CA$" },
        { "NZD", "NZ$" },
        { "INR", juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xb9")) },
        { "KRW", juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xa9")) },
    };

    // Yen and won have no minor unit in everyday prices.
    const auto noDecimals = currencyCode == "JPY" || currencyCode == "KRW";
    const auto amountText = noDecimals ? detail::classicGeneral (amount) : detail::classicFixed2 (amount);

    // The lookup is case-sensitive, so "usd" finds no symbol and is appended after the amount like
    // any unlisted code.
    const auto symbol = symbols.find (currencyCode);
    if (symbol != symbols.end())
        return symbol->second + amountText;
    return amountText + " " + currencyCode;
}

} // namespace OnlineMusic
} // namespace orvantis
