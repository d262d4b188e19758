#pragma once

#include <vector>

namespace deckdsp
{

/** A stereo fractional delay line with a one-pole low-pass in its feedback
    path, so every repeat is darker than the one before. Both deck echoes use it.
    `prepare` allocates (message or device-start time); everything else is
    real-time safe. */
struct Delay
{
    std::vector<float> left, right;  // ring buffers, empty until prepared
    int writeIndex = 0;
    double currentDelay = 1000.0;    // samples
    double targetDelay = 1000.0;     // samples
    float lowLeft = 0.0f, lowRight = 0.0f;
    float damping = 0.5f;            // one-pole coefficient

    /** Sizes the ring buffers for a little over two seconds at `sampleRate`,
        zeroed, and sets the low-pass for `dampingHz`. Allocates. */
    void prepare (double sampleRate, double dampingHz);

    /** Zeroes both ring buffers and low-pass states and jumps the delay to its target. */
    void clear() noexcept;

    /** Runs n frames in place, the wet level ramping from `wetFrom` to `wetTo`
        across the block. */
    void process (float* l, float* r, int n, float wetFrom, float wetTo, float feedback) noexcept;
};

} // namespace deckdsp
