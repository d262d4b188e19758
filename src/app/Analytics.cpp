#include "app/Analytics.h"

#include "app/BuildSettings.h"
#include "app/Channel.h"
#include "platform/AppVersion.h"
#include "platform/HttpClient.h"
#include "platform/ThreadPools.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace Analytics
{
namespace
{
constexpr const char* platformName = "linux";
constexpr int connectTimeoutMs = 6000;
constexpr int maxRedirects = 5;

juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

/** One event on its way: owns copies of everything it sends, touches no state. */
class SendJob : public juce::ThreadPoolJob
{
public:
    SendJob (juce::String eventName, juce::String address, juce::String json, bool debugMode)
        : juce::ThreadPoolJob ("Orvantis statistics"),
          name (std::move (eventName)), url (std::move (address)), body (std::move (json)), debug (debugMode)
    {
    }

    JobStatus runJob() override
    {
        orvantis::HttpClient::Request request;
        request.url = url;
        request.method = orvantis::HttpClient::Method::post;
        request.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        request.headers.add ("Content-Type: application/json");
        request.connectTimeoutMs = connectTimeoutMs;
        request.maxRedirects = maxRedirects;
        request.maxBodyBytes = 64 * 1024;
        request.keepErrorBody = debug;  // the validation service explains a 4xx in its body
        request.shouldCancel = [this] { return shouldExit(); };

        const auto response = orvantis::HttpClient::perform (request);

        // Never the address: it carries the API secret.
        if (debug)
        {
            std::printf ("[analytics] %s -> HTTP %d %s\n%s\n", name.toRawUTF8(), response.status,
                         response.bodyText().toRawUTF8(), body.toRawUTF8());
            std::fflush (stdout);
        }
        return jobHasFinished;
    }

private:
    const juce::String name, url, body;
    const bool debug;
};

struct State
{
    std::mutex lock;
    juce::PropertiesFile* settings = nullptr;
    juce::String clientId;
    juce::int64 sessionId = 0;
    bool userEnabled = false;   // false until start: earlier events are dropped
    bool runEnabled = true;
    bool debug = false;
    juce::String measurementId, apiSecret, endpoint;
    std::unique_ptr<juce::ThreadPool> pool;

    bool configuredLocked() const
    {
        return measurementId.isNotEmpty() && apiSecret.isNotEmpty() && endpoint.isNotEmpty();
    }

    bool enabledLocked() const { return userEnabled && runEnabled && configuredLocked(); }

    void sendLocked (const juce::String& name, const juce::NamedValueSet& parameters)
    {
        if (pool == nullptr)
            return;
        const auto url = juce::URL (endpoint + (debug ? "debug/mp/collect" : "mp/collect"))
                             .withParameter ("measurement_id", measurementId)
                             .withParameter ("api_secret", apiSecret)
                             .toString (true);
        const auto json = payload (clientId, sessionId, name, parameters, orvantis::appVersion, platformName);
        pool->addJob (new SendJob (name, url, json, debug), true);
    }
};

State& state()
{
    static State s;
    return s;
}

juce::String setting (juce::PropertiesFile* settings, const char* key)
{
    return settings != nullptr ? settings->getValue (key).trim() : juce::String();
}

// The collection host: the environment, the settings, else the build's. Only an
// https address counts, so the secret in its query never travels in the clear.
juce::String endpointFrom (juce::PropertiesFile* settings)
{
    auto endpoint = environment ("ORVANTIS_ANALYTICS_ENDPOINT").trim();
    if (endpoint.isEmpty())
        endpoint = setting (settings, "analytics.endpoint");
    if (endpoint.isEmpty())
        endpoint = juce::String (orvantis::build::analyticsEndpoint).trim();
    if (! endpoint.startsWithIgnoreCase ("https://") || endpoint.length() <= 8
        || endpoint.containsAnyOf (" \t\r\n?#"))
        return {};
    if (! endpoint.endsWithChar ('/'))
        endpoint << "/";
    return endpoint;
}

juce::String newClientId()
{
    const auto random = (juce::uint32) juce::Random::getSystemRandom().nextInt();
    return juce::String (random) + "." + juce::String (juce::Time::currentTimeMillis() / 1000);
}
} // namespace

void start (juce::PropertiesFile* settings)
{
    auto& s = state();
    bool sendOpen = false;
    {
        const std::lock_guard<std::mutex> guard (s.lock);
        s.settings = settings;
        s.debug = environment ("ORVANTIS_ANALYTICS_DEBUG") == "1";
        if (environment ("ORVANTIS_DATA").isNotEmpty())
            s.runEnabled = environment ("ORVANTIS_ANALYTICS") == "1" || s.debug;
        else
            s.runEnabled = true;

        s.userEnabled = settings != nullptr ? settings->getBoolValue ("analytics.enabled", true) : true;

        s.clientId = setting (settings, "analytics.clientId");
        if (s.clientId.isEmpty())
        {
            s.clientId = newClientId();
            if (settings != nullptr)
            {
                settings->setValue ("analytics.clientId", s.clientId);
                settings->saveIfNeeded();
            }
        }
        s.sessionId = juce::Time::currentTimeMillis() / 1000;

        s.measurementId = environment ("ORVANTIS_ANALYTICS_ID").trim();
        if (s.measurementId.isEmpty())
            s.measurementId = setting (settings, "analytics.measurementId");
        s.apiSecret = environment ("ORVANTIS_ANALYTICS_SECRET").trim();
        if (s.apiSecret.isEmpty())
            s.apiSecret = setting (settings, "analytics.apiSecret");
        s.endpoint = endpointFrom (settings);

        if (s.pool == nullptr)
            s.pool = std::make_unique<juce::ThreadPool> (1);
        sendOpen = s.enabledLocked();
    }
    if (sendOpen)
        event ("app_open");
}

void event (const juce::String& name, const juce::NamedValueSet& parameters)
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    if (s.enabledLocked())
        s.sendLocked (name, parameters);
}

bool configured()
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    return s.configuredLocked();
}

bool isEnabled()
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    return s.enabledLocked();
}

void setEnabled (bool enabled)
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    if (enabled == s.userEnabled)
        return;
    if (! enabled && s.enabledLocked())
        s.sendLocked ("analytics_off", {});
    s.userEnabled = enabled;
    if (s.settings != nullptr)
    {
        s.settings->setValue ("analytics.enabled", enabled);
        s.settings->saveIfNeeded();
    }
}

void shutdown (int timeoutMs)
{
    auto& s = state();
    std::unique_ptr<juce::ThreadPool> pool;
    {
        const std::lock_guard<std::mutex> guard (s.lock);
        pool = std::move (s.pool);
        s.settings = nullptr;  // the settings file goes with the application state
    }
    if (pool == nullptr)
        return;

    // Queued events are dropped; one being sent gets the time-out, less a little
    // for cutting it short: its request polls the cancel flag every 50 ms.
    const int graceMs = juce::jmax (0, timeoutMs - 100);
    if (! pool->removeAllJobs (false, graceMs))
    {
        // Cut short, the request ends at its next look at the flag. The pool is
        // never destroyed around a running job: JUCE would kill the thread by
        // force, possibly inside libcurl or OpenSSL holding their locks, and the
        // next request of the process would then hang or touch freed memory.
        orvantis::stopAllJobs (*pool, "analytics");
    }
    pool.reset();
}

juce::String payload (const juce::String& clientId, juce::int64 sessionId, const juce::String& eventName,
                      const juce::NamedValueSet& parameters, const juce::String& appVersion,
                      const juce::String& platform)
{
    const auto channel = Channel::id();

    auto valueObject = [] (const juce::String& value)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("value", value);
        return juce::var (o);
    };

    auto* userProperties = new juce::DynamicObject();
    userProperties->setProperty ("app_version", valueObject (appVersion));
    userProperties->setProperty ("os", valueObject (platform));
    userProperties->setProperty ("channel", valueObject (channel));

    // The caller's parameters in order; a standard name keeps its place but takes
    // the standard value, and the standard ones not given follow in this order.
    auto* params = new juce::DynamicObject();
    for (const auto& p : parameters)
        params->setProperty (p.name, p.value);
    params->setProperty ("session_id", juce::String (sessionId));
    params->setProperty ("engagement_time_msec", 100);
    params->setProperty ("app_version", appVersion);
    params->setProperty ("os", platform);
    params->setProperty ("channel", channel);

    auto* eventObject = new juce::DynamicObject();
    eventObject->setProperty ("name", eventName);
    eventObject->setProperty ("params", juce::var (params));

    auto* root = new juce::DynamicObject();
    root->setProperty ("client_id", clientId);
    root->setProperty ("user_properties", juce::var (userProperties));
    root->setProperty ("events", juce::Array<juce::var> { juce::var (eventObject) });

    return juce::JSON::toString (juce::var (root), true);
}
} // namespace Analytics
