#pragma once

#include "live/MidiMapping.h"
#include "settings/SettingsForm.h"
#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class MidiController;

/** The MIDI tab of the Settings sheet: connected controllers, learnable rows
    for both decks and the mixer, and the mapping's import, export and presets.
    The sections find the MIDI controller through `LiveDecks::instance()` at
    every use and follow it through its change messages. Message thread only. */
namespace MidiSettings
{
/** Adds the five MIDI sections to the registry (registering again replaces them). */
void registerSections();

/** The mixer-and-library rows, in order: 11 mixer and browse actions, then the six sound pads. */
std::vector<orvantis::midi::Action> mixerActions();

/** The live MIDI controller, or null when there is no live controller or it has none. */
MidiController* controller();
} // namespace MidiSettings

/** A compact text button on a translucent rounded fill. */
class SmallButton : public juce::TextButton
{
public:
    explicit SmallButton (const juce::String& text) : juce::TextButton (text) {}

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** A round grey button with a cross. */
class ClearButton : public PressButton
{
protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** One learnable action: its binding (or the learn prompt) at the right of the
    label, then Reverse, Learn and clear. */
class MappingRow : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit MappingRow (orvantis::midi::Action action);

    /** Shows the controller's current binding and learn state for this action. */
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;

    orvantis::midi::Action action;
    SmallButton learn { "Learn" };
    ClearButton clear;
    juce::ToggleButton reverse { "Reverse" };
    juce::String text;
    juce::Colour textColour;
    juce::Rectangle<int> textArea;
};

/** Connected inputs, the mapping in use, the last message and the lights switch. */
class ControllersSection : public SettingsForm, private juce::ChangeListener
{
public:
    ControllersSection();
    ~ControllersSection() override;

    SettingsSwitch lights;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};

/** One MappingRow per action. */
class ActionSection : public SettingsForm, private juce::ChangeListener
{
public:
    explicit ActionSection (const std::vector<orvantis::midi::Action>& actions);
    ~ActionSection() override;

    std::vector<MappingRow*> mappingRows;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};

/** Built-in presets, import, export and clearing of the whole mapping. */
class MappingSection : public SettingsForm, private juce::ChangeListener
{
public:
    MappingSection();
    ~MappingSection() override;

    /** Opens the import dialog; its completion calls `importChosen`. */
    void importMapping();
    /** Opens the export dialog; its completion calls `exportChosen`. */
    void exportMapping();

    /** What a chosen import file does: imports it, reporting a refusal. */
    void importChosen (const juce::File& file);
    /** What a chosen export file does: writes the mapping (CR LF) through a temporary file. */
    void exportChosen (const juce::File& file);
    /** What a preset menu result does (1..N picks preset id - 1, 0 nothing). */
    void presetChosen (int menuId);
    /** The built-in presets as the menu lists them (ids 1..N), the one in use ticked. */
    static juce::PopupMenu presetMenu();
    /** The file the export dialog proposes. */
    static juce::File defaultExportFile();

    void resized() override;

    SmallButton builtIn { juce::String::fromUTF8 ("Built-in mapping\xe2\x80\xa6") };
    SmallButton importButton { juce::String::fromUTF8 ("Import mapping\xe2\x80\xa6") };
    SmallButton exportButton { juce::String::fromUTF8 ("Export mapping\xe2\x80\xa6") };
    SmallButton clearAll { "Clear all" };
    HelpButton help { "midi-controllers" };
    juce::Component* strip = nullptr;   // owned by the form
    std::unique_ptr<juce::FileChooser> chooser;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void updateButtons();
};
