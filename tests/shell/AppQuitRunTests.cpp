// Quitting the built program asks nothing, so nothing may be lost and nothing
// may be cut short: by Ctrl+C (SIGINT) and by a window manager's close request
// (a WM_DELETE_WINDOW client message, as a close button sends; `xdotool
// windowclose` would destroy the window instead), also with the Settings sheet
// open. Each run imports generated tracks at start; after the quit the program
// has exited 0 with no thread killed, no assertion and no leak reported, and
// library.json and settings.xml hold what changed before.

#include "AppProcess.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

using namespace orvantis::test;
using namespace std::chrono_literals;

namespace
{
std::string pathOf (const juce::File& f) { return f.getFullPathName().toStdString(); }

/** Two short generated tracks of known tempo, made once per test run. */
const juce::File& musicFolder()
{
    static ScopedTempFolder folder ("orvantis-quit-music");
    static const bool made = [&]
    {
        return runScript ("make-analysis-fixture.sh", { "kick", (folder / "Kick 124.wav").getFullPathName(), "124", "44100", "12", "0" }) == 0
               && runScript ("make-analysis-fixture.sh", { "click", (folder / "Click 100.wav").getFullPathName(), "100", "44100", "12", "0.25" }) == 0;
    }();
    EXPECT_TRUE (made);
    return folder.folder();
}

juce::var readJson (const juce::File& file) { return juce::JSON::parse (file.loadFileAsString()); }

/** Both tracks are in library.json with their analysis done. */
bool libraryHoldsAnalysedTracks (const juce::File& data)
{
    const auto root = readJson (data.getChildFile ("library.json"));
    const auto* tracks = root["tracks"].getArray();
    if (tracks == nullptr || tracks->size() != 2)
        return false;
    for (const auto& t : *tracks)
        if (t["analysis"].toString() != "done")
            return false;
    return true;
}

enum class Quit { interrupt, closeMessage };
enum class Sheet { none, settings };
} // namespace

TEST (AppRunQuit, QuitsCleanlyByInterruptAndByCloseMessageKeepingEveryChange)
{
    struct Case
    {
        Quit quit;
        Sheet sheet;
        const char* name;
    };
    const Case cases[] = {
        { Quit::interrupt, Sheet::none, "SIGINT" },
        { Quit::closeMessage, Sheet::none, "WM_DELETE_WINDOW" },
        { Quit::interrupt, Sheet::settings, "SIGINT, Settings open" },
        { Quit::closeMessage, Sheet::settings, "WM_DELETE_WINDOW, Settings open" },
    };
    const auto& music = musicFolder();
    PrivateXServer x (1600, 1000);
    ASSERT_TRUE (x.isRunning());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedTempFolder data;
        std::map<std::string, std::string> env { { "ORVANTIS_DATA", pathOf (data.folder()) }, { "ORVANTIS_IMPORT", pathOf (music) } };
        if (c.sheet == Sheet::settings)
            env["ORVANTIS_DEMO_SETTINGS"] = "MIDI";
        AppProcess app (x.display(), env);
        ASSERT_TRUE (app.started());

        const auto window = app.waitForMainWindow (x.x11(), 90s);
        ASSERT_TRUE (window.has_value()) << app.standardError();
        EXPECT_TRUE (pollUntil ([&] { return libraryHoldsAnalysedTracks (data.folder()); }, 120s))
            << data.folder().getChildFile ("library.json").loadFileAsString();

        if (c.sheet == Sheet::settings)
        {
            // Opening the sheet on a tab stores the tab (saved 400 ms later): the
            // sheet is up once the file says so.
            EXPECT_TRUE (pollUntil ([&] { return settingValue (data.folder(), "settingsTab") == "MIDI"; }, 60s));
            savePicture (x.screenshot(), "app-settings-open.png");
        }

        if (c.quit == Quit::interrupt)
        {
            app.signal (SIGINT);
        }
        else
        {
            ASSERT_TRUE (x.x11().sendDeleteWindow (window->id));
        }

        // One request is enough, also right after start under heavy load: a close
        // request that Xlib read off the connection during another call's round
        // trip used to wait in its queue until some other event came.
        ASSERT_TRUE (app.waitForCleanExit (60s));

        EXPECT_TRUE (libraryHoldsAnalysedTracks (data.folder()));
        EXPECT_FALSE (settingValue (data.folder(), "analytics.clientId").isEmpty()) << "made on the first start";
        if (c.sheet == Sheet::settings)
        {
            EXPECT_EQ (settingValue (data.folder(), "settingsTab"), "MIDI");
        }
    }
}

// Shortcuts reach the program at once, with no click into its window first:
// Ctrl+, opens the Settings sheet (which stores the tab it lists).
TEST (AppRunKeys, CtrlCommaOpensSettingsWithoutAClickFirst)
{
    PrivateXServer x (1600, 1000);
    ASSERT_TRUE (x.isRunning());
    ScopedTempFolder data;
    AppProcess app (x.display(), { { "ORVANTIS_DATA", pathOf (data.folder()) } });
    const auto window = app.waitForMainWindow (x.x11(), 90s);
    ASSERT_TRUE (window.has_value()) << app.standardError();

    // The key goes to whichever window has the focus; keep pressing until the
    // program has settled enough to take it.
    EXPECT_TRUE (pollUntil ([&]
    {
        x.xdotool ({ "key", "ctrl+comma" });
        return pollUntil ([&] { return settingValue (data.folder(), "settingsTab") == "General"; }, 1500ms);
    }, 60s));

    app.signal (SIGINT);
    const auto status = app.waitForExit (60s);
    ASSERT_TRUE (status.has_value());
    EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 0) << app.standardError();
}
