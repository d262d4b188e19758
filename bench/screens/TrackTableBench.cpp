// The Library screen's track table over a 20,000-track library: rebuilding the
// rows sorted by Added, Title and Key, with a smart crate and a search, a paint
// of the visible rows, and selecting everything (Ctrl+A). Goals on one core: a
// search keystroke under 30 ms, any other rebuild under 50 ms, the paint of the
// visible rows under 16 ms.

#include "library/TrackId.h"
#include "screens/library/TrackTable.h"
#include "support/BenchSupport.h"
#include "ui/OrvantisLookAndFeel.h"

#include <cstdio>

using namespace orvantis;

// The timings share one table and run in a fixed order: each leaves its sort, crate, search or
// selection in place for the next, so moving a block changes what later figures measure. The goals
// are only printed beside the results. The exit code depends solely on Ctrl+A having selected all
// 20,000 rows.
int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    OrvantisLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    int status = 0;
    {
        AppState state;
        // The fixed seed repeats the same titles, tempos, lengths and ages in days on every run,
        // so figures can be compared.
        juce::Random random (31);
        const char* keys[] { "1A", "8B", "11A", "5B", "12A", "7B", "" };
        const auto now = juce::Time::currentTimeMillis();
        for (int i = 0; i < 20000; ++i)
        {
            Track t;
            t.id = newTrackId();
            t.title = "Track " + juce::String (random.nextInt (100000)) + " (Extended Mix)";
            t.artist = "Artist " + juce::String (i % 997);
            t.album = "Album " + juce::String (i % 89);
            t.label = "Label " + juce::String (i % 41);
            t.genre = i % 2 == 0 ? "House" : "Techno";
            t.path = "/music/" + t.id + ".mp3";
            t.bpm = 90.0 + random.nextDouble() * 60.0;
            t.keyText = keys[i % 7];
            t.duration = 200.0 + random.nextDouble() * 200.0;
            t.analysis = AnalysisState::done;
            t.stemStatus = i % 5 == 0 ? StemStatus::ready : StemStatus::none;
            t.stemCount = t.stemStatus == StemStatus::ready ? 4 : 0;
            // Ages run from 0 to 399 days, in milliseconds. The cast must come before the
            // multiplication: 25 days is already 2,160,000,000 ms, more than a 32-bit int holds.
            t.addedAt = now - (juce::int64) random.nextInt (400) * 86400000;
            state.library.tracks.push_back (std::move (t));
        }

        TrackTable table (state);
        table.setSize (1200, 800);

        const auto sortBy = [&table] (int column, bool forwards) { table.sortOrderChanged (column, forwards); };
        const double added = bench::medianCpuMs (7, [&] { sortBy (TrackTable::addedColumn, false); });
        const double title = bench::medianCpuMs (7, [&] { sortBy (TrackTable::titleColumn, true); });
        const double key = bench::medianCpuMs (7, [&] { sortBy (TrackTable::keyColumn, true); });

        // Tempos spread evenly over 90 to 150, so the 120 to 128 range keeps about 8/60 of the
        // tracks, and a 200-day limit on ages of up to 399 days halves that: about 1,300 tracks
        // before the key rule.
        orvantis::SmartCrate crate;
        crate.id = "C";
        crate.bpmMin = 120;
        crate.bpmMax = 128;
        crate.key = "8A";
        crate.addedDays = 200;
        state.smartCrates = { crate };
        // The selection refers to the crate by its id, so this must equal the id set above.
        state.selectedSmartCrate = "C";
        // Untimed: it leaves the Key order of the last timing, so that the crate and search
        // figures are taken in Added order.
        sortBy (TrackTable::addedColumn, false);
        const double crateRefresh = bench::medianCpuMs (7, [&] { table.refresh(); });
        // Only the first of the seven runs changes the search text; the median therefore stands
        // for a refresh with that text already set.
        const double keystroke = bench::medianCpuMs (7, [&] { table.search = "artist 1"; table.refresh(); });
        // Read here because the crate and the search are both cleared before the results are
        // printed.
        const auto crateRows = table.getNumRows();

        state.selectedSmartCrate = {};
        table.search = {};
        sortBy (TrackTable::titleColumn, true);
        const double selectAll = bench::medianCpuMs (3, [&] {
            // Without this, the second and third runs would press Ctrl+A with every row already
            // selected. The figure includes the deselecting.
            table.list().deselectAllRows();
            table.list().keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));
        });
        const auto selectedCount = table.selectedIDs().size();
        // The selection from the last Ctrl+A is still in place, so this refresh runs with it, and
        // so does the paint below.
        const double refreshAllSelected = bench::medianCpuMs (7, [&] { table.refresh(); });

        juce::Image image (juce::Image::ARGB, 1200, 800, true);
        const double paint = bench::medianCpuMs (7, [&] {
            juce::Graphics g (image);
            table.paintEntireComponent (g, true);
        });

        std::printf ("rows: %d of 20000 with the crate and the search; %d selected by Ctrl+A\n", crateRows, selectedCount);
        bench::report ("refresh sorted by Added, 20,000 tracks (goal < 50 ms)", added, "ms");
        bench::report ("refresh sorted by Title (goal < 50 ms)", title, "ms");
        bench::report ("refresh sorted by Key (goal < 50 ms)", key, "ms");
        bench::report ("refresh with a smart crate (goal < 50 ms)", crateRefresh, "ms");
        bench::report ("search keystroke with the crate (goal < 30 ms)", keystroke, "ms");
        bench::report ("Ctrl+A over 20,000 rows", selectAll, "ms");
        bench::report ("refresh with 20,000 selected (goal < 50 ms)", refreshAllSelected, "ms");
        bench::report ("paint of the visible rows, 1200 x 800 (goal < 16 ms)", paint, "ms");
        status = selectedCount == 20000 ? 0 : 1;
    }
    // The default must stop pointing at the local look and feel before that is destroyed at the
    // end of main. The table is already gone, as its block has closed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return status;
}
