/*
 * Checks how the release channel is picked and how an update document is fetched, judged and
 * handed back. The steps that need no network run over tables of inputs, with a trace naming the
 * row that failed. The fetching tests serve documents from a local HTTPS server, first through the
 * blocking check and then through checkAsync, where the test pumps messages so that the callback
 * can run. The asynchronous tests call shutdown before they finish, while the locals their
 * callbacks refer to still exist.
 */
#include "app/Channel.h"
#include "app/UpdateChecker.h"
#include "support/HttpsTestServer.h"
#include "ui/Globals.h"

#include <gtest/gtest.h>

using namespace orvantis::test;

// The order is the variable, channel.txt in the program folder, channel.txt in a Resources folder
// next to it, then "direct". An unusable name passes the search on instead of ending it: with
// "store-x" beside and "Itch\r\n" in Resources, the hyphen rules out the first, and the second is
// trimmed and lower-cased to "itch".
TEST (Channel, SourcesInOrder)
{
    ScopedTempFolder folder;
    const auto bin = folder / "bin";
    bin.createDirectory();
    const auto beside = bin.getChildFile ("channel.txt");
    const auto resources = (folder / "Resources").getChildFile ("channel.txt");

    struct Case { const char* name; juce::String env; const char* besideText; const char* resourcesText; juce::String expected; };
    // The variable is held to looser rules than the files: its capitals, inner spaces and digit
    // survive, while "store2" or "mac store" in a file is refused.
    const Case cases[] = {
        { "nothing anywhere", "", nullptr, nullptr, "direct" },
        { "the variable wins, trimmed only", "  Mac App Store 2 ", "steam", "itch", "Mac App Store 2" },
        { "spaces only fall back to the files", "   ", "steam", nullptr, "steam" },
        { "capitalised with a line break", "", "Steam\n", nullptr, "steam" },
        { "letters and digits are skipped", "", "store2", nullptr, "direct" },
        { "then Resources beside the folder", "", "store-x", "Itch\r\n", "itch" },
        { "an empty file is skipped", "", "", "snap", "snap" },
        { "inner spaces are not a channel", "", "mac store", nullptr, "direct" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both files go before each row, or a text left by an earlier row could answer for a
        // source that should be missing.
        beside.deleteFile();
        resources.deleteFile();
        if (c.besideText != nullptr)
            beside.replaceWithText (c.besideText);
        if (c.resourcesText != nullptr)
        {
            resources.getParentDirectory().createDirectory();
            resources.replaceWithText (c.resourcesText);
        }
        EXPECT_EQ (Channel::resolve (c.env, bin), c.expected);
    }

    // Worked out once for the process.
    const auto first = Channel::id();
    // The change must come after the first id() call; made earlier, the new value could be the one
    // that is kept.
    ScopedEnv changed ("ORVANTIS_CHANNEL", "somethingelse");
    EXPECT_EQ (Channel::id(), first);
}

TEST (UpdateChecker, VersionComparisonAgainstTheRunningVersion)
{
    struct Case { const char* document; bool newer; };
    const Case cases[] = {
        { "v0.1.9", true },
        { "V0.1.9", true },
        { " 0.1.9 ", true },
        { "0.1.8", false },
        { "0.1.8.0", false },
        { "v0.1.8", false },
        { "0.2", true },
        { "0.1.10", true },      // numbers, not text
        { "0.1.7", false },
        { "1.0-beta", true },
        { "0.1.8.1", true },
        { "0.1", false },
        { "", false },
        { "beta", false },
        { "99999999999999999999999.0", true },  // no overflow into a negative number
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.document);
        EXPECT_EQ (UpdateChecker::isNewer (c.document, "0.1.8"), c.newer);
    }
    EXPECT_FALSE (UpdateChecker::isNewer ("0.1.8", "v0.1.8.0"));
}

TEST (UpdateChecker, WhenTheCheckRunsAtStart)
{
    struct Case { const char* channel; const char* data; const char* url; bool runs; };
    // A forced address outranks the other two columns; without one, either the steam channel or a
    // value in the data column is enough to stop the check.
    const Case cases[] = {
        { "direct", "", "", true },
        { "itch", "", "", true },
        { "steam", "", "", false },          // stores update their own builds
        { "direct", "/tmp/x", "", false },   // a test or demonstration run
        { "steam", "/tmp/x", "https://127.0.0.1/latest.json", true },  // forced on any channel
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channel) + " " + c.data + " " + c.url);
        EXPECT_EQ (UpdateChecker::shouldCheck (c.channel, c.data, c.url), c.runs);
    }
}

TEST (UpdateChecker, DocumentAddress)
{
    struct Case { const char* variable; juce::String expected; };
    // A refused address comes back as empty text, not as an error: plain http, a file address and
    // shell characters such as "$(" end that way.
    const Case cases[] = {
        { "https://downloads.example.com/downloads/orvantis/latest.json", "https://downloads.example.com/downloads/orvantis/latest.json" },
        { "http://downloads.example.com/latest.json", "" },
        { "https://example.com/$(touch x).json", "" },
        { "file:///etc/passwd", "" },
        { "", "" },   // this build has no default address
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.variable);
        ScopedEnv env ("ORVANTIS_UPDATE_URL", c.variable);
        EXPECT_EQ (UpdateChecker::documentAddress(), c.expected);
    }

    EXPECT_EQ (UpdateChecker::withTimeParameter ("https://a.example/latest.json", 29000000), "https://a.example/latest.json?t=29000000");
    EXPECT_EQ (UpdateChecker::withTimeParameter ("https://a.example/latest.json?x=1", 5), "https://a.example/latest.json?x=1&t=5");
}

// The document as served: only a usable, newer record comes back.
TEST (UpdateChecker, DocumentsFromALocalServer)
{
    ScopedTestCa ca;
    HttpsTestServer server;
    ASSERT_TRUE (server.isRunning());

    // 30,000 brackets stay under 64 KiB (65,536 bytes), so size alone does not turn that document
    // away and the deep nesting is what gets tested. The 100,000 brackets and the 71,680
    // characters of notes are over it.
    juce::String nested;
    for (int i = 0; i < 30000; ++i) nested << "[";
    juce::String deeper;
    for (int i = 0; i < 100000; ++i) deeper << "[";
    juce::String longNotes;
    for (int i = 0; i < 70 * 1024; ++i) longNotes << "x";

    struct Case
    {
        const char* name;
        HttpsRoute route;
        bool found;
        juce::String version {}, url {}, notes {};
    };
    // A missing url falls back to the download page, but one that is present and unusable rejects
    // the whole record. In the last row \r\n becomes \n and both control characters are dropped,
    // while the printable "[31m" stays. The raw strings need their J delimiter because the ")" and
    // quote after "$(reboot" would end a plain one.
    const Case cases[] = {
        { "newer with a leading v", HttpsRoute::text (R"J({"version": "v0.1.9", "url": "https://example.com/get", "notes": "Faster stems."})J"),
          true, "v0.1.9", "https://example.com/get", "Faster stems." },
        { "same version with a zero part", HttpsRoute::text (R"J({"version": "0.1.8.0", "url": "https://example.com/get"})J"), false },
        { "numbers compare as numbers", HttpsRoute::text (R"J({"version": "0.1.10", "url": "https://example.com/get"})J"),
          true, "0.1.10", "https://example.com/get", "" },
        { "a pre-release word", HttpsRoute::text (R"J({"version": "1.0-beta", "url": "https://example.com/get"})J"),
          true, "1.0-beta", "https://example.com/get", "" },
        { "no url: the download page", HttpsRoute::text (R"J({"version": "0.2"})J"), true, "0.2", orvantisSite + "/download", "" },
        { "plain http url", HttpsRoute::text (R"J({"version": "0.2", "url": "http://example.com/get"})J"), false },
        { "url with a command", HttpsRoute::text (R"J({"version": "0.2", "url": "https://example.com/$(reboot)"})J"), false },
        { "url with a quote", HttpsRoute::text (R"J({"version": "0.2", "url": "https://example.com/a\"b"})J"), false },
        { "url with a space", HttpsRoute::text (R"J({"version": "0.2", "url": "https://example.com/a b"})J"), false },
        { "url not text", HttpsRoute::text (R"J({"version": "0.2", "url": 5})J"), false },
        { "empty version", HttpsRoute::text (R"J({"version": " ", "url": "https://example.com/get"})J"), false },
        { "not JSON", HttpsRoute::text ("<html>Gateway timeout</html>"), false },
        { "a list, not an object", HttpsRoute::text (R"J(["0.2"])J"), false },
        { "404 with a newer document", HttpsRoute::text (R"J({"version": "9.9", "url": "https://example.com/get"})J", 404), false },
        { "30,000 nested brackets", HttpsRoute::text (nested), false },
        { "100,000 nested brackets", HttpsRoute::text (deeper), false },
        { "larger than 64 KiB", HttpsRoute::text (R"J({"version": "0.2", "notes": ")J" + longNotes + "\"}"), false },
        { "notes as plain text", HttpsRoute::text ("{\"version\": \"0.2\", \"notes\": \"Line one\\r\\nLine two\\u0007\\u001b[31m\"}"),
          true, "0.2", orvantisSite + "/download", "Line one\nLine two[31m" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.setRoute ("/latest.json", c.route);
        const auto result = UpdateChecker::check (server.url ("/latest.json"), "0.1.8");
        ASSERT_EQ (result.has_value(), c.found);
        if (c.found)
        {
            EXPECT_EQ (result->version, c.version);
            EXPECT_EQ (result->url, c.url);
            EXPECT_EQ (result->notes, c.notes);
        }
    }

    // Every request asked for the document with the time in whole minutes.
    const auto minutes = juce::Time::currentTimeMillis() / 60000;
    for (const auto& r : server.requests())
    {
        EXPECT_EQ (r.path(), "/latest.json");
        const auto t = r.query().fromFirstOccurrenceOf ("t=", false, false).getLargeIntValue();
        // The clock is read after the requests, so one sent just before the minute turned carries
        // the previous number. At 1,740,000,000,000 ms the number is 29,000,000.
        EXPECT_TRUE (t == minutes || t == minutes - 1) << r.target;
    }
}

// Notes that are too long are shortened and the record is still accepted. The exact length shows
// that the cut falls at the limit and not short of it.
TEST (UpdateChecker, NotesAreCapped)
{
    juce::String notes;
    for (int i = 0; i < 10000; ++i) notes << "n";
    const auto result = UpdateChecker::readDocument ("{\"version\": \"0.2\", \"notes\": \"" + notes + "\"}", "0.1.8");
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->notes.length(), UpdateChecker::maxNotesLength);
}

// The callback runs once, on the message thread, with the result.
TEST (UpdateChecker, CheckAsyncCallsBackOnTheMessageThread)
{
    ScopedTestCa ca;
    HttpsTestServer server;
    ASSERT_TRUE (server.isRunning());
    server.setRoute ("/latest.json", HttpsRoute::text (R"J({"version": "0.1.9", "url": "https://example.com/get"})J"));
    ScopedEnv url ("ORVANTIS_UPDATE_URL", server.url ("/latest.json"));

    int calls = 0;
    bool onMessageThread = false;
    std::optional<UpdateChecker::Latest> got;
    UpdateChecker::checkAsync ([&] (std::optional<UpdateChecker::Latest> latest)
    {
        ++calls;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        got = latest;
    });
    // The wait has to pump: the callback is delivered through the message loop, so a plain sleep
    // here would hold up the very message it waits for.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return calls > 0; }, std::chrono::seconds (20)));
    EXPECT_TRUE (onMessageThread);
    ASSERT_TRUE (got.has_value());
    EXPECT_EQ (got->version, "0.1.9");

    // No address at all: an empty answer, without touching the network.
    ScopedEnv none ("ORVANTIS_UPDATE_URL", "");
    int emptyCalls = 0;
    // The weights tell the outcomes apart in one number: one empty answer gives 1, two give 2, and
    // a real result gives at least 100.
    UpdateChecker::checkAsync ([&] (std::optional<UpdateChecker::Latest> latest) { emptyCalls += latest.has_value() ? 100 : 1; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return emptyCalls > 0; }));
    EXPECT_EQ (emptyCalls, 1);
    EXPECT_EQ (calls, 1);
    UpdateChecker::shutdown();
}

// A server that never answers: the check gives up after about 8 s; quitting
// during that wait returns at once and no callback runs afterwards.
TEST (UpdateChecker, NoAnswerAndAQuitDuringTheWait)
{
    ScopedTestCa ca;
    HttpsTestServer server;
    ASSERT_TRUE (server.isRunning());
    HttpsRoute hang;
    hang.stall = true;
    server.setRoute ("/latest.json", hang);
    ScopedEnv url ("ORVANTIS_UPDATE_URL", server.url ("/latest.json"));

    {
        SCOPED_TRACE ("no answer");
        int calls = 0;
        bool empty = false;
        const auto start = juce::Time::getMillisecondCounter();
        UpdateChecker::checkAsync ([&] (std::optional<UpdateChecker::Latest> latest) { ++calls; empty = ! latest.has_value(); });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return calls > 0; }, std::chrono::seconds (30)));
        // Unsigned subtraction gives the right span even if the counter wraps round to 0 in
        // between.
        const auto elapsed = juce::Time::getMillisecondCounter() - start;
        EXPECT_TRUE (empty);
        // The lower bound shows that the check really waited and did not fail at once; the upper
        // one leaves room for a slow machine.
        EXPECT_GE (elapsed, 7500u);
        EXPECT_LT (elapsed, 20000u);
    }
    {
        SCOPED_TRACE ("quit while waiting");
        int calls = 0;
        UpdateChecker::checkAsync ([&] (std::optional<UpdateChecker::Latest>) { ++calls; });
        // The first scope already sent one request, so the second is this check's, and shutdown
        // meets it in mid-wait, not before it has begun.
        ASSERT_TRUE (server.waitForRequests (2));
        const auto start = juce::Time::getMillisecondCounter();
        UpdateChecker::shutdown();
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
        int ticks = 0;
        // The condition first holds on its 31st call, so messages are still handled for a while
        // and a late callback would get its chance to raise calls.
        pumpMessagesUntil ([&] { return ++ticks > 30; });
        EXPECT_EQ (calls, 0);
    }
}
