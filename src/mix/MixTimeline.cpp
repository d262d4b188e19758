#include "mix/MixTimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvantis
{

namespace
{
    constexpr double defaultMasterBPM = 124.0;
    constexpr double noCutIn = -1.0e9;
    constexpr double noCutOut = 1.0e9;

    bool hasCutIn (double bar) noexcept  { return bar > -1.0e8; }
    bool hasCutOut (double bar) noexcept { return bar < 1.0e8; }

    bool isUsableTempo (double bpm) noexcept { return std::isfinite (bpm) && bpm > 0.0; }

    // Hand-edited libraries can hold anything; the placement below divides by tempos
    // and sizes a table from bar numbers, so only finite values get that far.
    std::optional<double> finiteOrNone (const std::optional<double>& v) noexcept
    {
        return (v.has_value() && std::isfinite (*v)) ? v : std::nullopt;
    }

    double finiteOr (double v, double fallback) noexcept { return std::isfinite (v) ? v : fallback; }
}

MixTimeline::MixTimeline()
    : MixTimeline ({}, defaultMasterBPM, false)
{
}

MixTimeline::MixTimeline (const std::vector<Entry>& entries, double master, bool follow)
    : masterBPM (isUsableTempo (master) ? master : defaultMasterBPM),
      followTempo (follow)
{
    items.reserve (entries.size());
    regions.reserve (entries.empty() ? 0 : entries.size() - 1);

    double position = 0.0;  // timeline bar of the current entry's cue-in point

    for (size_t k = 0; k < entries.size(); ++k)
    {
        const auto& entry = entries[k];
        const auto bpm = (entry.bpm.has_value() && isUsableTempo (*entry.bpm)) ? entry.bpm : std::nullopt;
        const double duration = finiteOr (entry.duration, 0.0);
        const auto cueIn = finiteOrNone (entry.cueIn);
        const auto cueOut = finiteOrNone (entry.cueOut);

        const double K = bpm.value_or (masterBPM);
        const double leadIn = bpm ? std::min (duration, finiteOr (entry.firstBeat, 0.0)) : 0.0;
        const double leadInBars = leadIn * K / 240.0;
        const double endBar = std::max ((duration - leadIn) * K / 240.0, 1.0);
        const double c = cueIn.value_or (0.0);

        Item item;
        item.entryId = entry.entryId;
        item.anchorBar = position - c;
        item.startBar = item.anchorBar - leadInBars;
        item.lengthBars = duration * K / 240.0;
        item.lane = (std::int32_t) (k % 2);
        item.trackBPM = K;
        item.anchorTime = leadIn;
        if (bpm)
            item.match = TempoMatcher::match (*bpm, masterBPM, 50.0);
        item.stemGains = entry.stemGains;
        item.stemAutomation = entry.stemAutomation;
        item.automation = entry.automation;
        item.cutInBar = cueIn ? position : noCutIn;
        item.cutOutBar = cueOut ? item.anchorBar + *cueOut : noCutOut;
        item.joinedBefore = k > 0 && entry.joined;
        items.push_back (std::move (item));

        if (k + 1 == entries.size())
            break;

        auto& current = items.back();
        const auto& next = entries[k + 1];
        double nextPosition = 0.0;

        if (next.joined)
        {
            // A split: the second half takes over exactly where the first stops.
            nextPosition = current.anchorBar + (cueOut ? *cueOut : endBar);
            current.joinedAfter = true;
            if (! cueOut)
                current.cutOutBar = nextPosition;

            regions.push_back ({ current.entryId, next.entryId, nextPosition, 0,
                                 TransitionSpec (TransitionPreset::cut, 0, TempoMatcher::RampMode::ramp) });
        }
        else
        {
            TransitionSpec transition = entry.transition.value_or (TransitionSpec (TransitionPreset::bassSwap,
                                                                            std::nullopt,
                                                                            TempoMatcher::RampMode::ramp));
            // The next track enters b bars before the end of this one's usable part
            // (never more than half of it), moved by its own offset, but at least one
            // bar after this one's cue-in and at most max(W - 1, 1) bars after it.
            // Worked in doubles: bar counts and offsets read from a file can be any int.
            const double e = cueOut.value_or (endBar);
            const double W = std::floor (e - c);
            const double H = std::floor (W / 2.0);
            const double b = (double) transition.bars;
            nextPosition = std::min (position + std::max (W - 1.0, 1.0),
                                     std::max (position + 1.0, position + W - std::min (H, b) + (double) next.offsetBars));

            regions.push_back ({ current.entryId, next.entryId, nextPosition, transition.bars, std::move (transition) });
        }

        position = nextPosition;
    }

    if (! items.empty())
    {
        double lowest = items.front().startBar;
        for (const auto& it : items)
            lowest = std::min (lowest, it.startBar);
        originBar = std::floor (lowest);
    }

    buildTempoSpans();
    buildSecondsTable();
}

double MixTimeline::totalBars() const noexcept
{
    if (items.empty())
        return 0.0;

    double end = std::numeric_limits<double>::lowest();
    for (const auto& it : items)
    {
        const double cut = it.joinedAfter ? it.cutOutBar + 0.125 : it.cutOutBar;
        end = std::max (end, std::min (it.startBar + it.lengthBars, cut));
    }
    return end;
}

//==============================================================================
double MixTimeline::tempoOfSpan (const TempoSpan& span, double bar) const noexcept
{
    if (span.region < 0)
        return items[(size_t) span.item].trackBPM;

    const auto& r = regions[(size_t) span.region];
    const double outgoing = items[(size_t) span.region].trackBPM;
    const double incoming = items[(size_t) span.region + 1].trackBPM;

    switch (r.spec.rampMode)
    {
        case TempoMatcher::RampMode::instant: return incoming;
        case TempoMatcher::RampMode::hold:    return outgoing;
        case TempoMatcher::RampMode::ramp:
        default:
        {
            // Smoothstep in log-tempo: the glide sounds even whichever way it goes.
            const double t = (bar - r.startBar) / (double) r.bars;
            const double s = t * t * (3.0 - 2.0 * t);
            return std::exp (std::log (outgoing) + s * (std::log (incoming) - std::log (outgoing)));
        }
    }
}

MixTimeline::TempoSpan MixTimeline::spanByWalkingRegions (double bar) const noexcept
{
    // The first region holding the bar glides; outside every region the tempo is
    // that of the item after the last region that has ended.
    TempoSpan span { bar, -1, 0 };
    for (size_t k = 0; k < regions.size(); ++k)
    {
        const auto& r = regions[k];
        if (r.startBar <= bar && bar < r.startBar + r.bars)
        {
            span.region = (std::int32_t) k;
            return span;
        }
    }

    for (size_t k = 0; k < regions.size(); ++k)
        if (regions[k].startBar + regions[k].bars <= bar)
            span.item = (std::int32_t) k + 1;
    return span;
}

void MixTimeline::buildTempoSpans()
{
    tempoSpans.clear();
    if (! followTempo || items.empty())
        return;

    // Whether a bar lies in a region, or past a region's end, changes only at region
    // starts and ends, so one look at each such bar decides the span that follows it.
    std::vector<double> edges;
    edges.reserve (regions.size() * 2);
    for (const auto& r : regions)
    {
        edges.push_back (r.startBar);
        edges.push_back (r.startBar + r.bars);
    }
    std::sort (edges.begin(), edges.end());
    edges.erase (std::unique (edges.begin(), edges.end()), edges.end());

    tempoSpans.reserve (edges.size() + 1);
    tempoSpans.push_back ({ std::numeric_limits<double>::lowest(), -1, 0 });
    for (double edge : edges)
        tempoSpans.push_back (spanByWalkingRegions (edge));
}

void MixTimeline::buildSecondsTable()
{
    const double spanBars = std::ceil (totalBars() - originBar);
    const double steps = std::min (spanBars, maxTableBars) * 16.0;
    const size_t size = steps >= 1.0 ? (size_t) steps + 1 : 2;

    secondsTable.assign (size, 0.0);

    size_t span = 0;
    for (size_t j = 1; j < size; ++j)
    {
        // The tempo is sampled in the middle of each 1/16 bar.
        const double b = originBar + ((double) j - 0.5) / 16.0;
        double bpm = masterBPM;
        if (! tempoSpans.empty())
        {
            while (span + 1 < tempoSpans.size() && tempoSpans[span + 1].fromBar <= b)
                ++span;
            bpm = tempoOfSpan (tempoSpans[span], b);
        }
        secondsTable[j] = secondsTable[j - 1] + (240.0 / bpm) / 16.0;
    }
}

double MixTimeline::tempo (double bar) const noexcept
{
    if (! followTempo || items.empty())
        return masterBPM;
    // The last span starting at or before the bar (the first span starts at -inf).
    const auto after = std::upper_bound (tempoSpans.begin() + 1, tempoSpans.end(), bar,
                                         [] (double b, const TempoSpan& s) { return b < s.fromBar; });
    return tempoOfSpan (*(after - 1), bar);
}

//==============================================================================
double MixTimeline::seconds (double bar) const noexcept
{
    const double x = (bar - originBar) * 16.0;
    if (x <= 0.0)
        return x / 16.0 * 240.0 / masterBPM;

    const size_t last = secondsTable.size() - 2;
    const size_t i = x >= (double) last ? last : (size_t) x;
    return secondsTable[i] + (x - (double) i) * (secondsTable[i + 1] - secondsTable[i]);
}

double MixTimeline::bar (double t) const noexcept
{
    if (t <= 0.0)
        return t * masterBPM / 240.0 + originBar;

    const size_t size = secondsTable.size();
    const double lastSeconds = secondsTable[size - 1];
    if (t >= lastSeconds)
        return originBar + (double) (size - 1) / 16.0 + (t - lastSeconds) * tempo (totalBars()) / 240.0;

    size_t lo = 0, hi = size - 1;
    while (hi - lo > 1)
    {
        const size_t mid = (lo + hi) / 2;
        if (t >= secondsTable[mid])
            lo = mid;
        else
            hi = mid;
    }
    return originBar + ((double) lo + (t - secondsTable[lo]) / std::max (secondsTable[hi] - secondsTable[lo], 1.0e-12)) / 16.0;
}

double MixTimeline::rate (int item, double bar) const noexcept
{
    return TempoMatcher::match (items[(size_t) item].trackBPM, tempo (bar), 100.0).rate;
}

//==============================================================================
double MixTimeline::gain (int index, StemKind stem, double bar) const noexcept
{
    const auto i = (size_t) index;
    const auto& item = items[i];
    double g = 1.0;

    // Before its transition an incoming item sits at its curve's first value (silent
    // for every preset); after its outgoing transition at the curve's last value.
    if (i > 0)
    {
        const auto& r = regions[i - 1];
        if (r.bars > 0 && bar < r.startBar + r.bars)
            if (const auto* curve = curveFor (r.spec.incoming, stem))
                g = std::min (curve->gain ((bar - r.startBar) / (double) r.bars), 1.0);
    }

    if (i < regions.size())
    {
        const auto& r = regions[i];
        if (r.bars > 0 && bar >= r.startBar)
            if (const auto* curve = curveFor (r.spec.outgoing, stem))
                g = std::min (g, curve->gain ((bar - r.startBar) / (double) r.bars));
    }

    if (const auto level = item.stemGains.find (stem); level != item.stemGains.end())
        g *= level->second;

    if (const auto lane = item.stemAutomation.find (stem); lane != item.stemAutomation.end())
        if (const auto v = lane->second.gain (bar - item.startBar))
            g *= *v;

    // A cue cuts with a 1/64-bar ramp; the halves of a split cross-fade linearly over
    // a quarter bar centred on the split.
    double fadeIn = 1.0;
    if (hasCutIn (item.cutInBar))
    {
        const double c0 = item.joinedBefore ? item.cutInBar - 0.125 : item.cutInBar;
        const double w = item.joinedBefore ? 0.25 : 1.0 / 64.0;
        fadeIn = std::clamp ((bar - c0) / w, 0.0, 1.0);
    }

    double fadeOut = 1.0;
    if (hasCutOut (item.cutOutBar))
    {
        const double c1 = item.joinedAfter ? item.cutOutBar + 0.125 : item.cutOutBar;
        const double w = item.joinedAfter ? 0.25 : 1.0 / 64.0;
        fadeOut = std::clamp ((c1 - bar) / w, 0.0, 1.0);
    }

    return std::min (fadeIn, fadeOut) * g;
}

double MixTimeline::param (int index, AutoParam p, double bar) const noexcept
{
    const auto& item = items[(size_t) index];
    const double neutral = p == AutoParam::volume ? 1.0 : 0.0;

    const auto lane = item.automation.find (p);
    if (lane == item.automation.end() || lane->second.points.empty())
        return neutral;

    const double rel = bar - item.startBar;
    if (rel < lane->second.points.front().bar)
        return neutral;

    const double v = lane->second.gain (rel).value_or (1.0);
    switch (p)
    {
        case AutoParam::pan:
        case AutoParam::filter:
            return 2.0 * v - 1.0;
        case AutoParam::volume:
        case AutoParam::echo:
        case AutoParam::reverb:
        case AutoParam::crush:
        default:
            return v;
    }
}

std::vector<double> MixTimeline::cueTimes() const
{
    std::vector<double> times;
    times.reserve (items.size());
    for (size_t k = 0; k < items.size(); ++k)
        times.push_back (k == 0 ? 0.0 : seconds (regions[k - 1].startBar));
    return times;
}

} // namespace orvantis
