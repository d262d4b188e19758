#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvantis::midi
{

/** One MIDI port as the system lists it. */
struct DeviceInfo
{
    juce::String name;          // what the user sees
    juce::String identifier;    // stable for as long as the device stays plugged in

    bool operator== (const DeviceInfo& o) const { return name == o.name && identifier == o.identifier; }
};

/** An open input port. Destroying it stops it: once the destructor returns, its
    callback is never called again. */
class InputPort
{
public:
    virtual ~InputPort() = default;
};

/** An open output port. */
class OutputPort
{
public:
    virtual ~OutputPort() = default;
    /** Sends one message now. Message thread. */
    virtual void send (const juce::MidiMessage& message) = 0;
};

/** Where the MIDI controller lists, opens and talks to devices: the system's
    ports in the program, a scripted set of devices in tests (there is no MIDI
    hardware and no way to make virtual ports here). Message thread, apart from
    the input callbacks. */
class Backend
{
public:
    virtual ~Backend() = default;

    /** Called on the MIDI input thread with each incoming message. */
    using InputCallback = std::function<void (const juce::MidiMessage&)>;

    virtual std::vector<DeviceInfo> inputs() = 0;
    virtual std::vector<DeviceInfo> outputs() = 0;
    /** Opens and starts an input; null when it cannot be opened. */
    virtual std::unique_ptr<InputPort> openInput (const juce::String& identifier, InputCallback callback) = 0;
    /** Opens an output; null when it cannot be opened. */
    virtual std::unique_ptr<OutputPort> openOutput (const juce::String& identifier) = 0;
    /** Installs the function called on the message thread whenever the device
        lists change (an empty one stops the calls). */
    virtual void onDevicesChanged (std::function<void()> callback) = 0;
};

/** The system's MIDI ports through JUCE (ALSA here). JUCE 7 gives no device-list
    notification, so the lists are polled once a second; without an ALSA
    sequencer device nothing is listed and nothing is opened, so alsa-lib does not
    print its open error at every poll. */
std::shared_ptr<Backend> makeSystemBackend();

} // namespace orvantis::midi
