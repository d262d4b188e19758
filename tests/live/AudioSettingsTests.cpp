/*
 * Drives the audio settings section against a fake device type whose devices differ in their
 * number of outputs, and compares what the widgets show with the engine and the stored settings.
 * AudioRig builds an app on a temporary data folder, opens one of the fake devices and, unless
 * told not to, adds the live controller. A test then builds the section on that app and mostly
 * calls its handlers directly, which avoids waiting for the message loop. The rig has to exist
 * before the section and outlive it, since the section works on the rig's app.
 */
#include "LiveTestSupport.h"
#include "live/AudioSettings.h"
#include "settings/SettingsAlert.h"
#include "ui/Theme.h"

using namespace orvantis::test;

namespace
{
// The condition counts how often it is asked and turns true on call ticks + 1, so the wait is
// measured in polls of the message loop, not in time.
void settle (int ticks = 20)
{
    int n = 0;
    pumpMessagesUntil ([&] { return ++n > ticks; });
}

/** A test device that remembers the output channels it was asked for, or refuses to open. */
class NamedDevice : public TestAudioDevice
{
public:
    NamedDevice (const juce::String& name, int outputs, bool refuses)
        : TestAudioDevice (name, outputs), refusing (refuses) {}

    juce::String open (const juce::BigInteger& in, const juce::BigInteger& out, double rate, int block) override
    {
        // Recorded before the refusal, so the request can be read even when opening fails.
        requested = out;
        // JUCE takes a non-empty string from open() as the error, and this text ends up in the
        // alert.
        if (refusing)
            return "The device refused to open";
        return TestAudioDevice::open (in, out, rate, block);
    }

    juce::BigInteger requested;
    bool refusing;
};

/** Devices of 2, 4, 5, 6 and 8 outputs, and one that cannot be opened. */
class NamedDeviceType : public juce::AudioIODeviceType
{
public:
    // Registers under the same type name as the standard test devices, which is the name AudioRig
    // selects.
    NamedDeviceType() : juce::AudioIODeviceType (TestAudioDeviceType::typeName) {}

    static inline const std::pair<const char*, int> devices[] = {
        { "Two", 2 }, { "Four", 4 }, { "Five", 5 }, { "Six", 6 }, { "Eight", 8 }, { "Broken", 2 } };

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        juce::StringArray names;
        // No input names are listed, so these are output devices to JUCE.
        if (! wantInputNames)
            for (auto [name, n] : devices)
                names.add (name);
        return names;
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
    {
        return d == nullptr || asInput ? -1 : getDeviceNames (false).indexOf (d->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        // JUCE's device manager owns the device it gets. `last` merely points at it and must not
        // be read once the manager has replaced or closed that device.
        for (auto [name, n] : devices)
            if (outputName == name)
                return last = new NamedDevice (name, n, juce::String (name) == "Broken");
        return nullptr;
    }

    NamedDevice* last = nullptr;
};

// The members are initialised in this order, so the environment variable points at the temporary
// folder before AppState is built. They are destroyed in reverse, so the folder outlives the app.
struct AudioRig
{
    ScopedTempFolder data { "orvantis-audio-settings" };
    ScopedEnv env { "ORVANTIS_DATA", data.folder().getFullPathName() };
    std::unique_ptr<AppState> app = std::make_unique<AppState> (appStateDevices());
    NamedDeviceType* type = nullptr;
    std::shared_ptr<TestMidiBackend> midi = std::make_shared<TestMidiBackend>();
    std::unique_ptr<LiveDecks> live;

    explicit AudioRig (const juce::String& device, bool withLive = true, int storedCue = -1)
    {
        auto t = std::make_unique<NamedDeviceType>();
        // Taken before the move: afterwards the manager owns the type, and this pointer stays
        // valid as long as the manager does.
        type = t.get();
        auto& manager = app->engine.getDeviceManager();
        manager.addAudioDeviceType (std::move (t));
        manager.setCurrentAudioDeviceType (TestAudioDeviceType::typeName, true);
        open (device);
        // Must be stored before LiveDecks is built, because the controller picks up the stored
        // pair when it starts. -1 means off.
        app->settings()->setValue ("decks.cueChannel", storedCue);
        if (withLive)
            live = std::make_unique<LiveDecks> (*app, LiveDecks::Clock::system(), midi);
    }

    ~AudioRig()
    {
        // The controller holds a reference to the app, so it goes first; the device is closed
        // while the engine still exists.
        live.reset();
        app->engine.getDeviceManager().closeAudioDevice();
        app.reset();
    }

    void open (const juce::String& name, int channels = 8)
    {
        auto setup = app->engine.getDeviceManager().getAudioDeviceSetup();
        setup.outputDeviceName = name;
        // Without this JUCE would choose the default channels itself and ignore the mask set
        // below.
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        setup.outputChannels.setRange (0, channels, true);
        app->engine.getDeviceManager().setAudioDeviceSetup (setup, true);
    }
};

juce::StringArray itemTexts (juce::ComboBox& box)
{
    juce::StringArray texts;
    // Section headers get a "# " prefix, so a comparison can tell an explaining header from an
    // item that can be chosen.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
        texts.add ((it.getItem().isSectionHeader ? "# " : "") + it.getItem().text);
    return texts;
}

const juce::String dash = juce::String::fromUTF8 ("\xe2\x80\x93");
}

TEST (AudioSettingsSection, HeadphonePairsFollowTheDevice)
{
    AudioRig rig ("Two");
    // Pairs start at output 3, and a single leftover channel makes no pair: five outputs offer the
    // same as four.
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "Two", { "Off", "# This output has 2 channels" } },
        { "Four", { "Off", "Outputs 3" + dash + "4" } },
        { "Five", { "Off", "Outputs 3" + dash + "4" } },
        { "Six", { "Off", "Outputs 3" + dash + "4", "Outputs 5" + dash + "6" } },
        { "Eight", { "Off", "Outputs 3" + dash + "4", "Outputs 5" + dash + "6", "Outputs 7" + dash + "8" } },
    };
    for (const auto& [device, expected] : cases)
    {
        SCOPED_TRACE (device);
        rig.open (device);
        AudioSection section (*rig.app);
        EXPECT_EQ (itemTexts (section.headphones), expected);
        EXPECT_EQ (section.outputs.getText(), device);
        // All six devices are listed, the one that refuses to open included.
        EXPECT_EQ (section.outputs.getNumItems(), 6);
        EXPECT_EQ (section.headphones.getSelectedItemIndex(), 0) << "Off";
        EXPECT_EQ (section.headphoneChannels[0], -1);
    }
}

TEST (AudioSettingsSection, ChoosingAPairRoutesTheHeadphones)
{
    AudioRig rig ("Six");
    AudioSection section (*rig.app);
    EXPECT_FALSE (section.preview.isEnabled()) << "no headphone pair runs";

    // The argument is the row in the box, while the stored channel is the zero-based first output
    // of the pair: row 2 is outputs 5 and 6, so channel 4.
    section.headphonesChosen (2);   // Outputs 5-6
    EXPECT_EQ (rig.app->engine.cueChannel.load(), 4);
    EXPECT_EQ (rig.app->settings()->getIntValue ("decks.cueChannel"), 4);
    EXPECT_EQ (section.headphones.getText(), "Outputs 5" + dash + "6");
    EXPECT_TRUE (section.preview.isEnabled());

    // The preview goes to the headphones while the switch is on and a pair runs.
    ASSERT_TRUE (section.preview.getToggleState());
    EXPECT_TRUE (rig.app->engine.isSourceToCue (&rig.app->preview.audioSource()));
    // JUCE delivers triggerClick() through the message loop, hence the settle() before the checks.
    section.preview.triggerClick();
    settle (3);
    EXPECT_FALSE (rig.live->previewInHeadphones);
    EXPECT_FALSE (rig.app->engine.isSourceToCue (&rig.app->preview.audioSource()));
    EXPECT_FALSE (rig.app->settings()->getBoolValue ("decks.previewInHeadphones", true));

    section.headphonesChosen (0);   // Off
    EXPECT_EQ (rig.app->engine.cueChannel.load(), -1);
    // The default of 99 tells a stored -1 from a key that was never written.
    EXPECT_EQ (rig.app->settings()->getIntValue ("decks.cueChannel", 99), -1);
    EXPECT_FALSE (section.preview.isEnabled());
}

TEST (AudioSettingsSection, StoredPairTheDeviceCannotPlayShowsOff)
{
    AudioRig rig ("Two", true, 4);
    // The controller passes the stored pair on although the device has two outputs. The section
    // shows "Off" without wiping the choice, which can apply again on a larger device.
    EXPECT_EQ (rig.app->engine.cueChannel.load(), 4);
    AudioSection section (*rig.app);
    EXPECT_EQ (section.headphones.getText(), "Off");
    EXPECT_FALSE (section.preview.isEnabled());

    // With the preview switch on but no running pair, the preview stays on the master.
    rig.live->previewInHeadphones = false;
    section.update();
    // The state is set silently and the handler called by hand, so the result is there at once and
    // does not depend on the button being enabled.
    section.preview.setToggleState (true, juce::dontSendNotification);
    section.preview.onClick();
    EXPECT_TRUE (rig.live->previewInHeadphones);
    EXPECT_FALSE (rig.app->engine.isSourceToCue (&rig.app->preview.audioSource()));
}

TEST (AudioSettingsSection, LevelWritesOnEveryMove)
{
    AudioRig rig ("Four");
    AudioSection section (*rig.app);
    EXPECT_DOUBLE_EQ (section.level.getValue(), rig.live->cueVolume);
    for (double v : { 0.25, 0.6, 1.0 })
    {
        // Synchronous notification makes the slider's handler finish before the three checks:
        // controller, engine and settings.
        section.level.setValue (v, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (rig.live->cueVolume, v);
        EXPECT_FLOAT_EQ (rig.app->engine.cueVolume.load(), (float) v);
        EXPECT_DOUBLE_EQ (rig.app->settings()->getDoubleValue ("decks.cueVolume"), v);
    }
}

TEST (AudioSettingsSection, SwitchingOutputAsksForEightChannelsAndReportsRefusals)
{
    AudioRig rig ("Two");
    // Channel 2 is outputs 3 and 4, which the two-output device cannot play; the pair has to start
    // by itself after the switch.
    rig.app->settings()->setValue ("decks.cueChannel", 2);
    rig.live->setCueChannel (2);
    AudioSection section (*rig.app);

    section.outputChosen (section.outputNames.indexOf ("Six"));
    ASSERT_NE (rig.type->last, nullptr);
    EXPECT_EQ (rig.type->last->getName(), "Six");
    EXPECT_EQ (rig.type->last->requested.toInteger(), 0xff) << "channels 1 to 8 whatever the device has";
    EXPECT_TRUE (rig.app->engine.cueRunning()) << "the stored pair applies again on the new device";
    EXPECT_EQ (section.headphones.getText(), "Outputs 3" + dash + "4");
    EXPECT_TRUE (orvantis::Library::dataFolder().getChildFile ("audio-device.xml").loadFileAsString().contains ("Six"))
        << "the set-up is saved";

    juce::StringArray alerts;
    // The lambda refers to the local `alerts`, so the presenter must be cleared before this test
    // ends.
    SettingsAlert::presenter = [&] (const juce::String& t, const juce::String& m) { alerts.add (t + ": " + m); };
    section.outputChosen (section.outputNames.indexOf ("Broken"));
    SettingsAlert::presenter = nullptr;
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_EQ (alerts[0], "Couldn't switch output: The device refused to open");
    EXPECT_FALSE (rig.app->engine.deck (0).isPlaying());
    // A failed switch leaves no open device, hence 0 channels rather than the six of the previous
    // one.
    EXPECT_EQ (itemTexts (section.headphones), juce::StringArray ({ "Off", "# This output has 0 channels" }));
    EXPECT_FALSE (section.preview.isEnabled());

    section.outputChosen (-1);
    section.outputChosen (99);   // nothing happens
}

TEST (AudioSettingsSection, WithoutALiveControllerOnlyTheWidgetsMove)
{
    AudioRig rig ("Six", false);
    AudioSection section (*rig.app);
    EXPECT_DOUBLE_EQ (section.level.getValue(), 0.0);
    EXPECT_FALSE (section.preview.getToggleState());
    section.level.setValue (0.5, juce::sendNotificationSync);
    // The slider may move, but with no controller behind it nothing may reach the settings.
    // Likewise the headphone choice below falls back to "Off".
    EXPECT_FALSE (rig.app->settings()->containsKey ("decks.cueVolume"));
    section.headphonesChosen (1);
    EXPECT_EQ (rig.app->engine.cueChannel.load(), -1);
    EXPECT_EQ (section.headphones.getText(), "Off");
}

TEST (AudioSettingsSection, DeviceDialog)
{
    AudioRig rig ("Eight");
    AudioSection section (*rig.app);
    section.openDeviceDialog();
    settle (5);
    juce::DialogWindow* dialog = nullptr;
    // The dialog is a top-level window, so it is looked up on the desktop by its type.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            dialog = d;
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Audio device");
    auto* selector = dynamic_cast<juce::AudioDeviceSelectorComponent*> (dialog->getContentComponent());
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (dialog->getBackgroundColour(), Theme::face);
    // The selector inside refers to the rig's device manager, so the dialog must be gone before
    // the rig is.
    delete dialog;
}
