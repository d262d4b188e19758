// The mix editor's timeline canvas on one core: a full paint of a 30-block mix
// at 14 px per bar into 1400 x 800, the same with three expanded blocks of six
// lanes, one block-drag step (rebuild from the controller, repaint), and an idle
// playhead tick. Goals: 10 ms, 20 ms, 16 ms and 0.1 ms.

#include "app/AppState.h"
#include "library/TrackId.h"
#include "screens/mixeditor/MixEditorController.h"
#include "screens/mixeditor/MixTimelineView.h"
#include "support/BenchSupport.h"

#include <cmath>

namespace
{
// Milliseconds, with one entry per run at the same index in both lists.
struct Times
{
    std::vector<double> cpu, wall;
};

// Every run is kept, the first included, so a caller that wants warm caches must call fn
// beforehand. The wall clock is read after the CPU figure is stored, so wall times include that
// small step.
template <typename Fn>
Times measure (int runs, Fn&& fn)
{
    Times t;
    for (int i = 0; i < runs; ++i)
    {
        const auto c0 = orvantis::bench::threadCpuSeconds();
        const auto w0 = orvantis::bench::wallSeconds();
        fn();
        t.cpu.push_back ((orvantis::bench::threadCpuSeconds() - c0) * 1000.0);
        t.wall.push_back ((orvantis::bench::wallSeconds() - w0) * 1000.0);
    }
    return t;
}

// The joined names are temporaries that live until the end of each statement, so their raw
// pointers are valid only during the call. The inner calls need the full namespace because this
// function has the same name.
void report (const juce::String& name, const Times& t)
{
    orvantis::bench::report ((name + " cpu median").toRawUTF8(), orvantis::bench::percentile (t.cpu, 50), "ms");
    orvantis::bench::report ((name + " cpu p95").toRawUTF8(), orvantis::bench::percentile (t.cpu, 95), "ms");
    orvantis::bench::report ((name + " wall median").toRawUTF8(), orvantis::bench::percentile (t.wall, 50), "ms");
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto data = juce::File::createTempFile ("orvantis-timeline-bench");
    data.createDirectory();
    // Set before AppState is constructed, so that the temporary folder is already named when it
    // starts. The final 1 replaces any value inherited from the shell.
    setenv ("ORVANTIS_DATA", data.getFullPathName().toRawUTF8(), 1);
    setenv ("ORVANTIS_SCREEN", "", 1);
    setenv ("ORVANTIS_IMPORT", "", 1);

    {
        AppState app;
        auto& library = app.library;

        // 30 analysed tracks of 5 to 7 minutes with keys, tempos and waveforms.
        juce::Random random (7);
        juce::StringArray ids;
        for (int i = 0; i < 30; ++i)
        {
            orvantis::Track t;
            t.id = orvantis::newTrackId();
            t.title = "Track " + juce::String (i + 1);
            t.duration = 300.0 + 4.0 * i;
            t.bpm = 118.0 + (i % 9);
            t.firstBeat = 0.05 * (i % 5);
            // Number and letter both follow i, so odd numbers get B and even ones A: 1B, 2A, 3B up
            // to 12A, then 1B again at i = 12. That makes twelve different keys.
            t.keyText = juce::String (1 + i % 12) + (i % 2 ? "A" : "B");
            t.analysis = orvantis::AnalysisState::done;
            orvantis::Waveform w;
            // Fifty values per second and band: 15,000 for the first track of 300 s, 20,800 for
            // the last of 416 s.
            for (int k = 0; k < (int) (t.duration * 50); ++k)
            {
                w.low.push_back (random.nextFloat());
                w.mid.push_back (0.6f * random.nextFloat());
                w.high.push_back (0.3f * random.nextFloat());
            }
            // Stored directly under the track's id, as these tracks have no audio file to analyse.
            // This and the id list must come before the track is moved into the library.
            library.waveformCache[t.id] = std::move (w);
            ids.add (t.id);
            library.tracks.push_back (std::move (t));
        }
        app.currentMixId = library.newMix ("Bench", {});
        for (const auto& id : ids)
            library.append (*library.mix (app.currentMixId), id);

        MixEditorController controller (app);
        MixTimelineView view (controller);
        view.setSize (1424, 838);  // a 1400 x 800 viewport
        view.update();
        auto& canvas = view.canvas;

        juce::Image image (juce::Image::ARGB, 1400, 800, true);
        const auto paint = [&]
        {
            // Calls the canvas's own paint with the origin at its top left corner, so child
            // components are not drawn. The black fill wipes the previous run and counts towards
            // the time.
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            canvas.paint (g);
        };

        // Untimed paints first, so that one-off work such as loading fonts stays out of the
        // figures.
        for (int i = 0; i < 10; ++i)
            paint();
        report ("timeline paint 30 blocks 14 ppb 1400x800", measure (100, paint));

        auto* mix = controller.mix();
        for (int i : { 0, 1, 2 })
        {
            // Expansion is recorded by entry id, not by position. The automation is written
            // straight into the mix, which is why the view is updated before the next timing.
            controller.expandedEntries.insert (mix->entries[(size_t) i].id);
            mix->entries[(size_t) i].stemAutomation[orvantis::StemKind::vocals] =
                orvantis::StemAutomation ({ { 2.0, 0.3 }, { 10.0, 0.9 }, { 30.0, 0.4 } });
            mix->entries[(size_t) i].automation[orvantis::AutoParam::pan] =
                orvantis::StemAutomation ({ { 4.0, 0.2 }, { 20.0, 0.8 } });
        }
        view.update();
        report ("timeline paint with 3 expanded blocks of 6 lanes", measure (100, paint));

        // A block-drag step: the pending move rebuilds the canvas, then it repaints.
        int step = 0;
        const auto dragStep = [&]
        {
            // The offset goes -3, -2 up to 3, then -4, and repeats, so each step differs from the
            // one before and no rebuild sees an unchanged move. The first three blocks are still
            // expanded here.
            controller.pendingMove = MixEditorController::PendingValue { mix->entries[5].id, (++step % 8) - 4 };
            canvas.rebuild();
            paint();
        };
        report ("timeline block-drag step (rebuild and paint)", measure (100, dragStep));
        // Drops the pending move and rebuilds the view, so that the ticks below run on the mix at
        // rest.
        controller.pendingMove.reset();
        view.update();

        // A tick is far shorter than a paint, hence 2,000 runs: at the 0.1 ms goal they take 0.2 s
        // in total.
        const auto idle = measure (2000, [&] { view.tick(); });
        report ("timeline idle playhead tick", idle);
    }

    // Deleted only after the block has closed, when AppState, which uses this folder, no longer
    // exists.
    data.deleteRecursively();
    return 0;
}
