#pragma once

#include "library/Mix.h"

#include <juce_core/juce_core.h>

namespace orvantis
{

/** The mix object of library.json for one mix: keys in their fixed order,
    optional entry keys left out when unset. */
juce::var mixToVar (const Mix& mix);

/** Reads one mix object of library.json. Never fails: anything missing or
    malformed falls back to its default, and a master tempo that is not a positive
    number is read as the default 124 BPM. */
Mix mixFromVar (const juce::var& value);

/** A curves object: one key per stem that has a curve, in stem order. */
juce::var curvesToVar (const CurveMap& curves);

/** Reads a curves object; anything but an object gives an empty map. A curve of
    fewer than two points reads as flat at 1. */
CurveMap curvesFromVar (const juce::var& value);

} // namespace orvantis
