/*
 * Follows the beats of an onset envelope one by one and turns their times into grid anchors, in
 * steps A to G of a single call. The tracker predicts a beat, looks for an envelope peak near it
 * and predicts the next one from a line through recent detections. It records one entry per beat
 * in P (position in frames) and D (1 when detected, 0 when only predicted), so later steps index
 * both by beat number. Positions then become seconds, are compared with the constant grid,
 * smoothed, sampled every 16 beats and thinned. A step that finds too little evidence returns an
 * empty list.
 */
#include "library/TempoDrift.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace orvantis::TempoDrift
{

namespace
{
    struct Line
    {
        double slope = 0.0, intercept = 0.0;
        bool valid = false;  // false when the x values have no spread
        double at (double x) const noexcept { return intercept + slope * x; }
    };

    // Sums are taken around the means, so points (0, 10), (1, 12), (2, 14) give sxy = 4, sxx = 2,
    // slope 2 and intercept 10. When all x are equal the slope stays 0 and `at` returns the mean
    // of y. With no points the line is zero and invalid.
    template <typename XAt, typename YAt>
    Line leastSquares (std::size_t count, XAt&& xAt, YAt&& yAt)
    {
        Line line;
        if (count == 0)
            return line;
        double mx = 0.0, my = 0.0;
        for (std::size_t i = 0; i < count; ++i)
        {
            mx += xAt (i);
            my += yAt (i);
        }
        mx /= (double) count;
        my /= (double) count;
        double sxy = 0.0, sxx = 0.0;
        for (std::size_t i = 0; i < count; ++i)
        {
            const double dx = xAt (i) - mx;
            sxy += dx * (yAt (i) - my);
            sxx += dx * dx;
        }
        line.valid = sxx > 0.0;
        line.slope = line.valid ? sxy / sxx : 0.0;
        line.intercept = my - line.slope * mx;
        return line;
    }

    // `index` is the whole frame, used to compare the envelope with the threshold; `position` is
    // the refined, fractional frame, used for timing.
    struct Peak
    {
        bool found = false;
        std::size_t index = 0;
        double position = 0.0;
    };

    // Largest value in [from, to] (first on ties), refined with a parabola through
    // its neighbours; `from` >= 1 and `to` <= n - 2 so both neighbours exist.
    Peak findPeak (const std::vector<float>& e, double fromD, double toD)
    {
        const auto n = (long long) e.size();
        const long long from = std::max (1LL, (long long) std::ceil (fromD));
        const long long to = std::min ((long long) std::floor (toD), n - 2);
        Peak peak;
        if (from > to)
            return peak;
        auto best = from;
        for (auto i = from + 1; i <= to; ++i)
            if (e[(std::size_t) i] > e[(std::size_t) best])
                best = i;
        const double a = e[(std::size_t) best - 1], c = e[(std::size_t) best], d = e[(std::size_t) best + 1];
        // Vertex of the parabola through the three values: 1, 3, 2 gives den = -3 and delta =
        // 0.17, a shift towards the larger neighbour. A flat or upward curve has no maximum, so
        // the whole frame is kept, which also avoids dividing by zero.
        const double den = a - 2.0 * c + d;
        const double delta = den < 0.0 ? std::clamp (0.5 * (a - d) / den, -0.5, 0.5) : 0.0;
        peak.found = true;
        peak.index = (std::size_t) best;
        peak.position = (double) best + delta;
        return peak;
    }

    // Takes the upper middle value for an even count: 1, 2, 3, 4 gives 3. `v` must not be empty;
    // it is a copy, so the caller's order survives the sort.
    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    }
}

std::vector<BeatGrid::Anchor> anchors (const std::vector<float>& e, double rate, const BeatGrid& grid)
{
    const auto n = e.size();
    if (n < 64 || grid.bpm <= 0.0 || rate <= 0.0)
        return {};

    // One envelope value covers 256 samples: 44100 Hz gives about 172.3 frames per second, and a
    // beat at 120 BPM then lasts about 86.1 frames.
    const double fps = rate / 256.0;
    const double fpb0 = 60.0 / grid.bpm * fps;
    const double f0 = grid.firstBeat * fps;

    // A. Onset threshold: a fraction of the mean of the strongest envelope values.
    const auto k = n / 20;
    // Sorts a copy because tracking needs the envelope in time order. With at least 64 values k is
    // 3 or more, so the mean below never divides by zero.
    std::vector<float> sorted (e);
    std::partial_sort (sorted.begin(), sorted.begin() + (std::ptrdiff_t) k, sorted.end(), std::greater<float>());
    double topSum = 0.0;
    for (std::size_t i = 0; i < k; ++i)
        topSum += sorted[i];
    const float threshold = 0.15f * (float) (topSum / (double) k);
    if (threshold <= 0.0f)
        return {};

    // B. Beat tracking with an adaptive period.
    if (! ((double) n - 1.0 > 0.15 * fpb0 + f0))
        return {};

    std::vector<double> P;
    std::vector<char> D;
    // Beat number and position of the last 8 detected beats at most; predicted beats stay out so
    // they cannot confirm themselves.
    std::vector<double> X, Y;
    double period = fpb0;
    int misses = 0;
    int b = 0;
    double q = f0;
    // The first beat is searched a quarter beat either side; later ones use 0.15 of the current
    // period.
    double h = 0.25 * fpb0;

    auto updatePeriod = [&]
    {
        const auto line = leastSquares (X.size(), [&] (std::size_t i) { return X[i]; }, [&] (std::size_t i) { return Y[i]; });
        // Keeps a few badly placed peaks from driving the period away from the grid's tempo.
        if (line.valid)
            period = std::clamp (line.slope, 0.5 * fpb0, 2.0 * fpb0);
    };

    while (true)
    {
        const auto peak = findPeak (e, q - h, q + h);
        if (peak.found && peak.position >= 0.0 && e[peak.index] >= threshold)
        {
            P.push_back (peak.position);
            D.push_back (1);
            X.push_back ((double) b);
            Y.push_back (peak.position);
            if (X.size() > 8)
            {
                X.erase (X.begin());
                Y.erase (Y.begin());
            }
            misses = 0;
            if (X.size() >= 4)
                updatePeriod();
        }
        else
        {
            // A missed beat still takes its predicted position, so the indices of P and D remain
            // beat numbers.
            P.push_back (q);
            D.push_back (0);
            ++misses;
            if (X.size() >= 4)
                updatePeriod();
        }

        if (misses == 6)
        {
            // Re-acquisition: after six silent beats, look for a clear pulse at another tempo.
            const auto s = (long long) P.back();
            // Eight seconds of frames; at least half of that must remain in the envelope for the
            // search to start.
            long long W = (long long) (8.0 * fps);
            const auto nn = (long long) n;
            if (s >= 0 && s + W / 2 < nn && s < std::min (nn, s + W))
            {
                int strong = 0;
                for (auto j = s; j < std::min (nn, s + W); ++j)
                    if (e[(std::size_t) j] >= threshold)
                        ++strong;
                if (strong > 7)
                {
                    W = std::min (W, nn - s);
                    long long bestLag = 0;
                    double bestR = -1.0;
                    const auto gFrom = (long long) std::floor (0.65 * period);
                    const auto gTo = (long long) std::ceil (1.5 * period);
                    for (auto g = gFrom; g <= gTo; ++g)
                    {
                        if (g <= 0 || g >= W)
                            continue;
                        double sum = 0.0;
                        for (auto j = s + g; j < s + W; ++j)
                            sum += (double) e[(std::size_t) (j - g)] * (double) e[(std::size_t) j];
                        // Divides by the number of products, which shrinks as the lag grows;
                        // otherwise short lags would win merely by having more terms.
                        const double r = sum / (double) (W - g);
                        if (r > bestR)
                        {
                            bestR = r;
                            bestLag = g;
                        }
                    }
                    // A lag within 8 % of the current period is not another tempo, so the tracker
                    // carries on as before.
                    if (bestLag > 0 && std::abs ((double) bestLag / period - 1.0) >= 0.08)
                    {
                        const double g = (double) bestLag;
                        const auto p2 = findPeak (e, (double) s + g - 0.5 * g, (double) s + g + 0.5 * g);
                        if (p2.found && p2.position >= 0.0 && e[p2.index] >= threshold)
                        {
                            // Restarts the fit from the new pulse. Moving the last position to one
                            // period before the peak makes the prediction below, P.back() +
                            // period, land exactly on it.
                            X.assign (1, (double) (b + 1));
                            Y.assign (1, p2.position);
                            period = g;
                            P.back() = p2.position - g;
                        }
                    }
                }
            }
            // Reset even when no new pulse was found, so the next attempt comes after six more
            // misses.
            misses = 0;
        }

        ++b;
        // With three points or fewer a line is too unsteady to extrapolate, so the prediction
        // steps one period on from the last position.
        if (X.size() <= 3)
        {
            q = P.back() + period;
        }
        else
        {
            const auto line = leastSquares (X.size(), [&] (std::size_t i) { return X[i]; }, [&] (std::size_t i) { return Y[i]; });
            q = line.at ((double) b);
        }
        h = 0.15 * period;
        // A beat per frame is already impossible; stop a pathological line walking backwards.
        if (! (q + h < (double) n - 1.0) || P.size() > n)
            break;
    }

    // C. Decision: does the music really move away from the constant grid?
    const auto B = P.size();
    if (B < 32)
        return {};

    // Absolute times of the tracked beats. (Measuring them from the first tracked
    // beat and placing that at firstBeat would shift every anchor by however far
    // the tracker found beat 0 from firstBeat: up to a quarter beat.)
    std::vector<double> T (B);
    for (std::size_t i = 0; i < B; ++i)
        T[i] = P[i] / fps;

    std::size_t detected = 0;
    for (auto d : D)
        detected += d != 0 ? 1 : 0;
    // At least a third of the beats must be real detections: 33 out of 100.
    if (detected < B / 3)
        return {};

    std::vector<double> all;
    int run = 0, longestRun = 0;
    for (std::size_t start = 0; start < B; start += 16)
    {
        std::vector<double> devs;
        for (std::size_t i = start; i < std::min (B, start + 16); ++i)
            if (D[i] != 0)
                devs.push_back (T[i] - grid.beatTime ((double) i));
        for (auto d : devs)
            all.push_back (std::abs (d));
        // The median keeps its sign here, so onsets scattered evenly around the grid cancel out,
        // while a shared offset above 20 ms counts. A block with fewer than 4 detections neither
        // extends nor ends a run.
        if (devs.size() >= 4)
        {
            if (std::abs (median (devs)) > 0.02)
                longestRun = std::max (longestRun, ++run);
            else
                run = 0;
        }
    }
    // Drift means a typical distance of 12 ms or more over the whole track, or two blocks in a row
    // that are off.
    const bool drifts = (! all.empty() && median (all) >= 0.012) || longestRun >= 2;
    if (! drifts)
        return {};

    // D. Smoothed beat times: a local straight line through nearby detected beats.
    std::vector<double> S (B);
    // Beat 0 stays on the grid's first beat, the same starting point that steps E to G use.
    S[0] = grid.firstBeat;
    for (std::size_t i = 1; i < B; ++i)
    {
        std::vector<std::size_t> near;
        const auto lo = i >= 4 ? i - 4 : 0;
        const auto hi = std::min (B - 1, i + 4);
        for (auto j = lo; j <= hi; ++j)
            if (D[j] != 0)
                near.push_back (j);
        const auto line = leastSquares (near.size(), [&] (std::size_t m) { return (double) near[m]; },
                                        [&] (std::size_t m) { return T[near[m]]; });
        // Fewer than three detected beats within four either side cannot support a line, so the
        // tracked time stands.
        S[i] = near.size() >= 3 && line.valid ? line.at ((double) i) : T[i];
    }

    // Largest distance of detected beats strictly between two points from their line.
    auto largestDeviation = [&] (double pb, double pt, double nb, double nt)
    {
        // Compares smoothed times, so a single jittery onset does not force an anchor. The result
        // is 0 when no detected beat lies in between.
        double worst = 0.0;
        bool any = false;
        for (auto j = (std::size_t) std::floor (pb) + 1; (double) j < nb && j < B; ++j)
        {
            if ((double) j <= pb || D[j] == 0)
                continue;
            const double line = pt + ((double) j - pb) * (nt - pt) / (nb - pb);
            worst = std::max (worst, std::abs (line - S[j]));
            any = true;
        }
        return std::make_pair (any, worst);
    };

    // E. Anchors every 16 beats, with an extra one 8 beats earlier where the
    // straight segment would miss the beats by more than 10 ms.
    std::vector<BeatGrid::Anchor> result;
    double pb = 0.0, pt = grid.firstBeat;
    for (std::size_t beat = 16; beat < B; beat += 16)
    {
        const auto [any, worst] = largestDeviation (pb, pt, (double) beat, S[beat]);
        // For the segment from beat 16 to 32 the extra anchor sits at beat 24, which keeps the
        // list in beat order.
        if (any && worst > 0.01)
            result.push_back ({ (double) (beat - 8), S[beat - 8] });
        result.push_back ({ (double) beat, S[beat] });
        pb = (double) beat;
        pt = S[beat];
    }

    // F. Simplification: drop anchors the neighbouring straight line already explains.
    while (result.size() >= 2)
    {
        bool removed = false;
        BeatGrid::Anchor previous { 0.0, grid.firstBeat };
        for (std::size_t c = 0; c + 1 < result.size(); ++c)
        {
            const auto& next = result[c + 1];
            // No detected beat in between counts as explained.
            const auto worst = largestDeviation (previous.beat, previous.time, next.beat, next.time).second;
            // The whole widened segment is measured each time, so errors do not add up over
            // repeated removals. The scan then restarts, since the neighbours have changed; the
            // last anchor is never a candidate.
            if (worst < 0.006)
            {
                result.erase (result.begin() + (std::ptrdiff_t) c);
                removed = true;
                break;
            }
            previous = result[c];
        }
        if (! removed)
            break;
    }

    // G. Validation: no segment may be faster than double or slower than half the tempo.
    const double spb = 60.0 / grid.bpm;
    BeatGrid::Anchor previous { 0.0, grid.firstBeat };
    for (const auto& a : result)
    {
        const double beats = a.beat - previous.beat;
        const double secondsPerBeat = beats != 0.0 ? (a.time - previous.time) / beats : 0.0;
        // At 120 BPM a segment must take more than 0.25 s and less than 1 s per beat. The negated
        // test also rejects NaN, and one bad segment discards all anchors.
        if (! (secondsPerBeat > 0.5 * spb && secondsPerBeat < 2.0 * spb))
            return {};
        previous = a;
    }
    return result;
}

} // namespace orvantis::TempoDrift
