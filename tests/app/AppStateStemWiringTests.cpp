#include "app/AppState.h"
#include "library/TrackId.h"
#include "mix/MixRenderer.h"
#include "stems/StemCache.h"
#include "support/AppStateDevices.h"
#include "support/AudioFixtures.h"
#include "support/StemModels.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orvantis;
using namespace orvantis::test;

// The application state builds the one stem service, hands it the settings and
// installs the renderer's stem look-up over the cache.
TEST (AppStateStems, BuildsTheServiceAndInstallsTheLookup)
{
    ScopedDataFolder data;
    ScopedEnv demo ("ORVANTIS_DEMO_SPLIT", "");
    ScopedEnv import ("ORVANTIS_IMPORT", "");
    data.folder().getChildFile ("settings.xml").replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"stems.count\" val=\"4\"/>\n</PROPERTIES>\n");

    AppState app { appStateDevices() };
    EXPECT_EQ (app.stems.defaultCount.load(), 4);
    EXPECT_EQ (app.stems.settingsFile, app.settings());
    ASSERT_TRUE ((bool) MixRenderer::stemLookup);

    Track t;
    t.id = newTrackId();
    t.path = (data / "a.wav").getFullPathName();
    app.library.tracks.push_back (t);
    for (auto k : stemList (4))
    {
        StemCache::folder (t.id).createDirectory();
        StemCache::file (t.id, k).replaceWithText ("x");
    }
    StemCache::registerTracks (app.library);

    auto found = MixRenderer::stemLookup (data / "a.wav");
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->size(), 4u);
    EXPECT_FALSE (MixRenderer::stemLookup (data / "b.wav").has_value());
}

// Quitting in the middle of everything: a split inside the model, a playing
// preview and analysis jobs. The state must come down promptly, in order,
// leaving no work folder behind (the ASan build checks nothing is touched late).
TEST (AppStateStems, DestructionWhileBusyIsPrompt)
{
    ScopedDataFolder data;
    ScopedEnv demo ("ORVANTIS_DEMO_SPLIT", "");
    ScopedEnv import ("ORVANTIS_IMPORT", "");
    ScopedEnv screen ("ORVANTIS_SCREEN", "");
    ScopedEnv slow ("ORVANTIS_STEM_MODEL", stemModelFolder().getChildFile ("slow.onnx").getFullPathName());

    const int frames = 44100 * 20;
    juce::Array<juce::File> files;
    for (int i = 0; i < 4; ++i)
    {
        files.add (data / ("Track " + juce::String (i) + ".wav"));
        ASSERT_TRUE (writeWav (files.getLast(), 44100.0, { testSignal (frames, 2 * i + 1), testSignal (frames, 2 * i + 2) }));
    }

    auto app = std::make_unique<AppState> (appStateDevices());
    juce::StringArray reports;
    app->stems.reporter = [&] (const juce::String& m) { reports.add (m); };
    ASSERT_EQ (app->library.importFiles (files), 4);
    ASSERT_GT (app->library.analysesInFlight, 0);

    const auto splitId = app->library.tracks.front().id;
    app->stems.enqueue ({ splitId }, 4, true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return StemCache::partialFolder (splitId).isDirectory(); }, std::chrono::seconds (60)));

    app->preview.play (app->library.tracks.back().id, files.getLast(), 0.0);
    ASSERT_TRUE (app->preview.getTransport().isPlaying());

    const auto start = juce::Time::getMillisecondCounter();
    app.reset();
    const auto elapsedMs = juce::Time::getMillisecondCounter() - start;

    // Quitting cancels the running split instead of waiting for it: the slow model
    // cannot have finished, so no stems were installed and the partial work is gone.
    RecordProperty ("destructionMs", (int) elapsedMs);
    EXPECT_FALSE (StemCache::files (splitId).has_value());
    EXPECT_FALSE (StemCache::folder (splitId).exists());
    EXPECT_FALSE (StemCache::partialFolder (splitId).exists());
    EXPECT_TRUE (reports.isEmpty()) << reports.joinIntoString ("\n");
}
