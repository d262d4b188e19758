#pragma once

#include <juce_core/juce_core.h>

namespace orvantis
{

/** A saved set of rules that selects library tracks. A rule whose value is
    empty text or 0 (or less) is not applied. */
struct SmartCrate
{
    juce::String id;            // upper-case dashed UUID, unique in the list
    juce::String name;
    double bpmMin = 0.0;
    double bpmMax = 0.0;
    juce::String key;           // Camelot key the tracks must fit, upper case ("8A")
    juce::String genre;         // text the genre must contain
    juce::String text;          // words to find in title, artist, album, label or comment
    int addedDays = 0;          // tracks added in the last this many days
    int stems = 0;              // 0 any, 1 split into stems, 2 not split yet
    int vocals = 0;             // 0 any, 1 with vocals, 2 instrumental
};

} // namespace orvantis
