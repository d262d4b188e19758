/*
 * Moves three band gains towards their targets once per block, then filters both channels in
 * place. Coefficients are rebuilt just for bands whose gain moved, and the samples then pass
 * through low shelf, peak and high shelf in series. prepare has to run before process so that the
 * coefficients match the actual sample rate.
 */
#include "engine/dsp/DeckEq.h"

#include <cmath>

namespace deckdsp
{

void DeckEq::prepare (double sampleRate) noexcept
{
    rate = sampleRate;
    for (int b = 0; b < 3; ++b)
    {
        eqBands[b].clearState();
        // The sentinel lies more than 30 dB from any target below 69 dB, so the next process call
        // takes such a target at once instead of gliding.
        eqState[b] = forceRecompute;
    }
}

void DeckEq::computeBand (Biquad& bq, int band, double gainDb, double sampleRate) noexcept
{
    static constexpr double frequencies[3] = { 120.0, 1000.0, 6000.0 };
    // The peak's centre gain is A squared, hence 40 rather than 20: +6 dB gives A = 1.41 and a
    // gain of about 2.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * M_PI * frequencies[band] / sampleRate;
    const double cosw = std::cos (w0);
    const double sinw = std::sin (w0);

    if (band == 1)
    {
        const double alpha = sinw * std::sinh (std::log (2.0) / 2.0 * 1.5 * w0 / sinw);
        bq.setNormalised (1.0 + alpha * A, -2.0 * cosw, 1.0 - alpha * A,
                          1.0 + alpha / A, -2.0 * cosw, 1.0 - alpha / A);
        return;
    }

    const double alpha = sinw / 2.0 * std::sqrt (2.0);  // shelf slope 1
    const double twoSqrtAAlpha = 2.0 * std::sqrt (A) * alpha;

    // At 0 dB A is 1 and either shelf's numerator equals its denominator, which leaves the signal
    // unchanged.
    if (band == 0)
        bq.setNormalised (A * ((A + 1.0) - (A - 1.0) * cosw + twoSqrtAAlpha),
                          2.0 * A * ((A - 1.0) - (A + 1.0) * cosw),
                          A * ((A + 1.0) - (A - 1.0) * cosw - twoSqrtAAlpha),
                          (A + 1.0) + (A - 1.0) * cosw + twoSqrtAAlpha,
                          -2.0 * ((A - 1.0) + (A + 1.0) * cosw),
                          (A + 1.0) + (A - 1.0) * cosw - twoSqrtAAlpha);
    else
        bq.setNormalised (A * ((A + 1.0) + (A - 1.0) * cosw + twoSqrtAAlpha),
                          -2.0 * A * ((A - 1.0) + (A + 1.0) * cosw),
                          A * ((A + 1.0) + (A - 1.0) * cosw - twoSqrtAAlpha),
                          (A + 1.0) - (A - 1.0) * cosw + twoSqrtAAlpha,
                          2.0 * ((A - 1.0) - (A + 1.0) * cosw),
                          (A + 1.0) - (A - 1.0) * cosw - twoSqrtAAlpha);
}

void DeckEq::process (float* l, float* r, int n, float lowDb, float midDb, float highDb) noexcept
{
    const double targets[3] = { lowDb, midDb, highDb };

    for (int b = 0; b < 3; ++b)
    {
        const double t = targets[b];
        // A glide covers 35% of the remaining distance per block, whatever n is: from 0 towards 6
        // dB the gain reaches 2.1, then 3.465.
        const double d = eqState[b];
        // A jump of more than 30 dB is a reset or a preset, not a knob turn: take it at once.
        const double e = std::abs (d - t) > 30.0 ? t : d + 0.35 * (t - d);

        if (std::abs (e - d) > 0.001 || d == forceRecompute)
        {
            // Snapping lands the gain exactly on its target. Without it a band returning to 0
            // would only come near, and the exact comparison with 0.0 below would keep failing.
            eqState[b] = std::abs (e - t) < 0.01 ? t : e;
            computeBand (eqBands[b], b, eqState[b], rate);
        }
    }

    if (eqState[0] == 0.0 && eqState[1] == 0.0 && eqState[2] == 0.0)
        return;

    float* channels[2] = { l, r };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* x = channels[ch];
        for (int i = 0; i < n; ++i)
        {
            // Each stage hands a float to the next while its own state keeps
            // the double result, so a cascade behaves like three float filters
            // with precise memories.
            const double y0 = eqBands[0].process (ch, (double) x[i]);
            const double y1 = eqBands[1].process (ch, (double) (float) y0);
            const double y2 = eqBands[2].process (ch, (double) (float) y1);
            x[i] = (float) y2;
        }
    }
}

} // namespace deckdsp
