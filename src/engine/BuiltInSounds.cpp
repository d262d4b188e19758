/*
 * Renders six short mono effects sample by sample into float vectors and maps each sound to its
 * stored text and title. synthesiseBuiltIn rejects bad input, sizes a zero-filled buffer from
 * lengthSeconds, lets one recipe write into it, then scales the peak and ramps both ends, so the
 * recipes need not agree on loudness. The pitched recipes keep their phase in cycles and add
 * frequency / rate per sample, which keeps the wave continuous while the pitch moves. The two
 * noisy recipes advance the caller's generator, so their result depends on its state.
 */
#include "engine/BuiltInSounds.h"

#include <algorithm>
#include <cmath>

namespace tesk
{

namespace
{
    constexpr double twoPi = 6.283185307179586;

    struct SoundNames
    {
        BuiltInSound sound;
        const char* rawValue;
        const char* title;
    };

    // Lookups search by value or text, so row order does not matter here. A new sound needs a row
    // as well as a case in lengthSeconds and in synthesiseBuiltIn; without the row it yields an
    // empty result.
    constexpr std::array<SoundNames, 6> names { {
        { BuiltInSound::airHorn, "airHorn", "Air horn" },
        { BuiltInSound::siren,   "siren",   "Siren" },
        { BuiltInSound::laser,   "laser",   "Laser" },
        { BuiltInSound::riser,   "riser",   "Riser" },
        { BuiltInSound::noise,   "noise",   "Noise sweep" },
        { BuiltInSound::boom,    "boom",    "Boom" },
    } };

    const SoundNames* find (BuiltInSound sound) noexcept
    {
        for (const auto& n : names)
            if (n.sound == sound)
                return &n;
        return nullptr;
    }

    double frac (double x) noexcept { return x - std::floor (x); }

    /** Noise in [-1, 1) from the generator's next double. */
    double noiseValue (juce::Random& random) noexcept { return 2.0 * random.nextDouble() - 1.0; }

    // Lengths are truncated toward zero: 1.4 x 44100 is 61739.99... in doubles.
    int samplesFor (double seconds, double a) noexcept { return (int) (seconds * a); }

    void airHorn (std::vector<float>& out, double a)
    {
        // The horn stops at 0.42 s of its 0.55 s buffer; the rest keeps the zeros it was created
        // with.
        const int end = std::min ((int) out.size(), samplesFor (0.42, a));
        const std::array<double, 4> partials { 440.0, 554.4, 659.3, 443.0 };
        std::array<double, 4> phase {};
        for (int j = 0; j < end; ++j)
        {
            const double t = j / a;
            const double v = 1.0 + 0.006 * std::sin (37.69911184307752 * t);
            double s = 0.0;
            for (size_t p = 0; p < partials.size(); ++p)
            {
                phase[p] += partials[p] * v / a;
                s += 2.0 * frac (phase[p]) - 1.0;
            }
            // Linear 10 ms attack and 30 ms release: t = 0.005 gives 0.5, and so does t = 0.405.
            double e = 1.0;
            if (t / 0.01 < 1.0)
                e = t / 0.01;
            else if ((0.42 - t) / 0.03 < 1.0)
                e = (0.42 - t) / 0.03;
            out[(size_t) j] = (float) (std::tanh (0.6 * s) * 0.55 * e);
        }
    }

    void siren (std::vector<float>& out, double a)
    {
        const double n = (double) out.size();
        double phase = 0.0;
        for (size_t j = 0; j < out.size(); ++j)
        {
            // One raised-cosine sweep over the whole buffer: 600 Hz at the start, 1300 Hz in the
            // middle, back towards 600 Hz at the end.
            const double f = (0.5 - 0.5 * std::cos (twoPi * (double) j / n)) * 700.0 + 600.0;
            phase += f / a;
            // A triangle wave from the distance to the nearest whole cycle: phase 0 gives -1, 0.25
            // gives 0 and 0.5 gives 1, before the 0.45 gain.
            out[j] = (float) ((4.0 * std::abs (phase - std::floor (phase + 0.5)) - 1.0) * 0.45);
        }
    }

    void laser (std::vector<float>& out, double a)
    {
        const int c = std::min ((int) out.size(), samplesFor (0.2, a));
        double phase = 0.0;
        for (int j = 0; j < c; ++j)
        {
            const double r = (double) j / (double) c;
            // Exponential fall from 2400 Hz towards 144 Hz, passing about 588 Hz halfway.
            const double f = 2400.0 * std::pow (0.06, r);
            phase += f / a;
            const double square = frac (phase) < 0.5 ? 0.35 : -0.35;
            double sample = (1.0 - r) * square;
            // The attack is counted in samples, not seconds, so it gets shorter as the rate rises:
            // about 0.9 ms at 44.1 kHz.
            if (j / 40.0 < 1.0)
                sample *= j / 40.0;
            out[(size_t) j] = (float) sample;
        }
    }

    void riser (std::vector<float>& out, double a, juce::Random& random)
    {
        const double n = (double) out.size();
        double phase = 0.0, y = 0.0;
        for (size_t j = 0; j < out.size(); ++j)
        {
            const double p = (double) j / n;
            const double f = (9000.0 * p * p + 300.0) / a;
            double c = f < 0.45 ? twoPi * f : 2.827433388230814;
            // The one-pole low-pass y += (x - y) c is stable only for c < 2; below
            // about 29.2 kHz the sweep's coefficient passes 2 and y runs off to
            // infinity (then NaN) within the sound. Capped, rates of 29.4 kHz and
            // above (where c never reaches 1.99) keep the sound unchanged.
            c = std::min (c, 1.99);
            // The tone climbs a decade, from 200 Hz towards 2000 Hz, with about 632 Hz at the
            // midpoint.
            phase += 200.0 * std::pow (10.0, p) / a;
            y = y + (noiseValue (random) - y) * c;
            double sample = (0.3 * std::sin (twoPi * phase) + 0.9 * y) * (0.55 * p + 0.15);
            // Fades over the last hundredth of the sound, 20 ms of 2 s; p = 0.995 gives a gain of
            // 0.5.
            const double tail = (1.0 - p) / 0.01;
            if (tail < 1.0)
                sample *= tail;
            out[j] = (float) sample;
        }
    }

    void noiseSweep (std::vector<float>& out, double a, juce::Random& random)
    {
        const double n = (double) out.size();
        double low = 0.0, band = 0.0;
        for (size_t j = 0; j < out.size(); ++j)
        {
            const double h = std::pow (30.0, 0.5 - 0.5 * std::cos (twoPi * (double) j / n));
            // Limiting fc to a / 6 keeps f at or below 2 sin(pi / 6) = 1. At 44.1 kHz the sweep
            // therefore flattens at 7350 Hz instead of reaching 9000 Hz.
            const double fc = std::min (a / 6.0, 300.0 * h);
            const double f = 2.0 * std::sin (juce::MathConstants<double>::pi * fc / a);
            low = low + f * band;
            // Uses the low value updated just above; swapping the two lines changes the filter's
            // feedback.
            band = band + (noiseValue (random) - low - 0.5 * band) * f;
            out[j] = (float) (0.5 * band);
        }
    }

    void boom (std::vector<float>& out, double a)
    {
        double phase = 0.0;
        for (size_t j = 0; j < out.size(); ++j)
        {
            const double t = (double) j / a;
            const double f = 55.0 * std::exp (-3.0 * t) + 35.0;
            phase += f / a;
            // At 1.4 s the decay is still about 0.11, so the closing ramp in synthesiseBuiltIn is
            // what brings the end to zero.
            double sample = 0.75 * std::tanh (1.8 * std::sin (twoPi * phase)) * std::exp (-1.6 * t);
            if ((double) j / 64.0 < 1.0)
                sample *= (double) j / 64.0;
            out[j] = (float) sample;
        }
    }

    double lengthSeconds (BuiltInSound sound) noexcept
    {
        switch (sound)
        {
            case BuiltInSound::airHorn: return 0.55;
            case BuiltInSound::siren:   return 1.2;
            case BuiltInSound::laser:   return 0.28;
            case BuiltInSound::riser:   return 2.0;
            case BuiltInSound::noise:   return 1.6;
            case BuiltInSound::boom:    return 1.4;
        }
        return 0.0;
    }
} // namespace

juce::String soundRawValue (BuiltInSound sound)
{
    const auto* n = find (sound);
    return n != nullptr ? juce::String (n->rawValue) : juce::String();
}

juce::String soundTitle (BuiltInSound sound)
{
    const auto* n = find (sound);
    return n != nullptr ? juce::String (n->title) : juce::String();
}

std::optional<BuiltInSound> soundFromRawValue (const juce::String& text)
{
    for (const auto& n : names)
        if (text == n.rawValue)
            return n.sound;
    return std::nullopt;
}

std::vector<float> synthesiseBuiltIn (BuiltInSound sound, double a, juce::Random& random)
{
    // Written as a negated comparison so that NaN is refused too; infinity needs its own test.
    // Both must precede the conversion of the length to int.
    if (find (sound) == nullptr || ! (a > 0.0) || ! std::isfinite (a))
        return {};

    // A tiny rate can truncate to no samples at all: 0.55 s at rate 1 gives 0.
    const int n = samplesFor (lengthSeconds (sound), a);
    if (n <= 0)
        return {};
    std::vector<float> out ((size_t) n, 0.0f);

    switch (sound)
    {
        case BuiltInSound::airHorn: airHorn (out, a); break;
        case BuiltInSound::siren:   siren (out, a); break;
        case BuiltInSound::laser:   laser (out, a); break;
        case BuiltInSound::riser:   riser (out, a, random); break;
        case BuiltInSound::noise:   noiseSweep (out, a, random); break;
        case BuiltInSound::boom:    boom (out, a); break;
    }

    float m = 0.0f;
    for (auto x : out)
        m = std::max (m, std::abs (x));
    // An all-zero buffer is left alone, which avoids dividing by a zero peak.
    if (m > 0.0f)
    {
        const auto scale = (float) (0.7 / (double) m);
        for (auto& x : out)
            x *= scale;
    }

    // Ramps of 4 ms (176 samples at 44.1 kHz), limited to a quarter of the sound so that they
    // cannot overlap. With n below 4, k is 0 and the loop, with its division by k, is skipped.
    const int k = std::min (n / 4, (int) (0.004 * a));
    for (int i = 0; i < k; ++i)
    {
        const float g = (float) i / (float) k;
        out[(size_t) i] *= g;
        out[(size_t) (n - 1 - i)] *= g;
    }
    return out;
}

} // namespace tesk
