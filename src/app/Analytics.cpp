#include "app/Analytics.h"

namespace
{
    // Filled in by a distribution build; without both nothing is ever sent.
    constexpr const char* measurementId = "";
    constexpr const char* apiSecret = "";
}

bool Analytics::isConfigured()
{
    return *measurementId != 0 && *apiSecret != 0;
}

void Analytics::event (const juce::String& name, const juce::NamedValueSet& parameters)
{
    juce::ignoreUnused (name, parameters);
    if (! isConfigured())
        return;
    // Sending belongs to the statistics client, which only a configured build has.
}
