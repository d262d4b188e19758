/*
 * Builds an AppState on a temporary data folder, then follows one track from the library through
 * its cached stem files to the renderer's look-up.
 */
#include "app/AppState.h"
#include "library/TrackId.h"
#include "mix/MixRenderer.h"
#include "stems/StemCache.h"
#include "stems/StemTestSupport.h"

#include <gtest/gtest.h>

using namespace orvantis;
using namespace orvantis::test;

// The application state builds the one stem service, hands it the settings and
// installs the renderer's stem look-up over the cache.
TEST (AppStateStems, BuildsTheServiceAndInstallsTheLookup)
{
    // Declared before the AppState so that the folder and the variables outlive it: locals are
    // destroyed in reverse order.
    ScopedTempFolder data;
    ScopedEnv env ("ORVANTIS_DATA", data.folder().getFullPathName());
    ScopedEnv demo ("ORVANTIS_DEMO_SPLIT", "");
    ScopedEnv import ("ORVANTIS_IMPORT", "");
    data.folder().getChildFile ("settings.xml").replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"stems.count\" val=\"4\"/>\n</PROPERTIES>\n");

    AppState app;
    ASSERT_NE (app.stems, nullptr);
    EXPECT_EQ (app.stems->defaultCount, 4);
    EXPECT_EQ (app.stems->settingsFile, app.settings());
    ASSERT_TRUE ((bool) MixRenderer::stemLookup);

    Track t;
    t.id = newTrackId();
    t.path = (data / "a.wav").getFullPathName();
    app.library.tracks.push_back (t);
    // One placeholder per stem, four in all; the look-up below succeeds though none holds audio.
    for (auto k : stemList (4))
    {
        StemCache::folder (t.id).createDirectory();
        StemCache::file (t.id, k).replaceWithText ("x");
    }
    // Stems are stored by track id but looked up by audio path, so the track holding both must be
    // in the library first.
    StemCache::registerTracks (app.library);

    auto found = MixRenderer::stemLookup (data / "a.wav");
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->size(), 4u);
    // A path that no track has gives no value, not an empty set.
    EXPECT_FALSE (MixRenderer::stemLookup (data / "b.wav").has_value());
}
