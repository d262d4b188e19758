// The built program's update check against a local HTTPS server, over three
// starts with one data folder: the question comes once per version, is
// remembered in settings.xml as soon as it is asked, and a start that finds
// the same version again only shows the badge.

#include "AppProcess.h"
#include "support/HttpsTestServer.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace orvantis::test;
using namespace std::chrono_literals;

namespace
{
std::string pathOf (const juce::File& f) { return f.getFullPathName().toStdString(); }

const juce::Colour badgeOrange (0xfffaa63d);

juce::String question (const juce::String& version) { return "Orvantis " + version + " is available"; }

/** Names (and screen names) of the statistics events the server received. */
juce::StringArray eventsAt (const HttpsTestServer& server)
{
    juce::StringArray result;
    for (const auto& r : server.requests())
    {
        if (r.path() != "/mp/collect")
            continue;
        const auto event = juce::JSON::parse (r.bodyText())["events"][0];
        auto line = event["name"].toString();
        for (const auto* key : { "screen_name", "new_version" })
            if (event["params"].hasProperty (key))
                line << ":" << event["params"][key].toString();
        result.add (line);
    }
    return result;
}

size_t checksAt (const HttpsTestServer& server)
{
    size_t n = 0;
    for (const auto& r : server.requests())
        n += r.path() == "/latest.json" ? 1 : 0;
    return n;
}

juce::String askedIn (const juce::File& settings)
{
    if (auto xml = juce::parseXML (settings))
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "update.asked")
                return value->getStringAttribute ("val");
    return {};
}

class AppRunUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning());
        ASSERT_TRUE (x.isRunning());
        server.setRoute ("*", HttpsRoute::text ("", 204));
    }

    void offer (const juce::String& version)
    {
        server.setRoute ("/latest.json", HttpsRoute::text (R"J({"version": ")J" + version
                                                           + R"J(", "url": "https://example.org/get", "notes": ""})J"));
    }

    std::unique_ptr<AppProcess> start()
    {
        auto app = std::make_unique<AppProcess> (x.display(), std::map<std::string, std::string> {
            { "ORVANTIS_DATA", pathOf (data.folder()) },
            { "ORVANTIS_UPDATE_URL", server.url ("/latest.json").toStdString() },
            { "ORVANTIS_ANALYTICS", "1" },
            { "ORVANTIS_ANALYTICS_ID", "G-APPUPDATE01" },
            { "ORVANTIS_ANALYTICS_SECRET", "AppUpdateSecret012345678" },
            { "ORVANTIS_ANALYTICS_ENDPOINT", server.url ("/").toStdString() },
            { "ORVANTIS_EXTRA_CA", pathOf (TestCertificates::get().ca) } });
        EXPECT_TRUE (app->started());
        return app;
    }

    /** Waits for the main window and for the check's "update_available" event of
        this start (the badge is set in the same step); the main window. */
    std::optional<X11Window> waitForBadge (AppProcess& app, const juce::String& version)
    {
        const auto window = app.waitForMainWindow (x.x11(), 90s);
        EXPECT_TRUE (window.has_value()) << app.standardError();
        const auto expected = "update_available:" + version;
        EXPECT_TRUE (pollUntil ([&] { return countOf (expected) > seen.count (expected); }, 60s))
            << eventsAt (server).joinIntoString (" ") << "\n" << app.standardError();
        seen.add (expected);
        if (window)
        {
            // The orange badge beside the word mark, read off the screen.
            const juce::Rectangle<int> left (window->x + 18, window->y + 16, 500, 56);
            EXPECT_TRUE (pollUntil ([&] { return countNear (x.screenshot(), left, badgeOrange) > 100 * 18 / 2; }, 30s))
                << "no badge on the screen";
        }
        return window;
    }

    int countOf (const juce::String& line) const
    {
        int n = 0;
        for (const auto& e : eventsAt (server))
            n += e == line ? 1 : 0;
        return n;
    }

    void quit (AppProcess& app)
    {
        app.signal (SIGINT);
        ASSERT_TRUE (app.waitForCleanExit (60s));
    }

    struct Seen
    {
        std::map<juce::String, int> counts;
        void add (const juce::String& s) { ++counts[s]; }
        bool contains (const juce::String& s) const { return counts.count (s) > 0; }
        int count (const juce::String& s) const { return contains (s) ? counts.at (s) : 0; }
    } seen;

    HttpsTestServer server;
    PrivateXServer x { 1600, 1000 };
    ScopedTempFolder data;
};
} // namespace

TEST_F (AppRunUpdate, AsksOncePerVersion)
{
    const auto settings = data.folder().getChildFile ("settings.xml");

    // First start: the badge, the question in a window of its own, and the
    // version noted at once, before any answer.
    offer ("0.2.0");
    {
        auto app = start();
        ASSERT_TRUE (waitForBadge (*app, "0.2.0").has_value());
        EXPECT_TRUE (pollUntil ([&] { return x.x11().findWindow (question ("0.2.0").toStdString()).has_value(); }, 30s))
            << "no question window";
        EXPECT_TRUE (pollUntil ([&] { return askedIn (settings) == "0.2.0"; }, 30s)) << settings.loadFileAsString();
        quit (*app);
    }
    EXPECT_EQ (checksAt (server), 1u);
    const auto savedAfterFirst = settings.loadFileAsString();

    // Second start, the same version: the badge only. A screen switch by key
    // afterwards serves as a marker: once it is recorded, a question posted by
    // the check would have been shown already.
    {
        auto app = start();
        const auto window = waitForBadge (*app, "0.2.0");
        ASSERT_TRUE (window.has_value());
        EXPECT_EQ (checksAt (server), 2u);

        auto switched = [&] { return eventsAt (server).contains ("screen_view:mix_editor"); };
        for (int attempt = 0; attempt < 5 && ! switched(); ++attempt)
        {
            ASSERT_EQ (x.xdotool ({ "windowfocus", "--sync", juce::String ((juce::int64) window->id) }), 0);
            ASSERT_EQ (x.xdotool ({ "key", "ctrl+2" }), 0);
            pollUntil (switched, 15s);
        }
        ASSERT_TRUE (switched()) << eventsAt (server).joinIntoString (" ");
        EXPECT_FALSE (x.x11().findWindow (question ("0.2.0").toStdString()).has_value()) << "asked again";
        EXPECT_EQ (settings.loadFileAsString(), savedAfterFirst) << "saved something while running";
        quit (*app);
    }
    EXPECT_EQ (askedIn (settings), "0.2.0");

    // Third start, a newer version: asked again, and that version noted.
    offer ("0.2.1");
    {
        auto app = start();
        ASSERT_TRUE (waitForBadge (*app, "0.2.1").has_value());
        EXPECT_TRUE (pollUntil ([&] { return x.x11().findWindow (question ("0.2.1").toStdString()).has_value(); }, 30s))
            << "no question window for 0.2.1";
        EXPECT_TRUE (pollUntil ([&] { return askedIn (settings) == "0.2.1"; }, 30s)) << settings.loadFileAsString();
        quit (*app);
    }
    EXPECT_EQ (checksAt (server), 3u);
}
