#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace orvantis
{

/** Descriptive tags and the cover picture read from an audio file. A plain value. */
struct TrackTags
{
    juce::String title, artist, album, albumArtist, label, isrc, genre, composer, comment;
    std::int32_t year = 0;    // 0 = none
    juce::MemoryBlock artwork;  // empty, or the complete bytes of one JPEG or PNG picture
};

} // namespace orvantis
