#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace orvantis
{

/** The audio format readers the decks decode with (any thread). */
juce::AudioFormatManager& deckAudioFormats();

} // namespace orvantis
