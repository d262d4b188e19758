// The mix editor's track browser over a 20,000-track library: the hover
// repaint (a mouse move onto another row, then the paint of the rows it
// invalidated), a paint of every visible row, working the sorted list out after
// a track changed or a search keystroke, and a library change that leaves the
// tracks alone. Goal on one core: a hover repaint in at most 5 ms.

#include "app/AppState.h"
#include "library/TrackId.h"
#include "screens/mixeditor/MixEditorController.h"
#include "screens/mixeditor/MixLibraryBrowser.h"
#include "support/BenchSupport.h"
#include "ui/OrvantisLookAndFeel.h"

#include <cstdio>
#include <cstdlib>

using namespace orvantis;

namespace
{
juce::MouseEvent moveTo (juce::Component& c, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p, now, 0, false);
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    OrvantisLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // The bench makes a mix, which saves: the library lives in a folder of its own.
    const auto dataFolder = juce::File::createTempFile ("orvantis-bench-browser");
    dataFolder.createDirectory();
    setenv ("ORVANTIS_DATA", dataFolder.getFullPathName().toRawUTF8(), 1);
    {
        AppState state;
        juce::Random random (47);
        const char* keys[] { "1A", "8B", "11A", "5B", "12A", "7B", "8A", "" };
        for (int i = 0; i < 20000; ++i)
        {
            Track t;
            t.id = newTrackId();
            t.title = "Track " + juce::String (random.nextInt (100000)) + " (Extended Mix)";
            t.artist = "Artist " + juce::String (i % 997);
            t.path = "/music/" + t.id + ".mp3";
            t.bpm = 90.0 + random.nextDouble() * 60.0;
            t.keyText = keys[i % 8];
            t.duration = 200.0 + random.nextDouble() * 200.0;
            t.analysis = AnalysisState::done;
            state.library.tracks.push_back (std::move (t));
        }
        // A mix of 40 entries, so every row looks up its key mark and "Again".
        state.currentMixId = state.library.newMix ("Bench", {});
        for (int i = 0; i < 40; ++i)
            state.library.append (*state.library.mix (state.currentMixId), state.library.tracks[(size_t) i * 500].id);

        MixEditorController controller (state);
        MixLibraryBrowser browser (controller);
        browser.setSize (940, 190);

        // A change of a track's title sorts again; a change that leaves the
        // tracks as they were (a mix edit) only checks that they are.
        int renamed = 0;
        const double rebuild = bench::medianCpuMs (5, [&] {
            ++renamed;
            state.library.tracks[(size_t) renamed].title = "Renamed " + juce::String (renamed);
            state.library.sendSynchronousChangeMessage();
            (void) browser.filtered();
        });
        const double mixEdit = bench::medianCpuMs (9, [&] {
            state.library.sendSynchronousChangeMessage();
            (void) browser.filtered();
        });

        auto& rows = browser.rows;
        const auto visible = browser.viewport.getViewArea();
        juce::Image image (juce::Image::ARGB, rows.getWidth(), visible.getHeight(), true);
        const auto paintArea = [&] (juce::Rectangle<int> area)
        {
            juce::Graphics g (image);
            g.reduceClipRegion (area.translated (0, -visible.getY()));
            g.setOrigin ({ 0, -visible.getY() });
            rows.paintEntireComponent (g, true);
        };

        int row = 0;
        const double hover = bench::medianCpuMs (41, [&] {
            const int previous = row;
            row = (row + 1) % 4;
            rows.mouseMove (moveTo (rows, { 300.0f, (float) row * 34.0f + 17.0f }));
            // What the move invalidated: the row left and the row entered.
            paintArea ({ 0, previous * 34, rows.getWidth(), 34 });
            paintArea ({ 0, row * 34, rows.getWidth(), 34 });
        });
        const double fullPaint = bench::medianCpuMs (21, [&] { paintArea (visible); });

        browser.searchField.getEditor().setText ("track 1", false);
        const double keystroke = bench::medianCpuMs (5, [&] {
            browser.query = browser.query == "track 1" ? "track 2" : "track 1";
            browser.update();
        });

        std::printf ("rows: %d of 20000 for \"%s\"\n", (int) browser.filtered().size(), browser.query.toRawUTF8());
        bench::report ("hover repaint, 20,000 tracks (goal <= 5 ms)", hover, "ms");
        bench::report ("paint of every visible row, 940 x 190", fullPaint, "ms");
        bench::report ("sorted list after a track was renamed", rebuild, "ms");
        bench::report ("library change that leaves the tracks alone (a mix edit)", mixEdit, "ms");
        bench::report ("search keystroke (list worked out again)", keystroke, "ms");
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    dataFolder.deleteRecursively();
    return 0;
}
