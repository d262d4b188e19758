// The deck panel: its layout for both decks, its gestures on a real controller
// over the stepping test device with a clock the test moves, its refresh and
// its drops.

#include "ScreenRig.h"
#include "live/LiveLoadTestSupport.h"
#include "support/AnalyticsCapture.h"
#include "ui/TrackDrag.h"
#include "ui/UiTestHelpers.h"

using namespace orvantis::test;

namespace
{
// Puts the real panels and controller on a clock that moves only when a test calls advance. Taps
// and holds are thus told apart by the milliseconds passed to it, not by how fast the test machine
// runs.
struct PanelFixture : ::testing::Test
{
    ScreenRig rig { twoClickTracks() };
    // Callbacks with the time they fall due, on the rig's millisecond clock. They stand in order
    // of arrival, not of due time, so advance looks through the whole queue.
    std::deque<std::pair<std::uint32_t, std::function<void()>>> delayed;

    void SetUp() override
    {
        // Replaces the controller's timer before a test makes a gesture. A delay of 350 ms asked
        // for at 1000 is stored as due at 1350 and waits for advance to get there.
        rig.live().callAfter = [this] (int ms, std::function<void()> fn)
        { delayed.push_back ({ rig.nowMs + (std::uint32_t) ms, std::move (fn) }); };
    }

    DeckPanel& panel (int d) { return *rig.screen->deckPanels[(size_t) d]; }

    /** Moves the controller's clock on, running what fell due and its ticks. */
    void advance (std::uint32_t ms)
    {
        // Steps of 16 ms with a shorter last one: 100 ms become six steps of 16 and one of 4, so
        // the clock lands exactly on the requested time.
        for (std::uint32_t done = 0; done < ms; done += 16)
        {
            const auto step = juce::jmin<std::uint32_t> (16, ms - done);
            // Both clocks move by the same step, so code that reads either one sees the same time
            // pass.
            rig.nowMs += step;
            rig.hiResMs += step;
            // The signed difference keeps the comparison right across a wrap of the 32-bit clock,
            // where a plain >= would misjudge the order.
            for (auto it = delayed.begin(); it != delayed.end();)
                if ((std::int32_t) (rig.nowMs - it->first) >= 0)
                {
                    // Moved out first, because erase destroys the stored entry along with its
                    // function.
                    auto fn = std::move (it->second);
                    it = delayed.erase (it);
                    fn();
                }
                else
                {
                    ++it;
                }
            // The controller takes seconds, so a 16 ms step is passed as 0.016. It ticks after the
            // callbacks due in this step and so already sees what they changed.
            rig.live().tick (step / 1000.0);
        }
    }

    // The files are derived from the A120 track whichever deck they are later loaded on.
    std::vector<orvantis::StemFile> stems (const std::vector<orvantis::StemKind>& kinds)
    {
        return stemFiles (juce::File (rig.app->library.track ("A120")->path), kinds);
    }

    // Setting the state directly notifies the button's state handling at once, without a mouse or
    // the message loop. The length of a press is then just what advance adds before the release.
    static void press (juce::Button& b) { b.setState (juce::Button::buttonDown); }
    static void release (juce::Button& b) { b.setState (juce::Button::buttonNormal); }
};
} // namespace

TEST_F (PanelFixture, LayoutOfBothDecks)
{
    struct Case { const char* name; juce::Rectangle<int> a, b; };
    auto& A = panel (0);
    auto& B = panel (1);
    EXPECT_FALSE (A.mirrored);
    EXPECT_TRUE (B.mirrored);
    const Case cases[] = {
        // Jog area at 16 (A) and 78 (B), 386 wide: the 228 px wheel centred in it.
        { "jog", A.jog.getBounds(), B.jog.getBounds() },
        { "pitch fader", A.pitchFader.getBounds(), B.pitchFader.getBounds() },
        { "range key", A.rangeKey.getBounds(), B.rangeKey.getBounds() },
        { "IN", A.loopInKey.getBounds(), B.loopInKey.getBounds() },
        { "jump size", A.jumpSizeKey.getBounds(), B.jumpSizeKey.getBounds() },
        { "BRAKE", A.brakeKey.getBounds(), B.brakeKey.getBounds() },
        { "loop key 1", A.loopKeys[0]->getBounds(), B.loopKeys[0]->getBounds() },
        { "hot cue 4", A.hotCueKeys[3]->getBounds(), B.hotCueKeys[3]->getBounds() },
        { "Sync", A.syncButton.getBounds(), B.syncButton.getBounds() },
        { "Play", A.playButton.getBounds(), B.playButton.getBounds() },
    };
    // The rows follow the order of the cases above, deck A first, so a new control needs a row in
    // both tables. The panel is 480 px wide, and mirrored controls satisfy xB = 480 - xA - width:
    // IN gives 480 - 16 - 46 = 418. The wheel is centred in its own area instead, at 16 + 79 = 95
    // and 78 + 79 = 157. Loop keys, hot cues, Sync and Play stand at the same place on both decks.
    const juce::Rectangle<int> expected[][2] = {
        { { 95, 146, 228, 228 }, { 157, 146, 228, 228 } },
        { { 423, 176, 34, 150 }, { 23, 176, 34, 150 } },
        { { 423, 344, 34, 16 }, { 23, 344, 34, 16 } },
        { { 16, 148, 46, 20 }, { 418, 148, 46, 20 } },
        { { 32, 220, 14, 20 }, { 434, 220, 14, 20 } },
        { { 16, 292, 46, 20 }, { 418, 292, 46, 20 } },
        { { 98, 384, 26, 22 }, { 98, 384, 26, 22 } },
        { { 357, 384, 26, 22 }, { 357, 384, 26, 22 } },
        { { 41, 506, 48, 48 }, { 41, 506, 48, 48 } },
        { { 391, 506, 48, 48 }, { 391, 506, 48, 48 } },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        EXPECT_EQ (cases[i].a, expected[i][0]);
        EXPECT_EQ (cases[i].b, expected[i][1]);
    }
    EXPECT_EQ (A.pitchReadout, juce::Rectangle<int> (416, 330, 48, 14));
    EXPECT_EQ (B.pitchReadout, juce::Rectangle<int> (16, 330, 48, 14));
    EXPECT_EQ (A.headerArea, juce::Rectangle<int> (16, 16, 448, 40));
    EXPECT_EQ (A.stemsLine, juce::Rectangle<int> (16, 122, 448, 14));
    EXPECT_EQ (A.loopJumpCaption, juce::Rectangle<int> (12, 316, 54, 12));
    EXPECT_EQ (A.transportCaptions[0], juce::Rectangle<int> (21, 490, 88, 12));

    // Four pads of 60 px centred; six of 58 px once a six-stem track is loaded.
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ (A.pads[(size_t) j].getBounds(), juce::Rectangle<int> (120 + 60 * j, 66, 60, 54)) << j;
    // The fifth pad exists from the start and is merely hidden until a track needs it.
    EXPECT_FALSE (A.pads[4].isVisible());
    rig.put (0, "A120", stems (sixKinds()));
    // The pads follow the loaded stems on a refresh. Four pads start at (480 - 240) / 2 = 120, six
    // at (480 - 348) / 2 = 66.
    A.refresh (1);
    ASSERT_EQ (A.padKinds.size(), 6u);
    for (int j = 0; j < 6; ++j)
    {
        EXPECT_EQ (A.pads[(size_t) j].getBounds(), juce::Rectangle<int> (66 + 58 * j, 66, 58, 54)) << j;
        EXPECT_TRUE (A.pads[(size_t) j].isVisible());
    }
    EXPECT_EQ (A.pads[3].label, "Guitar");
    EXPECT_EQ (A.pads[5].label, "Other");

    // The effects row without a plug-in slot starts at 69, with one at 19.
    A.setPluginSlot (nullptr);
    // Without a slot the row spans 69 to 412. A 100 px slot widens it to 19 to 462, half of the
    // growth on each side, so the middle stays put.
    EXPECT_EQ (A.effectKeys[0]->getBounds(), juce::Rectangle<int> (69, 432, 58, 22));
    EXPECT_EQ (A.amountBars[2].getBounds(), juce::Rectangle<int> (197, 456, 58, 12));
    EXPECT_EQ (A.echoKeys[0]->getBounds(), juce::Rectangle<int> (265, 432, 22, 22));
    EXPECT_EQ (A.stemsKey.getBounds(), juce::Rectangle<int> (372, 432, 40, 22));
    auto slot = std::make_unique<juce::Component>();
    // Ownership moves to the panel with the next call, so this pointer is just for looking at the
    // bounds. It must not be used once the slot is replaced.
    auto* raw = slot.get();
    A.setPluginSlot (std::move (slot));
    EXPECT_EQ (A.effectKeys[0]->getBounds(), juce::Rectangle<int> (19, 432, 58, 22));
    EXPECT_EQ (raw->getBounds(), juce::Rectangle<int> (318, 432, 100, 22));
    EXPECT_TRUE (raw->isVisible());
    EXPECT_EQ (A.stemsKey.getBounds(), juce::Rectangle<int> (422, 432, 40, 22));
    // Taking the slot out must bring back the narrow layout, not leave a gap.
    A.setPluginSlot (nullptr);
    EXPECT_EQ (A.stemsKey.getBounds(), juce::Rectangle<int> (372, 432, 40, 22));
}

TEST_F (PanelFixture, StemPadTapHoldAndASecondPad)
{
    rig.put (0, "A120", stems (fourKinds()));
    auto& A = panel (0);
    A.refresh (1);
    auto& s = rig.state (0);
    auto& pad0 = A.pads[0];
    auto& pad1 = A.pads[1];
    const juce::Point<float> p (30.0f, 30.0f);

    // A tap toggles the mute.
    pad0.mouseDown (mouseEvent (pad0, p));
    // Well under the 350 ms hold, so the release counts as a tap.
    advance (100);
    pad0.mouseUp (mouseEvent (pad0, p));
    EXPECT_TRUE (s.stemMutes[0]);
    EXPECT_EQ (s.soloStem, -1);
    pad0.mouseDown (mouseEvent (pad0, p));
    pad0.mouseUp (mouseEvent (pad0, p));
    EXPECT_FALSE (s.stemMutes[0]);

    // A 350 ms hold solos until release and leaves the mute alone; a tap on
    // another pad meanwhile toggles that pad and keeps the solo.
    pad0.mouseDown (mouseEvent (pad0, p));
    // The 22nd step of 16 ms reaches 352 ms, the first one past the hold time, and the solo must
    // be there before any release.
    advance (400);
    EXPECT_EQ (s.soloStem, 0);
    // The controller's state and the audio deck each keep the solo, and both have to change
    // together.
    EXPECT_EQ (rig.deck (0).solo, 0);
    pad1.mouseDown (mouseEvent (pad1, p));
    pad1.mouseUp (mouseEvent (pad1, p));
    EXPECT_TRUE (s.stemMutes[1]);
    EXPECT_EQ (s.soloStem, 0);
    pad0.mouseUp (mouseEvent (pad0, p));
    EXPECT_EQ (s.soloStem, -1);
    EXPECT_EQ (rig.deck (0).solo, -1);
    // The release that ends a hold must not count as a tap too, or the stem would end up muted.
    EXPECT_FALSE (s.stemMutes[0]);

    // Refresh lights the pads from the controller: muted off, soloed alone on.
    A.refresh (2);
    // The solo is over by now, so the lights show the mutes alone: stem 0 is open and stem 1 was
    // muted by its tap.
    EXPECT_TRUE (pad0.on);
    EXPECT_FALSE (pad1.on);
    EXPECT_TRUE (pad0.isEnabled());
}

TEST_F (PanelFixture, SyncTapHoldShiftAndLockedTap)
{
    rig.put (0, "A120");
    rig.put (1, "B120");
    auto& A = panel (0);
    auto& s = rig.state (0);

    // A tap syncs without locking.
    rig.live().setPitch (0, 3.0);
    press (A.syncButton);
    advance (100);
    release (A.syncButton);
    // A short press acts on its release: synced is set while the lock stays off.
    EXPECT_TRUE (s.synced);
    EXPECT_FALSE (s.syncLock);

    // Held for 600 ms it locks; the release leaves it locked.
    press (A.syncButton);
    // 600 ms are passed in the 38th step, at 608 ms. The lock has to appear while the button is
    // still down.
    advance (640);
    EXPECT_TRUE (s.syncLock);
    release (A.syncButton);
    EXPECT_TRUE (s.syncLock);

    // A tap on a locked Sync (under 600 ms) unlocks.
    press (A.syncButton);
    // Stays below 600 ms, so on a locked deck the release is a tap and takes the lock off.
    advance (200);
    release (A.syncButton);
    EXPECT_FALSE (s.syncLock);

    // Shift-click toggles the lock at once; its release does nothing more.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    // The modifiers are global to JUCE, so Shift must be set when the press is handled. It is
    // cleared straight afterwards to keep it out of the release and the other tests.
    press (A.syncButton);
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_TRUE (s.syncLock);
    advance (50);
    release (A.syncButton);
    // 50 ms would otherwise pass for a tap on a locked Sync and undo the lock that the press has
    // just set.
    EXPECT_TRUE (s.syncLock);

    // Hover changes are no press.
    A.syncButton.setState (juce::Button::buttonOver);
    // Going from over to normal ends in the same state as a release, so the panel has to remember
    // whether the button was really down.
    A.syncButton.setState (juce::Button::buttonNormal);
    EXPECT_TRUE (s.syncLock);

    A.refresh (6);
    // Two separate marks: lit shows that the deck is synced, the ring that the sync is locked.
    EXPECT_TRUE (A.syncButton.lit);
    EXPECT_TRUE (A.syncButton.ring);
}

TEST_F (PanelFixture, PitchFaderSnapRangeAndRefresh)
{
    rig.put (0, "A120");
    auto& A = panel (0);
    auto& s = rig.state (0);

    // The pitch is (0.5 - fader) x 2 x range, so a higher fader value plays slower. At 0.511 on
    // the 8 % range that is -0.022 x 8 = -0.176. At 0.509 it would be -0.144, within 2 % of the
    // range (0.16), and snaps to 0.
    struct Case { double fader; double range; double pitch; };
    const Case cases[] = {
        { 0.5, 8, 0.0 }, { 0.509, 8, 0.0 }, { 0.491, 8, 0.0 },   // within 2 % of the range: 0
        { 0.511, 8, -0.176 }, { 1.0, 8, -8.0 }, { 0.0, 8, 8.0 }, { 0.25, 16, 8.0 }, { 1.0, 50, -50.0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.fader);
        EXPECT_NEAR (DeckPanel::pitchForFader (c.fader, c.range), c.pitch, 1e-9);
    }

    // Through the fader's own gesture: the top of the 8 % range is -8 %.
    A.pitchFader.mouseDown (mouseEvent (A.pitchFader, { 17.0f, 11.0f }));
    // The press alone moves the fader, with no drag. A pitch of -8 % makes the deck's rate 1 -
    // 0.08 = 0.92.
    EXPECT_DOUBLE_EQ (s.pitch, -8.0);
    EXPECT_NEAR (rig.deck (0).rate.load(), 0.92, 1e-9);
    A.pitchFader.mouseDoubleClick (mouseEvent (A.pitchFader, { 17.0f, 11.0f }, std::nullopt, 2));
    EXPECT_DOUBLE_EQ (s.pitch, 0.0);
    EXPECT_NEAR (rig.deck (0).rate.load(), 1.0, 1e-12);

    // The range key: 8 -> 16 -> 50 -> 8; from 16 to 50 the percent stays and the
    // fader moves towards the centre on the next refresh.
    A.rangeKey.triggerClick();
    // triggerClick posts a message instead of calling the handler, so the message loop has to run
    // before the result can be checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_DOUBLE_EQ (s.pitchRange, 16.0);
    rig.live().setPitch (0, 10.0);
    A.refresh (1);
    // 10 % on the 16 % range puts the fader at 0.1875. After the switch to 50 % the same pitch
    // belongs at 0.4.
    EXPECT_DOUBLE_EQ (A.pitchFader.value, 0.5 - 10.0 / 16.0 * 0.5);
    A.rangeKey.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_DOUBLE_EQ (s.pitchRange, 50.0);
    EXPECT_DOUBLE_EQ (s.pitch, 10.0);
    A.refresh (2);
    EXPECT_DOUBLE_EQ (A.pitchFader.value, 0.4);
    EXPECT_EQ (A.rangeKey.label, juce::String::fromUTF8 ("\xc2\xb1") + "50");
    A.rangeKey.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_DOUBLE_EQ (s.pitchRange, 8.0);

    EXPECT_EQ (DeckPanel::pitchText (0.0), "+0.0%");
    // The sign is shown in both directions and for zero, with one decimal: 2.04 becomes +2.0%.
    EXPECT_EQ (DeckPanel::pitchText (-3.5), "-3.5%");
    EXPECT_EQ (DeckPanel::pitchText (2.04), "+2.0%");
}

TEST_F (PanelFixture, KeysOfTheLoopColumnAndTheEffects)
{
    rig.put (0, "A120", stems (fourKinds()));
    auto& A = panel (0);
    auto& s = rig.state (0);
    // Runs the message loop after the click, since triggerClick merely queues it and the checks
    // follow at once.
    const auto click = [] (juce::Button& b) { b.triggerClick(); juce::MessageManager::getInstance()->runDispatchLoopUntil (10); };

    // Jump size 4 -> 16 -> 32 -> 1 -> 4, with its status; other values go to 1.
    for (int expected : { 16, 32, 1, 4 })
    {
        click (A.jumpSizeKey);
        // State and label are both compared without a refresh in between, so the click itself has
        // to update the key.
        EXPECT_EQ (s.beatJumpBeats, expected);
        EXPECT_EQ (A.jumpSizeKey.label, juce::String (expected));
    }
    EXPECT_EQ (s.status, "Beat jump: 4 beats");
    // A size outside the cycle starts it again at 1 instead of looking for the nearest one.
    EXPECT_EQ (DeckPanel::nextJumpSize (7), 1);
    // Three clicks lead from 4 over 16 and 32 to 1, where the status must use the singular "beat".
    click (A.jumpSizeKey);
    click (A.jumpSizeKey);
    click (A.jumpSizeKey);
    EXPECT_EQ (s.status, "Beat jump: 1 beat");

    // The stems selector on a four-stem deck: All, each stem, All.
    for (auto label : { "VOX", "DRUMS", "BASS", "OTHER", "ALL" })
    {
        click (A.stemsKey);
        EXPECT_EQ (A.stemsKey.label, label);
    }
    // No bit set goes with the label ALL, meaning that the effects are not narrowed to one stem.
    EXPECT_EQ (s.fxStems, 0u);

    // Loop keys light on their own length, effects on their switch.
    click (*A.loopKeys[2]);
    EXPECT_EQ (s.loopBeats, std::optional<int> (4));
    EXPECT_TRUE (A.loopKeys[2]->isOn());
    EXPECT_FALSE (A.loopKeys[1]->isOn());
    // RELOOP lights along with the length key for as long as the loop runs.
    EXPECT_TRUE (A.reloopKey.isOn());
    click (*A.effectKeys[1]);
    EXPECT_TRUE (s.fxOn[1]);
    EXPECT_TRUE (A.effectKeys[1]->isOn());
    click (*A.echoKeys[3]);
    // An echo length can be picked while the echo is off: the key counts as on, and the refresh
    // below shows it dimmed.
    EXPECT_DOUBLE_EQ (s.echoBeats, 2.0);
    EXPECT_TRUE (A.echoKeys[3]->isOn());
    A.refresh (3);
    EXPECT_TRUE (A.echoKeys[0]->dimmed) << "echo is off";
    EXPECT_TRUE (A.amountBars[1].active);
    click (A.slipKey);
    EXPECT_TRUE (s.slip);
    // Remembers the current value, so the check holds whichever way quantize was set at the start.
    const auto quantize = rig.live().quantize;
    click (A.quantizeKey);
    EXPECT_NE (rig.live().quantize, quantize);

    // On a plain track the selector only explains.
    rig.put (1, "B120");
    auto& B = panel (1);
    click (B.stemsKey);
    // Without stems the click must leave the selection as it was and explain itself in the status
    // line.
    EXPECT_EQ (rig.state (1).status, "Effects on one stem need the track's stems");
    EXPECT_EQ (B.stemsKey.label, "ALL");
}

TEST_F (PanelFixture, BrakeOnlyOnAPlayingDeck)
{
    // Created before the first click, so that both presses of BRAKE fall within the capture.
    AnalyticsCapture analytics (rig.app->settings());
    rig.put (0, "A120");
    auto& A = panel (0);

    A.brakeKey.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // Waits for pending events first. Without this, the missing name would prove nothing, as the
    // event might still be under way.
    ASSERT_TRUE (analytics.sync());
    EXPECT_FALSE (analytics.names().contains ("deck_brake")) << "a paused deck ignores BRAKE";

    rig.live().togglePlay (0);
    ASSERT_TRUE (rig.deck (0).isPlaying());
    A.brakeKey.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // Checked without giving the audio side time to run, so the deck has to report the stop as
    // soon as the key is handled.
    EXPECT_FALSE (rig.deck (0).isPlaying()) << "stopping at once, before the audio thread took the brake";
    EXPECT_FALSE (rig.state (0).playing);
    ASSERT_TRUE (analytics.sync());
    EXPECT_TRUE (analytics.names().contains ("deck_brake"));
}

TEST_F (PanelFixture, ClearCueKeepsTheTracksOtherFourSlots)
{
    auto* t = rig.app->library.track ("A120");
    // Slot i holds i + 1 seconds, so a cue that ended up in the wrong slot shows by its value.
    for (size_t i = 0; i < 8; ++i)
        t->hotCues[i] = 1.0 + (double) i;
    rig.app->library.changed();
    rig.put (0, "A120");
    // The deck gets four of the track's eight cues. Clearing one must not write these four back as
    // the whole list.
    for (size_t i = 0; i < 4; ++i)
        rig.state (0).hotCues[i] = t->hotCues[i];

    rig.live().clearCue (0, 1);
    EXPECT_FALSE (rig.state (0).hotCues[1].has_value());
    const auto stored = readLibraryFile (rig.data.folder())["A120"]["hotCues"];
    // Reads the saved file, not the memory, so clearCue must have stored the change. The size
    // check also keeps the indexes below within the list.
    ASSERT_EQ (stored.size(), 8);
    // The cleared slot stays in the list as a null, because dropping it would shift the later cues
    // down by one.
    EXPECT_TRUE (stored[1].isVoid());
    for (int i : { 0, 2, 3, 4, 5, 6, 7 })
        EXPECT_DOUBLE_EQ ((double) stored[i], 1.0 + i) << i;
}

TEST_F (PanelFixture, DropsLoadTheFirstTrackOrFile)
{
    auto& B = panel (1);
    juce::Component source;
    // B120 is listed first, and the order of the ids decides which track gets loaded.
    const juce::DragAndDropTarget::SourceDetails drag (TrackDrag::describe ({ "B120", "A120" }), &source, {});
    const juce::DragAndDropTarget::SourceDetails other (juce::var ("something else"), &source, {});
    EXPECT_TRUE (B.isInterestedInDragSource (drag));
    EXPECT_FALSE (B.isInterestedInDragSource (other));

    B.itemDragEnter (drag);
    EXPECT_TRUE (B.dropHighlight);
    // The drop comes without an exit event, so it has to put out the highlight itself.
    B.itemDropped (drag);
    EXPECT_FALSE (B.dropHighlight);
    EXPECT_EQ (rig.state (1).trackId, "B120");

    const auto clicks = clickTrack (120, 20);
    juce::StringArray files;
    for (auto name : { "one.wav", "two.wav", "three.wav" })
    {
        // Real copies of a click track under three paths, so the path alone tells which file was
        // loaded.
        ASSERT_TRUE (clicks.copyFileTo (rig.data / name));
        files.add ((rig.data / name).getFullPathName());
    }
    auto& A = panel (0);
    EXPECT_TRUE (A.isInterestedInFileDrag (files));
    A.fileDragEnter (files, 10, 10);
    EXPECT_TRUE (A.dropHighlight);
    A.fileDragExit (files);
    EXPECT_FALSE (A.dropHighlight);
    // Taken before the drop, as the dropped file becomes a track of the library and the count must
    // grow by exactly one.
    const auto before = rig.app->library.tracks.size();
    A.filesDropped (files, 10, 10);
    const auto* loaded = rig.app->library.track (rig.state (0).trackId);
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->path, files[0]);
    EXPECT_EQ (rig.app->library.tracks.size(), before + 1) << "only the first file is taken";
}

TEST_F (PanelFixture, RefreshRepaintsOnlyWhatChanged)
{
    rig.put (0, "A120");
    auto& A = panel (0);
    auto& s = rig.state (0);

    s.platterAngle = 10.0;
    A.refresh (1);
    EXPECT_DOUBLE_EQ (A.jog.angle, 10.0);
    s.platterAngle = 10.005;
    A.refresh (2);
    // A move of 0.005 degrees is below the threshold, so the wheel keeps its old angle and need
    // not repaint. At 10.02 it is 0.02 away from the drawn angle and follows.
    EXPECT_DOUBLE_EQ (A.jog.angle, 10.0) << "within 0.01 degree";
    s.platterAngle = 10.02;
    A.refresh (3);
    EXPECT_DOUBLE_EQ (A.jog.angle, 10.02);

    // A copy, taken to compare with later. An equal signature after a refresh means that nothing
    // in the header has changed; a new status text must alter it.
    const auto signature = A.headerSignature;
    A.refresh (4);
    EXPECT_EQ (A.headerSignature, signature);
    s.status = "Hello";
    A.refresh (5);
    EXPECT_NE (A.headerSignature, signature);

    // The jump-size label follows the controller on the 6th tick.
    s.beatJumpBeats = 16;
    // The argument is a tick count: 7 is no multiple of 6, so the label stays, while 12 is one and
    // brings it up to date.
    A.refresh (7);
    EXPECT_EQ (A.jumpSizeKey.label, "4");
    A.refresh (12);
    EXPECT_EQ (A.jumpSizeKey.label, "16");

    // The play-on-next buttons blink: 8 ticks lit, 8 unlit.
    s.playArmed = true;
    s.playArmedBar = true;
    A.refresh (16);
    // 16 / 8 = 2 is even and lit, 24 / 8 = 3 is odd and dark. Just the bar button blinks, because
    // the start is armed for the bar and not for the beat.
    EXPECT_TRUE (A.nextBarButton.lit);
    EXPECT_FALSE (A.nextBeatButton.lit);
    A.refresh (24);
    EXPECT_FALSE (A.nextBarButton.lit);
}

TEST_F (PanelFixture, HeaderAndStemsLineTexts)
{
    auto& A = panel (0);
    // The texts are worked out from the current state when asked for, so this test needs no
    // refresh.
    EXPECT_EQ (A.secondLineText(), "Drag a track here, or press A / B in the browser");
    EXPECT_EQ (A.stemsLineText(), "Stems");

    rig.put (0, "A120");
    EXPECT_EQ (A.secondLineText(), "Artist");
    EXPECT_EQ (A.stemsLineText(), "Tap a pad to split stems");

    rig.put (1, "B120", stems (fourKinds()));
    EXPECT_EQ (panel (1).stemsLineText(), juce::String::fromUTF8 ("Stems \xc2\xb7 tap to mute"));

    // A file that cannot be read.
    const auto broken = rig.data / "broken.wav";
    broken.replaceWithText ("not audio at all");
    rig.state (0).trackId = "A120";
    // Hands the bad file straight to the deck while the state still names a track from the
    // library, so the message must come from the failed decode and not from a missing track.
    rig.deck (0).load (broken);
    // The file has to be decoded before the text is read, or the failure might not be known yet.
    LiveRig::waitDecoded (rig.deck (0));
    EXPECT_EQ (A.secondLineText(), "Couldn't read this file");

    // The toast: as wide as the text and 20 px, at most the panel less 20.
    EXPECT_TRUE (A.toastBounds ({}).isEmpty());
    const auto toast = A.toastBounds ("Sync on");
    // The panel is 610 px high: a toast 20 px tall that starts 28 px above the bottom leaves 8 px
    // below it.
    EXPECT_FLOAT_EQ (toast.getY(), 610.0f - 28.0f);
    EXPECT_FLOAT_EQ (toast.getCentreX(), 240.0f);
    // 380 characters would be far wider than the panel, so the width stops at 480 - 20 = 460.
    EXPECT_FLOAT_EQ (A.toastBounds (juce::String::repeatedString ("A very long status ", 20)).getWidth(), 460.0f);
}
