#pragma once

#include "support/AudioFixtures.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace orvantis::test
{

/** The folder generated audio fixtures are cached in: shared by every test
    process of one test run (HOME_FOR_TESTS), else private to this process. */
juce::File analysisFixtureFolder();

/** A fixture made by tests/scripts/make-analysis-fixture.sh: generated on first
    use, then reused. `name` is the file name (its extension picks the format). */
juce::File analysisFixture (const juce::String& name, const juce::String& kind, const juce::StringArray& args);

/** A file decoded with JUCE's basic formats and mixed to mono; empty on failure. */
std::vector<float> readMonoFile (const juce::File& file, double* sampleRate = nullptr);

/** Short 1 kHz clicks (10 ms, decaying) at the given beat times, at 44100 Hz. */
std::vector<float> clicksAt (const std::vector<double>& times, double seconds, double rate = 44100.0);

/** Click times of a constant tempo from `offset` up to `seconds`. */
std::vector<double> steadyBeats (double bpm, double seconds, double offset);

/** Sustained tones of a key's I-IV-V-I (minor: i-iv-V-i) cadence, tonic 0..11 = C..B. */
std::vector<float> cadence (int tonic, bool minor, double secondsPerChord, double rate = 44100.0);

} // namespace orvantis::test
