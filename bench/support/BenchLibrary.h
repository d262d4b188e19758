// A library on disk for the benchmarks that start the whole application state:
// the data folder, generated tones and the library file that AppState reads.

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace orvantis::bench
{

/** The folder ORVANTIS_DATA names, created. When it names none, prints
    "[bench] <what>: ORVANTIS_DATA must name a folder" and returns an empty File. */
juce::File dataFolder (const char* what);

/** Writes `seconds` of a sine at `freq` Hz (amplitude 0.3) as stereo, 44.1 kHz,
    16-bit audio in the format (WAV when none), replacing the file. */
bool writeTone (const juce::File& file, double seconds, float freq, juce::AudioFormat* format = nullptr);

/** A track of library.json: "Track <id>" by "Artist", 60 s long, first beat at 0,
    analysed, with that stem status ("ready", "notSplit", ...). */
juce::var trackRecord (const juce::String& id, const juce::File& file, double bpm, const juce::String& stemStatus);

/** Writes the folder's library.json with these tracks and no mixes. */
bool writeLibrary (const juce::File& data, const juce::Array<juce::var>& tracks);

} // namespace orvantis::bench
