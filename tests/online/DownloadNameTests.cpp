// File names of downloaded results: readable, legal, within 255 bytes with
// their ".part" suffix, and never a path.

#include "online/OnlineMusic.h"
#include "online/OnlineMusicInternal.h"

#include <gtest/gtest.h>

using namespace orvantis;
using namespace orvantis::OnlineMusic;

namespace
{
// Marks the bytes as UTF-8; juce::String's plain char constructor is meant for ASCII only.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

OnlineTrack result (const juce::String& artist, const juce::String& title, const juce::String& format = "mp3")
{
    OnlineTrack t;
    t.artist = artist;
    t.title = title;
    t.format = format;
    return t;
}
} // namespace

TEST (DownloadNames, ReadableLegalNames)
{
    // Here n is the place in a series of equal names: 1 adds nothing, while 2 and above add a
    // space and the number before the extension.
    struct Case { const char* artist; const char* title; const char* format; int n; const char* name; };
    // Slashes and colons become "-", tabs and newlines become spaces, and other illegal or control
    // characters are dropped. A format holding a path keeps only its letters, so "../../etc" ends
    // up as ".etc". The literal after \x7f is split because "C1" would otherwise be read as more
    // hex digits.
    const Case cases[] = {
        { "AC/DC", "Back: In Black", "mp3", 1, "AC-DC - Back- In Black.mp3" },
        { "AC/DC", "Back: In Black", "mp3", 2, "AC-DC - Back- In Black 2.mp3" },
        { "AC/DC", "Back: In Black", "mp3", 13, "AC-DC - Back- In Black 13.mp3" },
        { "", "Rain", "wav", 1, "- Rain.wav" },
        { "A \"quoted\" #1?", "x<y>z*|^@,;\\", "flac", 1, "A quoted 1 - xyz.flac" },
        { "Tab\tand\nnewline", "Bell\x7f" "C1\xc2\x85", "mp3", 1, "Tab and newline - Bell C1.mp3" },
        { "  spaced  ", "  ", "mp3", 1, "spaced   -.mp3" },
        { "..", "..", "mp3", 1, ".. - ...mp3" },
        { "Art", "T", "../../etc", 1, "Art - T.etc" },
        { "Art", "T", "", 1, "Art - T.bin" },
        { "Art", "T", "m4a", 1, "Art - T.m4a" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto name = detail::downloadFileName (result (utf8 (c.artist), utf8 (c.title), c.format), c.n);
        EXPECT_EQ (name, utf8 (c.name));
        EXPECT_FALSE (name.containsChar ('/'));
    }
}

TEST (DownloadNames, LongCjkTitleFitsWithItsPartSuffix)
{
    // 128 characters of three UTF-8 bytes each: JUCE's legal-name step keeps 128
    // characters (384 bytes), more than a Linux file name may hold.
    const auto title = juce::String::repeatedString (utf8 ("\xe9\x9f\xb3"), 128);
    // From no number to five digits, since a longer number leaves fewer bytes for the title.
    for (int n : { 1, 2, 99, 100, 12345 })
    {
        SCOPED_TRACE (n);
        const auto name = detail::downloadFileName (result (utf8 ("\xe6\x9d\xb1\xe4\xba\xac"), title), n);
        // ".part" takes 5 bytes and ".mp3" 4, which leaves 246 for the base name and the number.
        EXPECT_LE ((int) (name + ".part").getNumBytesAsUTF8(), 255);
        EXPECT_TRUE (name.startsWith (utf8 ("\xe6\x9d\xb1\xe4\xba\xac - \xe9\x9f\xb3\xe9\x9f\xb3")));
        EXPECT_TRUE (name.endsWith ((n > 1 ? " " + juce::String (n) : juce::String()) + ".mp3"));
        // Fails if the cut falls inside a three-byte character.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (name.toRawUTF8(), (int) name.getNumBytesAsUTF8()));
    }
    // Up to 99 the series shares one base name.
    const auto first = detail::downloadFileName (result ("A", title), 1);
    const auto second = detail::downloadFileName (result ("A", title), 99);
    // Removes ".mp3" from the first name and " 99.mp3" from the second; what is left must be
    // equal.
    EXPECT_EQ (first.upToLastOccurrenceOf (".", false, false), second.upToLastOccurrenceOf (" ", false, false));

    // A name that fits is not cut.
    const auto fits = detail::downloadFileName (result ("A", juce::String::repeatedString ("x", 100)), 1);
    // 4 + 100 + 4 = 108 bytes, well below the limit.
    EXPECT_EQ (fits, "A - " + juce::String::repeatedString ("x", 100) + ".mp3");
}

TEST (DownloadNames, TooLongAsciiIsCutBeforeTheExtension)
{
    // The artist alone uses up the 128 characters, so the title disappears but the extension
    // survives.
    const auto name = detail::downloadFileName (result (juce::String::repeatedString ("a", 300), "t"), 1);
    // JUCE's legal-name step already cut it to 128 characters.
    EXPECT_EQ (name, juce::String::repeatedString ("a", 128) + ".mp3");
}
