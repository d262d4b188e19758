/*
 * Builds the audio controls of the settings and turns them into calls on the engine, its device
 * manager and the live controller. The speaker and headphone choices are applied first and then
 * read back by update(), which also runs when the device manager reports a change, so both lists
 * show what is in effect rather than what was asked for. List positions are translated through
 * outputNames and headphoneChannels, which update() refills together with the boxes and which must
 * stay in the same order.
 */
#include "live/AudioSettings.h"

#include "app/AppState.h"
#include "live/LiveDecks.h"
#include "settings/SettingsAlert.h"
#include "settings/SettingsRegistry.h"
#include "ui/Theme.h"

void AudioSettings::registerSection()
{
    SettingsRegistry::add ({ "General", "Audio", 0, [] (AppState& app) { return std::make_unique<AudioSection> (app); } });
}

AudioSection::AudioSection (AppState& a)
    : app (a), engine (&a.engine)
{
    addRow ("Speakers (master)", outputs, 240, 44);
    addRow ("Headphones (cue)", headphones, 240, 44);

    level.setSliderStyle (juce::Slider::LinearHorizontal);
    level.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    level.setRange (0.0, 1.0, 0.0);
    level.setColour (juce::Slider::trackColourId, Theme::accentBlue);
    level.setColour (juce::Slider::backgroundColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
    level.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    addRow ("Headphone level", level, 200, 44);

    addRow ("Preview library tracks in headphones only", preview, 60, 44);
    addControl (deviceDialog, 36, 230);
    addNote (juce::String::fromUTF8 ("Use outputs 3\xe2\x80\x93" "4 of a DJ interface (or any device with four or more outputs) "
                                     "for headphones, so you can pre-listen without the audience hearing. The speakers "
                                     "play on outputs 1\xe2\x80\x93" "2."));

    outputs.onChange = [this] { outputChosen (outputs.getSelectedItemIndex()); };
    headphones.onChange = [this] { headphonesChosen (headphones.getSelectedItemIndex()); };

    level.onValueChange = [this]
    {
        // Without a live controller the change is dropped: it is neither heard nor saved.
        auto* live = LiveDecks::instance();
        if (live == nullptr)
            return;
        const double v = juce::jlimit (0.0, 1.0, level.getValue());
        // update() shows the controller's value, so it has to change together with the engine's
        // copy.
        live->cueVolume = v;
        engine->cueVolume.store ((float) v);
        live->savePrefs();
    };

    preview.onClick = [this]
    {
        auto* live = LiveDecks::instance();
        if (live == nullptr)
            return;
        live->previewInHeadphones = preview.getToggleState();
        // Previews move to the headphones only while that output runs; the preference is kept
        // either way.
        const bool route = live->previewInHeadphones && engine->cueRunning();
        engine->setSourceToCue (&app.preview.audioSource(), route);
        live->savePrefs();
    };

    deviceDialog.onClick = [this] { openDeviceDialog(); };

    // The device manager holds a plain pointer to this section, so the destructor has to take it
    // out again.
    engine->getDeviceManager().addChangeListener (this);
    update();
    setSize (520, totalHeight (520));
}

AudioSection::~AudioSection()
{
    engine->getDeviceManager().removeChangeListener (this);
}

void AudioSection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    update();
}

void AudioSection::update()
{
    auto& manager = engine->getDeviceManager();

    // Both lists are rebuilt without notification. Otherwise a refresh would count as a choice by
    // the user, and outputChosen() would pause the decks and call update() again.
    outputs.clear (juce::dontSendNotification);
    outputNames.clear();

    juce::AudioIODeviceType* type = nullptr;
    const auto& types = manager.getAvailableDeviceTypes();
    for (auto* t : types)
        if (t->getTypeName() == manager.getCurrentAudioDeviceType())
            type = t;
    // When no type carries the current name, the first one supplies the device names.
    if (type == nullptr && ! types.isEmpty())
        type = types.getFirst();

    if (type != nullptr)
        outputNames = type->getDeviceNames (false);
    // Item ids start at 1 because a combo box uses id 0 for no selection.
    for (int i = 0; i < outputNames.size(); ++i)
        outputs.addItem (outputNames[i], i + 1);

    const auto setup = manager.getAudioDeviceSetup();
    const int chosen = outputNames.indexOf (setup.outputDeviceName);
    if (chosen >= 0 && setup.outputDeviceName.isNotEmpty())
        outputs.setSelectedId (chosen + 1, juce::dontSendNotification);

    headphones.clear (juce::dontSendNotification);
    headphoneChannels.clear();
    headphones.addItem ("Off", 1);
    // Entry 0 is "Off", stored as channel -1; each pair added below appends its zero-based first
    // channel.
    headphoneChannels.add (-1);

    auto* device = manager.getCurrentAudioDevice();
    const int n = device != nullptr ? device->getOutputChannelNames().size() : 0;
    if (n > 3)
    {
        // Only whole pairs after the speakers' two are offered: 6 outputs give h = 2 and 4, shown
        // as 3–4 and 5–6, while 5 outputs give just 3–4.
        for (int h = 2; h + 2 <= n; h += 2)
        {
            headphones.addItem ("Outputs " + juce::String (h + 1) + juce::String::fromUTF8 ("\xe2\x80\x93") + juce::String (h + 2),
                                headphones.getNumItems() + 1);
            headphoneChannels.add (h);
        }
    }
    else
    {
        headphones.addSectionHeading ("This output has " + juce::String (n) + " channels");
    }

    const int c = engine->cueRunning() ? engine->cueChannel.load() : -1;
    // A channel that is not in the list, or -1 while the headphone output is not running, falls
    // back to entry 0, "Off".
    const int entry = juce::jmax (0, headphoneChannels.indexOf (c));
    headphones.setSelectedItemIndex (entry, juce::dontSendNotification);

    if (auto* live = LiveDecks::instance())
    {
        level.setValue (live->cueVolume, juce::dontSendNotification);
        preview.setToggleState (live->previewInHeadphones, juce::dontSendNotification);
    }
    preview.setEnabled (engine->cueRunning());
    repaint();
}

void AudioSection::outputChosen (int index)
{
    if (index < 0 || index >= outputNames.size())
        return;

    engine->deck (0).pause();
    engine->deck (1).pause();
    app.preview.stop();

    auto& manager = engine->getDeviceManager();
    // Starting from the current setup carries the input, sample rate and buffer size over to the
    // new device.
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = outputNames[index];
    // Channels 1 to 8 explicitly, so outputs 3-8 are open for the headphones.
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, 8, true);

    const auto error = manager.setAudioDeviceSetup (setup, true);
    // A failure is shown but does not end the method; update() below then selects whatever device
    // the manager reports.
    if (error.isNotEmpty())
        SettingsAlert::show ("Couldn't switch output", error);

    engine->saveDeviceState();
    if (auto* live = LiveDecks::instance())
        live->setCueChannel (engine->cueChannel.load());
    update();
}

void AudioSection::headphonesChosen (int index)
{
    if (index < 0 || index >= headphoneChannels.size())
        return;
    // Without a controller nothing is set, and update() puts the list back to the engine's state.
    if (auto* live = LiveDecks::instance())
        live->setCueChannel (headphoneChannels[index]);
    update();
}

void AudioSection::openDeviceDialog()
{
    // No inputs, 2 to 8 outputs shown as stereo pairs, and no MIDI lists.
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (engine->getDeviceManager(), 0, 0, 2, 8,
                                                                           false, false, true, false);
    selector->setSize (520, 420);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Audio device";
    options.dialogBackgroundColour = Theme::face;
    options.content.setOwned (selector.release());
    // launchAsync() returns at once, so the dialog owns the selector and deletes it on closing.
    // Changes made there reach this section through the change listener.
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    options.launchAsync();
}
