// The hub's three strips driven by synthetic mouse and drop events. Faults
// caught: a drag or a release elsewhere acting on the record button, a clear
// button without its grown margin, the bar count changing under a take,
// repaints for progress steps below the threshold, pads laid out into a strip
// too narrow for them, a release that depends on where the pointer is, a
// right-click that presses a pad, names not cut to 40 characters, every
// dropped file assigned, a too-long file accepted, and a plug-in menu that
// groups, names or orders its entries wrongly.

#include "ScreenRig.h"
#include "engine/builtin/BuiltInKinds.h"
#include "screens/decks/LooperStrip.h"
#include "screens/decks/OrvantisTesk.h"
#include "screens/decks/PluginSlot.h"
#include "screens/decks/SoundPadStrip.h"
#include "support/AudioFixtures.h"

using namespace orvantis::test;

namespace
{
// Both positions are relative to `c`, which is event component and originator alike. Without
// `down` the press position equals `pos`, as for a press or a plain move. `dragged` sets the
// event's own "was dragged" flag and isn't worked out from the distance, so a drag case must pass
// both the two points and the flag.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, std::optional<juce::Point<float>> down = {},
                          juce::ModifierKeys mods = {}, bool dragged = false)
{
    // One timestamp serves as event time and press time, so each synthetic release looks
    // immediate, whatever the test did in between.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, down.value_or (pos), now, 1, dragged);
}

// Calls the component's handlers directly, with no mouseDrag between them. The release event
// carries the press position, so a handler can measure the distance moved.
void click (juce::Component& c, juce::Point<float> down, juce::Point<float> up, bool dragged = false)
{
    c.mouseDown (mouseAt (c, down));
    c.mouseUp (mouseAt (c, up, down, {}, dragged));
}

/** The hub's screen with its device closed: nothing waits for callbacks. */
struct HubRig
{
    HubRig()
    {
        rig.app->engine.getDeviceManager().closeAudioDevice();
        // The absolute rectangles expected in the layout tests hold for this screen size.
        rig.screen->setSize (1440, 900);
    }
    OrvantisTesk& hub() { return *rig.screen->hub; }
    TeskUI::LooperStrip& looperStrip() { return *dynamic_cast<TeskUI::LooperStrip*> (rig.screen->mixer.looperSlot.get()); }
    TeskUI::SoundPadStrip& padStrip() { return *dynamic_cast<TeskUI::SoundPadStrip*> (rig.screen->soundPadSlot.get()); }
    // `d` counts decks from 0. The slot is looked up afresh on each call, so the hub must still be
    // filling its places.
    TeskUI::PluginSlot& slot (int d) { return *dynamic_cast<TeskUI::PluginSlot*> (rig.screen->deckPanels[(size_t) d]->pluginSlot.get()); }

    /** A finished loop of `frames` frames, recorded through the tap. */
    void recordLoop (int frames) { recordFinishedLoop (hub().looper, frames); }

    ScreenRig rig;
};

/** The menu as lines: "#header", "---", "Name", "(Name)" when disabled,
    "[Name]" when ticked, "Name >" before its indented sub-menu. */
void flatten (const juce::PopupMenu& menu, juce::StringArray& out, const juce::String& indent = {})
{
    // next() has to run before each getItem(), the first one included. The order of the tests
    // below decides the notation: a sub-menu is written with ">" whether or not it is enabled, and
    // an entry both disabled and ticked comes out as "(Name)".
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            out.add (indent + "---");
        else if (item.isSectionHeader)
            out.add (indent + "#" + item.text);
        else if (item.subMenu != nullptr)
        {
            out.add (indent + item.text + " >");
            // Each level adds two spaces, so an entry one sub-menu deep reads "  Echo (LV2)" in
            // the expected lists.
            flatten (*item.subMenu, out, indent + "  ");
        }
        else if (! item.isEnabled)
            out.add (indent + "(" + item.text + ")");
        else if (item.isTicked)
            out.add (indent + "[" + item.text + "]");
        else
            out.add (indent + item.text);
    }
}

// Fills in the maker, name and format that the expected menu lines are made of; the other fields
// keep their defaults.
juce::PluginDescription plugin (const juce::String& maker, const juce::String& name, const juce::String& format)
{
    juce::PluginDescription d;
    d.manufacturerName = maker;
    d.name = name;
    d.pluginFormatName = format;
    return d;
}
} // namespace

//==============================================================================
TEST (LooperStrip, LayoutTooltipsAndBarButtons)
{
    HubRig r;
    auto& strip = r.looperStrip();
    auto& hub = r.hub();
    // Stops the test at once on another width, as the rectangles below are laid out for 228 px:
    // the clear button, for example, ends at 212 + 16 = 228, flush with the right edge.
    ASSERT_EQ (strip.getWidth(), 228);
    // Index 3 is the 8-bar button: the four buttons stand for 1, 2, 4 and 8 bars in that order.
    EXPECT_EQ (strip.barButtons[3], juce::Rectangle<float> (90, 6, 24, 22));
    EXPECT_EQ (strip.recordButton, juce::Rectangle<float> (172, 0, 34, 34));
    EXPECT_EQ (strip.clearButton, juce::Rectangle<float> (212, 9, 16, 16));
    EXPECT_EQ (strip.progressBar, juce::Rectangle<float> (0, 40, 228, 4));
    EXPECT_EQ (strip.levelKnob.getBounds(), juce::Rectangle<int> (202, 50, 26, 26));
    EXPECT_EQ (strip.levelKnob.getTooltip(), "Loop level");
    EXPECT_NEAR (strip.levelKnob.getValue(), 0.9, 1e-6);

    const auto tooltipAt = [&] (juce::Point<float> p)
    {
        // The tooltip follows the last pointer position the strip was told of, so the move has to
        // come before the question.
        strip.mouseMove (mouseAt (strip, p));
        return strip.getTooltip();
    };
    const auto record = strip.recordButton.getCentre();
    const struct
    {
        int bars;
        const char* text;
    } idle[] = { { 1, "Record 1 bar from the next beat" }, { 2, "Record 2 bars from the next beat" },
                 { 4, "Record 4 bars from the next beat" }, { 8, "Record 8 bars from the next beat" } };
    for (const auto& c : idle)
    {
        // log2 turns the bar count into the button index: 1, 2, 4 and 8 bars give 0, 1, 2 and 3.
        click (strip, strip.barButtons[(size_t) juce::jmax (0, (int) std::log2 (c.bars))].getCentre(),
               strip.barButtons[(size_t) juce::jmax (0, (int) std::log2 (c.bars))].getCentre());
        EXPECT_EQ (hub.looperBars, c.bars);
        EXPECT_EQ (tooltipAt (record), c.text);
    }
    // x is 212 - 2.5 = 209.5, outside the drawn button but inside its grown margin, and clear of
    // the record button, which ends at 206.
    EXPECT_EQ (tooltipAt ({ strip.clearButton.getX() - 2.5f, strip.clearButton.getCentreY() }), "Clear the loop");
    // x = 140 lies between the last bar button, which ends at 114, and the record button, which
    // starts at 172.
    EXPECT_EQ (tooltipAt ({ 140, 20 }), "");
    // The first argument chooses the text: 1 waiting, 2 recording, 3 playing, 4 stopped. These are
    // asked of the function directly, so the looper needn't be brought into each state; the idle
    // texts above went through the strip.
    EXPECT_EQ (TeskUI::LooperStrip::recordTooltip (1, 4), "Waiting for the beat. Click to cancel");
    EXPECT_EQ (TeskUI::LooperStrip::recordTooltip (2, 4), "Recording. Click to cancel");
    EXPECT_EQ (TeskUI::LooperStrip::recordTooltip (3, 4), "Stop the loop");
    EXPECT_EQ (TeskUI::LooperStrip::recordTooltip (4, 4), "Play the loop");

    // Armed: the bar count is locked, the record button cancels.
    ASSERT_TRUE (hub.looper.arm (8, 1 << 30, 1.0));
    // The loop above left the count at 8. With the start sample at 2^30 and the device closed, the
    // take stays armed, so a click on the 2-bar button must change nothing.
    click (strip, strip.barButtons[1].getCentre(), strip.barButtons[1].getCentre());
    EXPECT_EQ (hub.looperBars, 8);
    click (strip, record, record);
    EXPECT_EQ (hub.looper.getState(), tesk::Looper::State::idle);

    // Playing: a bar choice is for the next take only; stop, then play in phase.
    r.recordLoop (4410);
    click (strip, strip.barButtons[2].getCentre(), strip.barButtons[2].getCentre());
    // The choice went from 8 to 4 while the loop kept playing, unlike the armed case above, where
    // the count was locked.
    EXPECT_EQ (hub.looperBars, 4);
    EXPECT_EQ (hub.looper.getState(), tesk::Looper::State::playing);
    // Kept to compare after stop and play: the same start sample means the loop resumes in its old
    // phase and isn't restarted from the click.
    const auto loopStart = hub.looper.getLoopStart();
    click (strip, record, record);
    EXPECT_EQ (hub.looper.getState(), tesk::Looper::State::stopped);
    click (strip, record, record);
    EXPECT_EQ (hub.looper.getState(), tesk::Looper::State::playing);
    EXPECT_EQ (hub.looper.getLoopStart(), loopStart);
}

TEST (LooperStrip, ReleasesThatMustNotAct)
{
    HubRig r;
    auto& strip = r.looperStrip();
    auto& hub = r.hub();
    r.recordLoop (4410);
    const auto record = strip.recordButton.getCentre();

    struct Case
    {
        const char* name;
        juce::Point<float> down, up;
        bool dragged;
        tesk::Looper::State after;
    };
    // The cases share one looper and depend on their order. The first three must leave it playing,
    // so that the last, the one that acts, finds a loop to stop. The last two drag cases pin the
    // limit: from -3 to 4 is 7 px and is ignored, from -3 to 3 is 6 px and still counts as a
    // click.
    const Case cases[] = {
        { "dragged 7 px away inside the button", record.translated (-3, 0), record.translated (4, 0), true,
          tesk::Looper::State::playing },
        { "released outside the button", record, { 140, 17 }, false, tesk::Looper::State::playing },
        { "pressed elsewhere, released on the button", { 140, 17 }, record, false, tesk::Looper::State::playing },
        { "dragged 6 px still acts", record.translated (-3, 0), record.translated (3, 0), true,
          tesk::Looper::State::stopped },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        click (strip, c.down, c.up, c.dragged);
        // Every release must end the press, also one that does nothing; otherwise a later release
        // could act on a press that is long over.
        EXPECT_FALSE (strip.pressed);
        EXPECT_EQ (hub.looper.getState(), c.after);
    }

    // The clear button reaches 3 px beyond its bounds, and no further.
    const auto y = strip.clearButton.getCentreY();
    // The margin starts at 212 - 3 = 209. This click at 208 misses it and also misses the record
    // button, so the loop stays stopped; the next one at 209.5 hits and clears.
    click (strip, { strip.clearButton.getX() - 4.0f, y }, { strip.clearButton.getX() - 4.0f, y });
    EXPECT_EQ (hub.looper.getState(), tesk::Looper::State::stopped);
    click (strip, { strip.clearButton.getX() - 2.5f, y }, { strip.clearButton.getX() - 2.5f, y });
    EXPECT_EQ (hub.looper.getState(), tesk::Looper::State::idle);
    // Clearing drops the recorded loop as well as the state, so there is nothing left to play.
    EXPECT_EQ (hub.looper.getLoop(), nullptr);

    // Idle without a playing deck: the hub's message, nothing armed.
    juce::StringArray errors;
    // The presenter is shared by the whole program and this lambda refers to the local `errors`,
    // so it has to be taken out again before the test ends.
    AppState::errorPresenter = [&] (const juce::String& m) { errors.add (m); };
    click (strip, record, record);
    AppState::errorPresenter = nullptr;
    EXPECT_EQ (hub.looper.getState(), tesk::Looper::State::idle);
    EXPECT_EQ (errors, juce::StringArray ("Play a deck first. The looper records in time with the playing deck."));
}

TEST (LooperStrip, RepaintsOnlyForProgressAboveTheThreshold)
{
    HubRig r;
    auto& strip = r.looperStrip();
    auto& looper = r.hub().looper;
    // The length is given in seconds; dividing by the sample rate makes the take 10,000 frames at
    // whatever rate the looper runs, so one frame is 0.0001 of progress.
    ASSERT_TRUE (looper.arm (1, 0, 10000 / looper.getSampleRate()));
    looper.update();
    ASSERT_EQ (looper.getState(), tesk::Looper::State::recording);
    strip.refresh();
    // Counted after a first refresh in the recording state, so a repaint caused by the change of
    // state doesn't enter the comparison.
    const auto repaints = strip.refreshRepaints;

    // 25 frames hold the larger of the two taps below with room to spare; the content doesn't
    // matter, as only progress is tested.
    juce::AudioBuffer<float> block (2, 25);
    block.clear();
    juce::int64 pos = 0;
    const auto tapFrames = [&] (int n)
    {
        // The temporary buffer refers to the first `n` frames of `block` without copying them.
        // `pos` is the position of the tap's first frame and moves on by `n`, so the taps follow
        // each other without a gap.
        looper.tap (juce::AudioBuffer<float> (block.getArrayOfWritePointers(), 2, n), pos);
        pos += n;
    };
    tapFrames (15);   // progress 0.0015: below the threshold
    strip.refresh();
    EXPECT_EQ (strip.refreshRepaints, repaints);
    tapFrames (10);   // 0.0025 from the last repaint's 0
    strip.refresh();
    EXPECT_EQ (strip.refreshRepaints, repaints + 1);
    // The skipped refresh must not store its 0.0015. If it did, the second step would count as
    // 0.0010, below the threshold again, and slow progress could go on without any repaint.
    EXPECT_DOUBLE_EQ (strip.lastProgress, 0.0025);
}

//==============================================================================
TEST (SoundPadStrip, LayoutAndTheNarrowStrip)
{
    HubRig r;
    auto& strip = r.padStrip();
    ASSERT_EQ (strip.getBounds(), juce::Rectangle<int> (280, 142, 1160, 54));
    EXPECT_FLOAT_EQ (strip.padAreas[0].getX(), 150.0f);
    // The pads end at 1108, 10 px before the level knob at 1118. On the left they start 10 px
    // after the caption, which ends at 12 + 128 = 140.
    EXPECT_NEAR (strip.padAreas[5].getRight(), 1160.0f - 52.0f, 1e-3);
    EXPECT_FLOAT_EQ (strip.padAreas[0].getHeight(), 38.0f);
    EXPECT_FLOAT_EQ (strip.padAreas[0].getY(), 8.0f);
    EXPECT_EQ (strip.levelKnob.getBounds(), juce::Rectangle<int> (1118, 8, 30, 38));
    EXPECT_EQ (strip.levelKnob.getTooltip(), "Sound pad level");
    EXPECT_EQ (strip.captionArea, juce::Rectangle<float> (12, 8, 128, 38));

    strip.mouseMove (mouseAt (strip, strip.padAreas[1].getCentre()));
    EXPECT_EQ (strip.hoverPad, 1);
    EXPECT_EQ (strip.getTooltip(), "Siren: hold to play");
    strip.mouseMove (mouseAt (strip, { 60, 20 }));
    EXPECT_EQ (strip.getTooltip(), "");

    // 252 px leaves the pads no width: nothing can be pressed, hovered or dropped on.
    for (int width : { 252, 200, 24, 0 })
    {
        SCOPED_TRACE (width);
        // At 252 px the space from the first pad's left edge to the last one's right edge is 252 -
        // 150 - 52 = 50 px, which the gaps between the pads use up.
        strip.setSize (width, 54);
        // Tries each whole pixel along the middle of the strip. At width 0 the loop has no steps
        // and the press below is the only check.
        for (float x = 0; x < (float) width; x += 1.0f)
            ASSERT_EQ (strip.padAt ({ x, 27 }), -1) << x;
        // For the widths 24 and 0 this x is negative, -21 and -45, so a press left of the strip is
        // covered too.
        strip.mouseDown (mouseAt (strip, { (float) width - 45.0f, 27 }));
        EXPECT_EQ (strip.pressedPad, -1);
    }
    strip.setSize (253, 54);
    // One pixel more is where the pads come back, which pins the limit from both sides.
    EXPECT_GT (strip.padAreas[0].getWidth(), 0.0f);
}

TEST (SoundPadStrip, PressReleaseAndTheMenuButton)
{
    HubRig r;
    auto& strip = r.padStrip();
    auto& pads = r.hub().pads;

    // Pressed on pad 1, released over pad 4 and then outside: pad 1 goes.
    strip.mouseDown (mouseAt (strip, strip.padAreas[0].getCentre()));
    EXPECT_TRUE (pads.isHeld (0));
    EXPECT_EQ (strip.pressedPad, 0);
    // The release must go to the pad remembered from the press, index 0, and not to index 3 under
    // the pointer.
    strip.mouseUp (mouseAt (strip, strip.padAreas[3].getCentre(), strip.padAreas[0].getCentre()));
    EXPECT_FALSE (pads.isHeld (0));
    EXPECT_FALSE (pads.isHeld (3));
    strip.mouseDown (mouseAt (strip, strip.padAreas[2].getCentre()));
    strip.mouseUp (mouseAt (strip, { -40, 90 }, strip.padAreas[2].getCentre()));
    EXPECT_FALSE (pads.isHeld (2));
    EXPECT_EQ (strip.pressedPad, -1);

    // Held by a controller: the mouse neither restarts it nor lets it go early.
    r.rig.live().onSoundPad (0, true);
    strip.mouseDown (mouseAt (strip, strip.padAreas[0].getCentre()));
    EXPECT_TRUE (pads.isHeld (0));
    strip.mouseUp (mouseAt (strip, strip.padAreas[0].getCentre()));
    // One release ends the hold, whoever began it: the controller hook never sent its own release
    // here, yet the pad is let go.
    EXPECT_FALSE (pads.isHeld (0));

    // The right button opens pad 4's menu on the press and presses nothing.
    strip.mouseDown (mouseAt (strip, strip.padAreas[3].getCentre(), {}, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (strip.lastMenuPad, 3);
    // The menu is anchored to the pad in screen coordinates, rounded to whole pixels.
    EXPECT_EQ (strip.lastMenuTarget, strip.localAreaToGlobal (strip.padAreas[3]).toNearestInt());
    EXPECT_FALSE (pads.isHeld (3));
    EXPECT_EQ (strip.pressedPad, -1);
    // The release that follows a right press finds no pressed pad, so it must neither press nor
    // release one.
    strip.mouseUp (mouseAt (strip, strip.padAreas[3].getCentre()));
    EXPECT_FALSE (pads.isHeld (3));
    // Closes any menu the right press left open, so that none is still active when the strip goes.
    juce::PopupMenu::dismissAllActiveMenus();

    // The bytes e2 80 a6 are the UTF-8 form of the ellipsis, so these strings go through fromUTF8.
    // The indented lines are the sub-menu's entries.
    const juce::StringArray expected { juce::String::fromUTF8 ("Choose sound file\xe2\x80\xa6"), "Built-in sound",
                                       "  Air horn", "  Siren", "  Laser", "  Riser", "  Noise sweep", "  Boom",
                                       juce::String::fromUTF8 ("Rename\xe2\x80\xa6"), "---", "Reset all pads" };
    EXPECT_EQ (TeskUI::SoundPadStrip::menuItems(), expected);

    // A built-in's menu id is the base plus its place in the sub-menu, counted from 0: 5 is
    // "Boom". It goes to pad index 3, "Riser" by default.
    strip.menuChosen (3, TeskUI::SoundPadStrip::builtInBaseId + 5);
    EXPECT_EQ (r.hub().bank.slot (3).name, "Boom");
}

TEST (SoundPadStrip, RenameCutsTrimsAndIgnoresBlankNames)
{
    HubRig r;
    auto& strip = r.padStrip();
    auto& bank = r.hub().bank;
    const auto fortyFive = juce::String::repeatedString ("abcdefghij", 4) + "KLMNO";
    ASSERT_EQ (fortyFive.length(), 45);
    // 5 + 50 = 55 characters but 106 bytes in UTF-8, so a cut that counted bytes would give a
    // different, shorter name.
    const auto accented = juce::String::fromUTF8 ("Caf\xc3\xa9 ") + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 50);

    // The cases run in order on one pad: the blank name must leave what the first case set. In the
    // third, trimming gives 39 x, a space and y, 41 characters; the cut to 40 drops the y and
    // leaves the space at the end, since nothing is trimmed afterwards. Cutting first would leave
    // just 37 x.
    const struct
    {
        const char* name;
        juce::String typed, result;
    } cases[] = {
        { "45 characters keep 40", fortyFive, fortyFive.substring (0, 40) },
        { "spaces only change nothing", "     ", fortyFive.substring (0, 40) },
        { "trimmed before the cut", "   " + juce::String::repeatedString ("x", 39) + " y  ",
          juce::String::repeatedString ("x", 39) + " " },
        { "accented letters are characters", accented, accented.substring (0, 40) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        strip.renameTo (1, c.typed);
        EXPECT_EQ (bank.slot (1).name, c.result);
    }

    // The dialog itself: its texts, and Rename applying the typed name.
    strip.rename (4);
    // rename() returns while its dialog is still open, so the test finds the window as the current
    // modal component.
    auto* window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Rename pad 5");
    ASSERT_NE (window->getTextEditor ("name"), nullptr);
    EXPECT_EQ (window->getTextEditorContents ("name"), "Noise sweep");
    window->getTextEditor ("name")->setText ("  Big riser  ");
    // Ends the dialog with result 1, which stands for Rename. The result is handled through the
    // message loop, hence the pumping before the name is checked.
    window->exitModalState (1);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return bank.slot (4).name == "Big riser"; }));

    strip.rename (4);
    window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (window, nullptr);
    window->getTextEditor ("name")->setText ("Not this");
    // Result 0 is a cancel. The wait below lets the dialog close first, so a name applied by
    // mistake would have had its chance to show.
    window->exitModalState (0);
    pumpMessagesUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
    EXPECT_EQ (bank.slot (4).name, "Big riser");
}

TEST (SoundPadStrip, DropsTooLongFilesAndReset)
{
    HubRig r;
    auto& strip = r.padStrip();
    auto& hub = r.hub();
    ScopedTempFolder folder;
    const auto shortFile = folder / "Clap one.wav";
    const auto other = folder / "Other.wav";
    const auto longFile = folder / "Long drone.wav";
    ASSERT_TRUE (writeWav (shortFile, 8000.0, { sine (440.0, 4000, 8000.0) }));
    ASSERT_TRUE (writeWav (other, 8000.0, { sine (220.0, 4000, 8000.0) }));
    // 31 x 8000 = 248,000 frames, one second over the 30-second limit. The two files above last
    // 4000 / 8000 = 0.5 s.
    ASSERT_TRUE (writeWav (longFile, 8000.0, 1, 31 * 8000, sineSignal (330.0, 8000.0), 16));

    const auto onPad = [&] (int pad) { return strip.padAreas[(size_t) pad].getCentre().roundToInt(); };
    // The short file comes first, and the first is the one assigned; the too-long one at the end
    // must not cause a refusal.
    const juce::StringArray three { shortFile.getFullPathName(), other.getFullPathName(), longFile.getFullPathName() };
    strip.fileDragMove (three, onPad (1).x, onPad (1).y);
    EXPECT_EQ (strip.dropPad, 1);
    strip.filesDropped (three, onPad (1).x, onPad (1).y);
    EXPECT_EQ (strip.dropPad, -1);
    EXPECT_EQ (hub.bank.slot (1).file, shortFile.getFullPathName());
    // The pad takes the file's name without its extension.
    EXPECT_EQ (hub.bank.slot (1).name, "Clap one");
    for (int pad : { 0, 2, 3, 4, 5 })
        EXPECT_TRUE (hub.bank.slot (pad).file.isEmpty()) << pad;

    // Between pads 2 and 3: nothing assigned, the highlight cleared.
    const auto gap = juce::Point<int> ((int) strip.padAreas[1].getRight() + 4, onPad (1).y);
    // Lights up pad index 2 first, so that the -1 after the drop in the gap shows the highlight
    // was really cleared and not just unset all along.
    strip.fileDragMove (three, onPad (2).x, onPad (2).y);
    strip.filesDropped ({ other.getFullPathName() }, gap.x, gap.y);
    EXPECT_EQ (strip.dropPad, -1);
    EXPECT_EQ (hub.bank.slot (2).name, "Laser");

    // 31 seconds: refused with the bank's text, which the hub shows once.
    juce::StringArray warnings;
    OrvantisTesk::warningPresenter = [&] (const juce::String& t, const juce::String& m) { warnings.add (t + ": " + m); };
    strip.filesDropped ({ longFile.getFullPathName() }, onPad (1).x, onPad (1).y);
    // The refusal waits in the bank until the hub's timer shows it. The second call proves that
    // showing it also used it up.
    hub.timerCallback();
    hub.timerCallback();
    OrvantisTesk::warningPresenter = nullptr;
    EXPECT_EQ (warnings, juce::StringArray ("Sound pad: Couldn't use Long drone.wav: Pad sounds can be up to 30 seconds long."));
    // A refused file leaves the pad with the sound it had.
    EXPECT_EQ (hub.bank.slot (1).name, "Clap one");

    // Reset all pads with pads 2 and 5 held: released first, then the defaults.
    hub.padEdge (1, true);
    hub.padEdge (4, true);
    ASSERT_TRUE (hub.pads.isHeld (1) && hub.pads.isHeld (4));
    // The menu was opened on pad index 1, but the reset applies to all six pads, including the
    // held one at index 4.
    strip.menuChosen (1, TeskUI::SoundPadStrip::resetId);
    const char* names[] = { "Air horn", "Siren", "Laser", "Riser", "Noise sweep", "Boom" };
    for (int pad = 0; pad < 6; ++pad)
    {
        EXPECT_FALSE (hub.pads.isHeld (pad));
        EXPECT_EQ (hub.bank.slot (pad).name, names[pad]);
        EXPECT_TRUE (hub.bank.slot (pad).file.isEmpty());
    }

    // The level knob: pads, bank and the settings file.
    strip.levelKnob.onChange (0.35);
    // The callback is invoked directly, without moving the knob. One call has to reach all three
    // places: the bank's value, the player's atomic float and the stored setting.
    EXPECT_DOUBLE_EQ (hub.bank.getLevel(), 0.35);
    EXPECT_FLOAT_EQ (hub.pads.level.load(), 0.35f);
    EXPECT_DOUBLE_EQ (r.rig.app->settings()->getDoubleValue ("soundPadLevel"), 0.35);
}

//==============================================================================
TEST (PluginSlot, MenuFromASyntheticPluginList)
{
    HubRig r;
    auto& slot = r.slot (0);
    auto& host = r.hub().host;
    // Waits up to two minutes for the host's scan to finish, so that the menus below are compared
    // with the host at rest.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! host.isScanning(); }, std::chrono::seconds (120)));

    // Sorted as the host sorts: by maker (none first), name, format.
    const std::vector<juce::PluginDescription> list {
        plugin ("", "Zeta", "LV2"),          plugin ("Acme", "Echo", "LV2"), plugin ("Acme", "Echo", "VST3"),
        plugin ("Acme", "Gate", "VST3"),     plugin ("Bee", "Solo", "LV2"),
    };
    juce::StringArray lines;
    flatten (slot.buildMenu (list), lines);
    juce::StringArray expected { "#Orvantis effects" };
    // The names come from the built-ins' own table, so the expected menu grows with it. Only the
    // first entry is pinned, further down, because the test loads it by position.
    for (const auto& d : builtin::descriptions())
        expected.add (d.name);
    // Makers become sub-menus, with "Other" for a plug-in that names none. The format is added
    // just where one maker has the same name twice: Echo gets "(LV2)" and "(VST3)", Gate stays
    // plain.
    expected.addArray (juce::StringArray { "---", "#Plug-ins", "Other >", "  Zeta", "Acme >", "  Echo (LV2)",
                                           "  Echo (VST3)", "  Gate", "Bee >", "  Solo", "---", "Rescan plug-ins" });
    EXPECT_EQ (lines, expected) << lines.joinIntoString ("\n");
    EXPECT_EQ (expected[1], "Phaser");

    lines.clear();
    flatten (slot.buildMenu ({}), lines);
    // With an empty list the menu shows a disabled line in place of the maker groups.
    EXPECT_TRUE (lines.contains ("(No effect plug-ins installed)")) << lines.joinIntoString ("\n");

    // Choosing a built-in loads it, opens its editor, ticks it and offers bypass.
    slot.menuChosen (TeskUI::PluginSlot::builtInBaseId);
    // Loading finishes later, through messages, so right after the choice the slot shows the
    // waiting text.
    EXPECT_EQ (slot.shownText(), juce::String::fromUTF8 ("LOADING\xe2\x80\xa6"));
    // Waits for both the plug-in and its editor window, as having the one doesn't prove the other
    // is there yet.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return host.hasPlugin (0) && host.window (0) != nullptr; }));
    EXPECT_EQ (slot.shownText(), "PHASER");
    EXPECT_EQ (slot.getTooltip(), "Plug-in: Phaser");
    lines.clear();
    flatten (slot.buildMenu (list), lines);
    // With a plug-in loaded, its own three entries come before the list of effects.
    EXPECT_EQ (lines[0], juce::String::fromUTF8 ("Open editor\xe2\x80\xa6"));
    EXPECT_EQ (lines[1], "Bypass");
    EXPECT_EQ (lines[2], "Remove");
    EXPECT_TRUE (lines.contains ("[Phaser]"));
    // The other deck's slot must be unaffected by what is loaded here.
    EXPECT_TRUE (r.slot (1).getTooltip() == "Insert an effect plug-in");

    slot.menuChosen (TeskUI::PluginSlot::bypassId);
    // Delivers the host's pending change message now; the slot's text is checked next, without
    // running the message loop.
    host.dispatchPendingMessages();
    EXPECT_EQ (slot.getTooltip(), "Plug-in: Phaser (bypassed)");
    lines.clear();
    flatten (slot.buildMenu (list), lines);
    EXPECT_EQ (lines[1], "Turn on");

    slot.menuChosen (TeskUI::PluginSlot::removeId);
    host.dispatchPendingMessages();
    EXPECT_FALSE (host.hasPlugin (0));
    EXPECT_EQ (host.window (0), nullptr);
    // The saved entry must go too, or the removed plug-in could be restored from the settings.
    EXPECT_FALSE (r.rig.app->settings()->containsKey ("plugin0"));
    EXPECT_EQ (slot.shownText(), "PLUG-IN");
    EXPECT_EQ (slot.getTooltip(), "Insert an effect plug-in");
}
