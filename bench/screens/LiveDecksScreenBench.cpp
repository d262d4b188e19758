// Cost of one 16 ms tick of the Live decks screen without painting, both decks
// playing: the tick's count and the work it does while the screen shows (the
// strip's repaint request and both panels' refresh), run back to back with no
// message dispatch between them, so nothing is drawn. Goal on one core: under 1 ms.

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
        std::printf ("[bench] live decks screen: ORVANTIS_DATA must name a folder\n");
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
    auto screen = std::make_unique<LiveDecksScreen> (app);
    screen->stopTimer();
    screen->setSize (1440, 900);

    for (int d = 0; d < 2; ++d)
        screen->decks.load (ids[d], d, false);
    for (int i = 0; i < 2000 && ! (app.engine.deck (0).isLoaded() && app.engine.deck (1).isLoaded()); ++i)
        juce::Thread::sleep (5);
    screen->decks.togglePlay (0);
    screen->decks.togglePlay (1);

    const auto ticks = orvantis::bench::cpuMsEach (3000, [&]
    {
        ++screen->tick;
        screen->refreshShown();
    });

    using namespace orvantis::bench;
    std::printf ("[bench] live decks screen: both decks playing %d\n",
                 app.engine.deck (0).isPlaying() && app.engine.deck (1).isPlaying() ? 1 : 0);
    report ("live decks screen tick p50", percentile (ticks, 50), "ms");
    report ("live decks screen tick p99 (goal < 1)", percentile (ticks, 99), "ms");
    screen.reset();
    return 0;
}
