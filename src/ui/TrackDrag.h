#pragma once

#include <juce_core/juce_core.h>

/** The description every track drag of the program carries: one text,
    "track:" followed by the track ids joined with "," (no spaces). Every drag
    source writes it with `describe` and every drop target reads it with
    `parse`. Any thread. */
namespace TrackDrag
{
/** The description of the tracks, in the order given; an empty var when there
    are none (JUCE then starts no drag). */
juce::var describe (const juce::StringArray& trackIds);

/** True when the description is a track drag (its text starts with "track:"). */
bool isTrackDrag (const juce::var& description);

/** The ids of a track drag: the text after the first "track:", split at every
    ","; empty for anything else. A target that takes one track uses the first. */
juce::StringArray parse (const juce::var& description);
} // namespace TrackDrag
