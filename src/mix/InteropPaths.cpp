/*
 * Converts between file URLs and local paths, for POSIX, drive and network forms.
 * pathFromFileURL() strips the prefix, decodes the escapes and then restores backslashes where the
 * result looks like a Windows path; fileURLFromPath() switches to forward slashes and then
 * escapes. Both work on UTF-8 bytes, so a character outside ASCII is several escapes, and both use
 * isDrivePath() to recognise a drive letter.
 */
#include "mix/Interop.h"

#include "library/TextDecoding.h"

#include <cwctype>
#include <string>

namespace orvantis::Interop
{

namespace
{
    int hexValue (juce::juce_wchar c) noexcept
    {
        if (c >= '0' && c <= '9') return (int) (c - '0');
        if (c >= 'a' && c <= 'f') return (int) (c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return (int) (c - 'A' + 10);
        return -1;
    }

    // "%XX" becomes the byte XX; everything else is copied as its UTF-8 bytes.
    // An invalid escape stays as it is. The bytes are then read as UTF-8, with
    // U+FFFD for anything that is not, so no invalid character comes out; an
    // encoded zero byte cannot be part of a path, so the whole path is dropped.
    juce::String percentDecode (const juce::String& text)
    {
        const std::string utf8 = text.toStdString();
        std::string bytes;
        bytes.reserve (utf8.size());

        for (std::size_t i = 0; i < utf8.size(); ++i)
        {
            // Both digits must be present, so a "%2" at the very end is copied as it stands.
            if (utf8[i] == '%' && i + 2 < utf8.size())
            {
                // The cast through unsigned char stops bytes above 127 from turning into negative
                // values.
                const int hi = hexValue ((juce::juce_wchar) (unsigned char) utf8[i + 1]);
                const int lo = hexValue ((juce::juce_wchar) (unsigned char) utf8[i + 2]);
                if (hi >= 0 && lo >= 0)
                {
                    const auto byte = (char) ((hi << 4) | lo);
                    if (byte == 0)
                        return {};
                    bytes.push_back (byte);
                    // Skips the two digits; the loop's own increment steps over the percent sign.
                    i += 2;
                    continue;
                }
            }
            bytes.push_back (utf8[i]);
        }
        return textFromUTF8Replacing (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
    }
}

juce::String pathFromFileURL (const juce::String& input)
{
    // The order of the tests matters: the general host case would otherwise take "localhost" for a
    // network host. The lengths 16 and 7 stop just before the last slash, so the path keeps its
    // leading one. A host nas with the path /a.mp3 becomes "//nas/a.mp3".
    auto text = input.trim();

    if (text.startsWithIgnoreCase ("file://localhost/"))
        text = text.substring (16);
    else if (text.startsWithIgnoreCase ("file:///"))
        text = text.substring (7);
    else if (text.startsWithIgnoreCase ("file://") && text.length() > 7)
        text = "//" + text.substring (7);  // a host: a network path
    else if (text.startsWithIgnoreCase ("file:"))
        text = text.substring (5);

    auto path = percentDecode (text);

    // This runs after decoding, so a drive colon written as %3A is recognised too.
    // "/C:/Music/a.mp3" becomes "C:\Music\a.mp3".
    if (path.startsWithChar ('/') && isDrivePath (path.substring (1)))
        return path.substring (1).replaceCharacter ('/', '\\');
    if (path.startsWith ("//") && ! path.startsWith ("///"))
        return path.replaceCharacter ('/', '\\');
    return path;
}

bool isDrivePath (const juce::String& text)
{
    // The length test comes first because both characters are read afterwards. No slash is
    // required after the colon.
    return text.length() >= 2 && std::iswalpha ((std::wint_t) text[0]) != 0 && text[1] == ':';
}

juce::String fileURLFromPath (const juce::String& input)
{
    juce::String path = input;
    if (isDrivePath (path))
        path = "/" + path.replaceCharacter ('\\', '/');
    else if (path.startsWith ("\\\\"))
        path = path.substring (2).replaceCharacter ('\\', '/');
    if (! path.startsWithChar ('/'))
        path = "/" + path;

    static const char* const hex = "0123456789ABCDEF";
    const std::string bytes = path.toStdString();
    std::string url = "file://localhost";
    url.reserve (url.size() + bytes.size() * 3);

    for (const char ch : bytes)
    {
        // The byte must be unsigned, as its upper half indexes the digit table. A space becomes
        // %20 and é becomes %C3%A9. The percent sign is escaped as well, so a file name that
        // really contains "%20" is written as "%2520" and decodes back unchanged.
        const auto b = (unsigned char) ch;
        const bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')
                       || b == '-' || b == '.' || b == '/' || b == ':' || b == '_' || b == '~';
        if (keep)
        {
            url.push_back ((char) b);
        }
        else
        {
            url.push_back ('%');
            url.push_back (hex[b >> 4]);
            url.push_back (hex[b & 15]);
        }
    }
    return juce::String::fromUTF8 (url.data(), (int) url.size());
}

} // namespace orvantis::Interop
