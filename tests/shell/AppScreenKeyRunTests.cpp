// The built program's screen shortcuts, pressed as a user presses them: real
// key events on the program's own X server. What the program did is read from
// outside, through the usage statistics it sends to a local server and the
// pixels of its top bar.

#include "AppProcess.h"
#include "support/HttpsTestServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace orvantis::test;
using namespace std::chrono_literals;

namespace
{
std::string pathOf (const juce::File& f) { return f.getFullPathName().toStdString(); }

/** "name:screen_name" of every statistics event the server received, in order. */
juce::StringArray eventsAt (const HttpsTestServer& server)
{
    juce::StringArray result;
    for (const auto& r : server.requests())
    {
        const auto event = juce::JSON::parse (r.bodyText())["events"][0];
        auto line = event["name"].toString();
        if (event["params"].hasProperty ("screen_name"))
            line << ":" << event["params"]["screen_name"].toString();
        result.add (line);
    }
    return result;
}

/** Pixels of the two pictures' common area that differ in any channel by more than 24. */
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
            if (std::abs (p.getRed() - q.getRed()) > 24 || std::abs (p.getGreen() - q.getGreen()) > 24
                || std::abs (p.getBlue() - q.getBlue()) > 24)
                ++count;
        }
    return count;
}
} // namespace

TEST (AppRunKeys, CtrlTwoShowsTheMixEditorAndItsTab)
{
    HttpsTestServer server;
    ASSERT_TRUE (server.isRunning());
    server.setRoute ("*", HttpsRoute::text ("", 204));

    PrivateXServer x (1600, 1000);
    ASSERT_TRUE (x.isRunning());
    ScopedTempFolder data;
    AppProcess app (x.display(), {
        { "ORVANTIS_DATA", pathOf (data.folder()) },
        { "ORVANTIS_ANALYTICS", "1" },
        { "ORVANTIS_ANALYTICS_ID", "G-APPKEYS0001" },
        { "ORVANTIS_ANALYTICS_SECRET", "AppKeysSecret0123456789" },
        { "ORVANTIS_ANALYTICS_ENDPOINT", server.url ("/").toStdString() },
        { "ORVANTIS_EXTRA_CA", pathOf (TestCertificates::get().ca) } });
    ASSERT_TRUE (app.started());

    const auto window = app.waitForMainWindow (x.x11(), 90s);
    ASSERT_TRUE (window.has_value()) << app.standardError();
    // "app_open" is sent once the window is up: the program is taking events.
    ASSERT_TRUE (pollUntil ([&] { return eventsAt (server).contains ("app_open"); }, 60s)) << eventsAt (server).joinIntoString (" ");
    ASSERT_EQ (eventsAt (server), juce::StringArray ({ "app_open" }));

    // The top bar (18, 16, 1404, 56 inside the window) with its centred tabs.
    const juce::Rectangle<int> topBar (window->x + 18, window->y + 16, 1404, 56);
    const auto before = x.screenshot();
    ASSERT_TRUE (before.isValid());

    // The window is given the focus first, so the press goes to it and to no
    // other window of the display. A press that comes before the program has
    // settled is lost, so it is repeated; a second Ctrl+2 on the Mix editor
    // records nothing.
    auto switched = [&] { return eventsAt (server).contains ("screen_view:mix_editor"); };
    for (int attempt = 0; attempt < 5 && ! switched(); ++attempt)
    {
        ASSERT_EQ (x.xdotool ({ "windowfocus", "--sync", juce::String ((juce::int64) window->id) }), 0);
        ASSERT_EQ (x.xdotool ({ "key", "ctrl+2" }), 0);
        pollUntil (switched, 15s);
    }
    ASSERT_TRUE (switched()) << eventsAt (server).joinIntoString (" ") << "\n" << app.standardError();

    // The tab follows the screen: the top bar's picture changes where the tabs are.
    juce::Image after;
    ASSERT_TRUE (pollUntil ([&]
    {
        after = x.screenshot();
        return after.isValid() && differingPixels (before, after, topBar.withSizeKeepingCentre (600, 56)) > 200;
    }, 30s)) << "the tabs look the same after Ctrl+2";

    app.signal (SIGINT);
    ASSERT_TRUE (app.waitForCleanExit (60s));

    // One switch, to the Mix editor, and nothing else but the start (and the
    // quit, when its post started before the program ended).
    auto sent = eventsAt (server);
    sent.removeString ("app_quit");
    EXPECT_EQ (sent, juce::StringArray ({ "app_open", "screen_view:mix_editor" }));
}
