#pragma once

#include "library/Track.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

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

    bool operator== (const SmartCrate&) const;
    bool operator!= (const SmartCrate& o) const { return ! (*this == o); }
};

/** The settings text of a crate list: a JSON array on one line, one object per
    crate with the members id, name, bpmMin, bpmMax (always written as floating
    numbers), key, genre, text, addedDays, stems and vocals, in that order. */
juce::String smartCratesToJson (const std::vector<SmartCrate>& crates);

/** The crates of that text: every element of a JSON array, in order (a missing
    member reads as empty or 0, a number given as text is converted). Empty text
    gives an empty list; text that is no JSON array (or is too large or deep to
    be one) gives nothing. */
std::optional<std::vector<SmartCrate>> smartCratesFromJson (const juce::String& text);

/** True when the track holds every rule of the crate: tempo (with half and
    double time, 0.05 BPM of slack), a compatible key, genre and words
    (ignoring case), added within the last addedDays days (fractional age),
    stems ready or not, and measured vocal presence (at least 0.25 with vocals,
    below 0.1 instrumental). The track list and the sidebar's counts both use
    this. `now` is the time the age is measured against. */
bool matchesSmartCrate (const SmartCrate& crate, const Track& track, juce::Time now);

/** The rules of one crate made ready once for a pass over many tracks: the
    same answers as matchesSmartCrate, without working the crate's key and
    words out again for every track. */
class SmartCrateMatcher
{
public:
    SmartCrateMatcher (const SmartCrate& crate, juce::Time now);

    bool matches (const Track& track) const;

private:
    /** Text folded to upper case one character at a time, the way JUCE's
        ignore-case comparisons fold it. */
    using Folded = std::u32string;
    static void fold (const juce::String& text, Folded& into);
    bool contains (const juce::String& haystack, const Folded& needle) const;

    bool tempoRule = false;
    double lo = 0.0, hi = 0.0;

    bool keyRule = false;
    std::optional<MusicalKey> wantedKey;

    Folded genre, words;
    bool ageRule = false;
    juce::int64 nowMs = 0;
    int addedDays = 0;
    int stems = 0;
    int vocals = 0;

    mutable Folded scratch;  // one pass runs on one thread
};

} // namespace orvantis
