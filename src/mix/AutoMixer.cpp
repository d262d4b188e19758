/*
 * Builds a playing order by repeatedly taking the cheapest next track. order() picks a start, then
 * calls cost() for each track still in the pool against the last one placed, so the work grows
 * with the square of the pool size. cost() is a plain sum of key, tempo and energy terms, which
 * means their scales decide how they trade off against each other.
 */
#include "mix/AutoMixer.h"

#include "library/TempoMatcher.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace orvantis
{

namespace
{
    // Camelot number minus one: the position on the wheel.
    int wheelPosition (const MusicalKey& k) noexcept
    {
        // The double modulo brings a negative tonic into 0..11 too. A minor (tonic 9) becomes
        // relative major 0 and position 7.
        const int tonic = ((k.tonic % 12) + 12) % 12;
        const int relativeMajor = k.minor != 0 ? (tonic + 3) % 12 : tonic;
        return ((relativeMajor * 7) % 12 + 7) % 12;
    }

    double keyCost (const MixCandidate& a, const MixCandidate& b) noexcept
    {
        // An unknown key costs as much as one and a half wheel steps: worse than a neighbouring
        // key, better than one two steps away.
        if (! a.key || ! b.key)
            return 3.0;
        const int diff = std::abs (wheelPosition (*a.key) - wheelPosition (*b.key));
        const int distance = std::min (diff, 12 - diff);
        const int modeChange = (a.key->minor != 0) != (b.key->minor != 0) ? 1 : 0;
        return 2.0 * (distance + modeChange);
    }

    double tempoCost (const MixCandidate& current, const MixCandidate& next) noexcept
    {
        const auto from = usableBpm (current.bpm);
        const auto to = usableBpm (next.bpm);
        if (! from || ! to)
            return 3.0;
        // Half and double tempo mix as well as the same tempo.
        const double rate = TempoMatcher::match (*to, *from, 100.0).rate;
        // A rate of 1.04 costs 2, the same as one wheel step; at 1.06 the cost reaches the 3
        // charged for an unknown tempo.
        return 50.0 * std::abs (rate - 1.0);
    }

    double energyCost (const MixCandidate& current, const MixCandidate& next) noexcept
    {
        // Only a fall in energy costs anything, so cost() is not symmetric: going from 0.8 to 0.5
        // adds 1.2, the reverse adds nothing.
        const double drop = current.energy - next.energy;
        return drop > 0.0 ? 4.0 * drop : 0.0;
    }
}

double AutoMixer::cost (const MixCandidate& current, const MixCandidate& next)
{
    return keyCost (current, next) + tempoCost (current, next) + energyCost (current, next);
}

std::vector<MixCandidate> AutoMixer::order (std::vector<MixCandidate> pool, std::optional<std::string> startId)
{
    std::vector<MixCandidate> result;
    if (pool.empty())
        return result;
    result.reserve (pool.size());

    // The pool size stands for "not found", so an unknown start id falls through to the
    // slowest-track search.
    size_t start = pool.size();
    if (startId)
        for (size_t i = 0; i < pool.size() && start == pool.size(); ++i)
            if (pool[i].id == *startId)
                start = i;

    if (start == pool.size())
    {
        const auto tempoOf = [] (const MixCandidate& c)
        {
            return usableBpm (c.bpm).value_or (std::numeric_limits<double>::infinity());
        };

        start = 0;
        for (size_t i = 1; i < pool.size(); ++i)
        {
            const double a = tempoOf (pool[i]), b = tempoOf (pool[start]);
            if (a < b || (a == b && pool[i].energy < pool[start].energy))
                start = i;
        }
    }

    result.push_back (std::move (pool[start]));
    pool.erase (pool.begin() + (std::ptrdiff_t) start);

    while (! pool.empty())
    {
        const auto& current = result.back();
        size_t best = 0;
        double bestCost = cost (current, pool[0]);
        for (size_t i = 1; i < pool.size(); ++i)
        {
            const double c = cost (current, pool[i]);
            // The strict comparison lets the earliest track win a tie, and erase() keeps the pool
            // in input order, so the result is repeatable.
            if (c < bestCost)
            {
                best = i;
                bestCost = c;
            }
        }
        result.push_back (std::move (pool[best]));
        pool.erase (pool.begin() + (std::ptrdiff_t) best);
    }

    return result;
}

} // namespace orvantis
