/*
 * Derives song sections, automatic cues and onsets from a track's waveform columns. sections
 * measures energy bar by bar along the beat grid, grades blocks of bars against the track's own
 * loud level, and labels them in one forward pass. autoCues turns those sections into named cue
 * times and trims them to a limit. onsetNear works without the grid, comparing neighbouring
 * columns around a given time.
 */
#include "library/Structure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace orvantis
{

namespace Structure
{

std::vector<Section> sections (const Waveform& w, const BeatGrid& grid, int barsPerBlock)
{
    const auto N = (long long) w.low.size();
    const double pps = w.pointsPerSecond;
    if (N == 0 || grid.bpm <= 0.0 || pps <= 0.0)
        return {};
    barsPerBlock = std::max (1, barsPerBlock);

    // 1. Mean energy of each bar, weighted towards the low band.
    std::vector<double> E;
    for (long long b = 0;; ++b)
    {
        // Beat times become column indices at four beats per bar. A bar that begins before the
        // waveform is measured from column 0.
        const auto i0 = std::max (0LL, (long long) std::llround (grid.beatTime (4.0 * (double) b) * pps));
        auto i1 = (long long) std::llround (grid.beatTime (4.0 * (double) b + 4.0) * pps);
        // A bar counts only if its midpoint lies inside the waveform, which also ends the loop.
        // With 960 columns, a bar over 900 to 1000 has its midpoint at 950 and is kept, averaged
        // over its 60 existing columns.
        if (i0 >= i1 || i0 + (i1 - i0) / 2 >= N)
            break;
        i1 = std::min (i1, N);
        double sum = 0.0;
        for (auto i = i0; i < i1; ++i)
        {
            const auto c = (std::size_t) i;
            // The low band sets the column count; a shorter mid band adds 0 for its absent
            // columns.
            sum += 0.75 * (double) w.low[c] + (c < w.mid.size() ? 0.25 * (double) w.mid[c] : 0.0);
        }
        E.push_back (sum / (double) (i1 - i0));
    }

    const std::vector<Section> flat { { grid.firstBeat, 0, Section::other } };
    if (E.empty())
        return {};

    // 2-3. The 75th percentile is the reference for "full energy".
    auto sorted = E;
    std::sort (sorted.begin(), sorted.end());
    // For 40 bars this picks index 30 of the ascending list. A percentile keeps a few very loud
    // bars from setting the reference, as a maximum would.
    const auto refIndex = std::min (sorted.size() - 1, (std::size_t) ((double) sorted.size() * 0.75));
    const double ref = sorted[refIndex];
    // A nearly silent track has no useful reference to divide by, so it becomes one section.
    if (ref <= 1e-6)
        return flat;

    // 4. Level of each block.
    const auto perBlock = (std::size_t) barsPerBlock;
    // Rounds up so that leftover bars form a shorter last block: 20 bars in blocks of 8 give 3
    // blocks, the last with 4 bars.
    const auto blocks = (E.size() + perBlock - 1) / perBlock;
    std::vector<int> level (blocks);
    for (std::size_t k = 0; k < blocks; ++k)
    {
        const auto from = k * perBlock, to = std::min (E.size(), from + perBlock);
        double sum = 0.0;
        for (auto b = from; b < to; ++b)
            sum += E[b];
        // Dividing by the block's real bar count keeps a short last block comparable with the
        // others.
        const double r = sum / (double) (to - from) / ref;
        level[k] = r >= 0.75 ? 2 : (r >= 0.55 ? 1 : 0);
    }

    // 5. The first and last high blocks bound the body of the track.
    long long v = -1, u = -1;
    for (std::size_t k = 0; k < blocks; ++k)
    {
        if (level[k] == 2)
        {
            if (v < 0)
                v = (long long) k;
            u = (long long) k;
        }
    }
    if (v < 0)
        return flat;

    // 6. A high block counts as a drop only after an intro or a break.
    std::vector<int> kind (blocks, Section::other);
    // Blocks before v are the intro, so the first high block can be a drop only when at least one
    // block precedes it.
    bool dropAllowed = v > 0;
    // Only a low block allows another drop; a middle one does not. Levels 0 2 2 1 2 0 2 become
    // intro, drop, drop, other, other, breakdown, drop.
    for (long long k = 0; k < (long long) blocks; ++k)
    {
        const auto kk = (std::size_t) k;
        if (k < v)
            kind[kk] = Section::intro;
        else if (k > u)
            kind[kk] = Section::outro;
        else if (level[kk] == 0)
        {
            kind[kk] = Section::breakdown;
            dropAllowed = true;
        }
        else if (level[kk] == 1)
            kind[kk] = Section::other;
        else if (k != v && level[kk - 1] == 2)
            kind[kk] = kind[kk - 1] == Section::drop ? Section::drop : Section::other;
        else if (dropAllowed)
        {
            kind[kk] = Section::drop;
            dropAllowed = false;
        }
        else
            kind[kk] = Section::other;
    }

    // 7. Merge runs of equal kind; a drop after a lower block always opens its own section.
    std::vector<Section> result;
    for (std::size_t k = 0; k < blocks; ++k)
    {
        const bool opens = result.empty() || kind[k] != result.back().kind
                           || (kind[k] == Section::drop && k > 0 && level[k - 1] != 2);
        if (opens)
        {
            const int bar = (int) (k * perBlock);
            // The levels above give sections at bars 0, 8, 24, 40 and 48 with 8-bar blocks.
            result.push_back ({ grid.beatTime (4.0 * bar), bar, kind[k] });
        }
    }
    return result;
}

std::vector<Cue> autoCues (const Waveform& w, const BeatGrid& grid, int maximumCount)
{
    if (grid.bpm <= 0.0)
        return {};

    std::vector<Cue> cues { { grid.firstBeat, "Start" } };
    int drops = 0;
    bool outro = false;
    for (const auto& s : sections (w, grid))
    {
        // Bar 0 already carries the "Start" cue, so a section there would only duplicate it.
        if (s.bar == 0)
            continue;
        if (s.kind == Section::drop)
        {
            ++drops;
            cues.push_back ({ s.time, drops == 1 ? std::string ("Drop") : "Drop " + std::to_string (drops) });
        }
        else if (s.kind == Section::breakdown)
            cues.push_back ({ s.time, "Break" });
        else if (s.kind == Section::outro && ! outro)
        {
            outro = true;
            cues.push_back ({ s.time, "Outro" });
        }
    }

    // A negative limit counts as 0 and gives an empty list.
    const auto limit = (std::size_t) std::max (0, maximumCount);
    while (cues.size() > limit)
    {
        if (outro && cues.size() >= 2 && cues.back().second == "Outro")
        {
            // The outro overwrites the cue before it, so the trimming eats the middle: Start,
            // Drop, Break, Outro cut to 3 leaves Start, Drop, Outro.
            cues[cues.size() - 2] = cues.back();
            cues.pop_back();
        }
        else
            cues.pop_back();
    }
    return cues;
}

} // namespace Structure

namespace BeatMarkers
{

std::optional<double> onsetNear (const Waveform& w, double t, double halfWidth)
{
    const auto N = (long long) w.low.size();
    const double pps = w.pointsPerSecond;
    if (N < 2 || pps <= 0.0)
        return std::nullopt;

    auto level = [&w] (long long i)
    {
        const auto c = (std::size_t) i;
        return w.low[c] + (c < w.mid.size() ? w.mid[c] : 0.0f) + (c < w.high.size() ? w.high[c] : 0.0f);
    };
    // Needs i >= 1, which is why both loops below start at column 1 or later.
    auto rise = [&] (long long i) { return level (i) - level (i - 1); };

    // Rounded outwards, so columns partly inside the range are searched too.
    const auto lo = (long long) std::floor ((t - halfWidth) * pps);
    const auto hi = (long long) std::ceil ((t + halfWidth) * pps);
    // Half a second of extra columns on each side gives the noise estimate more context than the
    // search range alone.
    const auto margin = (long long) std::ceil (0.5 * pps);

    // The noise level around the search range decides what counts as an onset.
    std::vector<float> rises;
    for (auto i = std::max (1LL, lo - margin); i <= std::min (N - 1, hi + margin); ++i)
        rises.push_back (std::abs (rise (i)));
    float threshold = 1e-6f;
    if (! rises.empty())
    {
        std::sort (rises.begin(), rises.end());
        // Twice the median absolute change is the bar to clear. The median hardly reacts to the
        // few large jumps that are the onsets themselves; the 1e-6 floor covers flat or silent
        // passages.
        const float m = 2.0f * rises[rises.size() / 2];
        if (m > 1e-6f)
            threshold = m;
    }

    double best = threshold;
    long long bestIndex = -1;
    for (auto i = std::max (1LL, lo); i <= std::min (N - 1, hi); ++i)
    {
        const double r = rise (i);
        // A clearly steeper rise wins outright; among equal ones, within 1e-9, the column nearest
        // to t is taken.
        if (r > best + 1e-9)
        {
            best = r;
            bestIndex = i;
        }
        else if (bestIndex >= 0 && std::abs (r - best) <= 1e-9
                 && std::abs ((double) i / pps - t) < std::abs ((double) bestIndex / pps - t))
        {
            best = r;
            bestIndex = i;
        }
    }
    if (bestIndex < 0)
        return std::nullopt;
    // The index is the column the level rises into: column 250 at 100 points per second gives 2.5
    // s.
    return (double) bestIndex / pps;
}

} // namespace BeatMarkers

} // namespace orvantis
