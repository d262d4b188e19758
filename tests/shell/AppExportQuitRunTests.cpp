// Quitting the built program while it exports a mix: the export is asked to
// stop and awaited, so the program still exits 0 with no thread killed, no
// assertion and no leak reported; what it leaves at the export's place is
// either nothing (stopped) or the whole file (finished just before), never a
// partial file, and no rendering scrap stays in the temporary folder; the mix
// made before is in library.json and settings.xml holds the program's settings.
// The export is the scripted one (ORVANTIS_DEMO_MIX + ORVANTIS_DEMO_EXPORT);
// the quit comes as Ctrl+C (SIGINT) and as a window manager's close request,
// once also with the Settings sheet open.

#include "AppProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

using namespace orvantis::test;
using namespace std::chrono_literals;

namespace
{
std::string pathOf (const juce::File& f) { return f.getFullPathName().toStdString(); }

/** Three generated tracks of known tempo, long enough that their mix takes
    seconds to render; made once per test run. */
const juce::File& longMusicFolder()
{
    static ScopedTempFolder folder ("orvantis-export-quit-music");
    static const bool made = [&]
    {
        return runScript ("make-analysis-fixture.sh", { "kick", (folder / "Kick 124.wav").getFullPathName(), "124", "44100", "150", "0" }) == 0
               && runScript ("make-analysis-fixture.sh", { "kick", (folder / "Kick 126.wav").getFullPathName(), "126", "44100", "150", "0.1" }) == 0
               && runScript ("make-analysis-fixture.sh", { "click", (folder / "Click 125.wav").getFullPathName(), "125", "44100", "150", "0.25" }) == 0;
    }();
    EXPECT_TRUE (made);
    return folder.folder();
}

/** The demonstration mix as library.json holds it: its number of entries, or -1. */
int savedMixEntries (const juce::File& data)
{
    const auto root = juce::JSON::parse (data.getChildFile ("library.json").loadFileAsString());
    if (const auto* mixes = root["mixes"].getArray())
        for (const auto& m : *mixes)
            if (m["name"].toString() == "Netlabel Night")
                if (const auto* entries = m["entries"].getArray())
                    return entries->size();
    return -1;
}

/** Files in a folder and below it, hidden ones included, by name. */
juce::StringArray filesIn (const juce::File& folder, const juce::String& pattern = "*")
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, pattern,
                                                juce::File::FollowSymlinks::no))
        names.add (f.getRelativePathFrom (folder));
    return names;
}

/** The seconds of audio a file decodes to; negative when it does not open. */
double decodedSeconds (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0)
        return -1.0;
    return (double) reader->lengthInSamples / reader->sampleRate;
}

enum class Quit { interrupt, closeMessage };
} // namespace

TEST (AppRunQuit, DuringAnExportStopsItCleanlyAndLeavesNoPartialFile)
{
    struct Case { Quit quit; bool settingsOpen; const char* name; };
    const Case cases[] = {
        { Quit::interrupt, false, "SIGINT during an export" },
        { Quit::closeMessage, false, "WM_DELETE_WINDOW during an export" },
        { Quit::closeMessage, true, "WM_DELETE_WINDOW during an export, Settings open" },
    };
    const auto& music = longMusicFolder();
    PrivateXServer x (1600, 1000);
    ASSERT_TRUE (x.isRunning());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedTempFolder data, out, tmp;
        const auto target = out / "Netlabel Night.flac";
        AppProcess app (x.display(), { { "ORVANTIS_DATA", pathOf (data.folder()) },
                                       { "ORVANTIS_IMPORT", pathOf (music) },
                                       { "ORVANTIS_DEMO_MIX", "3" },
                                       { "ORVANTIS_DEMO_EXPORT", pathOf (target) },
                                       { "ORVANTIS_DEMO_SETTINGS", c.settingsOpen ? "MIDI" : "" },
                                       { "TMPDIR", pathOf (tmp.folder()) } });
        ASSERT_TRUE (app.started());
        const auto window = app.waitForMainWindow (x.x11(), 90s);
        ASSERT_TRUE (window.has_value()) << app.standardError();

        // The sheet stores the tab it lists (400 ms later): it is open once the file says so.
        if (c.settingsOpen)
        {
            EXPECT_TRUE (pollUntil ([&] { return settingValue (data.folder(), "settingsTab") == "MIDI"; }, 60s));
        }

        // The export is under way once its rendering scrap (a WAV file in the
        // temporary folder) or its partial file exists.
        const bool rendering = pollUntil ([&]
        {
            return ! filesIn (tmp.folder(), "*.wav").isEmpty() || ! filesIn (out.folder()).isEmpty()
                   || app.standardOutput().contains ("[export]");
        }, 240s);
        ASSERT_TRUE (rendering) << "no export started\n" << app.standardOutput() << app.standardError();
        const bool finishedBeforeQuit = app.standardOutput().contains ("[export]");
        std::cout << "[ INFO ] quit with " << filesIn (tmp.folder(), "*.wav").joinIntoString (", ") << " "
                  << filesIn (out.folder()).joinIntoString (", ") << std::endl;
        EXPECT_EQ (savedMixEntries (data.folder()), 3) << "the mix is saved as it is made";

        if (c.quit == Quit::interrupt)
        {
            app.signal (SIGINT);
        }
        else
        {
            ASSERT_TRUE (x.x11().sendDeleteWindow (window->id));
        }

        ASSERT_TRUE (app.waitForCleanExit (60s));

        // Stopped: nothing at the export's place. Finished first: the whole file.
        const auto printed = app.standardOutput();
        std::cout << "[ INFO ] " << printed.fromFirstOccurrenceOf ("[export]", true, false).upToFirstOccurrenceOf ("\n", false, false)
                  << std::endl;
        if (printed.contains ("[export] FAILED"))
        {
            EXPECT_TRUE (printed.contains ("[export] FAILED: Cancelled")) << printed;
            EXPECT_EQ (filesIn (out.folder()).joinIntoString (", "), "") << "left after a stopped export";
        }
        else
        {
            std::cout << "[ NOTE ] the export " << (finishedBeforeQuit ? "had finished before" : "finished during")
                      << " the quit" << std::endl;
            ASSERT_TRUE (printed.contains ("[export] file=")) << "the export neither stopped nor finished\n" << printed;
            const auto seconds = printed.fromFirstOccurrenceOf ("duration=", false, false).getDoubleValue();
            EXPECT_GT (seconds, 60.0);
            EXPECT_NEAR (decodedSeconds (target), seconds, 0.1);
            for (const auto& name : filesIn (out.folder()))
                EXPECT_FALSE (name.contains (".partial-")) << name;
        }
        EXPECT_EQ (filesIn (tmp.folder(), "*.wav").joinIntoString (", "), "") << "rendering scraps left in the temporary folder";

        EXPECT_EQ (savedMixEntries (data.folder()), 3);
        EXPECT_FALSE (settingValue (data.folder(), "analytics.clientId").isEmpty()) << "made on the first start";
        if (c.settingsOpen)
        {
            EXPECT_EQ (settingValue (data.folder(), "settingsTab"), "MIDI");
        }
    }
}
