/*
 * Checks which URLs and folders may be handed to the desktop's opener, and that an accepted one
 * arrives as a single argument with nothing run by a shell. A fake xdg-open placed first on PATH
 * records its arguments in a file; the tests call openURL or openFolder, then wait for that file
 * or make sure that it stays away. The fake must exist before the call, because the environment is
 * changed in its constructor.
 */
#include "platform/Opener.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using orvantis::test::ScopedEnv;
using orvantis::test::ScopedTempFolder;
using orvantis::test::pumpMessagesUntil;

namespace
{
// A stand-in xdg-open, first on PATH, that writes its argument count and each
// argument on a line of its own, so a test sees exactly the argv it was given.
struct FakeXdgOpen
{
    // Declared first because the log path is built from it. Members are destroyed in reverse, so
    // the environment is restored before the folder goes.
    ScopedTempFolder temp { "orvantis-opener" };
    juce::File log = temp / "argv.txt";
    std::unique_ptr<ScopedEnv> path, logEnv;

    FakeXdgOpen()
    {
        const auto bin = temp / "bin";
        bin.createDirectory();
        const auto script = bin.getChildFile ("xdg-open");
        // The script writes to a temporary name and renames it at the end, so a test that sees the
        // log sees all of it.
        script.replaceWithText ("#!/bin/sh\n"
                                "out=\"$ORVANTIS_FAKE_XDG_LOG\"\n"
                                "printf '%s\\n' \"$#\" > \"$out.tmp\"\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                                "mv \"$out.tmp\" \"$out\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        // The old PATH stays behind the fake folder because the script itself needs mv.
        path = std::make_unique<ScopedEnv> ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"));
        logEnv = std::make_unique<ScopedEnv> ("ORVANTIS_FAKE_XDG_LOG", log.getFullPathName());
    }

    // Returns the count followed by the arguments, such as { "1", url }. Blank lines are dropped,
    // so an empty argument would show up in the count alone. After 20 s without a log the list is
    // empty and the caller's comparison fails.
    juce::StringArray waitForArgv()
    {
        pumpMessagesUntil ([this] { return log.existsAsFile(); }, std::chrono::seconds (20));
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        lines.removeEmptyStrings (false);
        return lines;
    }

    // The condition is false throughout, so this waits the full 400 ms to give a wrongly started
    // opener time to write its log. It must come before any successful open on the same fake.
    bool stayedUnopened()
    {
        pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (400));
        return ! log.existsAsFile();
    }
};
} // namespace

TEST (Opener, UrlTable)
{
    struct Case { const char* url; bool ok; };
    const Case cases[] = {
        { "https://orvantis.app/getting-started", true },
        { "http://example.com", true },
        { "HTTPS://Example.COM:8443/a/b?x=1&y=2#frag", true },
        { "https://freemusicarchive.org/search?quicksearch=Deep%20House", true },
        { "https://[::1]:8080/", true },
        { "https://x/$(touch /tmp/pwned)", false },
        { "https://x/`id`", false },
        { "https://x/a b", false },
        { "https://x/a\nb", false },
        { "https://x/a\tb", false },
        { "https://x/%zz", false },
        { "https://x/%4", false },
        { "https://x/\"quoted\"", false },
        { "https://x/it's", false },
        { "https://x/a|b", false },
        { "https://x/a>b", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://example.com/", false },
        { "mailto:someone@example.com", false },
        { "https://", false },
        { "https:///path", false },
        { "https://user@bank.example/", false },
        { "https://-rf/", false },
        { "https://exa_mple.com/", false },
        { "https://example.com:/", false },
        { "https://caf\xc3\xa9.example/", false },
        { "//example.com", false },
        { "", false },
    };
    // Decoded as UTF-8 so that the accented host reaches the check as one character, not as two
    // stray bytes.
    for (auto c : cases)
        EXPECT_EQ (orvantis::isOpenableURL (juce::String::fromUTF8 (c.url)), c.ok) << c.url;
}

TEST (Opener, PassesACleanUrlAsOneArgument)
{
    FakeXdgOpen fake;
    const juce::String url = "https://orvantis.app/help?page=live-decks&x=1#top";
    ASSERT_TRUE (orvantis::openURL (url));
    EXPECT_EQ (fake.waitForArgv(), (juce::StringArray { "1", url }));
}

TEST (Opener, RefusesAShellPayloadAndOtherSchemes)
{
    FakeXdgOpen fake;
    const auto marker = fake.temp / "pwned";
    // The marker's full path is in the payload, so a shell that ran it would create exactly the
    // file looked for below.
    EXPECT_FALSE (orvantis::openURL ("https://x/$(touch " + marker.getFullPathName() + ")"));
    EXPECT_FALSE (orvantis::openURL ("file://" + fake.temp.folder().getFullPathName()));
    EXPECT_FALSE (orvantis::openURL ("javascript:alert(1)"));
    EXPECT_TRUE (fake.stayedUnopened());
    EXPECT_FALSE (marker.exists());
}

TEST (Opener, FoldersMustExistAndGoAsOneArgument)
{
    FakeXdgOpen fake;
    EXPECT_FALSE (orvantis::openFolder (fake.temp / "missing"));
    EXPECT_FALSE (orvantis::openFolder (fake.log.getSiblingFile ("bin").getChildFile ("xdg-open"))) << "a file is not a folder";
    EXPECT_FALSE (orvantis::openFolder (juce::File()));
    EXPECT_TRUE (fake.stayedUnopened());

    // A folder name that a shell would run is harmless as an argv entry.
    const auto marker = fake.temp / "ran";
    // Uses the marker's name without its path, because slashes would turn the folder name into
    // several nested folders.
    const auto odd = fake.temp.folder().getChildFile ("Mixes $(touch " + marker.getFileName() + ") & more");
    ASSERT_TRUE (odd.createDirectory());
    ASSERT_TRUE (orvantis::openFolder (odd));
    EXPECT_EQ (fake.waitForArgv(), (juce::StringArray { "1", odd.getFullPathName() }));
    EXPECT_FALSE (marker.exists());
}
