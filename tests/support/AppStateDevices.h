#pragma once

#include "engine/DeckEngine.h"

#include <juce_core/juce_core.h>

namespace orvantis::test
{

/** Where the engine of an AppState a test builds takes its audio devices from.
    None of the system's: the test adds its own device or needs none, and listing
    ALSA's devices would start the threads of its PulseAudio and JACK plug-ins
    and open whatever sound card the machine has. The real-time runs under the
    private JACK dummy server play through ALSA's default device instead. */
inline DeckEngine::AudioDevices appStateDevices()
{
    return juce::SystemStats::getEnvironmentVariable ("ORVANTIS_JACK_DUMMY", {}) == "1"
               ? DeckEngine::AudioDevices::system
               : DeckEngine::AudioDevices::callerSupplied;
}

} // namespace orvantis::test
