#include "engine/DeckAudioFormats.h"

namespace orvantis
{

juce::AudioFormatManager& deckAudioFormats()
{
    // Built once, on first use, by whichever thread gets here first (C++ makes
    // the initialisation of a function-local static thread-safe).
    static juce::AudioFormatManager formats;
    static const bool registered = (formats.registerBasicFormats(), true);
    juce::ignoreUnused (registered);
    return formats;
}

} // namespace orvantis
