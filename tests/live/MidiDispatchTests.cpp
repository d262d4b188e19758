// Controller commands executed by the live controller against a real engine on
// the stepping test device, read back from the decks' atomics, the controller's
// state, settings.xml and library.json; and the lights it reports.

#include "LiveTestSupport.h"

#include "engine/DeckEngine.h"
#include "live/MidiController.h"

using namespace orvantis::test;
using orvantis::midi::Action;
using orvantis::midi::Command;

namespace
{
    // Buttons carry no value, so press and release set 0.0. For actions without a deck or
    // parameter of their own, the defaults of 0 are simply passed along.
    Command press (Action::Type type, int deck = 0, int param = 0) { return { { type, deck, param }, Command::press, 0.0 }; }
    Command release (Action::Type type, int deck = 0, int param = 0) { return { { type, deck, param }, Command::release, 0.0 }; }
    // Here v is a position from 0 to 1, as the MIDI controller delivers it; in relative() it is a
    // signed number of steps.
    Command absolute (Action::Type type, int deck, double v) { return { { type, deck, 0 }, Command::absolute, v }; }
    Command relative (Action::Type type, int deck, double v) { return { { type, deck, 0 }, Command::relative, v }; }
}

// Sends commands straight to handleMIDI() without any MIDI bytes, and reads each result where it
// ends up: the controller's state, the deck's atomics or the engine.
TEST (LiveMidiDispatch, ValueShapingOfFadersAndKnobs)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    auto& s = rig.state (0);
    auto& D = rig.deck (0);

    struct Case
    {
        const char* name;
        Command command;
        // Stored as a function so that the value is read after the command has run, not when the
        // table is built.
        std::function<double()> read;
        double expected;
    };
    // The cases share one rig and run in order: the last three expect the 0.4 left by "channel
    // fader". Bipolar controls map v to 2v - 1 and snap to 0 near the middle: 0.505 gives 0.01,
    // inside the 0.02 zone, while 0.511 gives 0.022 and a pitch of 0.022 * 8 = 0.176. The zone's
    // width is not subtracted. EQ is published unevenly: 0.04 * 6 = 0.24 upwards, but -1 * 26 =
    // -26 downwards. Full gain is 10^0.6, about 3.98.
    const Case cases[] = {
        { "pitch inside the 2 % dead zone", absolute (Action::pitch, 0, 0.505), [&] { return s.pitch; }, 0.0 },
        { "pitch at the top of 8 %", absolute (Action::pitch, 0, 1.0), [&] { return s.pitch; }, 8.0 },
        { "pitch just outside the dead zone", absolute (Action::pitch, 0, 0.511), [&] { return s.pitch; }, 0.022 * 8.0 },
        { "EQ high at 0.51: centred", absolute (Action::eqHigh, 0, 0.51), [&] { return s.eqHigh; }, 0.0 },
        { "EQ high at 0.52", absolute (Action::eqHigh, 0, 0.52), [&] { return s.eqHigh; }, 0.04 },
        { "EQ high published", absolute (Action::eqHigh, 0, 0.52), [&] { return (double) D.eqHigh.load(); }, 0.24 },
        { "EQ low cut", absolute (Action::eqLow, 0, 0.0), [&] { return (double) D.eqLow.load(); }, -26.0 },
        { "EQ mid", absolute (Action::eqMid, 0, 0.75), [&] { return s.eqMid; }, 0.5 },
        { "filter", absolute (Action::filter, 0, 0.25), [&] { return (double) D.filter.load(); }, -0.5 },
        { "channel fader", absolute (Action::volume, 0, 0.4), [&] { return (double) D.volume.load(); }, 0.4 },
        { "gain centred", absolute (Action::gain, 0, 0.51), [&] { return (double) D.trim.load(); }, 1.0 },
        { "gain full", absolute (Action::gain, 0, 1.0), [&] { return (double) D.trim.load(); }, std::pow (10.0, 0.6) },
        { "crossfader centred", absolute (Action::crossfader, 0, 0.49), [&] { return live.crossfader; }, 0.0 },
        { "crossfader to B", absolute (Action::crossfader, 0, 1.0), [&] { return live.crossfader; }, 1.0 },
        { "cue mix limited", absolute (Action::cueMix, 0, 1.4), [&] { return (double) rig.app->engine.cueMix.load(); }, 1.0 },
        { "headphone level", absolute (Action::headphoneVolume, 0, 0.3), [&] { return live.cueVolume; }, 0.3 },
        { "a press on a fader does nothing", press (Action::volume, 0), [&] { return (double) D.volume.load(); }, 0.4 },
        { "not a number never reaches the deck", absolute (Action::volume, 0, std::nan ("")), [&] { return (double) D.volume.load(); }, 0.4 },
        { "an unknown type does nothing", absolute ((Action::Type) 60, 0, 0.9), [&] { return (double) D.volume.load(); }, 0.4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        live.handleMIDI (c.command);
        // The tolerance is needed because several decks' values are widened to double, and a float
        // 0.4 is not exactly the double 0.4.
        EXPECT_NEAR (c.read(), c.expected, 1e-5);
    }
    // Read from the file on disk, so the values must have been saved already. The cue mix is
    // stored as the limited 1.0, not as the 1.4 that was sent.
    EXPECT_DOUBLE_EQ (settingsOnDisk (*rig.app)->getDoubleValue ("decks.cueMix"), 1.0);
    EXPECT_DOUBLE_EQ (settingsOnDisk (*rig.app)->getDoubleValue ("decks.cueVolume"), 0.3);
}

TEST (LiveMidiDispatch, TheCrossfaderReappliesTempoBlendAndFaderEffect)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    rig.put (0, "A120");
    rig.put (1, "T128");
    live.togglePlay (0);
    live.togglePlay (1);
    rig.step (4096);
    // Set directly on the field, so nothing is blended yet and any change of rate below comes from
    // moving the crossfader.
    live.tempoBlend = true;

    // At A's end deck B is brought to A's tempo: 120 / 128 = 0.9375. At the other end the roles
    // swap, deck A runs at 128 / 120, about 1.067, and B returns to its own rate of 1.
    live.handleMIDI (absolute (Action::crossfader, 0, 0.0));
    EXPECT_DOUBLE_EQ (rig.deck (1).rate.load(), 0.9375);
    EXPECT_NE (live.blendAlignAt, 0u);
    live.handleMIDI (absolute (Action::crossfader, 0, 1.0));
    EXPECT_NEAR (rig.deck (0).rate.load(), 128.0 / 120.0, 1e-9);
    EXPECT_DOUBLE_EQ (rig.deck (1).rate.load(), 1.0);

    // The tempo-blend button: on (with its usage event), then off.
    live.tempoBlend = false;
    live.handleMIDI (press (Action::tempoBlend));
    EXPECT_TRUE (live.tempoBlend);
    // The button has to save the setting as well as switch it, so this reads the file again and
    // not the controller's memory.
    EXPECT_TRUE (settingsOnDisk (*rig.app)->getBoolValue ("decks.tempoBlend"));
    live.handleMIDI (press (Action::faderFX));
    EXPECT_EQ (live.faderFX, LiveDecks::bassSwap);
}

TEST (LiveMidiDispatch, EffectsFollowTheFxChannel)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    auto& A = rig.state (0);
    auto& B = rig.state (1);

    // The initial FX channel is both: a "both" command acts on A, then on B.
    live.handleMIDI (press (Action::effect, 2, 1));
    EXPECT_TRUE (A.fxOn[1]);
    EXPECT_TRUE (B.fxOn[1]);
    EXPECT_TRUE (rig.deck (1).reverbOn.load());

    // Pressing A and B 40 ms apart selects both; 100 ms apart the second wins.
    struct Case { std::uint32_t gapMs; int first, second, channel; };
    // Two different buttons count as one chord when they are less than 60 ms apart: 59 selects
    // both (2), 60 lets the second press win. Pressing the same button twice is no chord, and
    // neither is "both" followed by B, which gives B.
    for (const auto& c : { Case { 40, 0, 1, 2 }, Case { 59, 1, 0, 2 }, Case { 60, 0, 1, 1 }, Case { 100, 0, 1, 1 },
                           Case { 10, 0, 0, 0 }, Case { 10, 2, 1, 1 } })
    {
        SCOPED_TRACE (juce::String (c.gapMs) + " ms");
        // Moves well past the window, so the second press of one case cannot form a chord with the
        // first press of the next.
        rig.nowMs += 5000;
        live.handleMIDI (press (Action::beatFxDeck, 0, c.first));
        rig.nowMs += c.gapMs;
        live.handleMIDI (press (Action::beatFxDeck, 0, c.second));
        EXPECT_EQ (live.beatFxDeck, c.channel);
    }
    // Across the wrap of the millisecond counter.
    rig.nowMs = 0xFFFFFFFFu - 20u;
    live.handleMIDI (press (Action::beatFxDeck, 0, 0));
    rig.nowMs += 40;
    live.handleMIDI (press (Action::beatFxDeck, 0, 1));
    EXPECT_EQ (live.beatFxDeck, 2);

    // FX channel B only: the selected effect (param 3) toggles on deck B alone.
    live.handleMIDI (press (Action::beatFxDeck, 0, 1));
    // The press before this may still fall in the chord window of deck A's press above. The one a
    // second later cannot, so the channel is certainly B alone.
    rig.nowMs += 1000;
    live.handleMIDI (press (Action::beatFxDeck, 0, 1));
    ASSERT_EQ (live.beatFxDeck, 1);
    live.handleMIDI (press (Action::fxSelect));
    // The selection moves from 0 to 1, and its name is shown only on the decks of the FX channel.
    // The second fxSelect further down moves it to 2, which parameter 3 then refers to.
    EXPECT_EQ (live.fxSelected, 1);
    EXPECT_EQ (B.status, "FX: Reverb");
    EXPECT_NE (A.status, "FX: Reverb");
    live.handleMIDI (press (Action::fxSelect));
    // Deck 2 stands for whichever decks the FX channel covers, here only B, and parameter 3 for
    // the currently selected effect, so the press ends up at index 2 of deck B.
    live.handleMIDI (press (Action::effect, 2, 3));
    EXPECT_TRUE (B.fxOn[2]) << "crush, the selected effect";
    EXPECT_FALSE (A.fxOn[2]);

    // Effect amount: all three with none on; only those on otherwise.
    live.handleMIDI (absolute (Action::effectAmount, 0, 0.0));   // deck A has reverb on
    // Reverb has been on for deck A since the first press of this test, so only index 1 follows
    // the knob and the others keep their initial 0.5.
    EXPECT_EQ (A.fxAmount, (std::array<double, 3> { 0.5, 0.0, 0.5 }));
    live.handleMIDI (press (Action::effect, 0, 1));               // reverb off on A: none on
    live.handleMIDI (absolute (Action::effectAmount, 0, 0.25));
    EXPECT_EQ (A.fxAmount, (std::array<double, 3> { 0.25, 0.25, 0.25 }));
    EXPECT_FLOAT_EQ (rig.deck (0).echoAmount.load(), 0.25f);
    live.handleMIDI (absolute (Action::effectAmount, 2, 0.75));   // "both" = deck B now
    // Deck B has reverb and crush on, so those two change and echo keeps 0.5. Deck A is outside
    // the FX channel and must not move.
    EXPECT_EQ (B.fxAmount, (std::array<double, 3> { 0.5, 0.75, 0.75 }));
    EXPECT_EQ (A.fxAmount[0], 0.25);

    // Echo length steps on the FX channel's decks.
    live.handleMIDI (press (Action::echoLonger, 2));
    // The length moves along a fixed row of steps from 0.75: one step up gives 1.0 on deck B. Deck
    // A is addressed directly with 0, so it steps down to 0.5 although the FX channel is B.
    EXPECT_EQ (B.echoBeats, 1.0);
    EXPECT_EQ (A.echoBeats, 0.75);
    live.handleMIDI (press (Action::echoShorter, 0));
    EXPECT_EQ (A.echoBeats, 0.5);
}

TEST (LiveMidiDispatch, ButtonsWithShiftSyncAndHotCues)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    auto& s = rig.state (0);
    rig.put (0, "CUEPT");
    rig.put (1, "T122");
    // Every call reads the file afresh, so this is a snapshot of the track's entry to compare with
    // the file after the presses.
    const auto libraryBefore = readLibraryFile (rig.data.folder())["CUEPT"];

    // Slots above the four pads do nothing: neither the jump nor the delete
    // (limiting the delete's slot would erase pad 4).
    s.hotCues[3] = 40.0;
    live.handleMIDI (press (Action::hotCue, 0, 5));
    live.handleMIDI (press (Action::hotCueDelete, 0, 5));
    EXPECT_EQ (s.hotCues[3], std::optional<double> (40.0));
    EXPECT_EQ (juce::JSON::toString (readLibraryFile (rig.data.folder())["CUEPT"]), juce::JSON::toString (libraryBefore))
        << "library.json unchanged";
    EXPECT_EQ (live.controllerLight ({ Action::hotCue, 0, 5 }), std::optional<bool> (false));

    // Hot cue 1 jumps; with Shift held it is deleted (and written back).
    live.handleMIDI (press (Action::hotCue, 0, 0));
    // Slot 0 holds 20.0 from the track's library entry, so parameter 0 is what the user sees as
    // hot cue 1.
    EXPECT_NEAR (rig.deck (0).position(), 20.0, 1e-6);
    EXPECT_EQ (live.controllerLight ({ Action::hotCue, 0, 0 }), std::optional<bool> (true));
    live.handleMIDI (press (Action::shift));
    EXPECT_TRUE (live.shift);
    EXPECT_EQ (live.controllerLight ({ Action::shift, 0, 0 }), std::optional<bool> (true));
    live.handleMIDI (press (Action::hotCue, 0, 0));
    EXPECT_FALSE (s.hotCues[0].has_value());
    // The deleted slot stays in the array as an empty entry. Closing the gap would shift later
    // cues to other pads, and entry 5 would no longer be found at its index.
    EXPECT_TRUE (readLibraryFile (rig.data.folder())["CUEPT"]["hotCues"][0].isVoid());
    EXPECT_TRUE (readLibraryFile (rig.data.folder())["CUEPT"]["hotCues"][5].equalsWithSameType (50.0))
        << "beyond the pads: untouched";

    // Shift + Cue sets the cue point; Shift + Sync flips the lock.
    rig.deck (0).seek (33.3);
    // Shift is still held from above, which turns Cue from a jump into a store, so the library
    // file must receive the current position.
    live.handleMIDI (press (Action::cue));
    EXPECT_NEAR ((double) readLibraryFile (rig.data.folder())["CUEPT"]["cuePoint"], 33.3, 1e-6);
    live.handleMIDI (press (Action::sync));
    EXPECT_TRUE (s.syncLock);
    // With Shift held the press has already flipped the lock, and the release must not act on it
    // again. It is also needed so that the next press starts from a button that is up.
    live.handleMIDI (release (Action::sync));
    live.handleMIDI (press (Action::sync));
    EXPECT_FALSE (s.syncLock);
    live.handleMIDI (release (Action::sync));
    live.handleMIDI (release (Action::shift));
    EXPECT_FALSE (live.shift);

    // Without Shift: Cue returns to the cue point; delete hot cue 2 (slot 1).
    live.handleMIDI (press (Action::cue));
    EXPECT_NEAR (rig.deck (0).position(), 33.3, 1e-6);
    live.handleMIDI (press (Action::hotCueDelete, 0, 1));
    EXPECT_FALSE (s.hotCues[1].has_value());
    EXPECT_TRUE (readLibraryFile (rig.data.folder())["CUEPT"]["hotCues"][1].isVoid());

    // Sync tapped with the lock off syncs once; held 700 ms it locks and keeps
    // the lock on release; tapped while locked it unlocks.
    live.handleMIDI (press (Action::sync));
    EXPECT_EQ (s.status, "Matched");
    // 200 ms stays below the hold time, so the release ends an ordinary tap and must leave the
    // lock off.
    rig.advance (200);
    live.handleMIDI (release (Action::sync));
    EXPECT_FALSE (s.syncLock);
    rig.advance (1000);
    live.handleMIDI (press (Action::sync));
    rig.advance (700);
    // The tick runs while the button is still down and 700 ms old. The release after it belongs to
    // the hold and must not be taken for the tap that would unlock.
    live.tick (0.016);
    live.handleMIDI (release (Action::sync));
    EXPECT_TRUE (s.syncLock);
    EXPECT_EQ (live.controllerLight ({ Action::syncLock, 0, 0 }), std::optional<bool> (true));
    rig.advance (1000);
    // The same short tap now starts with the lock on, and there it means unlock. The meaning of a
    // tap therefore depends on the lock's state.
    live.handleMIDI (press (Action::sync));
    rig.advance (150);
    live.handleMIDI (release (Action::sync));
    EXPECT_FALSE (s.syncLock);
    live.handleMIDI (press (Action::syncLock));
    EXPECT_TRUE (s.syncLock);

    // Brake on a paused deck does nothing; play and brake on a playing one.
    live.handleMIDI (press (Action::brake));
    // Brake must not start a deck that stands still, which is why the same button is tried before
    // and after play.
    EXPECT_FALSE (rig.deck (0).isPlaying());
    live.handleMIDI (press (Action::play));
    EXPECT_TRUE (rig.deck (0).isPlaying());
    EXPECT_EQ (live.controllerLight ({ Action::play, 0, 0 }), std::optional<bool> (true));
    EXPECT_EQ (live.controllerLight ({ Action::cue, 0, 0 }), std::optional<bool> (false));
    live.handleMIDI (press (Action::brake));
    // Checks the controller's own flag and not the engine's isPlaying(), so the flag must drop as
    // soon as the button is pressed.
    EXPECT_FALSE (s.playing);
}

TEST (LiveMidiDispatch, LoopsJumpsAndToggles)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    auto& s = rig.state (1);
    rig.put (1, "A120");
    rig.deck (1).seek (10.0);

    live.handleMIDI (press (Action::loop, 1, 4));
    EXPECT_EQ (s.loopBeats, std::optional<int> (4));
    EXPECT_EQ (live.controllerLight ({ Action::loop, 1, 4 }), std::optional<bool> (true));
    // The light belongs to one length, not to looping in general: with a loop of 4 active the 8
    // pad stays dark, while reloop lights for the active loop itself.
    EXPECT_EQ (live.controllerLight ({ Action::loop, 1, 8 }), std::optional<bool> (false));
    EXPECT_EQ (live.controllerLight ({ Action::reloop, 1, 0 }), std::optional<bool> (true));
    // With a loop active, reloop leaves it, and the empty loopStart is what marks "no loop".
    live.handleMIDI (press (Action::reloop, 1));
    EXPECT_FALSE (s.loopStart.has_value());
    EXPECT_EQ (live.controllerLight ({ Action::loopOut, 1, 0 }), std::optional<bool> (false));

    live.handleMIDI (press (Action::loopIn, 1));
    EXPECT_EQ (live.controllerLight ({ Action::loopIn, 1, 0 }), std::optional<bool> (true));
    rig.deck (1).seek (12.0);
    live.handleMIDI (press (Action::loopOut, 1));
    EXPECT_EQ (s.loopEnd, std::optional<double> (12.0));
    // Loop out has two meanings: the first press closes the loop at the playhead, and a press with
    // the loop complete leaves it.
    live.handleMIDI (press (Action::loopOut, 1));
    EXPECT_FALSE (s.loopStart.has_value());

    s.beatJumpBeats = 8;
    live.handleMIDI (press (Action::beatJumpForward, 1));
    // At 120 beats per minute a beat lasts 0.5 s, so a jump of 8 beats is 4 s: from 12 to 16, and
    // back again.
    EXPECT_NEAR (rig.deck (1).position(), 16.0, 1e-6);
    live.handleMIDI (press (Action::beatJumpBack, 1));
    EXPECT_NEAR (rig.deck (1).position(), 12.0, 1e-6);

    live.handleMIDI (press (Action::slip, 1));
    EXPECT_TRUE (s.slip);
    EXPECT_EQ (live.controllerLight ({ Action::slip, 1, 0 }), std::optional<bool> (true));
    live.handleMIDI (press (Action::keyLock, 1));
    // Key lock and quantize start switched on, so a single press is expected to turn each of them
    // off; slip starts off.
    EXPECT_FALSE (s.keyLock);
    live.handleMIDI (press (Action::quantize));
    EXPECT_FALSE (live.quantize);
    EXPECT_EQ (live.controllerLight ({ Action::quantize, 0, 0 }), std::optional<bool> (false));

    // The jog wheel scrubs the paused deck.
    live.handleMIDI (relative (Action::jog, 1, 10.0));
    // Ten steps move the paused deck by 0.12 s, that is 0.012 s for each step, starting from the
    // 12.0 left by the jump back.
    EXPECT_NEAR (rig.deck (1).position(), 12.12, 1e-6);
}

TEST (LiveMidiDispatch, BrowseLoadAndHeadphoneCue)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    live.browseIds = { "T70", "T85", "T122" };

    // A step of +7 moves one row, as +1 does.
    live.handleMIDI (relative (Action::browse, 0, 7.0));
    // Only the sign of a browse step counts. With nothing selected, any step down lands on the
    // first row, and -3 later goes back by a single row.
    EXPECT_EQ (live.browseSelection, "T70");
    live.handleMIDI (relative (Action::browse, 0, 1.0));
    EXPECT_EQ (live.browseSelection, "T85");
    live.handleMIDI (relative (Action::browse, 0, -3.0));
    EXPECT_EQ (live.browseSelection, "T70");
    live.handleMIDI (press (Action::browseDown));
    live.handleMIDI (press (Action::browseDown));
    EXPECT_EQ (live.browseSelection, "T122");
    live.handleMIDI (press (Action::browseUp));
    EXPECT_EQ (live.browseSelection, "T85");

    // Load takes the selection through the controller's load path.
    std::vector<std::pair<juce::String, int>> loads;
    // The hook records the request instead of loading, so the test sees which track and which deck
    // were asked for.
    rig.app->onLoadToDeck = [&] (const juce::String& id, int deck) { loads.push_back ({ id, deck }); };
    live.handleMIDI (press (Action::load, 1));
    ASSERT_EQ (loads.size(), 1u);
    EXPECT_EQ (loads[0], (std::pair<juce::String, int> { "T85", 1 }));

    // An empty selection and one that is not in the list are treated alike: no load is requested
    // and the deck that was asked shows the hint.
    for (const juce::String selection : { "", "gone" })
    {
        SCOPED_TRACE (selection);
        live.browseSelection = selection;
        live.handleMIDI (press (Action::load, 0));
        EXPECT_EQ (rig.state (0).status, "Turn the browse knob to pick a track first");
    }
    EXPECT_EQ (loads.size(), 1u);
    // The load button does have a light, but it is unlit here. That is a different answer from the
    // empty one given for actions without any light.
    EXPECT_EQ (live.controllerLight ({ Action::load, 0, 0 }), std::optional<bool> (false));

    // Headphone cue without a headphone pair: refused with the deck's status.
    live.handleMIDI (press (Action::headphoneCue, 1));
    EXPECT_FALSE (live.cueOn[1]);
    EXPECT_EQ (rig.state (1).status, utf8 ("Choose a headphone output in Settings \xe2\x86\x92 Audio"));
    EXPECT_EQ (live.controllerLight ({ Action::headphoneCue, 1, 0 }), std::optional<bool> (false));
}

TEST (LiveMidiDispatch, SoundPadsAndLightsWithoutAState)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;

    // No hook installed: nothing happens and the pads have no light.
    live.handleMIDI (press (Action::soundPad, 0, 2));
    // Empty and not false: for an empty answer the MIDI controller sends nothing, whereas false
    // would send an explicit off.
    EXPECT_EQ (live.controllerLight ({ Action::soundPad, 0, 2 }), std::nullopt);

    std::vector<std::pair<int, bool>> pads;
    live.onSoundPad = [&] (int pad, bool down) { pads.push_back ({ pad, down }); };
    live.soundPadHeld = [] (int pad) -> std::optional<bool> { return pad == 4; };
    // Sound pads need both edges, so the release has to be forwarded as well; many other buttons
    // act only on the press.
    live.handleMIDI (press (Action::soundPad, 0, 4));
    live.handleMIDI (release (Action::soundPad, 0, 4));
    EXPECT_EQ (pads, (std::vector<std::pair<int, bool>> { { 4, true }, { 4, false } }));
    EXPECT_EQ (live.controllerLight ({ Action::soundPad, 0, 4 }), std::optional<bool> (true));
    EXPECT_EQ (live.controllerLight ({ Action::soundPad, 0, 3 }), std::optional<bool> (false));

    // Continuous actions and the rest have no light; deck 2 reads deck B.
    for (auto t : { Action::pitch, Action::jog, Action::volume, Action::crossfader, Action::browseUp, Action::echoLonger,
                    Action::setCue, Action::beatJumpBack, Action::brake, Action::fxSelect, Action::beatFxDeck })
        EXPECT_EQ (live.controllerLight ({ t, 0, 0 }), std::nullopt) << Action::raw (t);
    rig.state (1).keyLock = false;
    EXPECT_EQ (live.controllerLight ({ Action::keyLock, 2, 0 }), std::optional<bool> (false));
    EXPECT_EQ (live.controllerLight ({ Action::record, 0, 0 }), std::optional<bool> (false)) << "not recording";
    EXPECT_EQ (live.controllerLight ({ Action::faderFX, 0, 0 }), std::optional<bool> (false));
    EXPECT_EQ (live.controllerLight ({ Action::tempoBlend, 0, 0 }), std::optional<bool> (false));
    EXPECT_EQ (live.controllerLight ({ Action::stem, 0, 0 }), std::optional<bool> (false)) << "no stems";

    // The effect light of "both" follows the FX channel.
    rig.state (1).fxOn[0] = true;
    EXPECT_EQ (live.controllerLight ({ Action::effect, 2, 0 }), std::optional<bool> (true));
    live.beatFxDeck = 0;
    EXPECT_EQ (live.controllerLight ({ Action::effect, 2, 0 }), std::optional<bool> (false));
    // Parameter 3 follows the selection, which starts at 0, and that is the effect just switched
    // on for deck B. Asking for index 0 on deck A stays false because only B has it.
    EXPECT_EQ (live.controllerLight ({ Action::effect, 1, 3 }), std::optional<bool> (true)) << "selected = echo";
    EXPECT_EQ (live.controllerLight ({ Action::effect, 0, 0 }), std::optional<bool> (false));
}

// Joins the two halves tested separately elsewhere: bytes from the backend become a command that
// starts the deck, and the deck's state comes back as a light on the same device.
TEST (LiveMidiDispatch, AControllerPluggedIntoTheLiveDecksPlaysAndLights)
{
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    ASSERT_NE (live.midi, nullptr);
    rig.put (0, "A120");

    rig.midi->addInput ("DDJ-400", "d400");
    rig.midi->addOutput ("DDJ-400", "d400-out");
    rig.midi->announceChange();
    EXPECT_EQ (live.midi->mapping.name, "Pioneer DDJ-400");

    // Deck A's play button, pressed and released, from the MIDI thread.
    ASSERT_EQ (rig.midi->inject ("d400", { { 0x90, 11, 127 }, { 0x90, 11, 0 } }), 2);
    // Waits for the text of the release, which is the last message sent, so both edges have been
    // handled. The deck must still be playing then: the release must not stop it.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return live.midi->lastMessage.endsWith ("off"); }));
    EXPECT_TRUE (rig.deck (0).isPlaying());

    rig.midi->clearSent();
    // The live controller ticks first, so that its state is up to date when the MIDI controller's
    // tick asks for the lights.
    live.tick (0.016);
    live.midi->tick();
    bool playLit = false;
    // Searches for the one message and does not compare the whole list, because the same tick may
    // send the preset's other lights too.
    for (const auto& m : rig.midi->sent())
        playLit |= m.output == "d400-out" && m.bytes == std::vector<std::uint8_t> { 0x90, 11, 127 };
    EXPECT_TRUE (playLit);
}
