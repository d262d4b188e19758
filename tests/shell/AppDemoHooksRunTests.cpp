// The scripted runs of both screens (ORVANTIS_DEMO_*) in the built program, on
// an X server of its own, with generated tracks imported at start. The first
// start runs the Mix editor's hooks: the demonstration mix once analysis is
// done, its summary, the timeline gestures and a background export. The second
// start, on the same data folder, runs the Library screen's: rows selected, a
// preview, a track added to the stored mix and the switch to the decks. Each
// start quits by SIGINT, cleanly, with the edits in library.json.

#include "AppProcess.h"
#include "GeneratedMusic.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

using namespace orvantis::test;
using namespace std::chrono_literals;

namespace
{
std::string pathOf (const juce::File& f) { return f.getFullPathName().toStdString(); }

juce::StringArray linesStartingWith (const juce::String& text, const juce::String& prefix)
{
    juce::StringArray out;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith (prefix))
            out.add (line);
    return out;
}

juce::var mixNamed (const juce::File& data, const juce::String& name)
{
    const auto json = juce::JSON::parse (data.getChildFile ("library.json"));
    if (const auto* mixes = json["mixes"].getArray())
        for (const auto& m : *mixes)
            if (m["name"].toString() == name)
                return m;
    return {};
}

juce::String titleOfTrack (const juce::File& data, const juce::String& id)
{
    const auto json = juce::JSON::parse (data.getChildFile ("library.json"));
    if (const auto* tracks = json["tracks"].getArray())
        for (const auto& t : *tracks)
            if (t["id"].toString() == id)
                return t["title"].toString();
    return {};
}

/** Sends SIGINT and expects a clean exit 0. */
void quitCleanly (AppProcess& app)
{
    app.signal (SIGINT);
    ASSERT_TRUE (app.waitForCleanExit (60s));
}
} // namespace

TEST (AppRunDemoHooks, MixEditorThenLibraryScreen)
{
    ScopedTempFolder music ("orvantis-hooks-music"), data ("orvantis-hooks-data"), out ("orvantis-hooks-out");
    ASSERT_TRUE (makeGeneratedMusic (music.folder()));
    PrivateXServer x (1600, 1000);
    ASSERT_TRUE (x.isRunning());

    // 1. The Mix editor's hooks wait for the imported tracks' analysis, then
    // build "Netlabel Night" of all three and work on it.
    const auto exported = out / "hooks.wav";
    {
        AppProcess app (x.display(), { { "ORVANTIS_DATA", pathOf (data.folder()) },
                                       { "ORVANTIS_IMPORT", pathOf (music.folder()) },
                                       { "ORVANTIS_DEMO_MIX", "3" },
                                       { "ORVANTIS_DEMO_DRAG", "1" },
                                       { "ORVANTIS_DEMO_EXPORT", pathOf (exported) } });
        ASSERT_TRUE (app.started());
        ASSERT_TRUE (app.waitForMainWindow (x.x11(), 90s).has_value()) << app.standardError();
        const bool exportDone = pollUntil ([&] { return app.standardOutput().contains ("[export] file="); }, 300s);
        quitCleanly (app);

        const auto printed = app.standardOutput();
        ASSERT_TRUE (exportDone) << printed;

        const auto mix = linesStartingWith (printed, "[mix]");
        ASSERT_EQ (mix.size(), 1 + 3 + 2) << printed;
        EXPECT_TRUE (mix[0].startsWith ("[mix] \"Netlabel Night\" master ")) << mix[0];
        EXPECT_TRUE (mix[0].contains (" BPM follow=0, 3 tracks, ")) << mix[0];
        juce::StringArray titles;
        for (int k = 0; k < 3; ++k)
        {
            SCOPED_TRACE (mix[1 + k].toStdString());
            EXPECT_TRUE (mix[1 + k].startsWith ("[mix]   #" + juce::String (k) + " "));
            for (const auto& t : generatedTracks)
                if (mix[1 + k].contains (t.title))
                    titles.add (t.title);
        }
        EXPECT_EQ (titles.size(), 3) << "each track once";
        EXPECT_TRUE (mix[4].startsWith ("[mix]   transition 0 Bass swap 16 bars at bar ")) << mix[4];
        EXPECT_TRUE (mix[5].startsWith ("[mix]   transition 1 Bass swap 16 bars at bar ")) << mix[5];

        const auto gesture = linesStartingWith (printed, "[gesture]");
        ASSERT_EQ (gesture.size(), 1) << printed;
        EXPECT_TRUE (gesture[0].startsWith ("[gesture] drag item 1: offsetBars 0 -> ")) << gesture[0];
        const int draggedTo = gesture[0].fromFirstOccurrenceOf ("offsetBars 0 -> ", false, false).getIntValue();
        EXPECT_TRUE (gesture[0].contains ("; click transition 1: selected entry 1; ")) << gesture[0];
        EXPECT_TRUE (gesture[0].contains ("; ruler click at bar ")) << gesture[0];

        const auto exportLines = linesStartingWith (printed, "[export]");
        ASSERT_EQ (exportLines.size(), 1) << printed;
        std::cout << "[ INFO     ] " << gesture[0] << "\n[ INFO     ] " << exportLines[0] << std::endl;
        EXPECT_TRUE (exportLines[0].startsWith ("[export] file=" + exported.getFullPathName() + " duration=")) << exportLines[0];
        EXPECT_TRUE (exportLines[0].contains ("s + 2s tail) measured=")) << exportLines[0];
        EXPECT_TRUE (exported.existsAsFile());
        const double output = exportLines[0].fromFirstOccurrenceOf (" output=", false, false).getDoubleValue();
        EXPECT_NEAR (output, -14.0, 0.5) << exportLines[0];

        // The gestures are edits like any other: stored as they were made.
        const auto stored = mixNamed (data.folder(), "Netlabel Night");
        ASSERT_EQ (stored["entries"].size(), 3) << data.folder().getChildFile ("library.json").loadFileAsString();
        EXPECT_EQ ((int) stored["entries"][1]["offsetBars"], draggedTo);
    }

    // 2. The Library screen's hooks on the stored library: two rows selected, a
    // preview, one more track into the first mix, then the decks.
    {
        AppProcess app (x.display(), { { "ORVANTIS_DATA", pathOf (data.folder()) },
                                       { "ORVANTIS_DEMO_SELECT", "2" },
                                       { "ORVANTIS_DEMO_PREVIEW", "alpha" },
                                       { "ORVANTIS_DEMO_ADD_TO_MIX", "CHARLIE" },
                                       { "ORVANTIS_DEMO_SWITCH", "decks" } });
        ASSERT_TRUE (app.started());
        ASSERT_TRUE (app.waitForMainWindow (x.x11(), 90s).has_value()) << app.standardError();
        const bool switched = pollUntil ([&] { return app.standardOutput().contains ("[library] after switch"); }, 120s);
        quitCleanly (app);

        const auto printed = app.standardOutput();
        ASSERT_TRUE (switched) << printed;
        EXPECT_EQ (linesStartingWith (printed, "[library]"),
                   juce::StringArray ({ "[library] added \"Charlie 126\" to Netlabel Night (4 tracks); stems not split",
                                        "[library] before switch: preview playing 1",
                                        "[library] after switch to decks: preview playing 0" }));
        EXPECT_TRUE (linesStartingWith (printed, "[mix]").isEmpty()) << "no Mix editor hooks without ORVANTIS_DEMO_MIX";

        const auto stored = mixNamed (data.folder(), "Netlabel Night");
        ASSERT_EQ (stored["entries"].size(), 4);
        EXPECT_EQ (titleOfTrack (data.folder(), stored["entries"][3]["track"].toString()), "Charlie 126");
    }
}
