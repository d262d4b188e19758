// Time to paint a whole 10-minute track's waveform (with beat grid and playhead)
// into a 1600 x 120 image, as an overview strip does on every repaint.
// Goal: under 2 ms per paint.

#include "support/BenchSupport.h"
#include "ui/LibraryDrawing.h"
#include "ui/Theme.h"

#include <cmath>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    orvantis::Waveform wave;
    wave.pointsPerSecond = 50.0;  // the analysis' resolution
    const int n = (int) (600.0 * wave.pointsPerSecond);
    juce::Random random (42);
    for (int i = 0; i < n; ++i)
    {
        const auto t = i / wave.pointsPerSecond;
        wave.low.push_back ((float) (0.6 + 0.4 * std::exp (-std::fmod (t, 0.5) * 10.0)) * random.nextFloat());
        wave.mid.push_back (0.5f * random.nextFloat() + 0.2f);
        wave.high.push_back (0.3f * random.nextFloat());
    }
    orvantis::BeatGrid grid;
    grid.bpm = 124.0;
    grid.firstBeat = 0.12;

    juce::Image image (juce::Image::ARGB, 1600, 120, true);
    const auto paintOnce = [&] (double start, double span)
    {
        juce::Graphics g (image);
        g.fillAll (Theme::face);
        LibraryDrawing::waveform (g, wave, { 0, 0, 1600, 120 }, Theme::deckA, start, span, grid, 250.0);
    };

    for (int i = 0; i < 20; ++i)
        paintOnce (0, 0);

    // Thread CPU time is the figure that counts (a shared build machine steals
    // wall time); the wall-clock median is printed beside it.
    struct Times { std::vector<double> cpu, wall; };
    const auto measure = [&] (double start, double span)
    {
        Times t;
        for (int i = 0; i < 300; ++i)
        {
            const auto c0 = orvantis::bench::threadCpuSeconds();
            const auto w0 = orvantis::bench::wallSeconds();
            paintOnce (start, span);
            t.cpu.push_back ((orvantis::bench::threadCpuSeconds() - c0) * 1000.0);
            t.wall.push_back ((orvantis::bench::wallSeconds() - w0) * 1000.0);
        }
        return t;
    };

    const auto whole = measure (0, 0);
    orvantis::bench::report ("waveform whole 10-min track 1600x120 cpu median", orvantis::bench::percentile (whole.cpu, 50), "ms");
    orvantis::bench::report ("waveform whole 10-min track 1600x120 cpu p95", orvantis::bench::percentile (whole.cpu, 95), "ms");
    orvantis::bench::report ("waveform whole 10-min track 1600x120 wall median", orvantis::bench::percentile (whole.wall, 50), "ms");

    const auto window = measure (295, 10);
    orvantis::bench::report ("waveform 10 s deck window 1600x120 cpu median", orvantis::bench::percentile (window.cpu, 50), "ms");
    orvantis::bench::report ("goal (whole track median)", 2.0, "ms");
    return 0;
}
