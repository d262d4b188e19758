// Building the timeline of a 60-track mix, and evaluating stem gains for every
// 1/16 bar of it, as the renderer does per block. Goals: build < 5 ms, one gain
// evaluation < 50 ns.

#include "mix/MixTimeline.h"
#include "support/BenchSupport.h"

#include <cstdio>

using namespace orvantis;

namespace
{
    // Varies the entries by index so that one timeline mixes presets, ramp modes, offsets, cue
    // points and automation. The random values come from a fixed seed, so each run of the program
    // builds the same mix.
    std::vector<MixTimeline::Entry> sixtyTracks()
    {
        juce::Random random (20261217);
        std::vector<MixTimeline::Entry> entries;
        for (int k = 0; k < 60; ++k)
        {
            MixTimeline::Entry e;
            e.entryId = "entry-" + std::to_string (k);
            e.duration = 240.0 + random.nextDouble() * 180.0;
            e.bpm = 118.0 + random.nextDouble() * 12.0;
            e.firstBeat = random.nextDouble() * 0.5;
            const auto preset = allPresets[(size_t) k % allPresets.size()];
            e.transition = TransitionSpec (preset, std::nullopt, (TempoMatcher::RampMode) (k % 3));
            // Cycles through -2, -1, 0, 1 and 2 bars, so transitions are shifted both ways as well
            // as left in place.
            e.offsetBars = (k % 5) - 2;
            e.stemGains[StemKind::vocals] = 0.8;
            e.stemAutomation[StemKind::drums] = StemAutomation ({ { 16.0, 1.0 }, { 24.0, 0.2 }, { 32.0, 1.0 } });
            e.automation[AutoParam::filter] = StemAutomation ({ { 8.0, 0.5 }, { 40.0, 0.9 } });
            // Nine of the sixty entries, 3, 10, 17 and so on up to 59, play only a part of their
            // file.
            if (k % 7 == 3)
            {
                e.cueIn = 8.0;
                e.cueOut = 96.0;
            }
            entries.push_back (std::move (e));
        }
        return entries;
    }
}

int main()
{
    const auto entries = sixtyTracks();

    // Follow-tempo on: the tempo glides through every transition, the costly case.
    std::vector<double> buildMs;
    // Collects results from all the timed loops and is printed at the end, so the compiler cannot
    // drop the work as unused.
    double sink = 0.0;
    for (int run = 0; run < 50; ++run)
    {
        const double t0 = bench::wallSeconds();
        // Built anew on each run. The copy used for the gain figures is made separately below,
        // outside this timing.
        const MixTimeline timeline (entries, 124.0, true);
        buildMs.push_back ((bench::wallSeconds() - t0) * 1000.0);
        sink += timeline.secondsTable.back();
    }

    const MixTimeline timeline (entries, 124.0, true);
    std::printf ("timeline: %zu items, %.1f bars, %zu table values\n",
                 timeline.items.size(), timeline.totalBars(), timeline.secondsTable.size());

    // Every 1/16 bar of every item's file, all six stems.
    long evaluations = 0;
    std::vector<double> nsPerGain;
    for (int run = 0; run < 5; ++run)
    {
        const double t0 = bench::wallSeconds();
        long count = 0;
        for (int i = 0; i < (int) timeline.items.size(); ++i)
        {
            const auto& item = timeline.items[(size_t) i];
            // Both ends are included: an item of 100 bars gives 1,601 positions and, with six
            // stems, 9,606 calls.
            const int steps = (int) (item.lengthBars * 16.0);
            for (int s = 0; s <= steps; ++s)
            {
                // Steps count from the item's start, while `gain` is given a bar on the mix's own
                // axis, so the start bar is added.
                const double bar = item.startBar + s / 16.0;
                for (auto stem : sixStems)
                {
                    sink += timeline.gain (i, stem, bar);
                    ++count;
                }
            }
        }
        // Loop and summing overhead is part of this figure, as the clock is read once per run
        // rather than around each call.
        nsPerGain.push_back ((bench::wallSeconds() - t0) * 1.0e9 / (double) count);
        evaluations = count;
    }

    std::vector<double> nsPerSeconds;
    {
        const double t0 = bench::wallSeconds();
        const double total = timeline.totalBars();
        long count = 0;
        // Starts at the timeline's origin, which need not be bar 0. Each step makes three calls:
        // bar to seconds, seconds back to bar, and tempo, so the reported time is for the three
        // together.
        for (double bar = timeline.originBar; bar < total; bar += 1.0 / 16.0, ++count)
            sink += timeline.bar (timeline.seconds (bar)) + timeline.tempo (bar);
        nsPerSeconds.push_back ((bench::wallSeconds() - t0) * 1.0e9 / (double) count);
    }

    bench::report ("timeline build, median", bench::percentile (buildMs, 50), "ms");
    bench::report ("timeline build, 90th percentile", bench::percentile (buildMs, 90), "ms");
    // Run times are stored in order, so the front is the build that ran before caches were warm.
    bench::report ("timeline build, first (cold) run", buildMs.front(), "ms");
    bench::report ("gain evaluations per run", (double) evaluations, "calls");
    bench::report ("gain evaluation, median of runs", bench::percentile (nsPerGain, 50), "ns");
    bench::report ("seconds + bar + tempo per 1/16 bar", nsPerSeconds.front(), "ns");
    bench::report ("peak memory", bench::peakMemoryMB(), "MB");
    std::printf ("(checksum %g)\n", sink);
    return 0;
}
