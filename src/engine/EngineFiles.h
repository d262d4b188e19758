#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace orvantis::engine
{

/** The file holding the audio device set-up: audio-device.xml in the data folder. */
juce::File deviceStateFile();  // any thread

} // namespace orvantis::engine
