#pragma once

#include "app/Analytics.h"
#include "support/HttpsTestServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvantis::test
{

/** Usage statistics sent to a local capture server for the life of the object,
    so a test sees the events the code under test records:

        AnalyticsCapture capture (state.settings());
        state.setScreen (Screen::MixEditor);
        ASSERT_TRUE (capture.sync());
        EXPECT_EQ (capture.names(), juce::StringArray ({ "app_open", "screen_view" }));

    It trusts the test CA, points ORVANTIS_ANALYTICS_ID, _SECRET and _ENDPOINT at
    the server (ORVANTIS_ANALYTICS=1 allows sending with a test data folder) and
    calls `Analytics::start` with the given settings file (a private one when
    null), which sends "app_open" while statistics are on. The destructor shuts
    statistics down. Header-only: include it from any test area. */
class AnalyticsCapture
{
public:
    static constexpr const char* measurementId = "G-CAPTURE0001";
    static constexpr const char* apiSecret = "CaptureSecret012345678";

    struct Event
    {
        juce::String name;                    // events[0].name
        juce::var params;                     // events[0].params
        HttpsTestServer::Request request;     // the POST as the server got it
    };

    explicit AnalyticsCapture (juce::PropertiesFile* settings = nullptr)
    {
        EXPECT_TRUE (server.isRunning());
        server.setRoute ("*", HttpsRoute::text ("", 204));
        if (settings == nullptr)
        {
            juce::PropertiesFile::Options options;
            options.storageFormat = juce::PropertiesFile::storeAsXML;
            ownSettings = std::make_unique<juce::PropertiesFile> (folder / "settings.xml", options);
            settings = ownSettings.get();
        }
        Analytics::start (settings);
    }

    ~AnalyticsCapture() { Analytics::shutdown (0); }

    /** Every event received so far, in order, without the markers of `sync`. */
    std::vector<Event> events() const
    {
        std::vector<Event> result;
        for (auto& request : server.requests())
        {
            const auto json = juce::JSON::parse (request.bodyText());
            Event e;
            e.name = json["events"][0]["name"].toString();
            e.params = json["events"][0]["params"];
            e.request = std::move (request);
            if (e.name != syncEventName)
                result.push_back (std::move (e));
        }
        return result;
    }

    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& e : events())
            result.add (e.name);
        return result;
    }

    /** Records a marker event and waits for it: statistics send one event after the
        other, so everything recorded before has arrived by then. Only works while
        statistics are on. The deadline is generous: each event is a TLS connection of
        its own, and a sanitizer build on a busy machine takes seconds for one. */
    bool sync (int timeoutMs = 60000)
    {
        juce::NamedValueSet marker;
        marker.set ("n", ++syncs);
        Analytics::event (syncEventName, marker);
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            for (const auto& request : server.requests())
                if (request.bodyText().contains ("\"" + juce::String (syncEventName) + "\"")
                    && (int) juce::JSON::parse (request.bodyText())["events"][0]["params"]["n"] == syncs)
                    return true;
            juce::Thread::sleep (10);
        }
        return false;
    }

    static constexpr const char* syncEventName = "test_capture_sync";

    ScopedTestCa ca;
    HttpsTestServer server;
    ScopedTempFolder folder { "orvantis-analytics" };

private:
    ScopedEnv id { "ORVANTIS_ANALYTICS_ID", measurementId };
    ScopedEnv secret { "ORVANTIS_ANALYTICS_SECRET", apiSecret };
    ScopedEnv endpoint { "ORVANTIS_ANALYTICS_ENDPOINT", server.url ("/") };
    ScopedEnv allow { "ORVANTIS_ANALYTICS", "1" };
    ScopedEnv noDebug { "ORVANTIS_ANALYTICS_DEBUG", "" };
    std::unique_ptr<juce::PropertiesFile> ownSettings;
    int syncs = 0;
};

} // namespace orvantis::test
