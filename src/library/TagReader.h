#pragma once

#include "library/TrackTags.h"

namespace orvantis::TagReader
{

/** Tags and cover of an audio file: ID3v2 (MP3, FLAC, WAV/AIFF chunks), FLAC
    picture blocks and MP4 cover atoms, then whatever the audio decoder reports
    for fields still empty. Never fails: a file without tags gives an empty record.
    Any thread. */
TrackTags read (const juce::File& file);

/** The embedded part of `read` (no decoder metadata) over any seekable stream:
    what the file-based reader does before it asks the decoder. Hostile input is
    safe: sizes are checked in 64-bit arithmetic and no allocation exceeds the
    stream's length. */
TrackTags readEmbedded (juce::InputStream& stream);

/** Fills fields that are still empty from decoder metadata (keys compared
    ignoring case). */
void applyMetadata (TrackTags& tags, const juce::StringPairArray& metadata);

} // namespace orvantis::TagReader
