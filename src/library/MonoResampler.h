#pragma once

#include <cstddef>
#include <vector>

namespace orvantis
{

/** Resamples a mono signal with JUCE's windowed-sinc interpolator to
    floor(length / (fromRate / toRate)) samples. The interpolator's own delay
    (100 input samples) is taken out, so output sample j lies at input position
    j x fromRate / toRate: beat times found in the result match the audio the
    decks play, whatever the file's rate. Give the input spare capacity of a few
    hundred samples (or move it in) and no copy of the signal is made. */
std::vector<float> resampleMono (std::vector<float> input, double fromRate, double toRate);

/** The same, to exactly `outLength` samples (the tail past the input reads
    zeros). */
std::vector<float> resampleMono (std::vector<float> input, double fromRate, double toRate,
                                 std::size_t outLength);

} // namespace orvantis
