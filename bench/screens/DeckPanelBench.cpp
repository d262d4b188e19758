// Painting cost of the live decks' busiest parts with the software renderer:
// the waveform strip (1160 x 132) with both decks loaded, a whole deck panel
// (480 x 610), and the frame of every 8th tick (the strip and both panels), each
// over 1,000 paints; and how often the cached faces were rebuilt meanwhile (only
// a size or scale change may do it). Goals on one core: strip p95 under 4 ms,
// panel under 3 ms, the frame p99 under 10 ms.

#include "support/BenchLibrary.h"
#include "support/BenchSupport.h"

#include "engine/DeckEngine.h"
#include "screens/decks/LiveDecksScreen.h"


#include <cmath>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto data = orvantis::bench::dataFolder ("deck panels");
    if (data == juce::File())
        return 1;

    const juce::String ids[] = { "BENCH-A", "BENCH-B" };
    juce::Array<juce::var> tracks;
    for (int k = 0; k < 2; ++k)
    {
        const auto file = data.getChildFile (ids[k] + ".wav");
        orvantis::bench::writeTone (file, 60.0, 220.0f * (float) (k + 1));
        auto track = orvantis::bench::trackRecord (ids[k], file, k == 0 ? 120.0 : 124.0, "notSplit");
        track.getDynamicObject()->setProperty ("key", "8A");
        tracks.add (track);
    }
    orvantis::bench::writeLibrary (data, tracks);

    AppState app;
    for (auto& id : ids)
    {
        orvantis::Waveform w;
        w.pointsPerSecond = 50.0;
        for (int i = 0; i < 60 * 50; ++i)
        {
            const auto s = i / 50.0;
            w.low.push_back (0.3f + 0.6f * (float) std::exp (-std::fmod (s, 0.5) * 14.0));
            w.mid.push_back (0.4f);
            w.high.push_back (0.2f);
        }
        app.library.waveformCache[id] = w;
    }

    LiveDecksScreen screen (app);
    screen.stopTimer();
    for (int d = 0; d < 2; ++d)
        screen.decks.load (ids[d], d, false);
    for (int i = 0; i < 2000 && ! (app.engine.deck (0).isLoaded() && app.engine.deck (1).isLoaded()); ++i)
        juce::Thread::sleep (5);

    auto& strip = screen.waveforms;
    strip.setSize (1160, 132);
    juce::Image stripImage (juce::Image::ARGB, 1160, 132, true);
    juce::Image panelImage (juce::Image::ARGB, 480, 610, true);
    const auto paintInto = [] (juce::Image& image, juce::Component& c)
    {
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
    };

    const auto stripMs = orvantis::bench::cpuMsEach (1000, [&] (int i)
    {
        screen.decks.decks[0].position = 10.0 + i * 0.016;
        screen.decks.decks[1].position = 20.0 + i * 0.016;
        paintInto (stripImage, strip);
    });
    auto& panelA = *screen.deckPanels[0];
    auto& panelB = *screen.deckPanels[1];
    const auto panelMs = orvantis::bench::cpuMsEach (1000, [&] (int i)
    {
        screen.decks.decks[0].position = 10.0 + i * 0.016;
        paintInto (panelImage, panelA);
    });
    const auto frameMs = orvantis::bench::cpuMsEach (1000, [&] (int i)
    {
        for (int d = 0; d < 2; ++d)
            screen.decks.decks[(size_t) d].position = 10.0 + i * 0.016;
        paintInto (stripImage, strip);
        paintInto (panelImage, panelA);
        paintInto (panelImage, panelB);
    });

    using namespace orvantis::bench;
    report ("deck waveform strip paint p95 (goal < 4)", percentile (stripMs, 95), "ms");
    report ("deck panel paint p95 (goal < 3)", percentile (panelMs, 95), "ms");
    report ("every-8th-tick frame p99 (goal < 10)", percentile (frameMs, 99), "ms");
    report ("strip face rebuilds over 2,000 paints (goal 1)", strip.backgroundBuilds(), "");
    report ("deck panel face rebuilds over 2,000 paints (goal 1)", panelA.backgroundBuilds(), "");
    return 0;
}
