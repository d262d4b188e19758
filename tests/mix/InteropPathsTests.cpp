#include "mix/Interop.h"

#include <gtest/gtest.h>

namespace Interop = orvantis::Interop;

namespace
{
    // Goes through fromUTF8 because juce::String's plain const char* constructor is meant for
    // ASCII only.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

TEST (InteropPaths, FileURLsBecomeLocalPaths)
{
    struct Case { const char* url; juce::String path; };
    // Decoding also applies to plain paths, so "/a%2Fb" gains a slash. Each byte that is not valid
    // UTF-8 becomes its own U+FFFD: two for %FF%FE, three for the surrogate %ED%A0%80, four for
    // %F4%90%80%80, which lies above U+10FFFF.
    const Case cases[] {
        { "file://localhost/Users/me/a%20b.mp3", "/Users/me/a b.mp3" },
        { "FILE:///tmp/x.wav", "/tmp/x.wav" },
        { "File://LocalHost/tmp/y.wav", "/tmp/y.wav" },
        { "file://nas/music/x.mp3", "\\\\nas\\music\\x.mp3" },
        { "file:///C:/Music/x.mp3", "C:\\Music\\x.mp3" },
        { "file://localhost/D:/Sets/a%20b.mp3", "D:\\Sets\\a b.mp3" },
        { "file:x.mp3", "x.mp3" },
        { "/a%2Fb", "/a/b" },
        { "  file:///tmp/padded.mp3 \t", "/tmp/padded.mp3" },
        { "/a+b.mp3", "/a+b.mp3" },                       // "+" is not a space in a path
        { "/a%zz%4", "/a%zz%4" },                         // invalid escapes are copied
        { "/caf%C3%A9.mp3", utf8 ("/caf\xc3\xa9.mp3") },
        { "/caf%c3%a9.mp3", utf8 ("/caf\xc3\xa9.mp3") },  // either case of hex digit
        { "/\xc3\x9c" "bung.mp3", utf8 ("/\xc3\x9c" "bung.mp3") },
        { "/x%00y.mp3", "" },                             // an encoded zero byte ends nowhere good
        { "file:///tmp/%00", "" },
        { "/bad%FF%FE.mp3", utf8 ("/bad\xef\xbf\xbd\xef\xbf\xbd.mp3") },
        { "/sur%ED%A0%80.mp3", utf8 ("/sur\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.mp3") },  // no surrogate gets through
        { "/long%F4%90%80%80.mp3", utf8 ("/long\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.mp3") },
        { "//server/share/a.mp3", "\\\\server\\share\\a.mp3" },
        { "///three/slashes", "///three/slashes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        const auto path = Interop::pathFromFileURL (juce::String::fromUTF8 (c.url));
        EXPECT_EQ (path, c.path);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (path.toRawUTF8(), (int) path.getNumBytesAsUTF8()));
    }
}

TEST (InteropPaths, DrivePaths)
{
    struct Case { const char* text; bool drive; };
    // One ASCII letter and a colon at the very start are enough; a digit, a leading slash or a
    // missing colon rules the text out.
    const Case cases[] { { "C:", true }, { "z:\\x", true }, { "C:/Music", true },
                         { "C", false }, { "1:", false }, { "/C:", false }, { "", false }, { ":C", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (Interop::isDrivePath (c.text), c.drive);
    }
}

TEST (InteropPaths, WriterFileURLs)
{
    struct Case { juce::String path; const char* url; };
    // Letters, digits and -._~:/ stay as they are; the other characters here are escaped byte by
    // byte from their UTF-8 form with upper-case hex digits, so one accented letter gives %C3%A9.
    const Case cases[] {
        { "/Music/a b.mp3", "file://localhost/Music/a%20b.mp3" },
        { "C:\\Music\\a.mp3", "file://localhost/C:/Music/a.mp3" },
        { "\\\\nas\\share\\a.mp3", "file://localhost/nas/share/a.mp3" },
        { "relative/x.mp3", "file://localhost/relative/x.mp3" },
        { utf8 ("/caf\xc3\xa9/A&B's (1)+#%.mp3"), "file://localhost/caf%C3%A9/A%26B%27s%20%281%29%2B%23%25.mp3" },
        { "/-._~:/Az09", "file://localhost/-._~:/Az09" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (Interop::fileURLFromPath (c.path), c.url);
    }

    // Local and drive paths survive the trip through a URL unchanged.
    for (const auto& path : { utf8 ("/Users/me/M\xc3\xbcsic/100% a+b.mp3"), juce::String ("D:\\Sets\\x y.flac") })
        EXPECT_EQ (Interop::pathFromFileURL (Interop::fileURLFromPath (path)), path);
}
