// Audio-thread cost of the performance hub's sources per 512-frame block at
// 48 kHz: six held sound pads (built-in sounds, repeating), a playing looper
// (8 bars) and the master tap recording into a capture, called the way the
// engine calls them (sources into a cleared bus, then the tap on the master).
//
//   bench_PadsLooperBench [--blocks N]
//
// Goal: p99 under 1 % of the block budget (0.107 ms of 10.67 ms) on one core.

#include "support/BenchSupport.h"

#include "engine/Looper.h"
#include "engine/SoundPads.h"

#include <chrono>
#include <cstring>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

int intOption (int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return std::atoi (argv[i + 1]);
    return fallback;
}

double ms (std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli> (b - a).count();
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int blocks = intOption (argc, argv, "--blocks", 20000);

    tesk::SoundPads pads (kRate, 0.8f);
    for (int p = 0; p < tesk::SoundPads::numPads; ++p)
    {
        pads.setBuiltIn (tesk::allBuiltInSounds[(size_t) p], p);
        pads.press (p);
    }

    juce::int64 clock = 0;
    tesk::Looper player (kRate, [&] { return clock; }, {});
    tesk::Looper recorder (kRate, [&] { return clock; }, {});

    juce::AudioBuffer<float> master (2, kBlock), aux (2, kBlock);
    const double barSeconds = 4 * 60.0 / 124.0;

    // A playing 8-bar loop: record it first, through the tap, from noise.
    juce::Random random (3);
    player.arm (8, 0, 8 * barSeconds);
    player.update();
    while (player.getState() != tesk::Looper::State::playing)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                master.setSample (ch, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
        player.tap (master, clock);
        clock += kBlock;
        player.update();
    }
    // The tap of a second looper is recording all the time (re-armed, untimed,
    // whenever a capture completes).
    recorder.arm (8, clock, 8 * barSeconds);

    std::vector<double> padsMs, looperMs, tapMs, totalMs;
    for (auto* v : { &padsMs, &looperMs, &tapMs, &totalMs })
        v->reserve ((size_t) blocks);

    for (int b = 0; b < blocks; ++b)
    {
        master.clear();
        const auto t0 = std::chrono::steady_clock::now();
        aux.clear();
        pads.getNextAudioBlock (juce::AudioSourceChannelInfo (&aux, 0, kBlock));
        master.addFrom (0, 0, aux, 0, 0, kBlock);
        master.addFrom (1, 0, aux, 1, 0, kBlock);
        const auto t1 = std::chrono::steady_clock::now();
        aux.clear();
        player.getNextAudioBlock (juce::AudioSourceChannelInfo (&aux, 0, kBlock));
        master.addFrom (0, 0, aux, 0, 0, kBlock);
        master.addFrom (1, 0, aux, 1, 0, kBlock);
        const auto t2 = std::chrono::steady_clock::now();
        player.tap (master, clock);
        recorder.tap (master, clock);
        const auto t3 = std::chrono::steady_clock::now();
        clock += kBlock;
        recorder.update();
        if (recorder.getState() == tesk::Looper::State::playing)
            recorder.arm (8, clock, 8 * barSeconds);

        padsMs.push_back (ms (t0, t1));
        looperMs.push_back (ms (t1, t2));
        tapMs.push_back (ms (t2, t3));
        totalMs.push_back (ms (t0, t3));
    }

    const double budgetMs = kBlock / kRate * 1000.0;
    using orvantis::bench::percentile;
    using orvantis::bench::report;
    report ("six held pads per 512-frame block at 48 kHz, p50", percentile (padsMs, 50.0), "ms");
    report ("six held pads p99", percentile (padsMs, 99.0), "ms");
    report ("playing looper per block, p50", percentile (looperMs, 50.0), "ms");
    report ("playing looper p99", percentile (looperMs, 99.0), "ms");
    report ("master tap (playing looper + recording capture) per block, p50", percentile (tapMs, 50.0), "ms");
    report ("master tap p99", percentile (tapMs, 99.0), "ms");
    report ("pads + looper + tap per block, p50", percentile (totalMs, 50.0), "ms");
    report ("pads + looper + tap p99 (goal < 0.107 ms, 1 % of the 10.67 ms budget)", percentile (totalMs, 99.0), "ms");
    report ("pads + looper + tap p99 share of the block budget (goal < 1)", percentile (totalMs, 99.0) / budgetMs * 100.0, "%");
    report ("peak seen by the pads", pads.peak.load(), "");
    report ("blocks measured", blocks, "blocks");
    return pads.peak.load() > 0.0f && player.getState() == tesk::Looper::State::playing ? 0 : 1;
}
