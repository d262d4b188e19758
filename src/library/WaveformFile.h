#pragma once

#include "library/Waveform.h"

#include <juce_core/juce_core.h>

#include <cstddef>

namespace orvantis::WaveformFile
{

/** The file's bytes: little-endian double pointsPerSecond, int32 count, then
    count floats each of low, mid and high. */
juce::MemoryBlock serialise (const Waveform& waveform);

/** Parses the bytes of a waveform file. Anything short or inconsistent gives
    empty bands (and, below 12 bytes, a default waveform); never reads past `size`. */
Waveform parse (const void* data, std::size_t size);

/** Reads a waveform file; a missing or unreadable file gives a default waveform. */
Waveform read (const juce::File& file);

/** Creates the parent folder and replaces the file as a whole (through a temporary
    file beside it). Returns false on failure, which callers may ignore. */
bool write (const juce::File& file, const Waveform& waveform);

} // namespace orvantis::WaveformFile
