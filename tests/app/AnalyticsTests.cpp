#include "app/Analytics.h"
#include "app/AppState.h"
#include "app/Channel.h"
#include "support/AnalyticsCapture.h"
#include "support/AppStateDevices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace orvantis::test;

namespace
{
juce::NamedValueSet params (std::initializer_list<juce::NamedValueSet::NamedValue> values)
{
    juce::NamedValueSet set;
    for (const auto& v : values)
        set.set (v.name, v.value);
    return set;
}

/** Standard output written to a file while it lives (the debug print goes there). */
struct CapturedStdout
{
    ScopedTempFolder folder { "orvantis-stdout" };
    juce::File file = folder / "out.txt";
    int saved = -1;

    CapturedStdout()
    {
        std::fflush (stdout);
        saved = ::dup (1);
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2 (fd, 1);
        ::close (fd);
    }

    ~CapturedStdout() { restore(); }

    void restore()
    {
        if (saved < 0)
            return;
        std::fflush (stdout);
        ::dup2 (saved, 1);
        ::close (saved);
        saved = -1;
    }

    juce::String text() const { return file.loadFileAsString(); }
};

juce::String userProperties()
{
    return "\"user_properties\": {\"app_version\": {\"value\": \"0.1.8\"}, \"os\": {\"value\": \"linux\"}, "
           "\"channel\": {\"value\": \"" + Channel::id() + "\"}}";
}

juce::String standardParams (juce::int64 session)
{
    return "\"session_id\": \"" + juce::String (session) + "\", \"engagement_time_msec\": 100, "
           "\"app_version\": \"0.1.8\", \"os\": \"linux\", \"channel\": \"" + Channel::id() + "\"";
}
} // namespace

// The service reads the document byte for byte: member order, types, one line.
TEST (Analytics, PayloadGoldenStrings)
{
    struct Case { const char* name; juce::String event; juce::NamedValueSet parameters; juce::String params; };
    const auto standard = standardParams (1700000000);
    const Case cases[] = {
        { "no parameters", "app_open", {}, standard },
        { "own parameters first, with their types", "import_library",
          params ({ { "from", "m3u" }, { "lists", 3 }, { "seconds", 2.5 }, { "flag", true }, { "big", (juce::int64) 5000000000 } }),
          "\"from\": \"m3u\", \"lists\": 3, \"seconds\": 2.5, \"flag\": true, \"big\": 5000000000, " + standard },
        { "a caller's os keeps its place with the standard value", "screen_view",
          params ({ { "os", "windows" }, { "screen_name", "library" } }),
          "\"os\": \"linux\", \"screen_name\": \"library\", \"session_id\": \"1700000000\", \"engagement_time_msec\": 100, "
          "\"app_version\": \"0.1.8\", \"channel\": \"" + Channel::id() + "\"" },
        { "text is escaped", "x", params ({ { "t", "a \"quote\"\nline" } }),
          "\"t\": \"a \\\"quote\\\"\\nline\", " + standard },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = Analytics::payload ("123.456", 1700000000, c.event, c.parameters, "0.1.8", "linux");
        const auto expected = "{\"client_id\": \"123.456\", " + userProperties() + ", \"events\": [{\"name\": \""
                              + c.event + "\", \"params\": {" + c.params + "}}]}";
        EXPECT_EQ (text, expected);
        EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    }
}

// What arrives: a POST to mp/collect with the credentials in the query, the
// JSON content type, and the payload as the body, exactly.
TEST (Analytics, CaptureServerSeesEachPostExactly)
{
    AnalyticsCapture capture;
    Analytics::event ("import_library", params ({ { "from", "serato" }, { "lists", 2 } }));
    ASSERT_TRUE (capture.sync());

    const auto events = capture.events();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].name, "app_open");
    EXPECT_EQ (events[1].name, "import_library");

    for (const auto& e : events)
    {
        SCOPED_TRACE (e.name);
        EXPECT_EQ (e.request.method, "POST");
        EXPECT_EQ (e.request.target, "/mp/collect?measurement_id=G-CAPTURE0001&api_secret=CaptureSecret012345678");
        EXPECT_EQ (e.request.header ("Content-Type"), "application/json");

        const auto json = juce::JSON::parse (e.request.bodyText());
        const auto clientId = json["client_id"].toString();
        const auto session = json["events"][0]["params"]["session_id"].toString().getLargeIntValue();
        juce::NamedValueSet own;
        if (e.name == "import_library")
            own = params ({ { "from", "serato" }, { "lists", 2 } });
        EXPECT_EQ (e.request.bodyText(), Analytics::payload (clientId, session, e.name, own, "0.1.8", "linux"));
    }
    EXPECT_EQ (events[1].params["lists"], juce::var (2));
}

TEST (Analytics, ClientIdIsMadeOnceAndSavedAtOnce)
{
    ScopedTempFolder folder;
    const auto file = folder / "settings.xml";
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 60000;

    juce::String first;
    {
        juce::PropertiesFile settings (file, options);
        AnalyticsCapture capture (&settings);
        first = settings.getValue ("analytics.clientId");
        EXPECT_TRUE (file.loadFileAsString().contains (first)) << "saved at once, not after the delay";
        ASSERT_TRUE (capture.sync());
        EXPECT_EQ (juce::JSON::parse (capture.events()[0].request.bodyText())["client_id"].toString(), first);
    }

    // A random unsigned number, a point and the Unix time in seconds.
    const auto number = first.upToFirstOccurrenceOf (".", false, false);
    const auto seconds = first.fromFirstOccurrenceOf (".", false, false);
    EXPECT_TRUE (number.isNotEmpty() && number.containsOnly ("0123456789")) << first;
    EXPECT_NEAR ((double) seconds.getLargeIntValue(), (double) (juce::Time::currentTimeMillis() / 1000), 120.0);

    juce::PropertiesFile again (file, options);
    AnalyticsCapture capture (&again);
    EXPECT_EQ (again.getValue ("analytics.clientId"), first);
}

// Nothing is sent unless this run allows it and credentials are configured. The
// proof that nothing left: statistics send in order, so after switching on and
// syncing, the server has seen only what came after.
TEST (Analytics, NothingIsSentWithoutCredentialsOrPermission)
{
    struct Case
    {
        const char* name;
        const char* id;
        const char* secret;
        juce::String endpoint;      // "server": the capture server
        const char* allow;          // ORVANTIS_ANALYTICS
        bool configured;
    };
    const Case cases[] = {
        { "no measurement id", "", "s", "server", "1", false },
        { "no API secret", "G-1", "", "server", "1", false },
        { "plain http endpoint", "G-1", "s", "http://127.0.0.1:9/", "1", false },
        { "test data folder without opt-in", "G-1", "s", "server", "", true },
        { "opt-in must be exactly 1", "G-1", "s", "server", "true", true },
    };

    ScopedDataFolder data;
    AnalyticsCapture capture;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        {
            ScopedEnv id ("ORVANTIS_ANALYTICS_ID", c.id);
            ScopedEnv secret ("ORVANTIS_ANALYTICS_SECRET", c.secret);
            ScopedEnv endpoint ("ORVANTIS_ANALYTICS_ENDPOINT", c.endpoint == "server" ? capture.server.url ("/") : c.endpoint);
            ScopedEnv allow ("ORVANTIS_ANALYTICS", c.allow);

            Analytics::start (nullptr);   // would send "app_open"
            EXPECT_EQ (Analytics::configured(), c.configured);
            EXPECT_FALSE (Analytics::isEnabled());
            Analytics::event ("should_not_arrive");
        }
        Analytics::start (nullptr);  // the capture's own configuration again
        ASSERT_TRUE (capture.sync());
        EXPECT_FALSE (capture.names().contains ("should_not_arrive"));
    }
    EXPECT_EQ (capture.names().size(), 1 + (int) std::size (cases)) << capture.names().joinIntoString (",");
    EXPECT_TRUE (Analytics::isEnabled());
}

TEST (Analytics, EventsBeforeStartAreDropped)
{
    Analytics::shutdown (0);
    Analytics::event ("too_early");
    AnalyticsCapture capture;
    ASSERT_TRUE (capture.sync());
    EXPECT_EQ (capture.names(), juce::StringArray ("app_open"));
}

TEST (Analytics, SwitchingOffSendsAnalyticsOffOnce)
{
    ScopedTempFolder folder;
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 60000;
    juce::PropertiesFile settings (folder / "settings.xml", options);
    AnalyticsCapture capture (&settings);

    Analytics::setEnabled (false);
    EXPECT_FALSE (Analytics::isEnabled());
    EXPECT_TRUE ((folder / "settings.xml").loadFileAsString().contains ("analytics.enabled")) << "saved at once";
    EXPECT_FALSE (settings.getBoolValue ("analytics.enabled", true));
    Analytics::event ("while_off");
    Analytics::setEnabled (false);   // again: nothing

    Analytics::setEnabled (true);    // on: no event of its own
    EXPECT_TRUE (settings.getBoolValue ("analytics.enabled", false));
    ASSERT_TRUE (capture.sync());
    EXPECT_EQ (capture.names(), juce::StringArray ({ "app_open", "analytics_off" }));

    // A later start honours the stored choice: no "app_open".
    Analytics::setEnabled (false);
    Analytics::start (&settings);
    EXPECT_FALSE (Analytics::isEnabled());
    Analytics::setEnabled (true);
    ASSERT_TRUE (capture.sync());
    EXPECT_EQ (capture.names(), juce::StringArray ({ "app_open", "analytics_off", "analytics_off" }));
}

// Debug mode posts to the validation endpoint and prints each exchange, but
// never the address, which carries the API secret.
TEST (Analytics, DebugModePrintsWithoutTheSecret)
{
    AnalyticsCapture capture;
    capture.server.setRoute ("*", HttpsRoute::text ("{\"validationMessages\": []}"));
    ScopedEnv debug ("ORVANTIS_ANALYTICS_DEBUG", "1");
    ScopedEnv noOptIn ("ORVANTIS_ANALYTICS", "");  // debug mode alone allows sending

    CapturedStdout out;
    Analytics::start (nullptr);
    ASSERT_TRUE (Analytics::isEnabled());
    Analytics::event ("screen_view", params ({ { "screen_name", "library" } }));
    ASSERT_TRUE (capture.sync());
    pumpMessagesUntil ([&] { return out.text().contains (AnalyticsCapture::syncEventName); });
    out.restore();

    const auto text = out.text();
    EXPECT_TRUE (text.contains ("[analytics] app_open -> HTTP 200 {\"validationMessages\": []}\n{\"client_id\": ")) << text;
    EXPECT_TRUE (text.contains ("[analytics] screen_view -> HTTP 200 ")) << text;
    EXPECT_FALSE (text.contains (AnalyticsCapture::apiSecret)) << text;
    EXPECT_FALSE (text.contains ("api_secret")) << text;

    // The capture's own start came before debug mode was on.
    const auto events = capture.events();
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].request.path(), "/mp/collect");
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_EQ (events[i].request.path(), "/debug/mp/collect") << events[i].name;
}

// Quitting while the network hangs: shutdown gives the event being sent 1.5 s,
// then returns, and the events still queued never leave.
TEST (Analytics, ShutdownReturnsPromptlyWhileARequestHangs)
{
    AnalyticsCapture capture;
    ASSERT_TRUE (capture.sync());
    HttpsRoute hang;
    hang.stall = true;
    capture.server.setRoute ("*", hang);

    Analytics::event ("hanging");
    ASSERT_TRUE (capture.server.waitForRequests (3)) << "app_open, the marker, and the hanging one";
    Analytics::event ("queued_1");
    Analytics::event ("app_quit");

    const auto start = juce::Time::getMillisecondCounter();
    Analytics::shutdown (1500);
    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    EXPECT_GE (elapsed, 1300u) << "the event being sent got its time";
    EXPECT_LT (elapsed, 2500u) << "returns at its deadline, not when the request gives up";

    Analytics::event ("after_shutdown");

    capture.server.setRoute ("*", HttpsRoute::text ("", 204));
    Analytics::start (nullptr);
    ASSERT_TRUE (capture.sync());
    const auto names = capture.names();
    EXPECT_EQ (names, juce::StringArray ({ "app_open", "hanging", "app_open" })) << names.joinIntoString (",");
}

// Events come from the stem worker and other threads while the user flips the
// switch on the message thread: no race (ThreadSanitizer), and each switch-off
// while on sends exactly one "analytics_off".
TEST (Analytics, EventsFromSeveralThreadsWhileTheSwitchFlips)
{
    AnalyticsCapture capture;
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t]
        {
            for (int i = 0; ! stop.load() && i < 10; ++i)
            {
                Analytics::event ("worker_event", params ({ { "thread", t }, { "i", i } }));
                juce::ignoreUnused (Analytics::isEnabled(), Analytics::configured());
                juce::Thread::sleep (10);
            }
        });

    int offs = 0;
    for (int i = 0; i < 20; ++i)
    {
        const bool on = (i % 2) != 0;
        offs += on ? 0 : 1;
        Analytics::setEnabled (on);
        juce::Thread::sleep (5);
    }
    stop = true;
    for (auto& t : threads)
        t.join();

    Analytics::setEnabled (true);
    ASSERT_TRUE (capture.sync (60000));
    const auto names = capture.names();
    int received = 0;
    for (const auto& n : names)
    {
        EXPECT_TRUE (n == "app_open" || n == "worker_event" || n == "analytics_off") << n;
        received += n == "analytics_off" ? 1 : 0;
    }
    EXPECT_EQ (received, offs);
}

// Screen switches are statistics events; the start screen and a switch to the
// screen in front are not.
TEST (Analytics, ScreenViewEventsFromTheApplicationState)
{
    ScopedDataFolder data;
    ScopedEnv screen ("ORVANTIS_SCREEN", "decks");
    ScopedEnv import ("ORVANTIS_IMPORT", "");

    AppState state { appStateDevices() };
    AnalyticsCapture capture (state.settings());
    state.setScreen (Screen::LiveDecks);
    state.setScreen (Screen::MixEditor);
    state.setScreen (Screen::Library);
    state.setScreen (Screen::LiveDecks);
    ASSERT_TRUE (capture.sync());

    juce::StringArray screens;
    for (const auto& e : capture.events())
        if (e.name == "screen_view")
            screens.add (e.params["screen_name"].toString());
    EXPECT_EQ (capture.names().size(), 4);
    EXPECT_EQ (screens, juce::StringArray ({ "mix_editor", "library", "live_decks" }));
}
