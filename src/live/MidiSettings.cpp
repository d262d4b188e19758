/*
 * Builds the MIDI pages of the settings sheet and turns clicks on them into changes to the live
 * controller's mapping. Nothing here keeps a copy of the mapping: the sections fetch the
 * controller again whenever they need it and handle its absence. A handler edits the controller's
 * state, saves where the mapping changed, then posts a change message; the subscribed sections
 * answer by reading the state back. Menus and file dialogs are asynchronous, so their results come
 * through callbacks that first check that the section still exists.
 */
#include "live/MidiSettings.h"

#include "live/LiveDecks.h"
#include "live/MidiController.h"
#include "library/UserFolders.h"
#include "settings/SettingsAlert.h"
#include "settings/SettingsRegistry.h"
#include "ui/Theme.h"

#include <algorithm>

using orvantis::midi::Action;

namespace
{
    // The bytes are UTF-8, while juce::String's plain char constructor accepts only ASCII, hence
    // fromUTF8.
    const juce::String dash = juce::String::fromUTF8 ("\xe2\x80\x94");

    /** Every binding's light whose action is a button goes off. */
    void lightsOffForButtons (MidiController& midi)
    {
        // Callers that are about to empty the mapping must call this first, since the bindings are
        // the only list of which lights to address. Continuous controls are skipped.
        for (const auto& b : midi.mapping.bindings)
            if (! b.action.isContinuous())
                midi.send (b.control, false);
    }

    // Channels are stored from 0 but shown from 1, as musicians count them: note 36 on channel 0
    // gives "Note 36" followed by "ch 1". Pitch bend shows no number because MIDI has just one per
    // channel.
    juce::String controlText (const orvantis::midi::Control& c)
    {
        juce::String s;
        switch (c.kind)
        {
            case orvantis::midi::Control::note:      s = "Note " + juce::String (c.number); break;
            case orvantis::midi::Control::cc:        s = "CC " + juce::String (c.number); break;
            case orvantis::midi::Control::pitchBend: s = "Pitch bend"; break;
            default: break;
        }
        return s + juce::String::fromUTF8 (" \xc2\xb7 ch ") + juce::String (c.channel + 1);
    }

    /** Subscribes a section to the controller that exists now, and lets it go
        again only when that same controller still exists. */
    struct Subscription
    {
        static void add (juce::ChangeListener* listener)
        {
            if (auto* midi = MidiSettings::controller())
                midi->addChangeListener (listener);
        }
        // Looks the controller up afresh instead of using a pointer kept since construction, which
        // could dangle. If another controller has taken its place, JUCE ignores the removal of a
        // listener it never held.
        static void remove (juce::ChangeListener* listener)
        {
            if (auto* midi = MidiSettings::controller())
                midi->removeChangeListener (listener);
        }
    };
}

//==============================================================================
namespace MidiSettings
{
// Two things can be absent, the live decks and their controller, and both give null. The decks
// keep ownership, so callers use the pointer at once and don't store it.
MidiController* controller()
{
    auto* live = LiveDecks::instance();
    return live != nullptr ? live->midi.get() : nullptr;
}

std::vector<Action> mixerActions()
{
    std::vector<Action> list;
    for (auto type : { Action::crossfader, Action::cueMix, Action::headphoneVolume, Action::browse, Action::browseUp,
                       Action::browseDown, Action::shift, Action::quantize, Action::record, Action::faderFX,
                       Action::tempoBlend })
        list.push_back ({ type, 0, 0 });
    // The six pads share type and deck and differ only in the parameter, 0 to 5.
    for (int pad = 0; pad < 6; ++pad)
        list.push_back ({ Action::soundPad, 0, pad });
    return list;
}

// Each entry holds a factory, so a section is built when the factory is called and reads the
// mapping as it is then. Deck A is deck 0 and Deck B is deck 1. The AppState argument goes unused
// because the sections reach the controller through controller().
void registerSections()
{
    SettingsRegistry::add ({ "MIDI", "Controllers", 0, [] (AppState&) { return std::make_unique<ControllersSection>(); } });
    SettingsRegistry::add ({ "MIDI", "Deck A", 10,
                             [] (AppState&) { return std::make_unique<ActionSection> (Action::deckActions (0)); } });
    SettingsRegistry::add ({ "MIDI", "Deck B", 20,
                             [] (AppState&) { return std::make_unique<ActionSection> (Action::deckActions (1)); } });
    SettingsRegistry::add ({ "MIDI", "Mixer and library", 30,
                             [] (AppState&) { return std::make_unique<ActionSection> (mixerActions()); } });
    SettingsRegistry::add ({ "MIDI", "Mapping", 40, [] (AppState&) { return std::make_unique<MappingSection>(); } });
}
} // namespace MidiSettings

//==============================================================================
void SmallButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The inset is 1 pixel but at most half the size, so a tiny button can't give a negative
    // rectangle: a width of 1 is reduced by 0.5 on each side, to 0.
    const auto r = getLocalBounds().toFloat().reduced (juce::jmin (1.0f, getWidth() / 2.0f), juce::jmin (1.0f, getHeight() / 2.0f));
    g.setColour (juce::Colours::white.withAlpha (down ? 0.22f : highlighted ? 0.16f : 0.11f));
    g.fillRoundedRectangle (r, 5.0f);
    // The cast selects the 0 to 255 overload of withAlpha; a plain int would be ambiguous with the
    // float one. 0xe6 is 230 of 255, about 90% opaque.
    g.setColour (isEnabled() ? juce::Colours::white.withAlpha ((juce::uint8) 0xe6) : Theme::labelDim);
    g.setFont (Theme::font (12.5f, Theme::Weight::Regular));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, true);
}

void ClearButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // Centres a 16 pixel disc whatever the button's size. In a 20 pixel button x is 2, and the
    // cross runs from 7 to 13, which is 3 pixels either side of the centre at 10.
    const float x = (float) getWidth() / 2.0f - 8.0f, y = (float) getHeight() / 2.0f - 8.0f;
    g.setColour (highlighted ? Theme::label : Theme::labelDim);
    g.fillEllipse (x, y, 16.0f, 16.0f);
    g.setColour (Theme::face);
    g.drawLine (x + 5.0f, y + 5.0f, x + 11.0f, y + 11.0f, 1.6f);
    g.drawLine (x + 11.0f, y + 5.0f, x + 5.0f, y + 11.0f, 1.6f);
}

//==============================================================================
MappingRow::MappingRow (Action a)
    : action (a)
{
    clear.setTooltip ("Remove this mapping");
    reverse.setColour (juce::ToggleButton::textColourId, Theme::label);
    reverse.setTooltip (action.type == Action::jog || action.type == Action::browse
                            ? "Turn the other way"
                            : "Flip the direction, e.g. a pitch fader with + at the top");
    addAndMakeVisible (learn);
    addAndMakeVisible (clear);
    // Added hidden, because Reverse only makes sense for a bound continuous control; refresh()
    // decides when to show it.
    addChildComponent (reverse);

    // Learn works as a toggle: a second click on the row being learned cancels. The controller has
    // a single learn target, so starting here takes over from another row that was waiting, and
    // the change message lets that row drop its prompt.
    learn.onClick = [this]
    {
        auto* midi = MidiSettings::controller();
        if (midi == nullptr)
            return;
        if (midi->learning && midi->learnTarget == action)
            midi->learning = false;
        else
        {
            midi->learnTarget = action;
            midi->learning = true;
        }
        midi->sendChangeMessage();
    };

    clear.onClick = [this]
    {
        auto* midi = MidiSettings::controller();
        if (midi == nullptr)
            return;
        auto& bindings = midi->mapping.bindings;
        // The light must go off before the erase below, because the binding holds the control to
        // address.
        for (const auto& b : bindings)
            if (b.action == action)
            {
                midi->send (b.control, false);
                break;
            }
        bindings.erase (std::remove_if (bindings.begin(), bindings.end(), [this] (const auto& b) { return b.action == action; }),
                        bindings.end());
        midi->save();
        midi->sendChangeMessage();
    };

    // JUCE flips a toggle button before calling onClick, so the state read here is already the new
    // one. It is written to every binding of this action, not just the one the row displays.
    reverse.onClick = [this]
    {
        auto* midi = MidiSettings::controller();
        if (midi == nullptr)
            return;
        for (auto& b : midi->mapping.bindings)
            if (b.action == action)
                b.invert = reverse.getToggleState();
        midi->save();
        midi->sendChangeMessage();
    };
}

// Rebuilds the whole row from the controller's state, so it can be called at any time and any
// number of times. When several bindings share the action, the first one is shown. The binding
// pointer points into the controller's list and must not outlive this call.
void MappingRow::refresh()
{
    auto* midi = MidiSettings::controller();
    const orvantis::midi::Binding* binding = nullptr;
    if (midi != nullptr)
        for (const auto& b : midi->mapping.bindings)
            if (b.action == action)
            {
                binding = &b;
                break;
            }
    const bool learningThis = midi != nullptr && midi->learning && midi->learnTarget == action;

    const juce::String learnText = learningThis ? "Cancel" : "Learn";
    if (learn.getButtonText() != learnText)
        learn.setButtonText (learnText);

    clear.setVisible (binding != nullptr);
    reverse.setVisible (binding != nullptr && action.isContinuous());
    // Without dontSendNotification a changed state would run onClick, which saves the mapping and
    // posts another change message.
    reverse.setToggleState (binding != nullptr && binding->invert, juce::dontSendNotification);

    // Learning is tested before the binding, so a row that is already bound still shows the prompt
    // while it is being learned again.
    if (learningThis)
    {
        text = action.isContinuous() ? juce::String::fromUTF8 ("Move a control\xe2\x80\xa6")
                                     : juce::String::fromUTF8 ("Press a button\xe2\x80\xa6");
        textColour = Theme::ledGreen;
    }
    else if (binding != nullptr)
    {
        text = controlText (binding->control);
        textColour = Theme::label;
    }
    else
    {
        text = dash;
        textColour = Theme::labelDim;
    }
    repaint();
}

// Places the controls from the right edge inwards and leaves the rest to the text. At a width of
// 330, clear gets the slot 308 to 330, Learn 238 to 302, Reverse 144 to 230 and the text 0 to 136.
// The room for Reverse is reserved even while it is hidden, so the text doesn't shift when it
// appears.
void MappingRow::resized()
{
    const int h = getHeight();
    int right = getWidth();

    const int clearSlot = juce::jmin (22, juce::jmax (right, 0));
    clear.setBounds (juce::Rectangle<int> (right - clearSlot, 0, clearSlot, h).withSizeKeepingCentre (20, 20));
    right -= clearSlot + 6;
    learn.setBounds (juce::Rectangle<int> (right - 64, 0, 64, h).withSizeKeepingCentre (64, 24));
    right -= 64 + 8;
    reverse.setBounds (juce::Rectangle<int> (right - 86, 0, 86, h).withSizeKeepingCentre (86, 24));
    right -= 86;
    textArea = { 0, 0, juce::jmax (right - 8, 0), h };
}

void MappingRow::paint (juce::Graphics& g)
{
    g.setColour (textColour);
    g.setFont (Theme::mono (12.5f, Theme::Weight::Regular));
    // Text too long for its area is shortened with an ellipsis, as the last argument asks.
    g.drawText (text, textArea, juce::Justification::centredRight, true);
}

//==============================================================================
ControllersSection::ControllersSection()
{
    // The value functions capture nothing and look the controller up on each call, so they stay
    // valid when it goes away. This one tells a missing controller apart from one that has no
    // inputs.
    addValue ("Connected", []
    {
        auto* midi = MidiSettings::controller();
        if (midi == nullptr)
            return juce::String ("MIDI isn't available");
        const auto names = midi->inputNames();
        return names.isEmpty() ? juce::String ("None") : names.joinIntoString (", ");
    }, Theme::labelDim);

    addValue ("Mapping", []
    {
        auto* midi = MidiSettings::controller();
        if (midi == nullptr)
            return dash;
        const auto preset = midi->settings.getValue ("midi.preset", {});
        // A stored preset name wins over the contents of the mapping. Only when it is empty does
        // the number of bindings decide between "None yet" and "Your own".
        if (preset.isNotEmpty())
            return preset + " (built in)";
        return midi->mapping.bindings.empty() ? juce::String ("None yet") : juce::String ("Your own");
    }, Theme::labelDim);

    addValue ("Last message", []
    {
        auto* midi = MidiSettings::controller();
        return midi != nullptr && midi->lastMessage.isNotEmpty() ? midi->lastMessage : dash;
    }, Theme::labelDim);

    addRow ("Light up mapped buttons", lights, 60, 44);
    auto* midi = MidiSettings::controller();
    // With no controller the switch shows on. The state is set without notification, so opening
    // the page changes no setting.
    lights.setToggleState (midi == nullptr || midi->lightsOn, juce::dontSendNotification);
    lights.onClick = [this]
    {
        auto* m = MidiSettings::controller();
        if (m == nullptr)
            return;
        m->lightsOn = lights.getToggleState();
        m->settings.setValue ("midi.lights", m->lightsOn);
        // Switching off has to send the off messages here, for buttons that are lit at this
        // moment.
        if (! m->lightsOn)
            lightsOffForButtons (*m);
        // The periodic refresh sends every light again while they are on.
        m->sentLights.clear();
        m->sendChangeMessage();
    };

    addNote ("Pioneer DDJ-400, DDJ-FLX4 and Hercules DJControl Inpulse 200 work as soon as you plug them in (when you "
             "haven't mapped a controller yourself; Mapping > Built-in mapping switches to one any time). No MIDI "
             "controller? Plug one in over USB; it shows up here straight away. To map a control, click Learn, then "
             "press, turn or move it on your controller. Controllers that light their buttons when they receive the "
             "same note or CC show play, cue, sync, hot cues, loops and stems.");

    Subscription::add (this);
    setSize (520, totalHeight (520));
}

ControllersSection::~ControllersSection()
{
    Subscription::remove (this);
}

void ControllersSection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The displayed values come from the functions given to addValue, so there is no state to
    // update first.
    repaint();
}

//==============================================================================
ActionSection::ActionSection (const std::vector<Action>& actions)
{
    for (const auto& action : actions)
    {
        auto row = std::make_unique<MappingRow> (action);
        row->refresh();
        // The row is referred to twice: mappingRows keeps a plain pointer for refreshing, while
        // `owned` takes ownership. The move must come last, since the unique_ptr is null
        // afterwards.
        mappingRows.push_back (row.get());
        addRow (action.title(), *row, 330, 40);
        owned.push_back (std::move (row));
    }
    Subscription::add (this);
    setSize (520, totalHeight (520));
}

ActionSection::~ActionSection()
{
    Subscription::remove (this);
}

void ActionSection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Refreshes every row, not just the one that was clicked, because a change in one can end the
    // learning state of another.
    for (auto* row : mappingRows)
        row->refresh();
}

//==============================================================================
MappingSection::MappingSection()
{
    // The strip groups four buttons into one form row. The form owns the strip through `owned`,
    // while the buttons are members of this section and merely its children, so `strip` must never
    // be deleted here.
    auto holder = std::make_unique<juce::Component>();
    strip = holder.get();
    strip->addAndMakeVisible (help);
    strip->addAndMakeVisible (importButton);
    strip->addAndMakeVisible (exportButton);
    strip->addAndMakeVisible (clearAll);
    owned.push_back (std::move (holder));

    addControl (builtIn, 40, 170);
    addControl (*strip, 40, 0);
    addNote ("Built-in mapping replaces the current mapping with one made for a controller. Mappings are JSON files, "
             "the same as the Mac app's, so a mapping exported on one computer imports on another.");

    builtIn.onClick = [this]
    {
        // The menu returns at once and its result arrives later, by which time the section may
        // have been closed; the SafePointer is then null. A dismissed menu gives 0, which
        // presetChosen ignores.
        juce::Component::SafePointer<MappingSection> self (this);
        presetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&builtIn), [self] (int result)
        {
            if (self != nullptr)
                self->presetChosen (result);
        });
    };
    importButton.onClick = [this] { importMapping(); };
    exportButton.onClick = [this] { exportMapping(); };
    clearAll.onClick = []
    {
        auto* midi = MidiSettings::controller();
        if (midi == nullptr)
            return;
        // The lights go off while the bindings still exist to name them. The preset name is
        // emptied too, or the "Mapping" value would go on naming a built-in preset for an empty
        // mapping.
        lightsOffForButtons (*midi);
        midi->mapping.bindings.clear();
        midi->settings.setValue ("midi.preset", juce::String());
        midi->save();
        midi->sendChangeMessage();
    };

    updateButtons();
    Subscription::add (this);
    setSize (520, totalHeight (520));
}

MappingSection::~MappingSection()
{
    Subscription::remove (this);
    // Deleting the chooser closes a dialog still open; its completion never runs.
    chooser.reset();
}

void MappingSection::updateButtons()
{
    // An empty mapping, or no controller, leaves nothing to export or clear, so both buttons are
    // disabled.
    auto* midi = MidiSettings::controller();
    const bool any = midi != nullptr && ! midi->mapping.bindings.empty();
    exportButton.setEnabled (any);
    clearAll.setEnabled (any);
}

void MappingSection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateButtons();
}

juce::PopupMenu MappingSection::presetMenu()
{
    auto* midi = MidiSettings::controller();
    const auto current = midi != nullptr ? midi->settings.getValue ("midi.preset", {}) : juce::String();
    juce::PopupMenu menu;
    const auto& presets = orvantis::midi::presets();
    // Ids start at 1 because JUCE reports 0 for a dismissed menu; presetChosen takes the 1 off
    // again. The tick goes by name, compared with the stored "midi.preset".
    for (size_t i = 0; i < presets.size(); ++i)
        menu.addItem ((int) i + 1, presets[i].name, true, midi != nullptr && presets[i].name == current);
    return menu;
}

void MappingSection::presetChosen (int menuId)
{
    const auto& presets = orvantis::midi::presets();
    auto* midi = MidiSettings::controller();
    // With N presets, ids 1 to N map to indexes 0 to N - 1; 0 and anything above N do nothing.
    if (midi == nullptr || menuId < 1 || menuId > (int) presets.size())
        return;
    midi->loadPreset (presets[(size_t) menuId - 1]);
}

void MappingSection::importMapping()
{
    // The chooser is a member because launchAsync returns immediately and the object must outlive
    // the dialog. Cancelling gives an empty result list, which the callback ignores.
    chooser = std::make_unique<juce::FileChooser> ("Import a controller mapping", juce::File(), "*.json");
    juce::Component::SafePointer<MappingSection> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [self] (const juce::FileChooser& fc)
                          {
                              if (self != nullptr && ! fc.getResults().isEmpty())
                                  self->importChosen (fc.getResults().getFirst());
                          });
}

void MappingSection::importChosen (const juce::File& file)
{
    auto* midi = MidiSettings::controller();
    if (midi == nullptr || ! file.existsAsFile())
        return;
    // The returned string is empty on success and otherwise holds the text to show.
    const auto error = midi->importMapping (file);
    if (error.isNotEmpty())
        SettingsAlert::show ("Couldn't read that mapping", error);
}

// Suggests a name from the first connected input only, so a device called "DDJ-400" gives "DDJ-400
// mapping.json". With no input or no controller, "Orvantis" stands in for the device.
juce::File MappingSection::defaultExportFile()
{
    auto* midi = MidiSettings::controller();
    const auto names = midi != nullptr ? midi->inputNames() : juce::StringArray();
    const auto device = names.isEmpty() ? juce::String ("Orvantis") : names[0];
    // A device name may hold characters a file name cannot ("/", ":").
    return orvantis::userFolder ("XDG_DOCUMENTS_DIR", "Documents")
        .getChildFile (juce::File::createLegalFileName (device + " mapping.json"));
}

void MappingSection::exportMapping()
{
    if (MidiSettings::controller() == nullptr)
        return;
    chooser = std::make_unique<juce::FileChooser> ("Export the controller mapping", defaultExportFile(), "*.json");
    juce::Component::SafePointer<MappingSection> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [self] (const juce::FileChooser& fc)
                          {
                              if (self != nullptr && ! fc.getResults().isEmpty())
                                  self->exportChosen (fc.getResults().getFirst());
                          });
}

// Looks the controller up again because the dialog may have been open for a while; what gets
// written is the mapping as it is now, not as it was when the dialog opened.
void MappingSection::exportChosen (const juce::File& file)
{
    auto* midi = MidiSettings::controller();
    if (midi == nullptr || file.getFullPathName().isEmpty())
        return;
    if (! orvantis::midi::writeMappingFile (midi->mapping, file))
        SettingsAlert::show ("Couldn't save the mapping", file.getFullPathName());
}

void MappingSection::resized()
{
    // The base class must lay out the rows first, as the strip's size is read below.
    SettingsForm::resized();
    if (strip == nullptr)
        return;

    // Import and Export are placed from the left, Clear all against the right edge, each limited
    // to the width that remains. At 520 they take 36 to 176, 184 to 324 and 430 to 520. At 250,
    // Export shrinks to 66 pixels and Clear all to 0, so nothing overlaps or goes negative.
    const int W = juce::jmax (strip->getWidth(), 0);
    const int h = juce::jmax (strip->getHeight() - 12, 0);
    int x = 0;
    const int helpWidth = juce::jmin (W, 28);
    help.setBounds (x, 6, helpWidth, h);
    x += helpWidth + 8;
    const int importWidth = juce::jmin (juce::jmax (W - x, 0), 140);
    importButton.setBounds (x, 6, importWidth, h);
    x += importWidth + 8;
    const int exportWidth = juce::jmin (juce::jmax (W - x, 0), 140);
    exportButton.setBounds (x, 6, exportWidth, h);
    x += exportWidth;
    const int clearWidth = juce::jmin (juce::jmax (W - x, 0), 90);
    clearAll.setBounds (W - clearWidth, 6, clearWidth, h);
}
