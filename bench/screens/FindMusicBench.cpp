// Find music results list figures, for a 20-page list of about 900 rows
// (Internet Archive items, some opened, and their files):
// - rebuilding the rows (every change of the results does it). Goal on one
//   core: under 5 ms;
// - painting the rows a 1190 x 800 view shows. Goal: under 4 ms;
// - the longest gap of the message thread while a search waits 5 s for a slow
//   server (the request runs on the view's pool). Goal: no gap over 50 ms.

#include "support/BenchServer.h"
#include "support/BenchSupport.h"

#include "app/AppState.h"
#include "screens/findmusic/FindMusicView.h"
#include "ui/OrvantisLookAndFeel.h"

#include <cstdlib>

using namespace orvantis;

namespace
{
// Routes for a local HTTPS server whose Internet Archive search answers after `delayMs`.
juce::var slowSearchRoutes (int delayMs)
{
    auto* route = new juce::DynamicObject();
    route->setProperty ("body", juce::File (juce::String (ORVANTIS_SOURCE_DIR) + "/tests/online/fixtures/archive-search.json").loadFileAsString());
    route->setProperty ("delay_ms", delayMs);
    auto* routes = new juce::DynamicObject();
    routes->setProperty ("/ia/advancedsearch.php", juce::var (route));
    return juce::var (routes);
}

// Points this process's catalogue at the server.
void useAsCatalogue (const bench::LocalHttpsServer& server)
{
    auto* endpoints = new juce::DynamicObject();
    endpoints->setProperty ("archive", "https://127.0.0.1:" + juce::String (server.port) + "/ia/");
    const auto file = server.folder.getChildFile ("endpoints.json");
    file.replaceWithText (juce::JSON::toString (juce::var (endpoints)));
    ::setenv ("ORVANTIS_CATALOGUE_ENDPOINTS", file.getFullPathName().toRawUTF8(), 1);
}

OnlineTrack archiveItem (int n)
{
    OnlineTrack t;
    t.source = OnlineTrack::Source::InternetArchive;
    t.id = "item_" + juce::String (n);
    t.title = "Netlabel release number " + juce::String (n);
    t.artist = "Artist " + juce::String (n % 37);
    t.genre = "electronic";
    t.year = 1990 + n % 30;
    t.licenceName = n % 3 == 0 ? "CC BY-NC-SA 3.0" : "CC BY 4.0";
    t.isItem = true;
    return t;
}

OnlineTrack file (int item, int n)
{
    OnlineTrack t;
    t.source = OnlineTrack::Source::InternetArchive;
    t.id = "item_" + juce::String (item) + "/track" + juce::String (n) + ".flac";
    t.title = "Track " + juce::String (n);
    t.artist = "Artist " + juce::String (item % 37);
    t.duration = 180.0 + n;
    t.licenceName = "CC BY 4.0";
    t.streamUrl = t.downloadUrl = "https://127.0.0.1/x.mp3";
    t.format = "flac";
    return t;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto data = juce::File::createTempFile ("orvantis-findmusic-bench");
    data.createDirectory();
    ::setenv ("ORVANTIS_DATA", data.getFullPathName().toRawUTF8(), 1);
    ::setenv ("ORVANTIS_DOWNLOADS", data.getChildFile ("Downloads").getFullPathName().toRawUTF8(), 1);
    ::setenv ("TMPDIR", data.getFullPathName().toRawUTF8(), 1);
    ::setenv ("ORVANTIS_IMPORT", "", 1);
    ::setenv ("ORVANTIS_SCREEN", "", 1);
    ::setenv ("ORVANTIS_DEMO_FIND", "", 1);

    int status = 0;
    {
        OrvantisLookAndFeel lookAndFeel;
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        AppState app;
        FindMusicView view (app);
        view.setBounds (0, 0, 1190, 800);

        // 20 pages of 30 items, every sixth opened with three files: 901 rows.
        for (int i = 0; i < 600; ++i)
        {
            view.results.push_back (archiveItem (i));
            if (i % 6 == 0)
                view.itemFiles[view.results.back().id] = { file (i, 1), file (i, 2), file (i, 3) };
        }
        view.updatePanels();
        std::printf ("[bench] rows: %d, list height %d px\n", (int) view.resultsList.rows.size(), view.resultsList.getHeight());

        std::vector<double> rebuild;
        for (int i = 0; i < 200; ++i)
        {
            const auto c0 = bench::threadCpuSeconds();
            view.rebuildList();
            rebuild.push_back ((bench::threadCpuSeconds() - c0) * 1000.0);
        }
        bench::report ("find music list rebuild cpu median", bench::percentile (rebuild, 50), "ms");
        bench::report ("find music list rebuild cpu p95", bench::percentile (rebuild, 95), "ms");
        bench::report ("goal (rebuild median)", 5.0, "ms");

        // The visible part: the viewport's height, somewhere in the middle.
        const auto visible = juce::Rectangle<int> (0, 20000, view.resultsList.getWidth(), view.viewport.getHeight());
        juce::Image image (juce::Image::ARGB, visible.getWidth(), visible.getHeight(), true);
        std::vector<double> paint;
        for (int i = 0; i < 200; ++i)
        {
            juce::Graphics g (image);
            g.setOrigin (-visible.getPosition());
            g.reduceClipRegion (visible);
            const auto c0 = bench::threadCpuSeconds();
            view.resultsList.paint (g);
            paint.push_back ((bench::threadCpuSeconds() - c0) * 1000.0);
        }
        bench::report ("find music visible rows paint cpu median", bench::percentile (paint, 50), "ms");
        bench::report ("find music visible rows paint cpu p95", bench::percentile (paint, 95), "ms");
        bench::report ("goal (paint median)", 4.0, "ms");

        // A search against a server that answers after 5 s: the message thread
        // keeps running its timers meanwhile.
        bench::LocalHttpsServer server (data.getChildFile ("server"), slowSearchRoutes (5000));
        if (server.port <= 0)
        {
            std::fprintf (stderr, "the HTTPS test server did not start\n");
            status = 1;
        }
        else
        {
            useAsCatalogue (server);
            view.searchBox.setText ("slow", false);
            view.search (true);
            struct Gaps : juce::Timer
            {
                double last = bench::wallSeconds(), longest = 0.0;
                void timerCallback() override
                {
                    const auto now = bench::wallSeconds();
                    longest = std::max (longest, now - last);
                    last = now;
                }
            } gaps;
            gaps.startTimer (5);
            const auto start = bench::wallSeconds();
            while (view.searching && bench::wallSeconds() - start < 15.0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            gaps.stopTimer();
            std::printf ("[bench] answer after %.1f s, %d results\n", bench::wallSeconds() - start, (int) view.results.size());
            bench::report ("find music longest message-thread gap during a 5 s search", gaps.longest * 1000.0, "ms");
            bench::report ("goal (longest gap)", 50.0, "ms");
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
    data.deleteRecursively();
    return status;
}
