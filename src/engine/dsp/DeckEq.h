#pragma once

#include "engine/dsp/Biquad.h"

namespace deckdsp
{

/** The deck's three-band EQ (low shelf 120 Hz, peak 1 kHz, high shelf 6 kHz).
    Gains glide towards their targets block by block so knob moves never click;
    a flat EQ costs nothing. */
class DeckEq
{
public:
    /** Value of a band's current gain that forces new coefficients. */
    static constexpr double forceRecompute = 99.0;

    /** Sets the rate, zeroes the band states and forces new coefficients. */
    void prepare (double sampleRate) noexcept;

    /** Runs n frames in place towards the target gains in dB. */
    void process (float* l, float* r, int n, float lowDb, float midDb, float highDb) noexcept;

    /** The gain each band has reached, in dB (0 low, 1 mid, 2 high). */
    double currentGainDb (int band) const noexcept { return eqState[band]; }
    const Biquad& band (int index) const noexcept { return eqBands[index]; }

    /** Cookbook coefficients of one band (0 low shelf, 1 peak, 2 high shelf). */
    static void computeBand (Biquad& b, int band, double gainDb, double sampleRate) noexcept;

private:
    double eqState[3] { 0.0, 0.0, 0.0 };
    Biquad eqBands[3];
    double rate = 44100.0;
};

} // namespace deckdsp
