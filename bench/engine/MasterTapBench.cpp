// The master tap the performance hub installs, per 512-frame stereo block at
// 48 kHz while a take is recording, called the way the engine calls it
// (through its stored function, with the block and the engine position).
// Runs of 1,000 blocks into a fresh take are timed on the calling thread's CPU clock, so load
// from other processes does not count against it.
//
//   bench_MasterTapBench [--runs N]
//
// Goal: under 5 us per block on one core.

#include "support/BenchSupport.h"

#include "engine/DeckEngine.h"
#include "engine/Looper.h"

#include <cstring>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocksPerRun = 1000;

int intOption (int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return std::atoi (argv[i + 1]);
    return fallback;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int runs = intOption (argc, argv, "--runs", 200);

    juce::int64 clock = 0;
    tesk::Looper looper (kRate, [&] { return clock; }, {});
    const DeckEngine::MasterTap tap = looper.tapFunction();

    juce::AudioBuffer<float> master (2, kBlock);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            master.setSample (ch, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));

    // A take of 8 bars at 120 BPM (16 s) holds 1,500 blocks: every run arms a
    // fresh one, untimed, so each timed block really records.
    std::vector<double> perRunMs;
    perRunMs.reserve ((size_t) runs);
    for (int r = 0; r < runs; ++r)
    {
        looper.arm (8, clock, 16.0);
        const double t0 = orvantis::bench::threadCpuSeconds();
        for (int b = 0; b < kBlocksPerRun; ++b)
        {
            tap (master, clock);
            clock += kBlock;
        }
        perRunMs.push_back ((orvantis::bench::threadCpuSeconds() - t0) * 1000.0);
    }
    const bool recorded = looper.progress() > 0.5;

    std::vector<double> perBlockUs;
    perBlockUs.reserve (perRunMs.size());
    for (auto ms : perRunMs)
        perBlockUs.push_back (ms * 1000.0 / kBlocksPerRun);

    using orvantis::bench::Goal;
    using orvantis::bench::percentile;
    using orvantis::bench::report;
    report ("master tap while recording, per 512-frame block, median of runs", percentile (perBlockUs, 50.0), "us",
            Goal::atMost, 5.0);
    report ("master tap while recording, per block, p90 of runs", percentile (perBlockUs, 90.0), "us");
    report ("blocks timed", (double) runs * kBlocksPerRun, "blocks");
    return recorded ? 0 : 1;
}
