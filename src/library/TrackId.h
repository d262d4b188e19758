#pragma once

#include <juce_core/juce_core.h>

namespace orvantis
{

/** A fresh track, mix or entry id: a random version-4 UUID, dashed, upper-case. */
juce::String newTrackId();

/** True when an id may name a file or folder: per-track paths (waveforms,
    artwork, stems) are built only from ids that pass. Refuses empty ids, "." and
    "..", anything holding a path separator or a control character, and ids
    ending in ".partial" or ".previous" (the stem cache's work folders). */
bool isSafeTrackId (const juce::String& id);

} // namespace orvantis
