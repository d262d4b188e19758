#pragma once

#include "live/MidiBackend.h"
#include "live/MidiMapping.h"
#include "live/MidiPresets.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

/** Connects the program to DJ controllers. Every input the backend lists is
    opened; incoming channel messages are decoded on the MIDI input thread and
    posted to the message thread, where they either complete a MIDI learn or
    become commands through the mapping. In the other direction a 100 ms timer
    sends a controller light whenever the state of a bound button changes, and
    the SysEx messages a recognised controller needs. The mapping lives in the
    settings key "midi.mapping" and is saved after every change.

    Threads: `handleIncoming` runs on the MIDI input thread and only decodes and
    posts; everything else runs on the message thread. A posted event holds a
    weak reference to `alive`, so one still queued when the controller goes
    does nothing. */
class MidiController : public juce::ChangeBroadcaster, private juce::Timer
{
public:
    /** Reads the mapping and the lights switch, opens every input, then starts
        the 100 ms timer. Message thread. */
    MidiController (juce::PropertiesFile& settings, std::shared_ptr<orvantis::midi::Backend> backend);
    /** Drops queued events, stops the timer and every input; switches no light off. */
    ~MidiController() override;

    /** Names of the open inputs, in the order the backend lists them. */
    juce::StringArray inputNames() const;
    /** Writes the mapping's JSON into "midi.mapping". */
    void save();
    /** Applies a built-in preset; `preset` must be an element of `orvantis::midi::presets()`. */
    void loadPreset (const orvantis::midi::Preset& preset);
    /** Replaces the mapping from a mapping file; an empty string on success, else the error text. */
    juce::String importMapping (const juce::File& file);
    /** Sets one control's light on every active device (pitch bend has none). */
    void send (const orvantis::midi::Control& control, bool on);
    /** Reopens every input and recognises controllers; runs when the device lists change. */
    void connectAll();
    /** Message-thread handling of one event from the input with that identifier. */
    void receive (const orvantis::midi::Event& event, const juce::String& inputIdentifier);
    /** The output paired with an input (opened on first use), or null. */
    orvantis::midi::OutputPort* outputFor (const juce::String& inputIdentifier);
    /** Sends a complete F0 .. F7 message to the input's paired output; anything else is not sent. */
    void sendSysEx (const juce::String& inputIdentifier, const std::vector<std::uint8_t>& message);
    /** One 100 ms step: changed lights, then the periodic SysEx. The timer calls it. */
    void tick();

    /** The event a channel message decodes to; empty for what is ignored
        (system messages, aftertouch, program change). Any thread. */
    static std::optional<orvantis::midi::Event> decode (const juce::MidiMessage& message);
    /** The text `receive` shows for an event ("Note 36 · ch 1 on"). */
    static juce::String describe (const orvantis::midi::Event& event);
    /** The command a binding makes of an event; empty when it asks for nothing. */
    static std::optional<orvantis::midi::Command> commandFor (const orvantis::midi::Binding& binding,
                                                              const orvantis::midi::Event& event);

    static constexpr const char* importError = "That file isn't a Orvantis controller mapping.";

    //==========================================================================
    std::function<void (const orvantis::midi::Command&)> onCommand;
    std::function<std::optional<bool> (const orvantis::midi::Action&)> lightState;
    juce::String lastMessage;
    orvantis::midi::Action learnTarget;
    bool learning = false;
    std::map<juce::String, const orvantis::midi::Preset*> presetDevices;   // input identifier -> preset
    std::int64_t timerTicks = 0;     // 64-bit: ticks x 100 ms would overflow an int after 24.8 days
    juce::PropertiesFile& settings;
    orvantis::midi::Mapping mapping;
    bool lightsOn = true;

    struct OpenInput
    {
        orvantis::midi::DeviceInfo device;
        std::unique_ptr<orvantis::midi::InputPort> port;
    };
    std::vector<OpenInput> inputs;
    std::map<juce::String, std::unique_ptr<orvantis::midi::OutputPort>> outputs;   // may hold null
    std::set<juce::String> activeDevices;
    std::map<orvantis::midi::Control, bool> sentLights;

private:
    void timerCallback() override { tick(); }
    /** MIDI input thread: decode and post. */
    void handleIncoming (const juce::String& identifier, const juce::MidiMessage& message);
    void lightsOffForMapping();

    std::shared_ptr<orvantis::midi::Backend> backend;
    std::shared_ptr<std::atomic<bool>> alive;

    JUCE_DECLARE_NON_COPYABLE (MidiController)
};
