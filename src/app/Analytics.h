#pragma once

#include <juce_core/juce_core.h>

/** Anonymous usage statistics. Events are recorded only when statistics are on
    for this run and a measurement id and API secret are configured; this build
    configures none, so every event is dropped. */
class Analytics
{
public:
    Analytics() = delete;

    /** Records one event with named int or string parameters; never reports a
        failure. Any thread. */
    static void event (const juce::String& name, const juce::NamedValueSet& parameters);

    /** True when both the measurement id and the API secret are configured. */
    static bool isConfigured();
};
