#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/** Anonymous usage statistics: one small JSON document per event, posted over
    HTTPS to a Measurement Protocol endpoint from a one-thread pool, so no
    caller ever waits for the network.

    Nothing is sent unless all of these hold:
    - `start` ran (events before it are dropped);
    - the user left statistics on ("analytics.enabled", default true);
    - this run allows it: without ORVANTIS_DATA, or with ORVANTIS_ANALYTICS=1 or
      ORVANTIS_ANALYTICS_DEBUG=1;
    - a measurement id, an API secret and an https endpoint are configured at run
      time (ORVANTIS_ANALYTICS_ID / _SECRET / _ENDPOINT, else the settings keys
      "analytics.measurementId" / "analytics.apiSecret" / "analytics.endpoint",
      the endpoint defaulting to the build's). None is part of the program, and
      the address that carries them is never printed.

    Every function is safe from any thread. */
namespace Analytics
{
/** Reads the environment, the credentials and the user's choice, makes the
    install id on the first start (saved at once), starts the pool and sends
    "app_open" when statistics are on. A second call starts afresh. */
void start (juce::PropertiesFile* settings);

/** Records one event with its parameters (strings, numbers, booleans), in the
    order given. Never blocks on the network, never reports a failure. */
void event (const juce::String& name, const juce::NamedValueSet& parameters = {});

/** A measurement id, an API secret and an https endpoint are known (after `start`). */
bool configured();

/** Statistics are sent: the user's choice, this run's permission and `configured`. */
bool isEnabled();

/** The user's choice. Switching off while on sends "analytics_off" first (the
    last event of this user); the choice is stored and saved at once. */
void setEnabled (bool enabled);

/** Drops queued events, waits up to `timeoutMs` for one being sent, then stops
    the pool (cutting a send still hanging short). Events recorded afterwards are
    dropped until the next `start`. Called at quit, before anything is torn down. */
void shutdown (int timeoutMs);

/** The JSON text of one event, on one line, members in the service's order:
    client_id, user_properties (app_version, os, channel), events [{name, params}],
    the params being the caller's then session_id, engagement_time_msec,
    app_version, os and channel (a caller's parameter of one of those names keeps
    its place and takes the standard value). */
juce::String payload (const juce::String& clientId, juce::int64 sessionId, const juce::String& eventName,
                      const juce::NamedValueSet& parameters, const juce::String& appVersion,
                      const juce::String& platform);
} // namespace Analytics
