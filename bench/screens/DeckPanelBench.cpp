// Painting cost of the live decks' busiest parts with the software renderer:
// the waveform strip (1160 x 132) with both decks loaded, a whole deck panel
// (480 x 610), and the frame of every 8th tick (the strip and both panels), each
// over 1,000 paints; and how often the cached faces were rebuilt meanwhile (only
// a size or scale change may do it). Goals on one core: strip p95 under 4 ms,
// panel under 3 ms, the frame p99 under 10 ms.

#include "support/BenchSupport.h"

#include "engine/DeckEngine.h"
#include "screens/decks/LiveDecksScreen.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
    void writeTone (const juce::File& file, double seconds, float freq)
    {
        juce::WavAudioFormat wav;
        file.deleteFile();
        std::unique_ptr<juce::FileOutputStream> out (file.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100, 2, 16, {}, 0));
        if (writer == nullptr)
            return;
        out.release();
        const int frames = (int) (44100 * seconds);
        juce::AudioBuffer<float> buffer (2, frames);
        for (int i = 0; i < frames; ++i)
        {
            const auto v = 0.3f * (float) std::sin (2 * juce::MathConstants<double>::pi * freq * i / 44100.0);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    juce::var trackJson (const juce::String& id, const juce::File& file, double bpm)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", id);
        o->setProperty ("title", "Track " + id);
        o->setProperty ("artist", "Artist");
        o->setProperty ("path", file.getFullPathName());
        o->setProperty ("duration", 60.0);
        o->setProperty ("bpm", bpm);
        o->setProperty ("firstBeat", 0.0);
        o->setProperty ("key", "8A");
        o->setProperty ("analysis", "done");
        o->setProperty ("stemStatus", "notSplit");
        return juce::var (o);
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto data = juce::File (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_DATA", {}));
    if (! juce::File::isAbsolutePath (data.getFullPathName()) || ! data.createDirectory())
    {
        std::printf ("[bench] deck panels: ORVANTIS_DATA must name a folder\n");
        return 1;
    }

    const juce::String ids[] = { "BENCH-A", "BENCH-B" };
    juce::Array<juce::var> tracks;
    for (int k = 0; k < 2; ++k)
    {
        const auto file = data.getChildFile (ids[k] + ".wav");
        writeTone (file, 60.0, 220.0f * (float) (k + 1));
        tracks.add (trackJson (ids[k], file, k == 0 ? 120.0 : 124.0));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("tracks", tracks);
    root->setProperty ("mixes", juce::Array<juce::var>());
    data.getChildFile ("library.json").replaceWithText (juce::JSON::toString (juce::var (root), true));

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
