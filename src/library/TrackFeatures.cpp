/*
 * Turns a track's mono samples into a loudness rating and a three-band peak envelope. The two
 * functions are independent and keep no state between calls. The envelope is built column by
 * column and scaled only at the end, because the common peak is not known before the last column
 * is measured.
 */
#include "library/TrackFeatures.h"

#include <algorithm>
#include <cmath>

#include <juce_core/juce_core.h>

namespace orvantis::TrackFeatures
{

double energy (const std::vector<float>& x)
{
    if (x.empty())
        return 0.0;
    double sum = 0.0;
    for (auto v : x)
        sum += (double) (v * v);
    const double rms = std::sqrt (sum / (double) x.size());
    // Near silence leaves here, so log10 never sees zero; above it, -18 dBFS gives (-18 + 30) / 24
    // = 0.5.
    if (rms < 1e-6)
        return 0.0;
    const double e = (20.0 * std::log10 (rms) + 30.0) / 24.0;
    return e < 0.0 ? 0.0 : std::min (1.0, e);
}

Waveform waveform (const std::vector<float>& x, double rate)
{
    // 44100 Hz gives 882 samples per column; the floor of 1 keeps the later division valid.
    const auto perColumn = (std::size_t) std::max (1, (int) (rate / 50.0));
    Waveform w;
    if (x.size() < perColumn)
    {
        w.pointsPerSecond = 1.0;
        return w;
    }

    const auto columns = x.size() / perColumn;
    w.low.assign (columns, 0.0f);
    w.mid.assign (columns, 0.0f);
    w.high.assign (columns, 0.0f);

    const auto aLow = (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 200.0 / rate));
    const auto aMid = (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 2500.0 / rate));
    // The filter states run on from column to column; resetting them would add a false jump at
    // every column edge.
    float lp1 = 0.0f, lp2 = 0.0f, peak = 0.0f;

    for (std::size_t c = 0; c < columns; ++c)
    {
        float lo = 0.0f, mi = 0.0f, hi = 0.0f;
        const float* s = x.data() + c * perColumn;
        for (std::size_t i = 0; i < perColumn; ++i)
        {
            const float v = s[i];
            lp1 = lp1 + (v - lp1) * aLow;
            lp2 = lp2 + (v - lp2) * aMid;
            lo = std::max (lo, std::abs (lp1));
            mi = std::max (mi, std::abs (lp2 - lp1));
            hi = std::max (hi, std::abs (v - lp2));
        }
        w.low[c] = lo;
        w.mid[c] = mi;
        w.high[c] = hi;
        peak = std::max ({ peak, lo, mi, hi });
    }

    // The floor avoids dividing by zero when the whole track is silent.
    const float scale = std::max (peak, 1e-6f);
    for (auto* band : { &w.low, &w.mid, &w.high })
        for (auto& v : *band)
            v = std::min (v / scale, 1.0f);
    w.pointsPerSecond = 50.0;
    return w;
}

} // namespace orvantis::TrackFeatures
