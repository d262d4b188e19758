// The Library screen's sidebar over a generated 20,000-track library with ten
// smart crates and a dozen mixes: a paint that counts every crate afresh (what
// each paint would cost without the count cache: after a library change, or
// once the cache has aged), and a paint with the counts kept (hover changes and
// drag moves). Goal on one core: a sidebar paint in at most 16 ms, counting
// included.

#include "library/TrackId.h"
#include "screens/library/LibrarySidebar.h"
#include "support/BenchSupport.h"
#include "ui/OrvantisLookAndFeel.h"

#include <cstdio>

using namespace orvantis;

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    OrvantisLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    int status = 0;
    {
        AppState state;
        juce::Random random (17);
        const char* keys[] { "1A", "8B", "11A", "5B", "12A", "7B", "8A", "" };
        const char* genres[] { "House", "Techno", "Deep House", "Drum & Bass", "Ambient" };
        const auto now = juce::Time::currentTimeMillis();
        for (int i = 0; i < 20000; ++i)
        {
            Track t;
            t.id = newTrackId();
            t.title = "Track " + juce::String (random.nextInt (100000)) + " (Extended Mix)";
            t.artist = "Artist " + juce::String (i % 997);
            t.album = "Album " + juce::String (i % 89);
            t.label = "Label " + juce::String (i % 41);
            t.comment = i % 7 == 0 ? "warm-up tool" : "";
            t.genre = genres[i % 5];
            t.path = "/music/" + t.id + ".mp3";
            if (i % 50 != 0)
                t.bpm = 80.0 + random.nextDouble() * 90.0;
            t.keyText = keys[i % 8];
            t.duration = 200.0 + random.nextDouble() * 200.0;
            t.analysis = AnalysisState::done;
            t.stemStatus = i % 5 == 0 ? StemStatus::ready : StemStatus::none;
            t.vocalPresence = random.nextDouble() * 0.5;
            t.license = i % 9 == 0 ? "CC BY 4.0" : "";
            t.addedAt = now - (juce::int64) random.nextInt (400) * 86400000;
            state.library.tracks.push_back (std::move (t));
        }

        // Ten crates with every kind of rule.
        const auto crate = [&state] (const char* name, const std::function<void (SmartCrate&)>& edit)
        {
            SmartCrate c;
            c.id = juce::Uuid().toDashedString().toUpperCase();
            c.name = name;
            edit (c);
            state.smartCrates.push_back (c);
        };
        crate ("Peak", [] (auto& c) { c.bpmMin = 124; c.bpmMax = 130; });
        crate ("Fits 8A", [] (auto& c) { c.key = "8A"; });
        crate ("Deep", [] (auto& c) { c.genre = "deep"; });
        crate ("Tools", [] (auto& c) { c.text = "tool"; });
        crate ("New", [] (auto& c) { c.addedDays = 30; });
        crate ("Stems", [] (auto& c) { c.stems = 1; });
        crate ("Instrumental", [] (auto& c) { c.vocals = 2; });
        crate ("Warm 8A", [] (auto& c) { c.bpmMax = 122; c.key = "8a"; c.addedDays = 200; });
        crate ("Fast D&B", [] (auto& c) { c.bpmMin = 170; c.genre = "drum"; c.vocals = 1; });
        crate ("Everything", [] (auto&) {});

        for (int i = 0; i < 12; ++i)
            state.library.mixes.push_back ({});
        for (int i = 0; i < 12; ++i)
        {
            state.library.mixes[(size_t) i].id = juce::Uuid().toDashedString().toUpperCase();
            state.library.mixes[(size_t) i].name = "Mix " + juce::String (i + 1);
        }

        LibrarySidebar sidebar (state);
        sidebar.setSize (240, 1000);
        juce::Image image (juce::Image::ARGB, 240, 1000, true);
        const auto paint = [&] { juce::Graphics g (image); sidebar.paintEntireComponent (g, true); };

        // Counting afresh on every paint, after one paint that loads the fonts.
        sidebar.countsMaxAgeMs = -1.0;
        paint();
        const auto fresh = bench::cpuMsEach (15, paint);
        const auto counts = sidebar.counts();

        // With the counts kept, as between library changes.
        sidebar.countsMaxAgeMs = 1.0e9;
        paint();
        const auto kept = bench::cpuMsEach (50, paint);

        juce::String countText;
        for (auto n : counts.crates)
            countText << n << " ";
        std::printf ("crate counts over %d tracks: %s(licensed %d)\n", counts.all, countText.toRawUTF8(), counts.licensed);
        const double freshMedian = bench::percentile (fresh, 50.0), freshWorst = bench::percentile (fresh, 100.0);
        bench::report ("sidebar paint counting 10 crates over 20,000 tracks, median (goal <= 16 ms)", freshMedian, "ms");
        bench::report ("sidebar paint counting 10 crates over 20,000 tracks, worst (goal <= 16 ms)", freshWorst, "ms");
        bench::report ("sidebar paint with the counts kept, median", bench::percentile (kept, 50.0), "ms");
        status = counts.all == 20000 && counts.crates.back() == 20000 ? 0 : 1;
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return status;
}
