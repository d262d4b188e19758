// The ORVANTIS_DEMO_FIND hooks: a scripted search, expansion, preview and
// import against the fake catalogue server.

#include "FindMusicTestSupport.h"

#include "support/AudioFixtures.h"
#include "support/OnlineTestSupport.h"

namespace orvantis::test
{
namespace
{
// Half a second of stereo tone: 22050 samples at 44100 Hz. The bytes are read into memory because
// the folder lasts only until the function returns.
juce::MemoryBlock toneWav()
{
    ScopedTempFolder folder { "orvantis-wav" };
    const auto file = folder / "tone.wav";
    const auto tone = sine (440.0, 22050, 44100.0, 0.2);
    EXPECT_TRUE (writeWav (file, 44100.0, { tone, tone }, 16));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

HttpsRoute binary (const juce::MemoryBlock& bytes)
{
    HttpsRoute r;
    r.binaryBody = bytes;
    return r;
}

using FindMusicDemo = FindMusicFixture;
} // namespace

TEST_F (FindMusicDemo, ArchiveSearchExpandPreviewAndImport)
{
    ScopedStdoutCapture out;
    catalogue.serveFixtures();
    const auto wav = toneWav();
    catalogue.server.setRoute ("/ia/download/night_drive_ep/b.wav", binary (wav));
    catalogue.server.setRoute ("/ia/download/night_drive_ep/song.flac", binary (wav));
    // The spaces around the query are deliberate: the search box must show "night drive", and the
    // prefix "archive" must select the Internet Archive.
    ScopedEnv find ("ORVANTIS_DEMO_FIND", "archive: night drive ");
    ScopedEnv expand ("ORVANTIS_DEMO_FIND_EXPAND", "1");
    ScopedEnv preview ("ORVANTIS_DEMO_FIND_PREVIEW", "1");
    ScopedEnv import ("ORVANTIS_DEMO_FIND_IMPORT", "2");

    makeView();
    EXPECT_EQ (view->demoStage, -1) << "the start step waits for the event loop";
    // In these tests the stage goes from -1 to 0 with the start step and reaches 2 only when a
    // search was sent and its results were handled.
    ASSERT_TRUE (pumpMessagesUntil ([this] { return view->demoStage == 2; }));
    ASSERT_TRUE (settle());
    // The preview and the import run side by side: either may print first.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        // Waits for both outcomes, because the line checks below need the preview and the import
        // to have printed.
        return ! view->imported.empty() && out.findLines().joinIntoString ("\n").contains ("preview b playing (");
    }));

    EXPECT_EQ (view->searchBox.getText(), "night drive");
    EXPECT_EQ (settings().getValue ("findMusicSource"), "Internet Archive");
    const auto lines = out.findLines();
    ASSERT_GE (lines.size(), 4);
    EXPECT_EQ (lines[0], "Internet Archive \"night drive\": 3 results");
    EXPECT_EQ (lines[1], "item night_drive_ep: 6 tracks");
    // Counted rather than looked up by index, as the import line may come before or after the
    // preview line. Only the search and item lines have fixed places.
    const auto importedLines = std::count_if (lines.begin(), lines.end(), [] (const juce::String& l) { return l.startsWith ("imported "); });
    EXPECT_EQ (importedLines, 1) << lines.joinIntoString ("\n");
    EXPECT_EQ (view->playingId, "night_drive_ep/b.wav") << "entry 1 of the playable list (track 2 sorts first)";
    EXPECT_EQ (*view->imported.begin(), "night_drive_ep/song.flac");

    // A later page does not run the steps again.
    const auto sent = catalogue.requests().size();
    // The demo variables are still set here, so replayed steps would send requests of their own.
    // Exactly one more request means that only the page was fetched.
    view->search (false);
    ASSERT_TRUE (settle());
    EXPECT_EQ (catalogue.requests().size(), sent + 1);
}

TEST_F (FindMusicDemo, JamendoWithoutClientIdSendsNothing)
{
    ScopedEnv find ("ORVANTIS_DEMO_FIND", "Jamendo:ambient");
    makeView();
    ASSERT_TRUE (pumpMessagesUntil ([this] { return view->demoStage == 0; }));
    EXPECT_EQ (view->picker, 1);
    EXPECT_EQ (view->searchBox.getText(), "ambient");
    EXPECT_TRUE (view->jamendoPanel.isVisible());
    EXPECT_FALSE (view->searching);
    // Lets pending work run first, so that a request sent late would still be counted.
    drain();
    EXPECT_TRUE (catalogue.requests().empty());
    EXPECT_EQ (view->demoStage, 0);
}

TEST_F (FindMusicDemo, BbcNeedsTheAgreement)
{
    catalogue.serveFixtures();
    {
        // The variable lasts only for this block, so the second half starts its own view with its
        // own settings. Without the acceptance the panel shows and the search is held back.
        ScopedEnv find ("ORVANTIS_DEMO_FIND", "bbc:rain");
        makeView();
        ASSERT_TRUE (pumpMessagesUntil ([this] { return view->demoStage == 0; }));
        EXPECT_TRUE (view->bbcPanel.isVisible());
        drain();
        EXPECT_TRUE (catalogue.requests().empty());
    }
    {
        ScopedEnv find ("ORVANTIS_DEMO_FIND", "bbc:rain");
        ScopedEnv accept ("ORVANTIS_DEMO_FIND_ACCEPT_BBC", "1");
        ScopedEnv expand ("ORVANTIS_DEMO_FIND_EXPAND", "1");  // not the Internet Archive: ignored
        // Only three results come back, so entry 99 doesn't exist and nothing starts to load.
        ScopedEnv preview ("ORVANTIS_DEMO_FIND_PREVIEW", "99");
        ScopedEnv import ("ORVANTIS_DEMO_FIND_IMPORT", "x");
        makeView();
        ASSERT_TRUE (pumpMessagesUntil ([this] { return view->demoStage == 2; }));
        EXPECT_TRUE (settings().getBoolValue ("bbcLicenceAccepted", false));
        EXPECT_FALSE (view->bbcPanel.isVisible());
        EXPECT_EQ (view->results.size(), 3u);
        EXPECT_TRUE (view->loadingId.isEmpty()) << "preview 99 is beyond the list";
        EXPECT_TRUE (view->importing.empty()) << "an import number that is no number does nothing";
        // The first block sent nothing, so the single request in total is the second view's
        // search. The ignored expansion, preview and import added none.
        EXPECT_EQ (catalogue.requests().size(), 1u);
    }
}

TEST_F (FindMusicDemo, FmaOnlyShowsItsPanel)
{
    ScopedEnv find ("ORVANTIS_DEMO_FIND", "fma:house");
    makeView();
    ASSERT_TRUE (pumpMessagesUntil ([this] { return view->demoStage == 0; }));
    EXPECT_TRUE (view->fmaPanel.isVisible());
    EXPECT_FALSE (view->searching);
    // The source is saved even though no search runs for it.
    EXPECT_EQ (settings().getValue ("findMusicSource"), "Free Music Archive");
}

} // namespace orvantis::test
