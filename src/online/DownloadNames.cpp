// Readable, unique and safe file names for downloaded catalogue results.

#include "online/OnlineMusic.h"
#include "online/OnlineMusicInternal.h"

namespace orvantis::OnlineMusic::detail
{
namespace
{
// Linux file names are limited to 255 bytes, and the ".part" file is the longest name used.
constexpr int maxNameBytes = 255;

bool isControl (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// The extension comes from the catalogue tables, but a result is a plain value
// any caller can fill: only letters and digits may reach the file name.
juce::String safeExtension (const juce::String& format)
{
    const auto ext = format.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                         .substring (0, 16);
    return ext.isNotEmpty() ? ext : juce::String ("bin");
}

// The longest prefix of `text` that fits in `maxBytes` of UTF-8, cut between characters.
juce::String cutToBytes (const juce::String& text, int maxBytes)
{
    if ((int) text.getNumBytesAsUTF8() <= maxBytes)
        return text;
    int bytes = 0, chars = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto n = (int) juce::CharPointer_UTF8::getBytesRequiredFor (*p);
        if (bytes + n > maxBytes)
            break;
        bytes += n;
        ++chars;
    }
    return text.substring (0, chars);
}

juce::String baseName (const OnlineTrack& track)
{
    // "/" and ":" become "-" before JUCE drops them, so AC/DC reads AC-DC.
    const auto raw = (track.artist + " - " + track.title).replaceCharacter ('/', '-').replaceCharacter (':', '-');
    auto legal = juce::File::createLegalFileName (raw);

    juce::String clean;
    clean.preallocateBytes (legal.getNumBytesAsUTF8());
    for (auto p = legal.getCharPointer(); ! p.isEmpty(); ++p)
        clean += isControl (*p) ? juce::juce_wchar (' ') : *p;
    return clean.trim();
}
} // namespace

juce::String downloadFileName (const OnlineTrack& track, int n)
{
    const auto ext = safeExtension (track.format);
    const auto number = n > 1 ? " " + juce::String (n) : juce::String();

    // Room for " NN" whether or not this candidate has a number, so the series
    // keeps one base name up to 99.
    const auto numberRoom = juce::jmax (3, number.length());
    const auto room = maxNameBytes - numberRoom - 1 - (int) ext.getNumBytesAsUTF8() - 5;
    const auto base = cutToBytes (baseName (track), room).trimEnd();
    return base + number + "." + ext;
}

} // namespace orvantis::OnlineMusic::detail
