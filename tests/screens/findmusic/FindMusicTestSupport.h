#pragma once

#include "app/AppState.h"
#include "screens/findmusic/FindMusicView.h"
#include "support/AppStateDevices.h"
#include "support/FakeCatalogue.h"
#include "support/TestSupport.h"
#include "ui/OrvantisLookAndFeel.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace orvantis::test
{

/** Standard output sent to a file for the object's lifetime, so a test can
    read the view's "[find]" lines; what was captured is written to the real
    standard output afterwards, so nothing a failing test printed is lost. */
class ScopedStdoutCapture
{
public:
    ScopedStdoutCapture()
    {
        std::fflush (stdout);
        saved = ::dup (STDOUT_FILENO);
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2 (fd, STDOUT_FILENO);
        ::close (fd);
    }

    ~ScopedStdoutCapture()
    {
        std::fflush (stdout);
        ::dup2 (saved, STDOUT_FILENO);
        ::close (saved);
        const auto text = file.loadFileAsString();
        std::fputs (text.toRawUTF8(), stdout);
        std::fflush (stdout);
    }

    /** The "[find]" lines so far, without the tag. */
    juce::StringArray findLines() const
    {
        std::fflush (stdout);
        juce::StringArray lines, found;
        lines.addLines (file.loadFileAsString());
        for (const auto& l : lines)
            if (l.startsWith ("[find] "))
                found.add (l.fromFirstOccurrenceOf ("[find] ", false, false));
        return found;
    }

private:
    ScopedTempFolder folder { "orvantis-stdout" };
    juce::File file = folder / "stdout.txt";
    int saved = -1;
};

/** A result of one catalogue, as the parsers make them. */
inline OnlineTrack result (OnlineTrack::Source source, const juce::String& id, const juce::String& title)
{
    OnlineTrack t;
    t.source = source;
    t.id = id;
    t.title = title;
    t.artist = "Lumen";
    t.licenceName = "CC BY 4.0";
    t.licenceUrl = "https://creativecommons.org/licenses/by/4.0/";
    t.pageUrl = "https://example.org/" + id;
    t.streamUrl = "https://example.org/" + id + ".mp3";
    t.downloadUrl = "https://example.org/" + id + ".mp3";
    t.duration = 95.7;
    return t;
}

/** The application state over a temporary data folder, and downloads,
    temporary and cache folders in `temp`, no start-up or demonstration variables, the fake catalogue server
    and the program's look and feel. `makeView` builds the view at a size. */
struct FindMusicFixture : DataFolderTest
{
    // First, so the server's certificates (made once per process) land in the
    // real temporary folder and not in this test's `temp`.
    FakeCatalogue catalogue;
    ScopedTempFolder temp { "orvantis-findmusic-tmp" };
    ScopedEnv downloadsEnv { "ORVANTIS_DOWNLOADS", (temp / "Downloads").getFullPathName() };
    ScopedEnv tmpEnv { "TMPDIR", temp.folder().getFullPathName() };
    ScopedEnv cacheEnv { "XDG_CACHE_HOME", (temp / "cache").getFullPathName() };
    ScopedEnv screenEnv { "ORVANTIS_SCREEN", "" };
    ScopedEnv importEnv { "ORVANTIS_IMPORT", "" };
    ScopedEnv splitEnv { "ORVANTIS_DEMO_SPLIT", "" };
    ScopedEnv demoEnv { "ORVANTIS_DEMO_FIND", "" };
    ScopedEnv demoExpand { "ORVANTIS_DEMO_FIND_EXPAND", "" };
    ScopedEnv demoPreview { "ORVANTIS_DEMO_FIND_PREVIEW", "" };
    ScopedEnv demoImport { "ORVANTIS_DEMO_FIND_IMPORT", "" };
    ScopedEnv demoBBC { "ORVANTIS_DEMO_FIND_ACCEPT_BBC", "" };
    OrvantisLookAndFeel lookAndFeel;
    std::unique_ptr<AppState> app;
    std::unique_ptr<FindMusicView> view;

    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        app = std::make_unique<AppState> (appStateDevices());
    }

    void TearDown() override
    {
        view.reset();
        app.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    FindMusicView& makeView (int width = 1190, int height = 800)
    {
        view = std::make_unique<FindMusicView> (*app);
        view->setBounds (0, 0, width, height);
        return *view;
    }

    juce::PropertiesFile& settings() { return *app->settings(); }

    /** Types a query and presses Return. */
    void searchFor (const juce::String& query)
    {
        view->searchBox.setText (query, false);
        view->submit();
    }

    /** Runs the message loop until the view has no search, expansion, preview
        load or import in flight. */
    bool settle (std::chrono::milliseconds timeout = std::chrono::seconds (15))
    {
        return pumpMessagesUntil ([this]
        {
            return ! view->searching && view->expandingId.isEmpty() && view->loadingId.isEmpty() && view->importing.empty();
        }, timeout);
    }

    /** Runs the message loop until the pool has finished its jobs and what they
        posted has been handled. */
    void drain()
    {
        pumpMessagesUntil ([this] { return view->pool.getNumJobs() == 0; });
        pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (50));
    }
};

} // namespace orvantis::test
