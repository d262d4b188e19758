// A small folder of music for the runs of the whole program: three generated
// tracks of 45 s a few BPM apart, named "Artist - Title.wav". Each has a kick on
// every beat (for the tempo), a chord cadence (for the key) and a steady pad
// that keeps the loudness even, so normalising an export reaches its target
// without the peak cap stepping in.

#pragma once

#include "support/TestSupport.h"

#include <cmath>

namespace orvantis::test
{
struct GeneratedTrack
{
    const char* artist;
    const char* title;
    int bpm;
    int tonic;        // pitch class of the key, 0 = C
    const char* mode;
};

inline constexpr GeneratedTrack generatedTracks[] = {
    { "Test Artist", "Alpha 122", 122, 9, "minor" },
    { "Test Artist", "Bravo 124", 124, 4, "minor" },
    { "Other Artist", "Charlie 126", 126, 0, "major" },
};
inline constexpr double generatedTrackSeconds = 45.0;

inline bool makeGeneratedTrack (const juce::File& folder, const GeneratedTrack& t)
{
    ScopedTempFolder parts ("orvantis-music-parts");
    const auto kick = parts / "kick.wav", chords = parts / "chords.wav", pad = parts / "pad.wav";
    const auto out = folder.getChildFile (juce::String (t.artist) + " - " + t.title + ".wav");
    const auto seconds = juce::String (generatedTrackSeconds);
    const auto padHz = juce::String (220.0 * std::pow (2.0, (t.tonic - 9) / 12.0), 2);
    return runScript ("make-analysis-fixture.sh", { "kick", kick.getFullPathName(), juce::String (t.bpm), "44100", seconds, "0" }) == 0
           && runScript ("make-analysis-fixture.sh", { "chords", chords.getFullPathName(), juce::String (t.tonic), t.mode,
                                                       juce::String (generatedTrackSeconds / 4.0) }) == 0
           && runProgram ({ "sox", "-n", "-r", "44100", "-c", "1", pad.getFullPathName(), "synth", seconds, "sine", padHz,
                            "vol", "0.5" }) == 0
           && runProgram ({ "sox", "-m", "-v", "0.35", kick.getFullPathName(), "-v", "0.5", chords.getFullPathName(),
                            "-v", "0.5", pad.getFullPathName(), out.getFullPathName() }) == 0;
}

/** Writes the three tracks into the folder; false when a tool failed. */
inline bool makeGeneratedMusic (const juce::File& folder)
{
    for (const auto& t : generatedTracks)
        if (! makeGeneratedTrack (folder, t))
            return false;
    return true;
}
} // namespace orvantis::test
