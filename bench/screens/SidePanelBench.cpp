// The side panel and the mixer over a library of 10,000 tracks: ranking the
// next-track suggestions, rebuilding the library list (natural title order and
// a search), painting a view of the library list (about 15 rows) and painting
// the mixer, each timed in thread CPU time. Goals on one core: rank under 20 ms,
// list update under 30 ms, list paint under 4 ms, mixer paint under 2 ms.

#include "support/BenchLibrary.h"
#include "support/BenchSupport.h"

#include "live/Suggest.h"
#include "screens/decks/LiveDecksScreen.h"

#include <cstdio>

namespace
{
    constexpr int numTracks = 10000;

    juce::var trackJson (int i, const juce::File& file)
    {
        static const char* keys[] = { "8A", "9A", "7A", "8B", "10A", "3B", "", "12A" };
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", juce::String::formatted ("BENCH-%05d", (i * 7919) % numTracks));
        o->setProperty ("title", "Track " + juce::String ((i * 104729) % numTracks));
        o->setProperty ("artist", "Artist " + juce::String (i % 97));
        o->setProperty ("path", file.getFullPathName());
        o->setProperty ("duration", 200.0 + i % 60);
        o->setProperty ("bpm", 110.0 + (i % 300) * 0.1);
        o->setProperty ("firstBeat", 0.0);
        o->setProperty ("key", keys[i % 8]);
        o->setProperty ("energy", (i % 11) / 10.0);
        o->setProperty ("analysis", "done");
        o->setProperty ("stemStatus", "notSplit");
        return juce::var (o);
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto data = orvantis::bench::dataFolder ("side panel");
    if (data == juce::File())
        return 1;

    const auto file = data.getChildFile ("missing.wav");   // never read
    juce::Array<juce::var> tracks;
    for (int i = 0; i < numTracks; ++i)
        tracks.add (trackJson (i, file));
    orvantis::bench::writeLibrary (data, tracks);

    AppState app;
    LiveDecksScreen screen (app);
    screen.stopTimer();
    if (app.library.tracks.size() != (size_t) numTracks)
    {
        std::printf ("[bench] side panel: the library holds %d tracks\n", (int) app.library.tracks.size());
        return 1;
    }

    // Rank: the reference at 120 BPM in 8A against every other track.
    std::vector<orvantis::SuggestCandidate> candidates;
    for (const auto& t : app.library.tracks)
        candidates.push_back ({ t.id.toStdString(), t.bpm, t.key(), t.energy, t.vocalPresence });
    orvantis::SuggestCandidate reference { "REFERENCE", 120.0, orvantis::MusicalKey::fromCamelot ("8A"), 0.5, {} };
    size_t fits = 0;
    const auto rankMs = orvantis::bench::cpuMsEach (50, [&] (int) { fits = orvantis::Suggest::rank (reference, candidates, {}).size(); });

    auto& panel = screen.sidePanel;
    panel.setSize (270, 900);
    panel.showTab ("library");
    auto& list = *panel.libraryList;
    const auto updateMs = orvantis::bench::cpuMsEach (30, [&] (int i) { list.update (i % 2 == 0 ? juce::String() : juce::String ("track 1")); });
    list.update ({});

    // A view of the list in the middle of the library, the selection in it.
    juce::Image listImage (juce::Image::ARGB, list.getWidth(), 660, true);
    screen.decks.browseSelection = list.ids[5003];
    const auto listPaintMs = orvantis::bench::cpuMsEach (300, [&] (int i)
    {
        juce::Graphics g (listImage);
        g.setOrigin (0, -(5000 + i % 3) * 44);
        g.reduceClipRegion (0, (5000 + i % 3) * 44, list.getWidth(), 660);
        list.paintEntireComponent (g, true);
    });

    auto& mixer = screen.mixer;
    juce::Image mixerImage (juce::Image::ARGB, 260, 610, true);
    const auto mixerPaintMs = orvantis::bench::cpuMsEach (1000, [&] (int i)
    {
        screen.decks.decks[0].meter = (float) (i % 10) / 10.0f;
        juce::Graphics g (mixerImage);
        mixer.paintEntireComponent (g, true);
    });

    using namespace orvantis::bench;
    std::printf ("[bench] side panel: %d tracks, %d fit a 120 BPM 8A reference, %d rows\n", numTracks, (int) fits,
                 list.ids.size());
    report ("suggestion rank over 10,000 tracks p50 (goal < 20)", percentile (rankMs, 50), "ms");
    report ("suggestion rank over 10,000 tracks p95", percentile (rankMs, 95), "ms");
    report ("library list update over 10,000 tracks p50 (goal < 30)", percentile (updateMs, 50), "ms");
    report ("library list update over 10,000 tracks p95", percentile (updateMs, 95), "ms");
    report ("library list paint, 15 rows, p95 (goal < 4)", percentile (listPaintMs, 95), "ms");
    report ("mixer panel paint p95 (goal < 2)", percentile (mixerPaintMs, 95), "ms");
    report ("mixer panel face rebuilds", (double) mixer.backgroundBuilds(), "");
    return 0;
}
