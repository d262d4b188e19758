#pragma once

#include "library/Track.h"

#include <juce_core/juce_core.h>

namespace orvantis
{

/** One track as its library.json object, keys in file order; optional keys only
    when they hold something. */
juce::var toJson (const Track& track);

/** A track from its library.json object. Missing keys give the defaults; wrong
    types give JUCE's conversion of the value. The id is taken as it is: callers
    that build file names from it must check it. */
Track trackFromJson (const juce::var& object);

/** "addedAt" text: local time with milliseconds and the UTC offset. */
juce::String addedAtText (juce::int64 millisSinceEpoch);

/** The same text into a caller's buffer, without allocating; returns its length,
    or 0 where the local time is not known (addedAtText then falls back to JUCE's). */
constexpr int addedAtCapacity = 48;
int addedAtChars (juce::int64 millisSinceEpoch, char (&text)[addedAtCapacity]) noexcept;

} // namespace orvantis
