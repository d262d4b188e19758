#pragma once

#include <vector>

namespace orvantis
{

/** Integrated loudness (LUFS, K-weighted, gated in 400 ms blocks with 75 % overlap,
    absolute gate -70 LUFS, relative gate 10 LU below) and sample peak of a signal.
    Created per measurement, fed front to back, read at the end. One thread at a time. */
class LoudnessMeter
{
public:
    /** Computes the weighting filters for the rate; one filter pair per channel. */
    LoudnessMeter (double sampleRate, int channelCount);

    /** Feeds a block; channels past the meter's own count are ignored. */
    void process (const float* const* channels, int channelCount, int frameCount);

    /** Integrated loudness in LUFS, or minus infinity when nothing passes the gates
        (or less than 400 ms was fed). Does not change the state. */
    double integratedLoudness() const;

    /** Largest absolute sample value seen on any channel (linear). */
    float peak() const noexcept { return peakValue; }

private:
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
    };

    struct ChannelFilter
    {
        Biquad shelf, highPass;
    };

    std::vector<ChannelFilter> filters;
    int hop = 0;
    std::vector<double> subBlocks;
    double accumulator = 0;
    int frames = 0;
    float peakValue = 0.0f;
};

} // namespace orvantis
