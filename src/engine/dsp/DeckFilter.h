#pragma once

#include "engine/dsp/Biquad.h"

namespace deckdsp
{

/** The one-knob filter: left of centre a low-pass from 20 kHz down to 200 Hz,
    right of centre a high-pass from 20 Hz up to 10 kHz. The cutoff glides in
    log frequency so sweeps stay smooth; the centre is a true bypass. */
class DeckFilter
{
public:
    /** Sets the rate and zeroes the state. */
    void prepare (double sampleRate) noexcept;

    /** Runs n frames in place for knob position x (-1 … 1). */
    void process (float* l, float* r, int n, float x) noexcept;

    bool isActive() const noexcept { return filterActive; }

    /** Last smoothed cutoff in Hz, negative on the low-pass side. */
    double cutoffHz() const noexcept { return filterCutoff; }

    /** The cutoff the knob position asks for, in Hz (positive). */
    static double targetCutoffHz (double x) noexcept;

    /** Sets `band` to the filter's low- or high-pass at `cutoffHz` (kept within
        10 Hz … 0.45 × the rate), Q 0.707. The offline renderer shares it. */
    static void setCoefficients (Biquad& band, bool lowPass, double cutoffHz, double sampleRate) noexcept;

private:
    bool filterActive = false;
    double filterCutoff = 0.0;
    Biquad filterBand;
    double rate = 44100.0;
};

} // namespace deckdsp
