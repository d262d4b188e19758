/*
 * Scores candidate tracks against a reference track and sorts those that pass. rank() drops a
 * candidate at the first test it fails, in the order id, tempo, key, vocals, and only then adds up
 * the weighted parts. tempoDistance() and circlePosition() supply the raw distances, and no state
 * is kept between calls.
 */
#include "live/Suggest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvantis
{

double Suggest::tempoDistance (double referenceBpm, double candidateBpm)
{
    // For a reference of 120 and a candidate of 62, q is 0.517 and the doubled ratio 1.033, so the
    // distance is about 3.3. The reference must not be zero; rank() checks that before it calls.
    const auto q = candidateBpm / referenceBpm;
    return std::min ({ std::abs (q - 1.0), std::abs (q / 2.0 - 1.0), std::abs (2.0 * q - 1.0) }) * 100.0;
}

int Suggest::circlePosition (const MusicalKey& key)
{
    return ((key.tonic + (key.minor != 0 ? 3 : 0)) * 7 + 7) % 12;
}

std::vector<std::pair<std::string, double>> Suggest::rank (const SuggestCandidate& reference,
                                                           const std::vector<SuggestCandidate>& candidates,
                                                           const SuggestOptions& options)
{
    // Just above 6 so that a tempo exactly 6 % away survives the rounding of q.
    constexpr double maxTempoPercent = 6.000000001;

    const auto hasReferenceTempo = reference.bpm.has_value() && *reference.bpm > 0.0;
    const auto referenceTempo = hasReferenceTempo ? *reference.bpm : 0.0;
    const auto filter = options.vocals == 1 || options.vocals == 2 ? options.vocals : 0;

    std::vector<std::pair<std::string, double>> result;
    for (const auto& c : candidates)
    {
        if (c.id == reference.id)
            continue;

        double tempoScore = 0.0;
        if (hasReferenceTempo)
        {
            // The negated comparisons here and on the distance also reject NaN, which would
            // otherwise reach the sort and break its ordering.
            if (! c.bpm || ! (*c.bpm > 0.0))
                continue;
            const auto d = tempoDistance (referenceTempo, *c.bpm);
            if (! (d <= maxTempoPercent))
                continue;
            tempoScore = 1.0 - d / 6.0;
        }
        else
        {
            tempoScore = c.bpm ? 0.5 : 0.3;
        }

        double keyScore = 0.3;
        if (reference.key)
        {
            if (! c.key || ! reference.key->isCompatible (*c.key))
                continue;
            // The circle wraps: positions 11 and 0 differ by 11 but lie one step apart, which
            // scores 0.75 in the same mode.
            const auto steps = std::abs (circlePosition (*reference.key) - circlePosition (*c.key));
            const auto distance = std::min (steps, 12 - steps) + ((reference.key->minor != 0) != (c.key->minor != 0) ? 1 : 0);
            keyScore = std::max (0.0, 1.0 - 0.25 * distance);
        }

        // A fraction from 0.1 up to but not including 0.25 passes neither filter, and nor does an
        // unmeasured track.
        if (filter == 1 && ! (c.vocals && *c.vocals >= 0.25))
            continue;
        if (filter == 2 && ! (c.vocals && *c.vocals < 0.1))
            continue;

        const auto e = std::abs (c.energy - reference.energy);
        const auto energyTerm = e < 1.0 ? 0.2 * (1.0 - e) : 0.0;

        result.emplace_back (c.id, 0.45 * keyScore + 0.35 * tempoScore + energyTerm);
    }

    std::stable_sort (result.begin(), result.end(), [] (const auto& a, const auto& b)
    {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first < b.first;   // std::string compares bytes
    });
    return result;
}

} // namespace orvantis
