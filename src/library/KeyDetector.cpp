/*
 * Estimates the musical key of a mono signal. `detect` cuts it into half-overlapping frames, folds
 * each spectrum into twelve pitch classes and sums the results; `bestKey` then correlates that sum
 * with the major and minor profile at each of the twelve tonics and keeps the best match.
 */
#include "library/KeyDetector.h"

#include "library/MagnitudeFFT.h"

#include <cmath>

namespace orvantis::KeyDetector
{

namespace
{
    constexpr int fftSize = 8192;
    constexpr int hop = 4096;

    // Pearson correlation. `x` must already have its mean removed, and `sx` is its sum of squares.
    // The profile is rotated to the tonic: for tonic 9, pitch class 0 reads entry 3. The 1e-12
    // floor keeps a flat chroma from dividing by zero.
    double correlation (const std::array<double, 12>& x, double sx, const std::array<double, 12>& q, int tonic)
    {
        double meanQ = 0.0;
        for (auto v : q)
            meanQ += v;
        meanQ /= 12.0;

        double num = 0.0, sq = 0.0;
        for (int p = 0; p < 12; ++p)
        {
            num += x[(std::size_t) p] * (q[(std::size_t) (((p - tonic) % 12 + 12) % 12)] - meanQ);
            sq += (q[(std::size_t) p] - meanQ) * (q[(std::size_t) p] - meanQ);
        }
        return num / std::max (1e-12, std::sqrt (sq * sx));
    }
}

std::optional<MusicalKey> bestKey (const std::array<double, 12>& acc)
{
    bool any = false;
    double mean = 0.0;
    for (auto v : acc)
    {
        any = any || v > 0.0;
        mean += v;
    }
    if (! any)
        return std::nullopt;
    mean /= 12.0;

    std::array<double, 12> x {};
    double sx = 0.0;
    for (std::size_t p = 0; p < 12; ++p)
    {
        x[p] = acc[p] - mean;
        sx += x[p] * x[p];
    }

    MusicalKey best { 0, 0 };
    double bestR = 0.0;
    bool first = true;
    for (int t = 0; t < 12; ++t)
    {
        for (int minor = 0; minor < 2; ++minor)
        {
            const double r = correlation (x, sx, minor != 0 ? minorProfile : majorProfile, t);
            if (first || r > bestR)
            {
                bestR = r;
                best = { t, minor };
                first = false;
            }
        }
    }
    return best;
}

std::optional<MusicalKey> detect (const std::vector<float>& x, double rate)
{
    if (rate <= 0)
        return std::nullopt;

    // Pitch class of every bin from 55 Hz to 2 kHz; -1 marks a bin that is not used.
    std::vector<int> pitchClass (fftSize / 2, -1);
    int firstBin = fftSize / 2, lastBin = 0;
    for (int k = 1; k < fftSize / 2; ++k)
    {
        const double f = k * rate / fftSize;
        if (f < 55.0 || f > 2000.0)
            continue;
        // At 44100 Hz, bin 82 is 441.4 Hz, which rounds to note 69 and so to class 9.
        const long note = std::lround (12.0 * std::log2 (f / 440.0) + 69.0);
        pitchClass[(std::size_t) k] = (int) (((note % 12) + 12) % 12);
        firstBin = std::min (firstBin, k);
        lastBin = std::max (lastBin, k);
    }

    MagnitudeFFT fft (fftSize);
    std::vector<float> mags;
    std::array<double, 12> acc {};
    const auto n = x.size();

    // The first frame runs even when the signal is shorter than 8192 samples; a later tail that
    // does not fill a frame is left out.
    for (std::size_t start = 0; start == 0 || start + fftSize <= n; start += hop)
    {
        fft.magnitudes (x, start, mags);
        std::array<double, 12> c {};
        for (int k = firstBin; k <= lastBin; ++k)
        {
            const int p = pitchClass[(std::size_t) k];
            if (p < 0)
                continue;
            const float m = mags[(std::size_t) k];
            c[(std::size_t) p] += (double) (m * m);
        }
        double total = 0.0;
        for (auto v : c)
            total += v;
        // Each frame with energy adds 1 in total, so loud passages weigh no more than quiet ones;
        // silent frames add nothing.
        if (total > 0.0)
            for (std::size_t p = 0; p < 12; ++p)
                acc[p] += c[p] / total;
    }
    return bestKey (acc);
}

} // namespace orvantis::KeyDetector
