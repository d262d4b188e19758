#pragma once

#include "settings/SettingsForm.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

class AppState;
class DeckEngine;

/** The "Audio" section of the General tab: the output device for the speakers,
    the pair of further outputs for the headphones, the headphone level, library
    previews in the headphones, and the full device dialog. It works on the
    engine's device manager and on the live controller found through
    `LiveDecks::instance()` at every use. Message thread only. */
namespace AudioSettings
{
/** Adds the section to the registry (General, order 0). */
void registerSection();
} // namespace AudioSettings

class AudioSection : public SettingsForm, private juce::ChangeListener
{
public:
    explicit AudioSection (AppState& app);
    ~AudioSection() override;

    /** Rebuilds both lists from the device manager and shows the headphone settings. */
    void update();

    /** What picking output device `index` does: pauses, switches (channels 1-8), saves. */
    void outputChosen (int index);
    /** What picking headphone entry `index` does. */
    void headphonesChosen (int index);
    /** Opens "Audio device", the device manager's own selector (520 x 420). */
    void openDeviceDialog();

    AppState& app;
    DeckEngine* engine;
    juce::ComboBox outputs;
    juce::ComboBox headphones;
    juce::StringArray outputNames;
    juce::Array<int> headphoneChannels;
    juce::Slider level;
    SettingsSwitch preview;
    juce::TextButton deviceDialog { juce::String::fromUTF8 ("Sample rate and buffer size\xe2\x80\xa6") };

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSection)
};
