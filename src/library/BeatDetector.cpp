/*
 * Turns mono samples into an onset envelope, and an envelope into a constant-tempo grid.
 * onsetEnvelope measures how much the spectrum rises from frame to frame. detectGrid
 * autocorrelates that envelope, ranks tempi with tempoScore, refines the winner and then looks for
 * the first beat. Lags and offsets are counted in envelope frames, so detectGrid needs the sample
 * rate of the audio behind the envelope.
 */
#include "library/BeatDetector.h"

#include "library/MagnitudeFFT.h"

#include <algorithm>
#include <cmath>

namespace orvantis::BeatDetector
{

std::vector<float> onsetEnvelope (const std::vector<float>& x)
{
    const auto n = x.size();
    if (n < (std::size_t) frameSize)
        return {};
    // Only whole frames count: 1280 samples give (1280 - 1024) / 256 + 1 = 2 frames, the fewest
    // that have a difference to measure.
    const auto frames = (n - (std::size_t) frameSize) / hopSize + 1;
    if (frames <= 1)
        return {};

    MagnitudeFFT fft (frameSize);
    std::vector<float> mags, previous (frameSize / 2, 0.0f), current (frameSize / 2, 0.0f);
    std::vector<float> flux (frames, 0.0f);

    for (std::size_t j = 0; j < frames; ++j)
    {
        fft.magnitudes (x, j * hopSize, mags);
        for (std::size_t k = 0; k < mags.size(); ++k)
            current[k] = std::log (100.0f * mags[k] + 1.0f);

        // Frame 0 has no predecessor, so its flux stays 0.
        if (j > 0)
        {
            double sum = 0.0;
            for (std::size_t k = 0; k < current.size(); ++k)
                sum += std::max (0.0f, current[k] - previous[k]);
            flux[j] = (float) sum;
        }
        std::swap (previous, current);
    }

    // Subtract a 16-frame trailing mean so steady loudness does not count as onsets.
    std::vector<float> env (frames);
    double running = 0.0;
    for (std::size_t j = 0; j < frames; ++j)
    {
        running += flux[j];
        // From frame 16 on, the oldest value leaves the sum, which then spans 16 frames including
        // the current one; 0.0625 is 1/16.
        if (j >= 16)
            running -= flux[j - 16];
        const double mean = j < 16 ? running / (double) (j + 1) : running * 0.0625;
        env[j] = std::max (0.0f, flux[j] - (float) mean);
    }
    return env;
}

double tempoScore (const std::vector<float>& ac, double fpm, double bpm)
{
    const auto L = ac.size();
    double sum = 0.0;
    int count = 0;
    for (int k = 1; k <= 16; ++k)
    {
        // fpm / bpm is the number of frames per beat. At 44100 Hz, 120 BPM gives 86.13, so the
        // first beat blends ac[86] and ac[87] with weights 0.87 and 0.13.
        const double lag = k * fpm / bpm;
        const auto i = (std::size_t) lag;
        const double f = lag - (double) i;
        // Lags grow with k, so the later ones would fall off the table too. Dividing by the beats
        // actually read keeps the result a mean.
        if (i + 1 >= L)
            break;
        sum += ac[i] * (1.0 - f) + ac[i + 1] * f;
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

namespace
{
    std::vector<float> autocorrelation (const std::vector<float>& e, double fpm)
    {
        const auto n = e.size();
        // 17 beats at 78 BPM cover the longest lag asked for, 16 beats at 77 BPM in the fine
        // search.
        const auto maxLag = std::min ((long long) n - 1, (long long) (fpm / 78.0 * 17.0) + 2);
        const auto L = (std::size_t) std::max (1LL, maxLag + 1);
        std::vector<float> ac (L, 0.0f);
        const float* d = e.data();

        for (std::size_t b = 0; b < L; ++b)
        {
            const auto count = n > b ? n - b : 0;
            // Four partial sums let the compiler keep several multiply-adds in flight.
            double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            std::size_t i = 0;
            for (; i + 4 <= count; i += 4)
            {
                s0 += (double) (d[i] * d[i + b]);
                s1 += (double) (d[i + 1] * d[i + 1 + b]);
                s2 += (double) (d[i + 2] * d[i + 2 + b]);
                s3 += (double) (d[i + 3] * d[i + 3 + b]);
            }
            for (; i < count; ++i)
                s0 += (double) (d[i] * d[i + b]);
            // Dividing by the number of overlapping pairs keeps long lags, which have fewer pairs,
            // comparable with short ones.
            ac[b] = (float) ((s0 + s1 + s2 + s3) / (double) std::max<std::size_t> (1, count));
        }
        return ac;
    }
}

std::optional<BeatGrid> detectGrid (const std::vector<float>& e, double sampleRate)
{
    const auto n = e.size();
    if (n <= 64 || sampleRate <= 0)
        return std::nullopt;

    const double fps = sampleRate / hopSize;
    const double fpm = fps * 60.0;
    const auto ac = autocorrelation (e, fpm);

    // Coarse search, weighted towards 128 BPM so that double and half tempi lose.
    double winner = 78.0, best = -1.0;
    // Tries 78 to 180 BPM in steps of 0.5. The weight is 1 at 128 BPM, about 0.89 at 180 and 0.77
    // at 78.
    for (int c = 0; c < 205; ++c)
    {
        const double t = 78.0 + 0.5 * c;
        const double l = std::log2 (t / 128.0);
        const double score = tempoScore (ac, fpm, t) * std::exp (-0.5 * l * l);
        if (c == 0 || score > best)
        {
            best = score;
            winner = t;
        }
    }

    double refined = winner - 1.0;
    best = -1.0;
    bool first = true;
    for (double t = winner - 1.0; t <= winner + 1.0; t += 0.01)
    {
        // Unweighted here, so the pull towards 128 BPM does not shift the fine result.
        const double score = tempoScore (ac, fpm, t);
        if (first || score > best)
        {
            best = score;
            refined = t;
            first = false;
        }
    }
    const double bpm = std::round (100.0 * refined) / 100.0;

    // Phase: the offset whose comb of beat positions collects the most onset energy.
    const double period = fpm / bpm;
    // Offsets within one period are enough, since a later start only repeats a comb with its first
    // beats missing.
    const auto offsets = std::min (n, (std::size_t) std::ceil (period));
    std::size_t offset = 0;
    double bestSum = -1.0;
    for (std::size_t j = 0; j < offsets; ++j)
    {
        double sum = 0.0;
        for (double p = (double) j; (std::size_t) p < n; p += period)
            sum += e[(std::size_t) p];
        if (j == 0 || sum > bestSum)
        {
            bestSum = sum;
            offset = j;
        }
    }

    return BeatGrid { bpm, (double) offset / fps, {} };
}

} // namespace orvantis::BeatDetector
