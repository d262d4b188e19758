#pragma once

#include <juce_core/juce_core.h>

namespace orvantis::test
{

/** Text of a JSON fixture in tests/online/fixtures. */
inline juce::String fixture (const juce::String& name)
{
    return juce::File (juce::String (ORVANTIS_SOURCE_DIR) + "/tests/online/fixtures/" + name).loadFileAsString();
}

} // namespace orvantis::test
