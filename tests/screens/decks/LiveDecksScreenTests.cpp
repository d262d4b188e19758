// The Live decks screen's frame: layout, slots, tick, start-up loads and the
// recording-saved sheet.

#include "ScreenRig.h"
#include "screens/decks/LooperStrip.h"
#include "screens/decks/Placeholders.h"
#include "screens/decks/SoundPadStrip.h"
#include "settings/SettingsRegistry.h"
#include "support/AnalyticsCapture.h"

using namespace orvantis::test;

namespace
{
// One row's input for the layout table: the screen's size and whether the side panel's open flag
// is set. The flag has an effect only in the narrow layout; the wide rows expect the panel visible
// with the flag left false.
struct Layout
{
    int width, height;
    bool open = false;
};

/** The sheet's button texts in order. */
juce::StringArray buttonTexts (juce::AlertWindow& sheet)
{
    juce::StringArray texts;
    // An alert window's children can include parts other than buttons, so the cast keeps just the
    // text buttons. The result follows the child order, which the callers compare as the order of
    // the answers.
    for (auto* child : sheet.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
            texts.add (b->getButtonText());
    return texts;
}

/** The deck area's picture on the screen: its 1240 x 610 bounds through its transform. */
juce::Rectangle<float> deckPicture (LiveDecksScreen& s)
{
    // Component::getBounds leaves the transform out, so it would report 1240 x 610 at any scale.
    // As the area's own origin stays at (0, 0), sending its local bounds through the transform
    // gives the place in the screen's coordinates.
    return s.deckArea.getLocalBounds().toFloat().transformedBy (s.deckArea.getTransform());
}
} // namespace

// Runs one screen through a table of sizes, so a row also shows that nothing from the row before
// it sticks. The part after the loop covers the toggle and the open flag, which depend on a
// sequence of sizes rather than on one.
TEST (LiveDecksScreen, LayoutTable)
{
    ScreenRig rig;
    auto& s = *rig.screen;

    // Expected results for one layout. An empty rectangle or -1 stands for a hidden part, and the
    // loop then checks visibility instead of bounds.
    struct Case
    {
        const char* name;
        Layout layout;
        bool padRow;
        bool narrow;
        juce::Rectangle<int> side;     // empty: hidden
        int toggleX;                   // -1: hidden
        juce::Rectangle<int> strip;
        juce::Rectangle<int> pads;     // empty: no pad row
        juce::Rectangle<float> decks;  // the scaled deck area
    };
    // At 1440 x 900 the content is 1160 wide: scale 1160 / 1240, the decks 570.6 high,
    // the strip at its 132 maximum, the pad row below it and the decks centred in
    // the 694 px left.
    const auto s1440 = 1160.0f / 1240.0f;
    // The wide content starts at 280 (270 for the panel and a 10 px gap), the narrow content at
    // 46. The switch comes where the wide content would drop under 1054: 1334 - 280 = 1054 is
    // still wide. Downwards, the strip takes what the decks leave, held between 80 and 132. At
    // 1440 x 770 with the pad row that is 770 - 54 - 2 * 10 - 570.6 = 125.4, so 125. At 700 high
    // it would be 55, so the strip stays at 80 and the height limits the scale instead: 546 / 610.
    const Case cases[] = {
        { "1333 is narrow", { 1333, 900 }, true, true, {}, 0, { 46, 0, 1287, 132 }, { 46, 142, 1287, 54 },
          { 46.0f, 206.0f + (694.0f - 610.0f * 1287.0f / 1240.0f) / 2.0f, 1287.0f, 610.0f * 1287.0f / 1240.0f } },
        { "1334 is wide", { 1334, 900 }, true, false, { 0, 0, 270, 900 }, -1, { 280, 0, 1054, 132 }, { 280, 142, 1054, 54 },
          { 280.0f, 206.0f + (694.0f - 610.0f * 1054.0f / 1240.0f) / 2.0f, 1054.0f, 610.0f * 1054.0f / 1240.0f } },
        { "1440 x 900", { 1440, 900 }, true, false, { 0, 0, 270, 900 }, -1, { 280, 0, 1160, 132 }, { 280, 142, 1160, 54 },
          { 280.0f, 206.0f + (694.0f - 610.0f * s1440) / 2.0f, 1160.0f, 610.0f * s1440 } },
        { "narrow, panel open at 1100", { 1100, 800, true }, true, true, { 0, 0, 270, 800 }, 276, { 46, 0, 1054, 132 },
          { 46, 142, 1054, 54 }, { 46.0f, 206.0f + (594.0f - 610.0f * 1054.0f / 1240.0f) / 2.0f, 1054.0f, 610.0f * 1054.0f / 1240.0f } },
        { "open at 316", { 316, 800, true }, true, true, { 0, 0, 270, 800 }, 276, { 46, 0, 270, 132 }, { 46, 142, 270, 54 },
          { 46.0f, 206.0f + (594.0f - 610.0f * 270.0f / 1240.0f) / 2.0f, 270.0f, 610.0f * 270.0f / 1240.0f } },
        { "open at 274", { 274, 800, true }, true, true, { 0, 0, 270, 800 }, 274, { 46, 0, 228, 132 }, { 46, 142, 228, 54 },
          { 46.0f, 206.0f + (594.0f - 610.0f * 228.0f / 1240.0f) / 2.0f, 228.0f, 610.0f * 228.0f / 1240.0f } },
        // Content 1612 wide: the decks reach 1.3 and no more; the strip's deck height is 793.
        { "content 1612 at scale 1.3", { 1892, 1100 }, true, false, { 0, 0, 270, 1100 }, -1, { 280, 0, 1612, 132 },
          { 280, 142, 1612, 54 }, { 280.0f, 206.0f + (894.0f - 793.0f) / 2.0f, 1612.0f, 793.0f } },
        { "very wide: centred", { 3000, 1100 }, true, false, { 0, 0, 270, 1100 }, -1, { 280, 0, 2720, 132 },
          { 280, 142, 2720, 54 }, { 280.0f + (2720.0f - 1612.0f) / 2.0f, 206.0f + (894.0f - 793.0f) / 2.0f, 1612.0f, 793.0f } },
        // Without a pad row the strip may grow by the 54 px and the decks take the rest.
        { "pad slot empty", { 1440, 770 }, false, false, { 0, 0, 270, 770 }, -1, { 280, 0, 1160, 132 }, {},
          { 280.0f, 142.0f + (628.0f - 610.0f * s1440) / 2.0f, 1160.0f, 610.0f * s1440 } },
        { "pad slot full, same size", { 1440, 770 }, true, false, { 0, 0, 270, 770 }, -1, { 280, 0, 1160, 125 },
          { 280, 135, 1160, 54 }, { 280.0f, 199.0f + (571.0f - 610.0f * s1440) / 2.0f, 1160.0f, 610.0f * s1440 } },
        { "strip at its minimum", { 1440, 700 }, true, false, { 0, 0, 270, 700 }, -1, { 280, 0, 1160, 80 },
          { 280, 90, 1160, 54 }, { 280.0f + (1160.0f - 1240.0f * 546.0f / 610.0f) / 2.0f, 154.0f, 1240.0f * 546.0f / 610.0f, 546.0f } },
        { "strip at its maximum", { 1440, 1400 }, true, false, { 0, 0, 270, 1400 }, -1, { 280, 0, 1160, 132 },
          { 280, 142, 1160, 54 }, { 280.0f, 206.0f + (1194.0f - 610.0f * s1440) / 2.0f, 1160.0f, 610.0f * s1440 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The slot is emptied or filled before the size is set, because the pad row's 54 px and
        // its gap take part in the height split. A strip already in place is kept for the next row
        // that needs one.
        if (! c.padRow)
            s.setSoundPadStrip (nullptr);
        else if (s.soundPadSlot == nullptr)
            s.setSoundPadStrip (std::make_unique<PadStripPlaceholder>());
        s.sidePanelOpen = c.layout.open;
        s.setSize (c.layout.width, c.layout.height);
        // JUCE calls resized() from setSize() only when the size changes. Two rows share 1440 x
        // 770, and the open flag is written straight to the field, so the explicit call makes sure
        // the layout is worked out from this row's values.
        s.resized();

        EXPECT_EQ (s.narrow, c.narrow);
        EXPECT_EQ (s.sidePanel.isVisible(), ! c.side.isEmpty());
        if (! c.side.isEmpty())
        {
            EXPECT_EQ (s.sidePanel.getBounds(), c.side);
        }
        EXPECT_EQ (s.sidePanelToggle.isVisible(), c.toggleX >= 0);
        if (c.toggleX >= 0)
        {
            EXPECT_EQ (s.sidePanelToggle.getBounds(), juce::Rectangle<int> (c.toggleX, 0, 34, 110));
        }
        EXPECT_EQ (s.waveforms.getBounds(), c.strip);
        if (! c.pads.isEmpty())
        {
            ASSERT_NE (s.soundPadSlot, nullptr);
            EXPECT_EQ (s.soundPadSlot->getBounds(), c.pads);
        }
        // The area keeps its own bounds; only the transform scales and places it.
        EXPECT_EQ (s.deckArea.getBounds(), juce::Rectangle<int> (0, 0, 1240, 610));
        // The scale and the centring give fractions, so the picture is compared as floats within a
        // hundredth of a pixel, while the unscaled parts above must match exactly.
        const auto picture = deckPicture (s);
        EXPECT_NEAR (picture.getX(), c.decks.getX(), 0.01f);
        EXPECT_NEAR (picture.getY(), c.decks.getY(), 0.01f);
        EXPECT_NEAR (picture.getWidth(), c.decks.getWidth(), 0.01f);
        EXPECT_NEAR (picture.getHeight(), c.decks.getHeight(), 0.01f);
        EXPECT_LE (s.deckAreaScale(), 1.3f);
    }

    // A closed panel in the narrow layout: the toggle at 0, the panel hidden, the
    // content not moved. The open flag survives a trip through the wide layout.
    s.sidePanelOpen = false;
    // The last row left the screen at 1440 x 1400, so this is a real size change and the layout
    // picks up the cleared flag without an explicit resized().
    s.setSize (1100, 800);
    EXPECT_FALSE (s.sidePanel.isVisible());
    EXPECT_EQ (s.sidePanelToggle.getX(), 0);
    EXPECT_EQ (s.waveforms.getX(), 46);
    // triggerClick() posts the click as a message, so nothing has changed until the dispatch loop
    // has run.
    s.sidePanelToggle.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (s.sidePanelOpen);
    EXPECT_TRUE (s.sidePanel.isVisible());
    EXPECT_EQ (s.sidePanelToggle.getX(), 276);
    // The open panel lies over the content: the strip stays at 46 although the panel reaches to
    // 270.
    EXPECT_EQ (s.waveforms.getX(), 46);
    // The wide layout shows the panel whatever the flag says. Coming back to 1100 must find the
    // flag still set from the click, not cleared or derived from the panel's visibility.
    s.setSize (1500, 800);
    s.setSize (1100, 800);
    EXPECT_TRUE (s.sidePanel.isVisible());
    EXPECT_EQ (s.sidePanelToggle.getTooltip(), "Show or hide the Mix and Library panel");
}

// Covers heights at which the strip, the pad row and the decks cannot all fit. Space is given from
// the top down: first the strip, then the pad row, and the decks get what is left.
TEST (LiveDecksScreen, ScreenLowerThanTheStripMinimum)
{
    ScreenRig rig;
    auto& s = *rig.screen;
    // The strip's minimum of 80, a gap of 10 and the pad row's 54 add up to 144, the greatest
    // height here that leaves the decks nothing. At 50 even the strip is cut to the screen's
    // height, and at 90 the pad row would start right at the bottom edge.
    for (int h : { 50, 80, 90, 144 })
    {
        SCOPED_TRACE (h);
        s.setSize (1440, h);
        EXPECT_EQ (s.waveforms.getHeight(), juce::jmin (h, 80));
        EXPECT_LE (s.soundPadSlot->getBottom(), h);
        EXPECT_GE (s.soundPadSlot->getHeight(), 0);
        // No room left for the decks: the area is hidden rather than given a zero scale.
        EXPECT_FALSE (s.deckArea.isVisible());
        EXPECT_EQ (s.deckAreaScale(), 0.0f);
    }
    // With a second gap the decks begin at 154, so 160 leaves 6 px of height and a scale of 6 /
    // 610. This also shows that a hidden area comes back once there is room.
    s.setSize (1440, 160);
    EXPECT_TRUE (s.deckArea.isVisible());
    EXPECT_NEAR (s.deckAreaScale(), 6.0f / 610.0f, 1e-6);
    s.setSize (0, 0);   // a screen not laid out yet
    EXPECT_FALSE (s.deckArea.isVisible());
}

TEST (LiveDecksScreen, OwnsItsPartsInOrderAndFillsItsSlots)
{
    ScreenRig rig;
    auto& s = *rig.screen;
    // The three parts fill the unscaled 1240 px with 10 px gaps: 480 + 10 + 260 + 10 + 480. These
    // numbers hold at any screen size because the transform does the scaling.
    EXPECT_EQ (s.deckPanels[0]->getBounds(), juce::Rectangle<int> (0, 0, 480, 610));
    EXPECT_EQ (s.mixer.getBounds(), juce::Rectangle<int> (490, 0, 260, 610));
    EXPECT_EQ (s.deckPanels[1]->getBounds(), juce::Rectangle<int> (760, 0, 480, 610));
    EXPECT_EQ (s.deckPanels[0]->deck, 0);
    EXPECT_EQ (s.deckPanels[1]->deck, 1);
    EXPECT_EQ (s.deckPanels[0]->getParentComponent(), &s.deckArea);
    EXPECT_EQ (s.mixer.getParentComponent(), &s.deckArea);
    // Both flags start as the opposite of what is expected, so the checks cannot pass on values
    // the call left untouched. The area lets clicks on its own empty parts through to what lies
    // behind it, while its children still receive theirs.
    bool children = false, self = true;
    s.deckArea.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);
    EXPECT_TRUE (s.getWantsKeyboardFocus());
    EXPECT_EQ (s.waveforms.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));

    // The screen's children: side panel, toggle, strip, pad row and deck area (the
    // narrow layout brings the toggle to the front, so their order is not fixed).
    ASSERT_EQ (s.getNumChildComponents(), 5);
    for (juce::Component* c : { (juce::Component*) &s.sidePanel, (juce::Component*) &s.sidePanelToggle,
                                (juce::Component*) &s.waveforms, s.soundPadSlot.get(), &s.deckArea })
        EXPECT_GE (s.getIndexOfChildComponent (c), 0);
    // The hub's strips fill the places the placeholders held.
    auto* pads = s.soundPadSlot.get();
    // The casts tell the real strips from the placeholders, which would sit in the same slots with
    // the same bounds.
    ASSERT_NE (dynamic_cast<TeskUI::SoundPadStrip*> (pads), nullptr);
    auto* looper = s.mixer.looperSlot.get();
    ASSERT_NE (dynamic_cast<TeskUI::LooperStrip*> (looper), nullptr);
    EXPECT_EQ (looper->getBounds(), juce::Rectangle<int> (16, 520, 228, 76));
    EXPECT_EQ (PadStripPlaceholder().getTooltip(), "Sound pads: hold to play a sound");
    EXPECT_EQ (LooperPlaceholder().getTooltip(), "Looper: record bars in time with the decks");

    // Replacing a slot deletes the old component and shows the new one.
    juce::Component::SafePointer<juce::Component> oldPads (pads);
    // The raw pointer is taken before the move, since the screen owns the strip afterwards and the
    // unique_ptr here is null.
    auto strip = std::make_unique<juce::Component>();
    auto* raw = strip.get();
    // The size is set before the swap and not touched after it, so the new strip can only have its
    // bounds if setSoundPadStrip() lays the screen out itself.
    s.setSize (1440, 900);
    s.setSoundPadStrip (std::move (strip));
    EXPECT_EQ (oldPads.getComponent(), nullptr);
    EXPECT_EQ (raw->getParentComponent(), &s);
    EXPECT_TRUE (raw->isVisible());
    EXPECT_EQ (raw->getBounds(), juce::Rectangle<int> (280, 142, 1160, 54));
    // A null strip empties the slot: the child count falls from 5 to 4, with no placeholder put in
    // its place.
    s.setSoundPadStrip (nullptr);
    EXPECT_EQ (s.getNumChildComponents(), 4);

    // The safe pointer turns null when its component is deleted, which shows that the mixer
    // destroys the old looper rather than just detaching it. The replacement is a plain component,
    // so its bounds come from the mixer's layout.
    juce::Component::SafePointer<juce::Component> oldLooper (looper);
    s.mixer.setLooperSlot (std::make_unique<juce::Component>());
    EXPECT_EQ (oldLooper.getComponent(), nullptr);
    EXPECT_EQ (s.mixer.looperSlot->getBounds(), juce::Rectangle<int> (16, 520, 228, 76));
}

// The section list outlives a screen, so registration has to work both on a list without these
// sections and on one that already holds them.
TEST (LiveDecksScreen, RegistersTheLiveSettingsSections)
{
    // Whatever an earlier test left in the process-wide list goes first.
    auto& sections = SettingsRegistry::sections();
    // Picks out the sections the screen is expected to register: General/Audio and the whole MIDI
    // group. Sections of other groups stay in the list and out of the counts.
    const auto live = [] (const SettingsRegistry::Section& s)
    { return (s.group == "General" && s.title == "Audio") || s.group == "MIDI"; };
    sections.erase (std::remove_if (sections.begin(), sections.end(), live), sections.end());

    // The rig is built after the clean-up, so what is found below was registered by this rig's
    // screen.
    ScreenRig rig;
    juce::StringArray found;
    for (const auto& s : sections)
        if (live (s))
        {
            // Group, title and order are joined into one text, so a single comparison checks the
            // names, the order numbers and the sequence in the list.
            found.add (s.group + "/" + s.title + "/" + juce::String (s.order));
            EXPECT_TRUE (s.create != nullptr) << s.title;
        }
    EXPECT_EQ (found, juce::StringArray ({ "General/Audio/0", "MIDI/Controllers/0", "MIDI/Deck A/10", "MIDI/Deck B/20",
                                           "MIDI/Mixer and library/30", "MIDI/Mapping/40" }));

    // A second screen replaces them in place instead of adding copies.
    rig.makeScreen();
    // Six again, not twelve: a section registered a second time takes the place of the first.
    EXPECT_EQ ((int) std::count_if (sections.begin(), sections.end(), live), 6);
}

TEST (LiveDecksScreen, TickCountsAlwaysAndRunsTheDemoHooksEvenWhileHidden)
{
    ScreenRig rig;
    auto& s = *rig.screen;
    // The timer is stopped so that the calls made by hand below are the only ticks, and the counts
    // are exact.
    s.stopTimer();
    std::vector<int> seen;
    // The replaced hook notes the counter's value at the moment it runs. Had the hooks run before
    // the increment, the list would be 0, 1, 2.
    s.demoHooks = [&] { seen.push_back (s.tick); };
    EXPECT_FALSE (s.isShowing());
    for (int i = 0; i < 3; ++i)
        s.timerCallback();
    EXPECT_EQ (seen, std::vector<int> ({ 1, 2, 3 })) << "the hooks run after the count moved on";
    EXPECT_EQ (s.tick, 3);
}

// The two variables are read while a screen is being built, so a new screen is made for each set
// of values.
TEST (LiveDecksScreen, StartUpLoadsFromTheEnvironment)
{
    ScreenRig rig;
    const auto clicks = clickTrack (120, 20);
    // A relative path is taken from the working folder; an absolute one as it is.
    ASSERT_TRUE (clicks.copyFileTo (rig.data / "relative.wav"));
    ASSERT_TRUE (clicks.copyFileTo (rig.data / "absolute.wav"));
    // The working folder belongs to the whole process. It is put back after the screen is built,
    // or later tests would resolve their relative paths against this rig's folder.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (rig.data.folder().setAsCurrentWorkingDirectory());
    {
        ScopedEnv a ("ORVANTIS_LOAD_A", "relative.wav");
        ScopedEnv b ("ORVANTIS_LOAD_B", (rig.data / "absolute.wav").getFullPathName());
        // Building the screen inside the scope matters: the variables are gone once the block
        // ends.
        rig.makeScreen();
    }
    previous.setAsCurrentWorkingDirectory();

    // Goes from the deck's track id to the library's path. An empty deck gives an empty text, so a
    // failed load shows up as a mismatch instead of a null access.
    const auto pathOn = [&] (int d)
    {
        const auto* t = rig.app->library.track (rig.state (d).trackId);
        return t != nullptr ? t->path : juce::String();
    };
    EXPECT_EQ (pathOn (0), (rig.data / "relative.wav").getFullPathName());
    EXPECT_EQ (pathOn (1), (rig.data / "absolute.wav").getFullPathName());

    // Unset or empty variables load nothing.
    {
        // Deck A covers the empty value and deck B the unset one. The files loaded above must not
        // linger either: the new screen starts with both decks empty.
        ScopedEnv a ("ORVANTIS_LOAD_A", "");
        rig.makeScreen();
    }
    EXPECT_TRUE (rig.state (0).trackId.isEmpty());
    EXPECT_TRUE (rig.state (1).trackId.isEmpty());
}

// The line is compared as a whole text, so its field order and number of decimals are fixed here
// too.
TEST (LiveDecksScreen, SmokeLineReportsBothDecks)
{
    ScreenRig rig { twoClickTracks() };
    EXPECT_EQ (rig.screen->smokeLine(), "SMOKE a=0.00s playing=0 b=0.00s rate=1.0000 synced=0 bpmA=0.00 bpmB=0.00");
    rig.put (0, "A120");
    rig.put (1, "B120");
    rig.deck (0).seek (2.5);
    // A pitch of 2.0 is in percent: the rate becomes 1.02 and deck B's tempo 120 * 1.02 = 122.40.
    // The line has a single rate field, and it shows deck B's; deck A stays at 120.00.
    rig.live().setPitch (1, 2.0);
    rig.live().togglePlay (0);
    // Only the flag is set, so no synchronising changes the rate that the pitch has just given.
    rig.state (1).synced = true;
    EXPECT_EQ (rig.screen->smokeLine(), "SMOKE a=2.50s playing=1 b=0.00s rate=1.0200 synced=1 bpmA=120.00 bpmB=122.40");
}

TEST (LiveDecksScreen, RecordingSheetTextsAndButtons)
{
    struct Case { int tracks; const char* message; juce::StringArray buttons; };
    // Zero, one and two tracks cover the three wordings: no tracklist, the singular and the
    // plural. Without tracks there is nothing to make a mix from, so that button is left out.
    const Case cases[] = {
        { 0, "Set 1.wav is in Music / Orvantis Recordings.", { "Show file", "Close" } },
        { 1, "Set 1.wav is in Music / Orvantis Recordings, with a tracklist of the 1 track you played.",
          { "Open as a mix", "Show file", "Close" } },
        { 2, "Set 1.wav is in Music / Orvantis Recordings, with a tracklist of the 2 tracks you played.",
          { "Open as a mix", "Show file", "Close" } },
    };
    ScreenRig rig { twoClickTracks() };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.tracks);
        EXPECT_EQ (LiveDecksScreen::recordingSavedMessage ("Set 1.wav", c.tracks), c.message);

        rig.live().recordingFile = rig.data / "Set 1.wav";
        // The rig serves all the rows, so the tracks of the row before have to go first.
        rig.live().recordedTracks.clear();
        for (int i = 0; i < c.tracks; ++i)
            rig.live().recordedTracks.push_back ({ i == 0 ? "A120" : "B120", 10.0 * i });
        rig.live().onRecordingChanged();   // what stopping a recording calls

        auto* sheet = rig.screen->recordingSheet.getComponent();
        ASSERT_NE (sheet, nullptr);
        EXPECT_EQ (sheet->getName(), "Recording saved");
        EXPECT_TRUE (sheet->isCurrentlyModal());
        EXPECT_EQ (buttonTexts (*sheet), c.buttons);

        // "Show file" opens the folder through the project's opener (here recorded).
        juce::File opened;
        // The opener is replaced after the sheet has appeared and is still the one used, so it is
        // looked up when the answer arrives. It writes to a local of this round, and the wait
        // below lets it run before that local goes.
        rig.screen->folderOpener = [&] (const juce::File& f) { opened = f; };
        sheet->triggerButtonClick ("Show file");
        EXPECT_TRUE (pumpMessagesUntil ([&] { return opened != juce::File(); }, std::chrono::seconds (5)));
        // The folder holding the recording is passed on, not the recording itself.
        EXPECT_EQ (opened, rig.data.folder());
        // Waiting for the sheet to go also keeps it from being mistaken for the next row's sheet.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.screen->recordingSheet == nullptr; }, std::chrono::seconds (5)))
            << "the sheet is gone once answered";
    }
}

// Follows one answer from the button to the stored library file, then calls the result handler
// directly for the cases that need no sheet.
TEST (LiveDecksScreen, OpenAsAMixUsesTheTracklistTheSheetShowed)
{
    ScreenRig rig { twoClickTracks() };
    // An uneven tempo makes the rounding visible: the mix takes the first track's 127.3 to the
    // nearest half, 254.6 / 2 becoming 255 / 2 = 127.5. B120 comes first in the tracklist below
    // for this reason.
    rig.app->library.track ("B120")->bpm = 127.3;
    auto& live = rig.live();
    // Starts from a known screen, so that reaching the mix editor is a real switch.
    rig.app->screen = Screen::LiveDecks;
    int changes = 0;
    // Counts the application state's change messages. They are delivered through the message loop,
    // so the count moves only while messages are pumped.
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter (int& c) : n (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (changes);
    rig.app->addChangeListener (&counter);
    AnalyticsCapture analytics (rig.app->settings());

    live.recordingFile = rig.data / "Friday set.wav";
    live.recordedTracks = { { "B120", 0.0 }, { "A120", 95.0 } };
    live.onRecordingChanged();
    ASSERT_NE (rig.screen->recordingSheet.getComponent(), nullptr);

    // A new recording starts while the sheet is open: the sheet keeps its own copy.
    live.recordingFile = rig.data / "Next set.wav";
    // The new list differs in length and in its first track. Had the sheet read the live list when
    // answered, the mix would have one entry, A120.
    live.recordedTracks = { { "A120", 0.0 } };

    auto* sheet = rig.screen->recordingSheet.getComponent();
    sheet->triggerButtonClick ("Open as a mix");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.app->screen == Screen::MixEditor; }, std::chrono::seconds (5)));
    // The result is not checked here; a timeout shows up in the expectation on the count further
    // down.
    pumpMessagesUntil ([&] { return changes > 0; }, std::chrono::seconds (2));

    const auto* mix = rig.app->library.mix (rig.app->currentMixId);
    ASSERT_NE (mix, nullptr);
    // The name is the recording's file name without its extension, taken from the file the sheet
    // was opened for.
    EXPECT_EQ (mix->name, "Friday set");
    ASSERT_EQ (mix->entries.size(), 2u);
    EXPECT_EQ (mix->entries[0].track, "B120");
    EXPECT_EQ (mix->entries[1].track, "A120");
    EXPECT_DOUBLE_EQ (mix->masterBPM, 127.5);
    EXPECT_GE (changes, 1) << "the application state announced the switch";
    // Events are synchronised before the names are read, since the absence of one proves nothing
    // while some may still be on their way.
    ASSERT_TRUE (analytics.sync());
    EXPECT_FALSE (analytics.names().contains ("screen_view")) << "the switch records no usage event";

    // Saved with the library's change, so the stored file has the mix and its tempo.
    const auto stored = juce::JSON::parse (rig.data / "library.json");
    // The flag catches a file without the mix, in which case the loop would finish without having
    // checked a tempo.
    bool found = false;
    if (const auto* mixes = stored["mixes"].getArray())
        for (const auto& m : *mixes)
            if (m["id"].toString() == rig.app->currentMixId)
            {
                found = true;
                EXPECT_DOUBLE_EQ ((double) m["masterBPM"], 127.5);
            }
    EXPECT_TRUE (found);
    // The counter is a local destroyed before the rig, so it must be taken off the list or the
    // application state would keep a dangling listener.
    rig.app->removeChangeListener (&counter);

    // With no tempo on the first track the mix keeps 124; an empty tracklist does nothing.
    rig.app->library.track ("A120")->bpm.reset();
    const auto before = rig.app->library.mixes.size();
    // Result 1 is "Open as a mix". Calling the handler directly avoids a modal sheet and the
    // pumping it needs.
    rig.screen->recordingSheetResult (1, rig.data / "Other.wav", { { "A120", 0.0 } });
    ASSERT_EQ (rig.app->library.mixes.size(), before + 1);
    EXPECT_DOUBLE_EQ (rig.app->library.mixes.back().masterBPM, 124.0);
    rig.screen->recordingSheetResult (1, rig.data / "Empty.wav", {});
    rig.screen->recordingSheetResult (0, rig.data / "Closed.wav", { { "A120", 0.0 } });
    // Still one more than before: neither the empty tracklist with result 1 nor the answer 0 with
    // a usable track added a mix.
    EXPECT_EQ (rig.app->library.mixes.size(), before + 1);
}

// There are few expectations here because the test is about lifetimes: it passes if nothing
// touches a destroyed screen, and a crash or a sanitiser report is the failure.
TEST (LiveDecksScreen, BuiltAndDestroyedWithTheDeviceRunning)
{
    // The screen goes while audio callbacks keep arriving from the device's own
    // thread, with both decks playing and a sheet and a focus request pending.
    ScreenRig rig { twoClickTracks() };
    rig.put (0, "A120");
    rig.put (1, "B120");
    // From here the callbacks come on the device's own thread, so loading, starting and rebuilding
    // below run alongside them.
    rig.device->runFreely (512);
    for (int round = 0; round < 3; ++round)
    {
        // From the second round on, this replaces a screen whose sheet and posted messages are
        // still pending, as no message loop runs inside the loop.
        rig.makeScreen();
        rig.put (0, "A120");
        rig.live().togglePlay (0);
        rig.live().togglePlay (1);
        rig.live().recordingFile = rig.data / "Set.wav";
        rig.live().onRecordingChanged();
        rig.screen->visibilityChanged();
        // The ticks are called by hand, because a timer's callbacks would need the message loop.
        for (int i = 0; i < 5; ++i)
            rig.screen->timerCallback();
    }
    // The order matters: the screen goes first while the device still runs, then the pending
    // messages are delivered with no screen left to receive them, and the device stops last.
    rig.screen.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    rig.device->stopRunning();
}
