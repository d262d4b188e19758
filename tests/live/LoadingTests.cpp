// Loading tracks onto the live decks (stem splits asked for, the deck's record
// reset, missing files, files outside the library) and the stem pads' tap, hold
// and solo, on the stepping test device with a clock the test moves.

#include "LiveLoadTestSupport.h"

#include "engine/DeckEngine.h"
#include "live/MidiMapping.h"
#include "stems/StemService.h"
#include "support/StemModels.h"

using namespace orvantis::test;
using orvantis::StemKind;

namespace
{
    /** The standard tracks plus one whose file is gone. */
    std::vector<TrackSpec> tracksWithMissingFile (const juce::File& missing)
    {
        auto v = standardTracks();
        TrackSpec gone;
        // The entry is otherwise as complete as the standard ones, so only the absent file can be
        // the reason for refusing it.
        gone.id = "GONE";
        gone.file = missing;
        gone.bpm = 120.0;
        gone.duration = 70.0;
        v.push_back (gone);
        return v;
    }

    /** Model files for the stem service: a real 4-stem stand-in or nothing. */
    struct ModelSetUp
    {
        // The six-stem path names a file that is never created, whichever way the flag is set; the
        // flag only decides whether the four-stem path leads to a model.
        explicit ModelSetUp (bool fourStemModel)
            : model4 ("ORVANTIS_STEM_MODEL", fourStemModel ? stemModelFolder().getChildFile ("slow.onnx").getFullPathName()
                                                           : missing.folder().getChildFile ("none4.onnx").getFullPathName()),
              model6 ("ORVANTIS_STEM_MODEL_6S", missing.folder().getChildFile ("none6.onnx").getFullPathName())
        {
        }

        // Members are initialised in declaration order, whatever order the constructor lists them
        // in. The folder has to stay above the two variables, because their initialisers ask it
        // for paths.
        ScopedTempFolder missing { "orvantis-no-models" };
        ScopedEnv model4, model6;
    };

    // Reads the gain held by the deck, not the controller's mute and solo flags, so a check on it
    // shows that a pad press got through to the engine.
    float stemGain (LiveRig& rig, int d, int slot) { return rig.deck (d).stemGains[(size_t) slot].load(); }
}

TEST (LiveLoading, MissingFileShowsABoxAndTheDeckKeepsPlaying)
{
    ScopedTempFolder elsewhere;
    LiveRig rig (tracksWithMissingFile (elsewhere / "moved.wav"));
    ScopedErrors errors;
    ModelSetUp models (false);

    // A good track is loaded and set playing first, so that the refused load has something it
    // could disturb.
    rig.live->load ("A120", 0, false);
    ASSERT_TRUE (LiveRig::waitDecoded (rig.deck (0)));
    rig.live->togglePlay (0);
    rig.step (4096);
    const auto path = rig.deck (0).filePath;

    // Asks for the screen switch as well; without that, the screen check below would prove
    // nothing.
    rig.live->load ("GONE", 0, true);
    EXPECT_EQ (errors.shown, juce::StringArray ("Couldn't load Title GONE: the file is missing."));
    EXPECT_EQ (rig.state (0).trackId, "A120");
    EXPECT_EQ (rig.deck (0).filePath, path);
    EXPECT_TRUE (rig.deck (0).isPlaying());
    EXPECT_EQ (rig.state (0).status, "") << "a message box, not a deck status";
    EXPECT_NE (rig.app->screen, Screen::LiveDecks) << "a refused load does not bring the decks forward";

    // The count stays at the one message from GONE, so this second refusal added none.
    rig.live->load ("NOT-IN-LIBRARY", 0, true);
    EXPECT_EQ (errors.shown.size(), 1) << "an unknown id is refused silently";
    EXPECT_EQ (rig.state (0).trackId, "A120");
}

// Each case builds its own models, rig and service state, so a split queued in one row can't
// satisfy the next. The first row is the fallback: six stems are configured, only the four-stem
// model exists, and the split is queued with four.
TEST (LiveLoading, SplitIsQueuedOnlyWhenAModelIsInstalled)
{
    struct Case
    {
        const char* name;
        bool fourStemModel;
        int configured;
        bool queued;
        int count;
    };
    const Case cases[] = {
        { "only the 4-stem model, 6 configured", true, 6, true, 4 },
        { "only the 4-stem model, 4 configured", true, 4, true, 4 },
        { "no model at all", false, 6, false, 0 },
        { "no model, 4 configured", false, 4, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModelSetUp models (c.fourStemModel);
        LiveRig rig (standardTracks());
        ScopedErrors errors;
        juce::StringArray reports;
        rig.app->stems.reporter = [&] (const juce::String& m) { reports.add (m); };
        // Has to be set before the load, because the load is what asks for the split.
        rig.app->stems.defaultCount = c.configured;

        rig.live->load ("A120", 1, false);
        EXPECT_EQ (rig.app->stems.isQueued ("A120"), c.queued);
        EXPECT_EQ (rig.app->stems.splitStemCount ("A120"), c.count);
        EXPECT_TRUE (errors.shown.isEmpty()) << errors.shown.joinIntoString ("\n");
        EXPECT_TRUE (reports.isEmpty()) << "a missing model is silent at load: " << reports.joinIntoString ("\n");
        EXPECT_EQ (rig.state (1).trackId, "A120") << "the track loads either way";
        // Takes the queued split back before the rig is torn down. In the rows without a model
        // there is nothing to take back.
        rig.app->stems.cancel ({ "A120" });
    }
}

// Changes everything a load might touch, loads the same id again, then checks which values were
// reset and which survived. A second part goes through the starting positions on the other deck.
TEST (LiveLoading, LoadResetsTheDeckRecordAndKeepsThePlayersSettings)
{
    ModelSetUp models (false);
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    auto& s = rig.state (0);
    auto& D = rig.deck (0);

    live.load ("A120", 0, false);
    ASSERT_TRUE (LiveRig::waitDecoded (D));
    live.togglePlay (0);
    rig.step (4096);
    live.setPitch (0, 3.0);
    live.toggleLoop (0, 4);
    ASSERT_TRUE (s.loopStart.has_value());
    live.toggleKeyLock (0);
    // Turns key lock off, since a deck starts with it on. The survival check below therefore looks
    // for false, which a reset to the default would not give.
    s.eqHigh = 0.5;
    live.applyMixer (0);
    live.toggleEffect (0, Deck::echo);
    // Written to the controller's record and to the engine's copy by hand, so the test can tell
    // whether the load clears both.
    s.fxStems = 2;
    D.fxStems.store (2);
    s.stemMutes[1] = true;
    s.soloStem = 2;
    s.mixStemGains = std::array<double, 6> { 0.5, 1, 1, 1, 1, 1 };
    s.status = "old status";

    // Reusing the id shows that the reset does not depend on the track changing.
    live.load ("A120", 0, false);   // the same track again
    EXPECT_EQ (s.pitch, 0.0);
    EXPECT_EQ (D.tempo, 1.0);
    EXPECT_EQ (D.rate.load(), 1.0);
    EXPECT_FALSE (s.loopStart.has_value());
    EXPECT_FALSE (s.loopBeats.has_value());
    EXPECT_FALSE (s.lastLoop.has_value());
    EXPECT_EQ (s.fxStems, 0u);
    EXPECT_EQ (D.fxStems.load(), 0);
    EXPECT_FALSE (s.stemMutes[1]);
    EXPECT_EQ (s.soloStem, -1);
    EXPECT_FALSE (s.mixStemGains.has_value());
    EXPECT_EQ (s.status, "");
    EXPECT_FALSE (s.playing);
    EXPECT_FALSE (D.isPlaying());
    EXPECT_FALSE (s.keyLock) << "key lock is the player's, not the track's";
    EXPECT_FALSE (D.keyLock.load());
    EXPECT_EQ (s.eqHigh, 0.5);
    // The record's 0.5 corresponds to 3.0 in the deck, the value applyMixer sent before the load.
    // Both sides have to keep it.
    EXPECT_FLOAT_EQ (D.eqHigh.load(), 3.0f);
    EXPECT_TRUE (s.fxOn[0]);
    EXPECT_TRUE (D.echoOn.load());
    EXPECT_EQ (rig.app->screen, Screen::Library) << "no screen switch without showScreen";

    // Where the deck stands after a load: the cue point, else the first beat, else 0.
    struct Where { const char* id; double position; std::optional<double> pad0, pad1, loop1; };
    // The row order matters. CUEPT fills pads 0 and 1 and a loop, so the rows after it also prove
    // that a load clears the previous track's pads. NOGRID comes last because the checks after the
    // loop rely on it being on the deck.
    const Where where[] = {
        { "CUEPT", 12.5, 20.0, 30.0, 2.0 },
        { "FB", 0.25, std::nullopt, std::nullopt, std::nullopt },
        { "NOGRID", 0.0, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& w : where)
    {
        SCOPED_TRACE (w.id);
        live.load (w.id, 1, true);
        EXPECT_EQ (rig.state (1).trackId, w.id);
        // Checked straight after the load, without waiting for decoding: the controller's record
        // and the deck must already agree on the position.
        EXPECT_DOUBLE_EQ (rig.state (1).position, w.position);
        EXPECT_DOUBLE_EQ (rig.deck (1).position(), w.position);
        EXPECT_EQ (rig.state (1).hotCues[0], w.pad0);
        EXPECT_EQ (rig.state (1).hotCues[1], w.pad1);
        EXPECT_EQ (rig.state (1).hotCueLoops[1], w.loop1);
        EXPECT_EQ (rig.state (1).hotCues[3], std::nullopt);
        EXPECT_EQ (rig.app->screen, Screen::LiveDecks);
    }
    EXPECT_FALSE (rig.deck (1).grid.has_value()) << "NOGRID has no grid copy";
    EXPECT_EQ (rig.deck (1).bpm.load(), 0.0);
}

TEST (LiveLoading, LockedDeckReAlignsAtTheNextTickAfterALoad)
{
    ModelSetUp models (false);
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    live.load ("A120", 0, false);
    live.load ("B120", 1, false);
    ASSERT_TRUE (LiveRig::waitDecoded (rig.deck (0)));
    ASSERT_TRUE (LiveRig::waitDecoded (rig.deck (1)));
    live.setSyncLock (1, true);
    ASSERT_TRUE (rig.state (1).syncLock);

    live.load ("T122", 1, false);
    // The rig's clock starts at 1000000 ms, so a due time of 1 is long past and the next tick will
    // act on it. No tick runs in this test; only the request is checked.
    EXPECT_EQ (live.resyncAt[1], 1u) << "due at once";
    EXPECT_TRUE (rig.state (1).syncLock) << "sync lock survives a load";
}

TEST (LiveLoading, LoadToDeckCallbackIsTheControllers)
{
    ModelSetUp models (false);
    LiveRig rig (standardTracks());
    // Constructing the controller installed this hook; the test sets nothing itself.
    ASSERT_TRUE ((bool) rig.app->onLoadToDeck);
    rig.app->onLoadToDeck ("T128", 1);
    EXPECT_EQ (rig.state (1).trackId, "T128");
    EXPECT_EQ (rig.app->screen, Screen::LiveDecks);

    // The application state outlives the controller here. A hook left behind would call into a
    // destroyed object, so the destructor has to clear it.
    rig.live.reset();
    EXPECT_FALSE ((bool) rig.app->onLoadToDeck);
}

TEST (LiveLoading, LoadFileFindsImportsOrRefuses)
{
    ModelSetUp models (false);
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    const auto before = rig.app->library.tracks.size();

    // Already in the library: the first track with that path, no import.
    live.loadFile (clickTrack (120, 70), 0);
    // All the standard tracks share this one click file, so the path alone matches every one of
    // them. A120 wins because it comes first in the library.
    EXPECT_EQ (rig.state (0).trackId, "A120");
    EXPECT_EQ (rig.app->library.tracks.size(), before);

    // Not audio: refused on the deck's status line.
    const auto notes = rig.data / "set notes.txt";
    ASSERT_TRUE (notes.replaceWithText ("not audio"));
    live.loadFile (notes, 1);
    EXPECT_EQ (rig.state (1).status, "Couldn't open set notes.txt");
    EXPECT_EQ (rig.state (1).trackId, "");
    EXPECT_EQ (rig.app->library.tracks.size(), before);

    // New audio: imported at once and loaded.
    const auto fresh = rig.data / "fresh.wav";
    ASSERT_TRUE (writeWav (fresh, 44100.0, { testSignal (44100, 3, false), testSignal (44100, 4, false) }, 16));
    live.loadFile (fresh, 1);
    ASSERT_EQ (rig.app->library.tracks.size(), before + 1);
    // Taken only after the import, since growing the track list could invalidate an earlier
    // reference.
    const auto& added = rig.app->library.tracks.back();
    EXPECT_EQ (added.path, fresh.getFullPathName());
    EXPECT_EQ (rig.state (1).trackId, added.id);
    EXPECT_EQ (rig.deck (1).filePath, fresh.getFullPathName());
}

//==============================================================================
TEST (LiveStemPads, TapMutesAtReleaseHoldSolosReleaseEndsTheSolo)
{
    ModelSetUp models (false);
    LiveRig rig (standardTracks());
    // The stems go into the rig's data folder, so the rig must exist first, and they must be there
    // before the load that picks them up. The library entry still says notSplit; the files in the
    // cache are enough.
    writeStems ("A120", fourKinds(), 5.0);
    DelayedCalls delayed;
    // Must come before the first press, otherwise that press's hold check would go to the
    // controller's usual timer instead of the test's clock.
    delayed.install (rig);
    auto& live = *rig.live;
    auto& s = rig.state (0);
    auto& D = rig.deck (0);

    live.load ("A120", 0, false);
    ASSERT_TRUE (D.hasStems);
    ASSERT_EQ (D.stemKinds.size(), 4u);

    // Lists the slots with a gain above zero. All six are scanned, so the expected lists also show
    // that slots 4 and 5 of a four-stem deck stay silent.
    const auto sounding = [&]
    {
        std::vector<int> slots;
        for (int k = 0; k < 6; ++k)
            if (stemGain (rig, 0, k) > 0.0f)
                slots.push_back (k);
        return slots;
    };
    ASSERT_EQ (sounding(), (std::vector<int> { 0, 1, 2, 3 }));

    // A tap mutes at its release, not at the press.
    live.stemPadDown (0, 1);
    EXPECT_FALSE (s.stemMutes[1]);
    delayed.advance (rig, 120);
    live.stemPadUp (0, 1);
    EXPECT_TRUE (s.stemMutes[1]);
    EXPECT_TRUE (D.mutes[1]);
    EXPECT_EQ (sounding(), (std::vector<int> { 0, 2, 3 }));
    delayed.advance (rig, 400);   // the stale hold check finds the pad released
    EXPECT_EQ (s.soloStem, -1);

    // A second tap unmutes.
    live.stemPadDown (0, 1);
    // One millisecond short of the 350 ms hold, so this still counts as a tap. Its check is left
    // pending and comes due during the next pad's press.
    delayed.advance (rig, 349);
    live.stemPadUp (0, 1);
    EXPECT_FALSE (s.stemMutes[1]);
    EXPECT_EQ (sounding(), (std::vector<int> { 0, 1, 2, 3 }));

    // Held 0.5 s: solo from 350 ms on; the release ends it and leaves the mute alone.
    live.stemPadDown (0, 2);
    // The previous tap's check runs within this step, 1 ms in, while pad 2 is down. It must solo
    // neither pad; pad 2's own check is still 1 ms away.
    delayed.advance (rig, 349);
    EXPECT_EQ (s.soloStem, -1);
    delayed.advance (rig, 1);
    EXPECT_EQ (s.soloStem, 2);
    EXPECT_EQ (D.solo, 2);
    EXPECT_EQ (sounding(), (std::vector<int> { 2 }));
    delayed.advance (rig, 150);
    live.stemPadUp (0, 2);
    EXPECT_EQ (s.soloStem, -1);
    EXPECT_EQ (D.solo, -1);
    EXPECT_FALSE (s.stemMutes[2]);
    EXPECT_EQ (sounding(), (std::vector<int> { 0, 1, 2, 3 }));

    // A second press before the first one's check: only the latest press counts.
    live.stemPadDown (0, 3);
    delayed.advance (rig, 200);
    live.stemPadUp (0, 3);          // a tap: mutes 3
    live.stemPadDown (0, 3);
    // The clock is now 400 ms past the first press, whose check was due at 350, and only 200 ms
    // past the second. The pad is down again, so finding it pressed is not enough: the check must
    // also know which press it belongs to.
    delayed.advance (rig, 200);     // the first check runs now and must not solo
    EXPECT_EQ (s.soloStem, -1);
    delayed.advance (rig, 150);     // the second press has been held 350 ms
    EXPECT_EQ (s.soloStem, 3);
    live.stemPadUp (0, 3);
    EXPECT_TRUE (s.stemMutes[3]) << "the hold left the earlier mute as it was";

    // Slot 5 of a four-stem deck, and slots outside 0..5: nothing at all.
    const auto mutesBefore = s.stemMutes;
    // Each round waits 500 ms between press and release, long enough for a hold check to run if
    // one was scheduled. Neither the solo nor the tap path may react.
    for (int slot : { 5, 4, -1, 6, 99 })
    {
        SCOPED_TRACE (slot);
        live.stemPadDown (0, slot);
        delayed.advance (rig, 500);
        EXPECT_EQ (s.soloStem, -1);
        live.stemPadUp (0, slot);
        EXPECT_EQ (s.stemMutes, mutesBefore);
        EXPECT_EQ (D.solo, -1);
    }
    // Slot 3 is missing because of the mute made by the tap further up, not because of the loop.
    EXPECT_EQ (sounding(), (std::vector<int> { 0, 1, 2 }));
}

TEST (LiveStemPads, PadsOfADeckWithoutStemsAskForASplit)
{
    {
        SCOPED_TRACE ("a split already queued");
        ModelSetUp models (true);
        LiveRig rig (standardTracks());
        juce::StringArray reports;
        rig.app->stems.reporter = [&] (const juce::String& m) { reports.add (m); };
        rig.app->stems.defaultCount = 4;
        DelayedCalls held;   // the hold check stays with the test, not a timer outliving it
        held.install (rig);
        // With a model present the load itself queues the split, so the tap that follows finds one
        // under way and only has to say so.
        rig.live->load ("B120", 1, false);
        ASSERT_TRUE (rig.app->stems.isQueued ("B120"));

        rig.live->stemPadDown (1, 0);
        rig.live->stemPadUp (1, 0);
        EXPECT_EQ (rig.state (1).status, utf8 ("Splitting stems\xe2\x80\xa6 the pads light up when it's done"));
        EXPECT_TRUE (reports.isEmpty());
        rig.app->stems.cancel ({ "B120" });
    }
    {
        SCOPED_TRACE ("no model: the stem service says why, the deck shows nothing");
        ModelSetUp models (false);
        LiveRig rig (standardTracks());
        juce::StringArray reports;
        rig.app->stems.reporter = [&] (const juce::String& m) { reports.add (m); };
        rig.live->load ("B120", 1, false);
        rig.live->stemPad (1, 2);
        EXPECT_EQ (rig.state (1).status, "");
        // The load before the tap is silent about the missing model, so this single report comes
        // from the pad.
        ASSERT_EQ (reports.size(), 1);
        EXPECT_TRUE (reports[0].contains ("isn't installed")) << reports[0];
    }
    {
        SCOPED_TRACE ("a model: the tap asks for the split");
        ModelSetUp models (true);
        LiveRig rig (standardTracks());
        rig.app->stems.defaultCount = 4;
        rig.app->stems.reporter = [] (const juce::String&) {};
        auto& track = *rig.app->library.track ("B120");
        // Setting the id directly bypasses load, which would have queued the split itself and left
        // the tap nothing to ask for.
        rig.live->decks[1].trackId = "B120";   // on the deck without a load (no split asked for yet)
        ASSERT_EQ (track.stemStatus, orvantis::StemStatus::none);
        rig.live->stemPad (1, 0);
        EXPECT_EQ (rig.state (1).status, utf8 ("Splitting stems\xe2\x80\xa6 the pads light up when it's done"));
        EXPECT_TRUE (rig.app->stems.isQueued ("B120"));
        rig.app->stems.cancel ({ "B120" });
    }
}

// The hold check runs 350 ms after a press. A controller destroyed before that
// (the Live decks screen closed) must never be touched by it: under ASan a
// check that reached the freed controller would be a use after free.
TEST (LiveStemPads, HoldCheckOfADestroyedControllerDoesNothing)
{
    ModelSetUp models (false);
    LiveRig rig (standardTracks());
    writeStems ("A120", fourKinds(), 5.0);
    DelayedCalls delayed;
    delayed.install (rig);

    rig.live->load ("A120", 0, false);
    ASSERT_TRUE (rig.deck (0).hasStems);
    rig.live->stemPadDown (0, 1);
    delayed.advance (rig, 100);
    // Guards the test itself: at 100 ms the check must still be waiting, or destroying the
    // controller would prove nothing.
    ASSERT_EQ (delayed.calls.size(), 1u);

    // Only the controller goes. The rig's clock, the deck and the stored call live on, so the call
    // can still be run at 500 ms.
    rig.live.reset();
    delayed.advance (rig, 400);
    EXPECT_TRUE (delayed.calls.empty()) << "the check ran";
    // The deck belongs to the application state and is still there to inspect. No solo and four
    // audible stems mean the late check changed nothing.
    EXPECT_EQ (rig.deck (0).solo, -1);
    for (int k = 0; k < 4; ++k)
        EXPECT_GT (stemGain (rig, 0, k), 0.0f);
}

TEST (LiveStemPads, ControllerStemAndRecordPressesReachThePadsAndTheRecorder)
{
    ModelSetUp models (false);
    ScopedTempFolder home ("orvantis-home");
    ScopedEnv homeEnv ("HOME", home.folder().getFullPathName());
    LiveRig rig (standardTracks());
    writeStems ("A120", sixKinds(), 5.0);
    auto& live = *rig.live;
    live.load ("A120", 1, false);
    ASSERT_EQ (rig.deck (1).stemKinds.size(), 6u);

    using orvantis::midi::Action;
    using orvantis::midi::Command;
    // Builds a press as the MIDI layer would deliver it. For a stem action the parameter is the
    // stem kind, not the slot; the controller has to find the slot from the deck's own order.
    const auto press = [] (Action::Type type, int deck, int param) { return Command { { type, deck, param }, Command::press, 0.0 }; };

    // The piano pad: kind 5 sits in slot 4 of a six-stem deck.
    live.handleMIDI (press (Action::stem, 1, (int) StemKind::piano));
    EXPECT_TRUE (rig.state (1).stemMutes[4]);
    // The light is off while the stem is muted, so it shows what is sounding rather than what is
    // muted.
    EXPECT_EQ (live.controllerLight ({ Action::stem, 1, (int) StemKind::piano }), std::optional<bool> (false));
    live.handleMIDI (Command { { Action::stem, 1, (int) StemKind::piano }, Command::release, 0.0 });
    EXPECT_TRUE (rig.state (1).stemMutes[4]) << "a release does nothing";

    live.handleMIDI (press (Action::record, 0, 0));
    EXPECT_TRUE (live.isRecording());
    EXPECT_EQ (live.controllerLight ({ Action::record, 0, 0 }), std::optional<bool> (true));
    // handleMIDI runs on this thread, so the test can't step the device during the call. Running
    // freely keeps audio callbacks coming while the second press ends the recording.
    rig.device->runFreely (512);
    live.handleMIDI (press (Action::record, 0, 0));
    rig.device->stopRunning();
    EXPECT_FALSE (live.isRecording());
    EXPECT_TRUE (live.recordingFile.existsAsFile());
}
