#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace orvantis
{

/** The audio readers stem separation opens tracks and stems with: the library's
    shared format manager. Any thread (readers are created, the manager is only read). */
juce::AudioFormatManager& stemAudioFormats();

} // namespace orvantis
