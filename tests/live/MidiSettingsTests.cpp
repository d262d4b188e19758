/*
 * Drives the MIDI settings sections against a controller on a scripted MIDI system, with triggered
 * clicks for the mouse and injected bytes for the hardware. The sections are given no controller
 * when built: what they show depends on whether a rig is alive, so a test creates its rig first.
 * Clicks and change messages are handled by the message loop, so a test pumps it between an action
 * and its checks. The results are then read from several sides: the row's text and buttons, the
 * controller's mapping, the stored settings and the messages sent to the output.
 */
#include "LiveTestSupport.h"
#include "live/MidiController.h"
#include "live/MidiSettings.h"
#include "settings/SettingsAlert.h"
#include "settings/SettingsRegistry.h"
#include "ui/Theme.h"

using namespace orvantis::test;
using orvantis::midi::Action;
using orvantis::midi::Binding;
using orvantis::midi::Control;

namespace
{
// Calls the row's value function at the time of asking, so one section can be read again after a
// change. A missing row, or one without a value function, gives a text that shows up in the failed
// comparison.
juce::String valueOf (const SettingsForm& form, const juce::String& label)
{
    for (const auto& r : form.getRows())
        if (r.label == label && r.value)
            return r.value();
    return "<no such row>";
}

// Finds the row whose action equals the given one. If there is none, the failure is recorded and
// the first row returned, so the caller's reference stays valid and the test runs on.
MappingRow& rowFor (ActionSection& section, const Action& action)
{
    for (auto* r : section.mappingRows)
        if (r->action == action)
            return *r;
    ADD_FAILURE() << "no row for the action";
    return *section.mappingRows.front();
}

// Lets pending clicks and change messages be handled. It counts polls of the condition, not
// milliseconds: with 20 the condition turns true on the 21st poll.
void settle (int ticks = 20)
{
    int n = 0;
    pumpMessagesUntil ([&] { return ++n > ticks; });
}

// Given as UTF-8 bytes through fromUTF8, because juce::String takes a plain char literal to be
// ASCII.
const juce::String dash = juce::String::fromUTF8 ("\xe2\x80\x94");
const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

// Collects alerts as "title: message" while it lives, in place of showing them.
struct AlertLog
{
    AlertLog() { SettingsAlert::presenter = [this] (const juce::String& t, const juce::String& m) { shown.add (t + ": " + m); }; }
    // The presenter is static and its lambda holds this object, so it must be reset before the log
    // goes away.
    ~AlertLog() { SettingsAlert::presenter = nullptr; }
    juce::StringArray shown;
};

/** A live rig with one controller plugged in ("DDJ-400 MIDI 1", no built-in mapping applied). */
struct MidiRig : LiveRig
{
    // The settings start with a mapping of the user's own that has no bindings, put in place
    // through the base class before the steps below.
    MidiRig() : LiveRig ({}, 2, [] (juce::PropertiesFile& s) { s.setValue ("midi.mapping", "{\"name\":\"Mine\",\"bindings\":[]}"); })
    {
        // The devices come before connectAll, because the backend opens just the ports it lists.
        // Input and output share a name but not an identifier: tests inject into "ddj-in".
        midi->addInput ("DDJ-400 MIDI 1", "ddj-in");
        midi->addOutput ("DDJ-400 MIDI 1", "ddj-out");
        controller().connectAll();
        // Removes what connecting may have set, so a test starts with no bindings and no preset
        // name, whatever the device is recognised as.
        controller().mapping.bindings.clear();
        controller().settings.setValue ("midi.preset", juce::String());
        settle (5);
    }

    MidiController& controller() { return *live->midi; }

    // Adds a binding directly, without learning and without looking for an existing one. The
    // change message must therefore be sent by hand, and it arrives later, so call settle before
    // reading a row.
    void bind (Control c, Action a)
    {
        controller().mapping.bindings.push_back ({ c, a });
        controller().sendChangeMessage();
    }

    /** Off messages sent since the last clear, as "kind:number". */
    juce::StringArray offsSent()
    {
        juce::StringArray offs;
        // Takes three-byte messages that either have a last byte of 0 or are note-offs; masking
        // with 0xf0 removes the channel. So 90 0B 00 gives "note:11" and B0 13 00 gives "cc:19",
        // while 90 0B 7F is skipped.
        for (const auto& s : midi->sent())
            if (s.bytes.size() == 3 && (s.bytes[2] == 0 || (s.bytes[0] & 0xf0) == 0x80))
                offs.add (juce::String ((s.bytes[0] & 0xf0) == 0xb0 ? "cc:" : "note:") + juce::String (s.bytes[1]));
        return offs;
    }
};

const Action play0 { Action::play, 0, 0 };
const Action pitch0 { Action::pitch, 0, 0 };
const Action jog0 { Action::jog, 0, 0 };
}

TEST (MidiSettingsSections, RowListsAndRegistration)
{
    ActionSection deckA (Action::deckActions (0)), deckB (Action::deckActions (1)), mixer (MidiSettings::mixerActions());
    EXPECT_EQ (deckA.mappingRows.size(), 47u);
    EXPECT_EQ (deckB.mappingRows.size(), 47u);
    // Ends the test if the count is wrong, because the rows are indexed up to 16 below.
    ASSERT_EQ (mixer.mappingRows.size(), 17u);
    const auto& rows = mixer.getRows();
    EXPECT_EQ (rows[0].label, "Crossfader");
    EXPECT_EQ (rows[3].label, "Browse (encoder)");
    EXPECT_EQ (rows[10].label, "Tempo blend");
    // The six pads take the last places: pad 0 is row 11 with label "Sound pad 1", pad 5 is row 16
    // with "Sound pad 6".
    for (int pad = 0; pad < 6; ++pad)
        EXPECT_EQ (rows[(size_t) (11 + pad)].label, "Sound pad " + juce::String (pad + 1));
    for (const auto& r : rows)
    {
        EXPECT_EQ (r.width, 330);
        EXPECT_EQ (r.height, 40);
    }
    EXPECT_EQ (mixer.getWidth(), 520);
    EXPECT_EQ (mixer.getHeight(), 17 * 40);

    MidiSettings::registerSections();
    // The registry is static and may already hold sections, so the count is compared before and
    // after the second call, not with a fixed number.
    const auto n = SettingsRegistry::sections().size();
    MidiSettings::registerSections();
    EXPECT_EQ (SettingsRegistry::sections().size(), n) << "a second call changes nothing";
}

TEST (MidiSettingsSections, WithoutALiveControllerEverythingIsNeutral)
{
    // A rig still alive would make the checks below meaningless, so the test ends here if there is
    // one.
    ASSERT_EQ (LiveDecks::instance(), nullptr);
    ControllersSection controllers;
    EXPECT_EQ (valueOf (controllers, "Connected"), "MIDI isn't available");
    EXPECT_EQ (valueOf (controllers, "Mapping"), dash);
    EXPECT_EQ (valueOf (controllers, "Last message"), dash);
    EXPECT_TRUE (controllers.lights.getToggleState());

    ActionSection deck (Action::deckActions (0));
    auto& row = *deck.mappingRows.front();
    EXPECT_EQ (row.learn.getButtonText(), "Learn");
    EXPECT_EQ (row.text, dash);
    EXPECT_EQ (row.textColour, Theme::labelDim);
    // With no controller to learn from, the click must leave the row as it was and not stuck on
    // "Cancel".
    row.learn.triggerClick();
    settle (3);
    EXPECT_EQ (row.learn.getButtonText(), "Learn");

    MappingSection mapping;
    EXPECT_FALSE (mapping.exportButton.isEnabled());
    EXPECT_FALSE (mapping.clearAll.isEnabled());
    EXPECT_TRUE (mapping.importButton.isEnabled());
    EXPECT_TRUE (mapping.builtIn.isEnabled());
    // With no device connected the file name starts with "Orvantis"; with one it starts with the
    // device's name, as the export test shows.
    EXPECT_EQ (MappingSection::defaultExportFile().getFileName(), "Orvantis mapping.json");
}

TEST (MidiSettingsSections, LearnMovesBetweenRowsAndCompletesFromTheController)
{
    MidiRig rig;
    ActionSection deck (Action::deckActions (0));
    auto& play = rowFor (deck, play0);
    auto& pitch = rowFor (deck, pitch0);

    play.learn.triggerClick();
    settle (5);
    EXPECT_EQ (play.learn.getButtonText(), "Cancel");
    EXPECT_EQ (play.text, "Press a button" + ellipsis);
    EXPECT_EQ (play.textColour, Theme::ledGreen);

    // Learning has one target at a time: starting it on this row must also put the play row back
    // to "Learn" and a dash, without a click there.
    pitch.learn.triggerClick();
    settle (5);
    EXPECT_EQ (pitch.learn.getButtonText(), "Cancel");
    EXPECT_EQ (pitch.text, "Move a control" + ellipsis);
    EXPECT_EQ (pitch.textColour, Theme::ledGreen);
    EXPECT_EQ (play.learn.getButtonText(), "Learn");
    EXPECT_EQ (play.text, dash);

    pitch.learn.triggerClick();
    settle (5);
    EXPECT_FALSE (rig.controller().learning) << "a second click on the same row stops learning";
    EXPECT_EQ (pitch.learn.getButtonText(), "Learn");

    play.learn.triggerClick();
    settle (5);
    // A count of 1 proves that the rig's input is open. 0x90 is a note-on on the first channel,
    // shown as "ch 1". The bytes arrive on another thread, so the row changes only once the
    // message loop has run, hence the wait.
    ASSERT_EQ (rig.midi->inject ("ddj-in", { { 0x90, 36, 100 } }), 1);
    pumpMessagesUntil ([&] { return play.learn.getButtonText() == "Learn"; });
    EXPECT_EQ (play.text, juce::String::fromUTF8 ("Note 36 \xc2\xb7 ch 1"));
    EXPECT_EQ (play.textColour, Theme::label);
    EXPECT_TRUE (play.clear.isVisible());
    EXPECT_FALSE (play.reverse.isVisible()) << "a button has no Reverse";

    ControllersSection controllers;
    EXPECT_EQ (valueOf (controllers, "Connected"), "DDJ-400 MIDI 1");
    EXPECT_EQ (valueOf (controllers, "Mapping"), "Your own");
    EXPECT_EQ (valueOf (controllers, "Last message"), rig.controller().lastMessage);
    EXPECT_TRUE (rig.controller().lastMessage.isNotEmpty());
}

TEST (MidiSettingsSections, ReverseAndClear)
{
    MidiRig rig;
    // Two controls share the pitch action below, on channels 0 and 1, so that Reverse has more
    // than one binding to change.
    rig.controller().mapping.multi = true;
    rig.bind ({ Control::cc, 0, 19 }, pitch0);
    rig.bind ({ Control::cc, 1, 19 }, pitch0);
    rig.bind ({ Control::cc, 0, 33 }, jog0);
    rig.bind ({ Control::note, 0, 11 }, play0);
    // Stores just the preset's name and does not apply it, so the bindings remain the four above
    // while the Mapping row has a preset to show.
    rig.controller().settings.setValue ("midi.preset", "Pioneer DDJ-400");
    ActionSection deck (Action::deckActions (0));
    settle (5);

    auto& pitch = rowFor (deck, pitch0);
    auto& jog = rowFor (deck, jog0);
    auto& play = rowFor (deck, play0);
    EXPECT_TRUE (pitch.reverse.isVisible());
    EXPECT_TRUE (jog.reverse.isVisible());
    EXPECT_FALSE (play.reverse.isVisible());
    EXPECT_FALSE (rowFor (deck, { Action::eqHigh, 0, 0 }).reverse.isVisible()) << "unbound";
    EXPECT_EQ (jog.reverse.getTooltip(), "Turn the other way");
    EXPECT_EQ (pitch.reverse.getTooltip(), "Flip the direction, e.g. a pitch fader with + at the top");
    EXPECT_EQ (pitch.clear.getTooltip(), "Remove this mapping");

    // One click must turn both pitch bindings, which makes the count below 2, and must also reach
    // the stored mapping.
    pitch.reverse.triggerClick();
    settle (5);
    int inverted = 0;
    for (const auto& b : rig.controller().mapping.bindings)
        if (b.action == pitch0)
            inverted += b.invert ? 1 : 0;
    EXPECT_EQ (inverted, 2) << "every binding of the action";
    EXPECT_TRUE (rig.app->settings()->getValue ("midi.mapping").contains ("\"invert\""));

    // The refresh has sent the play light once (off) before the click, not beside it.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.controller().sentLights.count ({ Control::note, 0, 11 }) > 0; }));
    // Emptied just before the click, so that offsSent reports what the click caused and nothing
    // earlier.
    rig.midi->clearSent();
    play.clear.triggerClick();
    settle (5);
    for (const auto& b : rig.controller().mapping.bindings)
        EXPECT_NE (b.action, play0);
    EXPECT_EQ (rig.offsSent().joinIntoString (","), "note:11") << "its light goes off";
    EXPECT_FALSE (play.clear.isVisible());
    EXPECT_EQ (play.text, dash);

    ControllersSection controllers;
    EXPECT_EQ (valueOf (controllers, "Mapping"), "Pioneer DDJ-400 (built in)") << "removing one binding keeps the preset";
}

TEST (MidiSettingsSections, ClearAllAndLights)
{
    MidiRig rig;
    rig.bind ({ Control::note, 0, 11 }, play0);
    rig.bind ({ Control::note, 0, 12 }, { Action::cue, 0, 0 });
    // A fader among the buttons: it has no light, so "cc:19" must not appear among the off
    // messages.
    rig.bind ({ Control::cc, 0, 19 }, pitch0);
    rig.controller().settings.setValue ("midi.preset", "Pioneer DDJ-400");
    MappingSection mapping;
    ControllersSection controllers;
    settle (5);
    EXPECT_TRUE (mapping.exportButton.isEnabled());
    EXPECT_TRUE (mapping.clearAll.isEnabled());

    // Lights off: off messages for the bound buttons only; on again sends nothing at once.
    rig.midi->clearSent();
    controllers.lights.triggerClick();
    settle (3);
    EXPECT_FALSE (rig.controller().lightsOn);
    // The default passed is true, so this fails unless false has really been stored.
    EXPECT_FALSE (rig.app->settings()->getBoolValue ("midi.lights", true));
    auto offs = rig.offsSent();
    // Sorted because the order in which the lights go off is not part of the check.
    offs.sort (false);
    EXPECT_EQ (offs.joinIntoString (","), "note:11,note:12");
    EXPECT_TRUE (rig.controller().sentLights.empty());
    rig.midi->clearSent();
    controllers.lights.triggerClick();
    // Kept to a single tick, so that the check for silence comes before the next refresh sends the
    // lights again.
    settle (1);
    EXPECT_TRUE (rig.controller().lightsOn);
    EXPECT_TRUE (rig.midi->sent().empty());
    // The next refresh sends the lights as they stand (nothing plays: both off).
    // A click is a message of its own, so it must not race that refresh.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.controller().sentLights.size() == 2; }));

    rig.midi->clearSent();
    mapping.clearAll.triggerClick();
    settle (5);
    EXPECT_TRUE (rig.controller().mapping.bindings.empty());
    // The default "x" would come back if the key were missing, so the preset must be stored as an
    // empty string.
    EXPECT_EQ (rig.app->settings()->getValue ("midi.preset", "x"), "");
    EXPECT_EQ (valueOf (controllers, "Mapping"), "None yet");
    EXPECT_FALSE (mapping.exportButton.isEnabled());
    EXPECT_FALSE (mapping.clearAll.isEnabled());
    offs = rig.offsSent();
    offs.sort (false);
    EXPECT_EQ (offs.joinIntoString (","), "note:11,note:12");
}

TEST (MidiSettingsSections, PresetMenuTicksThePresetInUse)
{
    MidiRig rig;
    const auto& presets = orvantis::midi::presets();
    MappingSection mapping;
    // The argument is the menu's item ID, which counts from 1, so 2 picks presets[1]; 0 is what a
    // dismissed menu gives.
    mapping.presetChosen (2);
    settle (5);
    EXPECT_EQ (rig.app->settings()->getValue ("midi.preset"), presets[1].name);

    // Builds the menu anew on each call, so it shows the ticks as they stand at that moment.
    auto ticked = [] {
        juce::StringArray t;
        const auto menu = MappingSection::presetMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().isTicked)
                t.add (it.getItem().text);
        return t;
    };
    EXPECT_EQ (ticked(), juce::StringArray (presets[1].name));
    int items = 0;
    const auto menu = MappingSection::presetMenu();
    // The IDs must run 1, 2, 3 in menu order without a gap, because presetChosen turns an ID back
    // into a place in the list.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        EXPECT_EQ (it.getItem().itemID, ++items);
    EXPECT_EQ (items, (int) presets.size());

    mapping.presetChosen (0);   // dismissed
    EXPECT_EQ (rig.app->settings()->getValue ("midi.preset"), presets[1].name);

    // Learning a control clears the preset: nothing is ticked any more.
    rig.controller().learnTarget = play0;
    // Set directly, as this section has no Learn button. Note 99 is then injected, and the flag
    // drops once the message loop has handled it.
    rig.controller().learning = true;
    ASSERT_EQ (rig.midi->inject ("ddj-in", { { 0x90, 99, 100 } }), 1);
    pumpMessagesUntil ([&] { return ! rig.controller().learning; });
    EXPECT_TRUE (ticked().isEmpty());
}

TEST (MidiSettingsSections, ExportThenImportRoundTrip)
{
    MidiRig rig;
    ScopedTempFolder docs ("orvantis-docs");
    // The default export folder follows this variable, so it must be set before defaultExportFile
    // is asked.
    ScopedEnv docsEnv ("XDG_DOCUMENTS_DIR", docs.folder().getFullPathName());
    EXPECT_EQ (MappingSection::defaultExportFile(), docs / "DDJ-400 MIDI 1 mapping.json");

    rig.bind ({ Control::note, 2, 11 }, play0);
    rig.bind ({ Control::cc, 0, 19 }, pitch0);
    rig.controller().mapping.bindings.back().invert = true;
    // A copy, because the controller's own bindings are cleared before the import.
    const auto original = rig.controller().mapping;

    MappingSection mapping;
    const auto file = docs / "exported.json";
    // The file exists already, so the export must replace its content and not add to it.
    file.replaceWithText ("old");
    mapping.exportChosen (file);
    juce::MemoryBlock bytes;
    // Read as raw bytes, because loading the file as text would drop a byte order mark and hide it
    // from the check below.
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_FALSE (text.startsWith (juce::String::fromUTF8 ("\xef\xbb\xbf")));
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.contains ("\r\r"));
    // With each CR LF pair removed, an LF still found would be one without its CR. The line above
    // covers the opposite case, a CR doubled by a second conversion.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line ends in CR LF";
    // The pattern takes names that begin with a dot, so exported.json itself isn't counted.
    EXPECT_EQ (docs.folder().findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";

    // Emptied first, so the bindings compared below can only have come from the file.
    rig.controller().mapping.bindings.clear();
    mapping.importChosen (file);
    settle (5);
    EXPECT_EQ (rig.controller().mapping.bindings, original.bindings);

    // A refused file is reported with the controller's message; a missing one does nothing.
    AlertLog alerts;
    const auto bad = docs / "bad.json";
    bad.replaceWithText ("{ \"not\": \"a mapping\" }");
    mapping.importChosen (bad);
    mapping.importChosen (docs / "missing.json");
    // Two imports but one alert: the missing file must add nothing to the log.
    EXPECT_EQ (alerts.shown, juce::StringArray (juce::String ("Couldn't read that mapping: ") + MidiController::importError));

    // A write that cannot happen says so, naming the file.
    const auto nowhere = (docs / "no-such-folder").getChildFile ("m.json");
    mapping.exportChosen (nowhere);
    // Ends the test if the second alert never came, before it is indexed.
    ASSERT_EQ (alerts.shown.size(), 2);
    EXPECT_EQ (alerts.shown[1], "Couldn't save the mapping: " + nowhere.getFullPathName());
}

TEST (MidiSettingsSections, ExportNameIsALegalFileName)
{
    // The plain rig, because MidiRig would already have connected a device with an ordinary name.
    // An input alone is enough here, and its name holds characters that file names can't have on
    // some systems.
    LiveRig rig ({}, 2);
    rig.midi->addInput ("Deck: A/B <mk2>", "odd");
    rig.live->midi->connectAll();
    const auto name = MappingSection::defaultExportFile().getFileName();
    EXPECT_FALSE (name.containsAnyOf ("/:<>"));
    EXPECT_TRUE (name.endsWith (" mapping.json"));
}
