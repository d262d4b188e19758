/*
 * Builds real application states on test devices over a temporary data folder and checks what
 * start-up, screen changes, settings, imports and destruction leave behind. The constructor reads
 * the environment and the settings file, so a test sets both before it makes the state.
 * Persistence is checked by letting a first state go out of scope, or by opening a second library
 * beside it, and reading the same folder again. Change messages and saves after a change arrive
 * through the message loop, so tests pump it before they look at results.
 */
#include "app/AppState.h"
#include "library/TrackId.h"
#include "support/AppStateDevices.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using orvantis::Library;
using orvantis::test::DataFolderTest;
using orvantis::test::ScopedEnv;
using orvantis::test::ScopedTempFolder;
using orvantis::test::pumpMessagesUntil;

namespace
{
// The environment overrides are members, so they are in force before a test body builds a state
// and are undone after the body's own locals are gone. A test that needs another value nests its
// own override.
struct AppStateFixture : DataFolderTest
{
    ScopedTempFolder music;
    ScopedEnv screenEnv { "ORVANTIS_SCREEN", "" };
    ScopedEnv importEnv { "ORVANTIS_IMPORT", "" };
    ScopedEnv demoEnv { "ORVANTIS_DEMO_SPLIT", "" };

    // The flag is static and outlives the states. SettingsFileAndAutoCues ends with it false,
    // which would leak into later tests in the same process.
    void TearDown() override { Library::autoCuesFlag() = true; }

    // Replaces the whole settings file. The values are VALUE elements inserted as they stand,
    // without escaping. Call it while no state is alive, because a state saves pending settings to
    // the same file when it is destroyed.
    void writeSettings (const juce::String& values)
    {
        data.folder().getChildFile ("settings.xml").replaceWithText (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n");
    }
};

/** Counts the change messages a broadcaster delivers. */
struct ChangeCounter : juce::ChangeListener
{
    // The destructor unregisters through the reference, so a counter must be declared after the
    // state it watches and thus be destroyed first.
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { b.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    // JUCE merges change messages that are sent before the loop delivers them, so this counts
    // deliveries and not sends.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

/** Lets queued asynchronous messages arrive. */
void settleMessages()
{
    // The condition turns true at its 21st check. It serves tests which expect nothing to arrive
    // and so have no event to wait for.
    int ticks = 0;
    pumpMessagesUntil ([&] { return ++ticks > 20; });
}

// Both channels carry the same 440 Hz sine; 2.0 seconds give 88200 frames at 44100 Hz.
juce::File writeTone (const juce::File& file, double seconds)
{
    const auto tone = orvantis::test::sine (440.0, (int) (seconds * 44100.0));
    orvantis::test::writeWav (file, 44100.0, { tone, tone }, 16);
    return file;
}
} // namespace

// The services exist in order once the constructor returns: the preview is one
// of the engine's sources and the stem worker runs.
TEST_F (AppStateFixture, BuildsTheServicesInOrder)
{
    AppState state { orvantis::test::appStateDevices() };
    EXPECT_EQ (state.engine.numSources(), 1);
    // The slot is compared by address, so the engine must hold the preview's own source and not
    // merely some source.
    EXPECT_EQ (state.engine.sourceInSlot (0), &state.preview.audioSource());
    EXPECT_TRUE (state.stems.isThreadRunning());
    EXPECT_EQ (state.stems.settingsFile, state.settings());
    EXPECT_TRUE ((bool) state.library.onEntryAppended);

    EXPECT_EQ (state.screen, Screen::Library);
    EXPECT_FALSE (state.findMusicVisible);
    EXPECT_TRUE (state.currentMixId.isEmpty());
    EXPECT_TRUE (state.smartCrates.empty());
    EXPECT_TRUE (state.selectedSmartCrate.isEmpty());
    // The callbacks are joined with "or", so a single one that is set makes this fail without
    // telling which.
    EXPECT_FALSE (state.onExportMix || state.onShowTrackInfo || state.onPauseMixPlayback
                  || state.onLoadToDeck || state.onOpenSettings);
    EXPECT_EQ (state.importChooser, nullptr);
    EXPECT_EQ (state.smartCrateDialog, nullptr);
}

TEST_F (AppStateFixture, StartScreenFromTheEnvironment)
{
    struct Case { const char* value; Screen expected; };
    const Case cases[] = {
        { "decks", Screen::LiveDecks },
        { "editor", Screen::MixEditor },
        { "library", Screen::Library },
        { "Decks", Screen::Library },   // exact and case-sensitive
        { "live", Screen::Library },
        { " decks", Screen::Library },
        { "", Screen::Library },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // Overrides the fixture's empty value for this round only, and must stand before the
        // state, whose constructor picks the screen.
        ScopedEnv env ("ORVANTIS_SCREEN", c.value);
        AppState state { orvantis::test::appStateDevices() };
        ChangeCounter changes (state);
        EXPECT_EQ (state.screen, c.expected);
        // Delivery is asynchronous, so a count of zero means something only after the loop has
        // run.
        settleMessages();
        EXPECT_EQ (changes.count, 0) << "the start screen is no change";
    }
}

TEST_F (AppStateFixture, SetScreenBroadcastsAndStopsThePreviewWhenLeavingTheLibrary)
{
    const auto tone = writeTone (music / "tone.wav", 2.0);
    AppState state { orvantis::test::appStateDevices() };
    ChangeCounter changes (state);

    // The screen already in front: nothing.
    state.setScreen (Screen::Library);
    settleMessages();
    EXPECT_EQ (changes.count, 0);

    state.preview.play ("T1", tone, 0.0);
    ASSERT_EQ (state.preview.getCurrentId(), "T1");
    // Makes sure the preview really runs; otherwise the checks for its stop below would pass
    // without proving anything.
    ASSERT_TRUE (state.preview.getTransport().isPlaying());

    state.setScreen (Screen::MixEditor);
    EXPECT_EQ (state.screen, Screen::MixEditor);
    // Checked without pumping: the preview has stopped by the time setScreen returns, while the
    // change message is still on its way.
    EXPECT_TRUE (state.preview.getCurrentId().isEmpty()) << "leaving the library stops the preview";
    EXPECT_FALSE (state.preview.getTransport().isPlaying());
    // Waiting for each delivery before the next switch keeps two changes from being merged into
    // one message.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return changes.count == 1; }));

    // Back to the library: a preview started elsewhere plays on.
    state.preview.play ("T1", tone, 0.0);
    state.setScreen (Screen::Library);
    EXPECT_EQ (state.preview.getCurrentId(), "T1");
    EXPECT_TRUE (state.preview.getTransport().isPlaying());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return changes.count == 2; }));

    state.setScreen (Screen::LiveDecks);
    EXPECT_TRUE (state.preview.getCurrentId().isEmpty());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return changes.count == 3; }));
}

TEST_F (AppStateFixture, CurrentMixIsTheFirstStoredMix)
{
    {
        // The inner scope ends this state before the next one starts, so the mixes can reach it
        // only through the data folder.
        AppState state { orvantis::test::appStateDevices() };
        EXPECT_TRUE (state.currentMixId.isEmpty()) << "no stored mixes";
        state.library.newMix ("First", {});
        state.library.newMix ("Second", {});
        state.currentMixId = state.library.mixes.back().id;  // open at shut-down: not stored
    }
    AppState state { orvantis::test::appStateDevices() };
    ASSERT_EQ (state.library.mixes.size(), 2u);
    // The second mix was open at the end, so finding the first one here shows that the choice
    // comes from the stored order.
    EXPECT_EQ (state.currentMixId, state.library.mixes.front().id);
}

TEST_F (AppStateFixture, DefaultStemCountFromSettings)
{
    struct Case { const char* name; juce::String values; int expected; };
    // A missing key gives 6, but text that is no number gives 4, so the two are not treated alike.
    // Of the other numbers, 5 falls to 4 and 8 falls to 6.
    const Case cases[] = {
        { "missing", "", 6 },
        { "5", "  <VALUE name=\"stems.count\" val=\"5\"/>\n", 4 },
        { "6", "  <VALUE name=\"stems.count\" val=\"6\"/>\n", 6 },
        { "8", "  <VALUE name=\"stems.count\" val=\"8\"/>\n", 6 },
        { "not a number", "  <VALUE name=\"stems.count\" val=\"six\"/>\n", 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeSettings (c.values);
        AppState state { orvantis::test::appStateDevices() };
        EXPECT_EQ (state.stems.defaultCount.load(), c.expected);
    }
}

TEST_F (AppStateFixture, LegacyStemSettingsAreMergedOnce)
{
    writeSettings ("  <VALUE name=\"stems.device\" val=\"cpu\"/>\n");
    const auto legacy = data.folder().getChildFile ("stems.settings");
    // The old file uses bare keys, which map to the "stems." names. One key exists in both files
    // and one only here, so a single start covers both the kept and the copied value.
    legacy.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                            "  <VALUE name=\"count\" val=\"4\"/>\n  <VALUE name=\"device\" val=\"accelerated\"/>\n</PROPERTIES>\n");
    {
        AppState state { orvantis::test::appStateDevices() };
        EXPECT_EQ (state.settings()->getValue ("stems.device"), "cpu") << "an existing key wins";
        EXPECT_EQ (state.settings()->getValue ("stems.count"), "4") << "a missing key is copied";
        // The merge has to come before the default count is read: without the copied 4, a missing
        // key would give 6.
        EXPECT_EQ (state.stems.defaultCount.load(), 4);
        EXPECT_FALSE (legacy.exists());
    }
    AppState second { orvantis::test::appStateDevices() };
    EXPECT_EQ (second.settings()->getValue ("stems.count"), "4");
    EXPECT_FALSE (legacy.exists());
}

// A track appended to a mix is split in the background once a model is
// installed; with none installed nothing is queued and nothing is shown.
TEST_F (AppStateFixture, AppendingToAMixQueuesASplitWhenAModelIsInstalled)
{
    // Plain text is enough here, because queueing depends on the file being present and not on its
    // loading.
    const auto fakeModel = music / "htdemucs.onnx";
    fakeModel.replaceWithText ("not a real model");

    struct Case { const char* name; juce::String model4; int expectedCount; };
    const Case cases[] = {
        { "no model", (music / "missing4.onnx").getFullPathName(), 0 },
        { "only the four-stem model", fakeModel.getFullPathName(), 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedEnv model4 ("ORVANTIS_STEM_MODEL", c.model4);
        // Missing in both cases. With no stored count the default is 6, so a result of 4 shows the
        // split following the model that is there.
        ScopedEnv model6 ("ORVANTIS_STEM_MODEL_6S", (music / "missing6.onnx").getFullPathName());

        juce::StringArray shown;
        // Set before the state is built so that messages from start-up are caught too. The
        // presenter is static and refers to a local, so it is cleared before the round ends.
        AppState::errorPresenter = [&] (const juce::String& m) { shown.add (m); };
        AppState state { orvantis::test::appStateDevices() };
        juce::StringArray reports;
        state.stems.reporter = [&] (const juce::String& m) { reports.add (m); };

        orvantis::Track t;
        t.id = orvantis::newTrackId();
        t.path = (music / "t.wav").getFullPathName();
        t.analysis = orvantis::AnalysisState::done;
        state.library.tracks.push_back (t);
        const auto mixId = state.library.newMix ("Mix", {});
        // The test never asks the stem service for a split; the append alone has to queue it.
        state.library.append (*state.library.mix (mixId), t.id);

        // Read straight after the append with no pumping, so the queueing itself is synchronous.
        EXPECT_EQ (state.stems.splitStemCount (t.id), c.expectedCount);
        // Reports are checked only without a model, since the text file cannot load as a real one
        // and its split may report that.
        if (c.expectedCount == 0)
        {
            EXPECT_TRUE (reports.isEmpty()) << "nothing is shown";
            EXPECT_TRUE (shown.isEmpty());
        }
        state.stems.cancel ({ t.id });
        AppState::errorPresenter = nullptr;
    }
}

TEST_F (AppStateFixture, ShowErrorGoesThroughTheReplaceablePresenter)
{
    juce::StringArray shown;
    AppState::errorPresenter = [&] (const juce::String& m) { shown.add (m); };
    AppState::showError ("Couldn't load Track: the file is missing.");
    // Cleared before the comparison because the static presenter would otherwise keep a reference
    // to a local list.
    AppState::errorPresenter = nullptr;
    EXPECT_EQ (shown, juce::StringArray ("Couldn't load Track: the file is missing."));
}

TEST_F (AppStateFixture, ImportsTheStartUpFileOrFolder)
{
    // The files hold no audio: import goes by extension. The folder case gives 2 because the
    // sub-folder is searched and the text file is left out.
    music.folder().getChildFile ("DJ - One.wav").replaceWithText ("x");
    music.folder().getChildFile ("sub/Two.flac").create();
    music.folder().getChildFile ("readme.txt").create();

    struct Case { const char* name; juce::String value; int expected; };
    const Case cases[] = {
        { "unset", {}, 0 },
        { "empty", "", 0 },
        { "folder", music.folder().getFullPathName(), 2 },
        { "file", music.folder().getChildFile ("DJ - One.wav").getFullPathName(), 1 },
        { "nothing there", music.folder().getChildFile ("gone.wav").getFullPathName(), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The rounds share one data folder, so tracks saved by an earlier case would otherwise be
        // counted in the next.
        data.folder().getChildFile ("library.json").deleteFile();
        // Held by pointer so that the override lasts to the end of the round and not just to the
        // end of the branch.
        std::unique_ptr<ScopedEnv> env;
        // The unset and empty cases have equal strings, so only the name tells them apart. The
        // fixture has already set the variable to empty, hence the explicit removal.
        if (juce::String (c.name) != "unset")
            env = std::make_unique<ScopedEnv> ("ORVANTIS_IMPORT", c.value);
        else
            ::unsetenv ("ORVANTIS_IMPORT");

        AppState state { orvantis::test::appStateDevices() };
        EXPECT_EQ ((int) state.library.tracks.size(), c.expected);
        // A second library reads the file while the state is still alive, so the import must have
        // been saved at once and not at shut-down.
        EXPECT_EQ (Library().tracks.size(), (size_t) c.expected) << "saved";
    }
}

TEST_F (AppStateFixture, RelativeImportPathIsTakenFromTheWorkingDirectory)
{
    music.folder().getChildFile ("Rel.wav").create();
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    music.folder().setAsCurrentWorkingDirectory();
    {
        ScopedEnv env ("ORVANTIS_IMPORT", "Rel.wav");
        AppState state { orvantis::test::appStateDevices() };
        ASSERT_EQ (state.library.tracks.size(), 1u);
        // The stored path is absolute, so the track can still be found after the working directory
        // changes.
        EXPECT_EQ (state.library.tracks[0].path, music.folder().getChildFile ("Rel.wav").getFullPathName());
    }
    previous.setAsCurrentWorkingDirectory();
}

TEST_F (AppStateFixture, SettingsFileAndAutoCues)
{
    {
        AppState state { orvantis::test::appStateDevices() };
        auto* settings = state.settings();
        ASSERT_NE (settings, nullptr);
        EXPECT_EQ (settings, state.settings());
        EXPECT_EQ (settings->getFile(), data.folder().getChildFile ("settings.xml"));
        EXPECT_TRUE (Library::autoCuesFlag()) << "default true";
        settings->setValue ("library.autoCues", false);
    }   // the destructor saves what is pending

    const auto xml = data.folder().getChildFile ("settings.xml");
    ASSERT_TRUE (xml.existsAsFile());
    EXPECT_TRUE (xml.loadFileAsString().contains ("library.autoCues"));

    // Building the second state is what loads the stored false into the static flag, which was
    // true under the first.
    AppState second { orvantis::test::appStateDevices() };
    EXPECT_FALSE (Library::autoCuesFlag());
}

TEST_F (AppStateFixture, SettingsSaveThemselvesAfterAChange)
{
    AppState state { orvantis::test::appStateDevices() };
    state.settings()->setValue ("ui.scale", 125);
    const auto xml = data.folder().getChildFile ("settings.xml");
    // The state stays alive, so the file cannot come from its destructor. No settings were written
    // beforehand, which makes the file's mere existence a valid sign of the save.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return xml.existsAsFile(); }));
    EXPECT_TRUE (xml.loadFileAsString().contains ("ui.scale"));
}

// A change callback a screen left on the preview must not be called once the
// screens are gone (the state stops the preview while it is destroyed).
TEST_F (AppStateFixture, DestructionDoesNotCallAStalePreviewCallback)
{
    const auto tone = writeTone (music / "tone.wav", 1.0);
    // Both flags live outside the inner scope because the callback may still use them while the
    // state is being destroyed.
    bool calledAfterTeardown = false;
    bool tornDown = false;
    {
        AppState state { orvantis::test::appStateDevices() };
        state.preview.onChange = [&] { calledAfterTeardown = calledAfterTeardown || tornDown; };
        state.preview.play ("T", tone, 0.0);
        // Set as the last step in the scope, so changes reported by play do not count and only
        // calls made during destruction do.
        tornDown = true;
    }
    EXPECT_FALSE (calledAfterTeardown);
}

// The downloads watcher is made with the state, from the two settings.
TEST_F (AppStateFixture, DownloadsWatcherFromTheSettings)
{
    {
        AppState state { orvantis::test::appStateDevices() };
        auto& watcher = state.downloads();
        EXPECT_EQ (&state.downloads(), &watcher);  // one watcher
        EXPECT_EQ (watcher.folder, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads"));
        EXPECT_FALSE (watcher.active);  // off unless switched on
    }

    // The first state is gone by now, so its shut-down save cannot overwrite these values.
    writeSettings ("  <VALUE name=\"watchFolderPath\" val=\"" + music.folder().getFullPathName() + "\"/>\n"
                   "  <VALUE name=\"watchFolderEnabled\" val=\"1\"/>\n");
    AppState state { orvantis::test::appStateDevices() };
    EXPECT_EQ (state.downloads().folder, music.folder());
    EXPECT_TRUE (state.downloads().active);
    EXPECT_TRUE (state.downloads().isTimerRunning());

    // The switch, stored for the next start.
    state.downloads().setEnabled (false);
    EXPECT_FALSE (state.downloads().active);
    // The fallback is true, so false can only come from a value that was really stored.
    EXPECT_FALSE (state.settings()->getBoolValue ("watchFolderEnabled", true));
}
