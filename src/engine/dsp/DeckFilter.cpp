/*
 * Turns one knob position into a low-pass or high-pass and runs a stereo block through it. The
 * knob's sign picks the type, and the coefficients are rebuilt from a gliding cutoff before the
 * samples are filtered. The signed cutoff carries both glide position and filter type from one
 * block to the next.
 */
#include "engine/dsp/DeckFilter.h"

#include <algorithm>
#include <cmath>

namespace deckdsp
{

void DeckFilter::prepare (double sampleRate) noexcept
{
    rate = sampleRate;
    filterBand.clearState();
}

double DeckFilter::targetCutoffHz (double x) noexcept
{
    // Equal knob steps multiply the cutoff by equal factors: -0.5 gives 2000 Hz and 0.5 about 447
    // Hz.
    return x < 0.0 ? 20000.0 * std::pow (0.01, -x) : 20.0 * std::pow (500.0, x);
}

void DeckFilter::setCoefficients (Biquad& band, bool lowPass, double cutoffHz, double sampleRate) noexcept
{
    // At a rate of 44100 Hz the upper limit is 19845 Hz, so the 20 kHz end stays below half the
    // rate.
    const double fc = std::clamp (cutoffHz, 10.0, 0.45 * sampleRate);
    const double w0 = 2.0 * M_PI * fc / sampleRate;
    const double cosw = std::cos (w0);
    const double alpha = std::sin (w0) / 1.4142;
    const double a0 = 1.0 + alpha;
    band.a1 = -2.0 * cosw / a0;
    band.a2 = (1.0 - alpha) / a0;
    if (lowPass)
    {
        band.b0 = band.b2 = (1.0 - cosw) / 2.0 / a0;
        band.b1 = (1.0 - cosw) / a0;
    }
    else
    {
        band.b0 = band.b2 = (1.0 + cosw) / 2.0 / a0;
        band.b1 = -(1.0 + cosw) / a0;
    }
}

void DeckFilter::process (float* l, float* r, int n, float x) noexcept
{
    if (std::abs (x) < 0.02f)
    {
        if (filterActive)
        {
            filterActive = false;
            filterBand.clearState();
        }
        return;
    }

    const bool lowPass = x < 0.0f;
    const double target = targetCutoffHz (x);
    double previous;

    if (filterActive && (filterCutoff < 0.0) == lowPass)
    {
        previous = std::abs (filterCutoff);
    }
    else
    {
        // Switched on, or the knob crossed the centre: the old state belongs to
        // the other filter type and would thump, so start clean at the target.
        filterActive = true;
        filterBand.clearState();
        previous = target;
    }

    // One block from 2000 Hz towards 200 Hz lands near 893 Hz, 35% of the way in log frequency.
    const double smoothed = std::exp (std::log (previous) + 0.35 * (std::log (target) - std::log (previous)));
    filterCutoff = lowPass ? -smoothed : smoothed;

    setCoefficients (filterBand, lowPass, smoothed, rate);

    for (int i = 0; i < n; ++i)
    {
        l[i] = (float) filterBand.process (0, (double) l[i]);
        r[i] = (float) filterBand.process (1, (double) r[i]);
    }
}

} // namespace deckdsp
