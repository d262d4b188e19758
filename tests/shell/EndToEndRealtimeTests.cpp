// The whole program at work through its own objects: the root component in a
// main window, the audio engine on ALSA's default device (routed to a JACK
// dummy server by scripts/jack-dummy.sh, so playback runs at the device's
// pace). A folder of generated tracks is dropped on the window and analysed;
// the library panel makes a mix of them; a block is dragged on the timeline;
// the mix plays a few seconds; the export sheet writes FLAC with its tracklist
// through the save-dialog seam. Other programs then read the results (ffprobe,
// ffmpeg's EBU R128 meter), library.json must hold the edit, and the window is
// closed while the mix plays. A second test runs the built program on the same
// audio path. Skipped unless run under the JACK dummy server;
// ctest does so in shell_end_to_end.realtime_jack.

#include "AppProcess.h"
#include "GeneratedMusic.h"
#include "ShellTestSupport.h"

#include "screens/library/LibraryScreen.h"
#include "screens/mixeditor/ExportDialog.h"
#include "screens/mixeditor/MixEditorScreen.h"
#include "settings/SettingsWindow.h"
#include "shell/OrvantisApplication.h"
#include "ui/Globals.h"

#include <cmath>
#include <csignal>
#include <iostream>
#include <optional>

using namespace orvantis::test;
using namespace std::chrono_literals;

namespace
{
/** The save dialog, the folder shown and the other desktop calls of the export
    sheet, answered by the test while it lives. */
struct DesktopSeam
{
    explicit DesktopSeam (juce::File answer) : saved (ExportDialog::desktop())
    {
        auto& d = ExportDialog::desktop();
        d.chooseFile = [this, answer] (const juce::File& suggestion, const juce::String& pattern, std::function<void (juce::File)> done)
        {
            suggested = suggestion;
            patterns = pattern;
            ++asked;
            done (answer);
        };
        d.confirmReplace = [] (const juce::File&, std::function<void (bool)> done) { done (false); };
        d.showFolder = [this] (const juce::File& folder) { shownFolder = folder; return true; };
        d.openPage = [] (const juce::String&) { return true; };
        d.copyText = [] (const juce::String&) {};
    }
    ~DesktopSeam() { ExportDialog::desktop() = saved; }

    ExportDialog::Desktop saved;
    juce::File suggested, shownFolder;
    juce::String patterns;
    int asked = 0;
    JUCE_DECLARE_NON_COPYABLE (DesktopSeam)
};

juce::String run (const juce::StringArray& argv)
{
    juce::String out;
    const int code = runProgram (argv, &out);
    EXPECT_EQ (code, 0) << argv.joinIntoString (" ") << "\n" << out;
    return out;
}

/** The integrated loudness of a file by ffmpeg's EBU R128 meter (NaN when unread). */
double integratedLoudness (const juce::File& file)
{
    const auto out = run ({ "ffmpeg", "-hide_banner", "-nostats", "-i", file.getFullPathName(),
                            "-af", "ebur128=framelog=verbose", "-f", "null", "-" });
    const auto summary = out.fromLastOccurrenceOf ("Integrated loudness:", false, false);
    const auto value = summary.fromFirstOccurrenceOf ("I:", false, false).trimStart();
    if (summary.isEmpty() || value.isEmpty())
        return std::nan ("");
    return value.getDoubleValue();
}

/** "mm:ss:ff" of a CUE sheet's INDEX, in seconds. */
double cueIndexSeconds (const juce::String& index)
{
    const auto parts = juce::StringArray::fromTokens (index.trim(), ":", "");
    if (parts.size() != 3)
        return -1.0;
    return parts[0].getIntValue() * 60.0 + parts[1].getIntValue() + parts[2].getIntValue() / 75.0;
}

bool allAnalysed (const orvantis::Library& library, int count)
{
    if ((int) library.tracks.size() != count || library.analysesInFlight != 0)
        return false;
    for (const auto& t : library.tracks)
        if (t.analysis != orvantis::AnalysisState::done)
            return false;
    return true;
}
} // namespace

struct EndToEndRealtime : ShellFixture
{
    ScopedTempFolder music { "orvantis-e2e-music" };
    ScopedTempFolder exports { "orvantis-e2e-export" };
};

TEST_F (EndToEndRealtime, ImportMixEditPlayExportAndQuit)
{
    if (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_JACK_DUMMY", {}) != "1")
        GTEST_SKIP() << "needs the JACK dummy server (scripts/jack-dummy.sh run -- ...)";
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    ASSERT_TRUE (makeGeneratedMusic (music.folder()));

    // The main window as the application builds it.
    auto window = std::make_unique<OrvantisApplication::MainWindow> ("Orvantis");
    window->setUsingNativeTitleBar (true);
    auto* root = new RootComponent();
    window->setContentOwned (root, true);
    window->centreWithSize (window->getWidth(), window->getHeight());
    window->setVisible (true);
    auto& state = root->state;
    ASSERT_NE (state.engine.getDeviceManager().getCurrentAudioDevice(), nullptr) << "ALSA's default device did not open";

    auto* libraryScreen = dynamic_cast<LibraryScreen*> (root->screen (Screen::Library));
    auto* editor = dynamic_cast<MixEditorScreen*> (root->screen (Screen::MixEditor));
    ASSERT_NE (libraryScreen, nullptr);
    ASSERT_NE (editor, nullptr);

    // 1. The folder dropped on the window is imported and analysed.
    root->filesDropped ({ music.folder().getFullPathName() }, 400, 400);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return allAnalysed (state.library, 3); }, 300s))
        << state.library.tracks.size() << " tracks, " << state.library.analysesInFlight << " analyses running";
    for (const auto& t : state.library.tracks)
    {
        SCOPED_TRACE (t.title.toStdString());
        ASSERT_TRUE (t.bpm.has_value());
        EXPECT_NEAR (*t.bpm, t.title.getTrailingIntValue(), 1.0);
    }

    // 2. The library panel: every row selected, then "New mix from 3".
    auto& panel = libraryScreen->panel;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel.table.rowIds().size() == 3; }));
    panel.table.list().keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    ASSERT_EQ (panel.table.selectedIDs().size(), 3);
    ASSERT_TRUE (panel.newMixButton.isVisible());
    EXPECT_EQ (panel.newMixButton.text, "New mix from 3");
    panel.newMixButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return editor->isVisible() && ! libraryScreen->isVisible(); }));
    EXPECT_EQ (state.screen, Screen::MixEditor);
    ASSERT_EQ (state.library.mixes.size(), 1u);
    const auto mixId = state.currentMixId;
    ASSERT_NE (editor->controller.mix(), nullptr);
    EXPECT_EQ (editor->controller.mix()->id, mixId);
    EXPECT_EQ (editor->controller.mix()->name, "Mix 1");
    ASSERT_EQ (editor->controller.mix()->entries.size(), 3u);

    // 3. Block 1 dragged four bars later on the timeline.
    auto& canvas = editor->timelineView.canvas;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return canvas.timeline.items.size() == 3; }));
    const auto cuesBefore = editor->controller.timeline().cueTimes();
    const int offsetBefore = editor->controller.mix()->entries[1].offsetBars;
    // Transition bands cover most of a short block; its title strip (the top
    // 22 px) is where a user takes it, away from a band's length handle.
    const auto block = canvas.blockRect (1);
    ASSERT_FALSE (block.isEmpty());
    std::optional<juce::Point<float>> grip;
    for (float x = block.getCentreX(); ! grip && x < block.getRight() - 4.0f; x += 4.0f)
    {
        const juce::Point<float> p (x, block.getY() + 11.0f);
        const auto hit = canvas.hitAt (p);
        if (hit.kind == MixTimelineView::Canvas::block && hit.index == 1)
            grip = p;
    }
    ASSERT_TRUE (grip.has_value()) << "no place to take block 1 by";
    const auto from = *grip;
    canvas.simulate (from, from.translated ((float) (4.0 * editor->controller.pixelsPerBar), 0.0f));
    const int offsetAfter = editor->controller.mix()->entries[1].offsetBars;
    EXPECT_EQ (offsetAfter, offsetBefore + 4);
    const auto cues = editor->controller.timeline().cueTimes();
    ASSERT_EQ (cues.size(), 3u);
    EXPECT_NEAR (cues[0], cuesBefore[0], 1.0e-6);
    // Four bars at the mix's tempo (the tracks run at 122..126 BPM).
    EXPECT_GT (cues[1] - cuesBefore[1], 4 * 240.0 / 130.0);
    EXPECT_LT (cues[1] - cuesBefore[1], 4 * 240.0 / 118.0);

    // 4. Play, at the device's pace, for three seconds of the mix; then pause.
    auto& controller = editor->controller;
    ASSERT_TRUE (editor->toolbar.playButton.isEnabled());
    editor->toolbar.playButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return controller.playing && controller.player.isPlaying(); }, 30s));
    const double startedAt = controller.player.position();
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return controller.player.position() >= startedAt + 3.0; }, 120s))
        << "played " << controller.player.position() - startedAt << " s";
    const double wallSeconds = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
    // The device sets the pace; a JACK server that fell behind under load may
    // catch up in a burst, so only a pace far ahead of the clock counts.
    EXPECT_GT (wallSeconds, 3.0 * 0.5) << "played faster than the device can";
    editor->toolbar.playButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! controller.playing; }, 30s));
    EXPECT_GE (controller.position, startedAt + 3.0 - 0.05) << "pausing keeps the position";

    // 5. The top bar's Export: the sheet, FLAC, the tracklist, the save dialog.
    const auto target = exports / "Friday set.flac";
    DesktopSeam desktop (target);
    root->topBar.exportButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return editor->exportSheet() != nullptr; }));
    auto* sheet = editor->exportSheet();
    auto& dialog = sheet->dialog;
    EXPECT_EQ (dialog.mixId, mixId);
    const auto& formats = orvantis::exportFormats;
    const auto flac = std::find (formats.begin(), formats.end(), MixExporter::Format::FLAC);
    ASSERT_NE (flac, formats.end());
    dialog.formatBox.setSelectedId ((int) (flac - formats.begin()) + 1, juce::sendNotificationSync);
    EXPECT_TRUE (dialog.normaliseSwitch.getToggleState());
    EXPECT_TRUE (dialog.tracklistSwitch.getToggleState());
    ASSERT_TRUE (dialog.exportButton.isEnabled());
    dialog.exportButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return desktop.asked == 1 && ! dialog.isExporting() && dialog.status.isNotEmpty(); }, 300s))
        << "asked " << desktop.asked << ", status \"" << dialog.status << "\"";
    EXPECT_EQ (desktop.suggested.getFileName(), "Mix 1.flac");
    EXPECT_EQ (desktop.patterns, "*.flac");
    EXPECT_FALSE (dialog.statusIsError) << dialog.status;
    EXPECT_TRUE (dialog.status.startsWith ("Saved Friday set.flac")) << dialog.status;
    EXPECT_EQ (desktop.shownFolder, exports.folder());
    MixExporter::Result result;
    {
        const juce::ScopedLock sl (dialog.lock);
        ASSERT_TRUE (dialog.result.has_value());
        result = *dialog.result;
    }
    sheet->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return editor->exportSheet() == nullptr; }));

    // 6. The file, as other programs read it.
    ASSERT_TRUE (target.existsAsFile());
    const auto probe = juce::JSON::parse (run ({ "ffprobe", "-v", "error", "-show_entries",
                                                 "format=format_name,duration:stream=codec_name,channels,sample_rate",
                                                 "-of", "json", target.getFullPathName() }));
    EXPECT_EQ (probe["format"]["format_name"].toString(), "flac");
    EXPECT_EQ (probe["streams"][0]["codec_name"].toString(), "flac");
    EXPECT_EQ ((int) probe["streams"][0]["channels"], 2);
    EXPECT_EQ (probe["streams"][0]["sample_rate"].toString(), "44100");
    const double duration = probe["format"]["duration"].toString().getDoubleValue();
    EXPECT_NEAR (duration, result.seconds, 0.05);
    // The edited mix to its last bar, and two seconds of tail: less than the
    // three tracks end to end, as two transitions overlap them.
    const auto timeline = editor->controller.timeline();
    const double mixEnd = timeline.seconds (timeline.totalBars());
    EXPECT_NEAR (duration, mixEnd + 2.0, 0.05) << "mix end " << mixEnd;
    EXPECT_LT (duration, 3 * generatedTrackSeconds);

    const double loudness = integratedLoudness (target);
    std::cout << "[ INFO     ] exported " << duration << " s, measured " << result.measuredLUFS << " LUFS, gain "
              << result.gainDb << " dB, read back " << loudness << " LUFS; block 1 moved " << offsetBefore << " -> "
              << offsetAfter << " bars, cues " << cues[0] << ", " << cues[1] << ", " << cues[2] << " s" << std::endl;

    // Normalised to the sheet's -14 LUFS, which this material reaches below the peak cap.
    EXPECT_NEAR (result.measuredLUFS + result.gainDb, -14.0, 0.1) << "measured " << result.measuredLUFS << ", gain " << result.gainDb;
    EXPECT_NEAR (loudness, -14.0, 0.5);

    // The CUE sheet and the text list: titles in mix order and their start times.
    const auto* mix = state.library.mix (mixId);
    ASSERT_NE (mix, nullptr);
    juce::StringArray titles, artists;
    for (const auto& e : mix->entries)
    {
        const auto* t = state.library.track (e.track);
        ASSERT_NE (t, nullptr);
        titles.add (t->title);
        artists.add (t->artist);
    }
    const auto cueFile = target.withFileExtension ("cue"), textFile = target.withFileExtension ("txt");
    ASSERT_TRUE (cueFile.existsAsFile());
    ASSERT_TRUE (textFile.existsAsFile());
    const auto cue = cueFile.loadFileAsString();
    EXPECT_TRUE (cue.contains ("\r\n"));
    const auto cueLines = juce::StringArray::fromLines (cue.removeCharacters ("\r"));
    EXPECT_TRUE (cueLines.contains ("TITLE \"Mix 1\""));
    EXPECT_TRUE (cueLines.contains ("FILE \"Friday set.flac\" WAVE"));
    juce::StringArray cueTitles;
    std::vector<double> cueStarts;
    for (const auto& line : cueLines)
    {
        if (line.startsWith ("    TITLE "))
            cueTitles.add (line.fromFirstOccurrenceOf ("TITLE ", false, false).unquoted());
        if (line.startsWith ("    INDEX 01 "))
            cueStarts.push_back (cueIndexSeconds (line.fromFirstOccurrenceOf ("INDEX 01 ", false, false)));
    }
    EXPECT_EQ (cueTitles, titles);
    ASSERT_EQ (cueStarts.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR (cueStarts[i], cues[i], 1.0 / 75.0) << "track " << i + 1 << " starts where the edited mix has it";

    const auto textLines = juce::StringArray::fromLines (textFile.loadFileAsString().removeCharacters ("\r"));
    ASSERT_EQ (textLines.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const int s = (int) cues[(size_t) i];
        const auto clock = juce::String (s / 60).paddedLeft ('0', 2) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
        EXPECT_EQ (textLines[i], clock + " " + artists[i] + juce::String::fromUTF8 (" \xe2\x80\x93 ") + titles[i]);
    }

    // 7. The edit is in library.json as soon as it was made.
    auto storedOffset = [&]
    {
        const auto json = juce::JSON::parse (data / "library.json");
        if (const auto* mixes = json["mixes"].getArray())
            for (const auto& m : *mixes)
                if (m["id"].toString() == mixId && m["entries"].size() == 3)
                    return (int) m["entries"][1]["offsetBars"];
        return -1000;
    };
    EXPECT_EQ (storedOffset(), offsetAfter);

    // 8. Quit while the mix plays: everything stops, nothing is asserted, the
    // edit stays stored.
    editor->toolbar.playButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return controller.playing && controller.player.isPlaying(); }, 30s));
    const auto quitStart = juce::Time::getMillisecondCounterHiRes();
    window.reset();
    const double quitMs = juce::Time::getMillisecondCounterHiRes() - quitStart;
    EXPECT_LT (quitMs, 20000.0);
    EXPECT_EQ (SettingsWindow::getCurrent(), nullptr);
    EXPECT_FALSE ((bool) Theme::onPanelsChanged);
    EXPECT_EQ (dynamic_cast<OrvantisLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    EXPECT_TRUE (ExportDialog::stopBackgroundExports (0));
    EXPECT_EQ (storedOffset(), offsetAfter);

    // 9. The next start finds it all again: the analysed tracks and the edited
    // mix, open in the Mix editor.
    {
        RootComponent again;
        EXPECT_TRUE (allAnalysed (again.state.library, 3));
        EXPECT_EQ (again.state.currentMixId, mixId);
        const auto* reopened = again.state.library.mix (mixId);
        ASSERT_NE (reopened, nullptr);
        ASSERT_EQ (reopened->entries.size(), 3u);
        EXPECT_EQ (reopened->entries[1].offsetBars, offsetAfter);
        auto* editorAgain = dynamic_cast<MixEditorScreen*> (again.screen (Screen::MixEditor));
        ASSERT_NE (editorAgain, nullptr);
        const auto cuesAgain = editorAgain->controller.timeline().cueTimes();
        ASSERT_EQ (cuesAgain.size(), 3u);
        EXPECT_NEAR (cuesAgain[1], cues[1], 1.0e-6);
    }
}

// The built program itself on the same audio path: the Mix editor's scripted
// run plays the demonstration mix from 2 s and logs what is heard for 5 s;
// quitting while it plays on is clean.
TEST_F (EndToEndRealtime, BuiltProgramPlaysTheDemonstrationMixAndQuitsWhilePlaying)
{
    if (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_JACK_DUMMY", {}) != "1")
        GTEST_SKIP() << "needs the JACK dummy server (scripts/jack-dummy.sh run -- ...)";

    ASSERT_TRUE (makeGeneratedMusic (music.folder()));
    PrivateXServer x (1600, 1000);
    ASSERT_TRUE (x.isRunning());
    AppProcess app (x.display(), { { "ORVANTIS_DATA", data.folder().getFullPathName().toStdString() },
                                   { "ORVANTIS_IMPORT", music.folder().getFullPathName().toStdString() },
                                   { "ORVANTIS_DEMO_MIX", "3" },
                                   { "ORVANTIS_DEMO_PLAY", "2" },
                                   { "ORVANTIS_DEMO_LOG", "5" } });
    ASSERT_TRUE (app.started());
    ASSERT_TRUE (app.waitForMainWindow (x.x11(), 90s).has_value()) << app.standardError();

    auto heard = [&]
    {
        juce::StringArray lines;
        for (const auto& line : juce::StringArray::fromLines (app.standardOutput()))
            if (line.startsWith ("[mix] heard"))
                lines.add (line);
        return lines;
    };
    // Two lines a second while the 5 s window lasts (fewer when a loaded machine
    // holds up the program's timer); then it plays on unlogged.
    const bool logged = pollUntil ([&] { return heard().size() >= 3; }, 180s);
    pollUntil ([] { return false; }, 5000ms);

    app.signal (SIGINT);
    ASSERT_TRUE (app.waitForCleanExit (60s));

    const auto lines = heard();
    ASSERT_TRUE (logged) << app.standardOutput();
    EXPECT_LE (lines.size(), 11) << "nothing after the window";
    std::vector<double> at;
    for (const auto& line : lines)
        at.push_back (line.fromFirstOccurrenceOf ("[mix] heard", false, false).trimStart().getDoubleValue());
    EXPECT_GE (at.front(), 2.0 - 0.05) << lines[0];
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_GT (at[i], at[i - 1]) << "the position moves on: " << lines[(int) i];
    EXPECT_GT (at.back() - at.front(), 0.5) << "heard at the device's pace";
}
