/*
 * Carries out the MIDI backend interface with JUCE ports, looking for the ALSA sequencer device
 * before it lists or opens anything. An opened input hands its messages straight from JUCE's input
 * thread to the callback given at opening, while an output sends at once on the caller's thread.
 * Installing a change callback takes a snapshot of both device lists and starts a timer that
 * compares later listings with it.
 */
#include "live/MidiBackend.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <unistd.h>

namespace orvantis::midi
{

namespace
{
    /** JUCE's ALSA code opens a sequencer client for every listing, and alsa-lib
        prints an error each time that fails: without the device, don't ask. */
    bool sequencerPresent()
    {
        // Asked anew at each call, so a sequencer that appears later is picked up by the next
        // poll. A missing node and one this user may not both read and write give the same answer.
        return ::access ("/dev/snd/seq", R_OK | W_OK) == 0;
    }

    // Keeps JUCE's order, which matters to the poll: it compares whole lists, so a mere reordering
    // counts as a change.
    std::vector<DeviceInfo> convert (const juce::Array<juce::MidiDeviceInfo>& list)
    {
        std::vector<DeviceInfo> result;
        for (const auto& d : list)
            result.push_back ({ d.name, d.identifier });
        return result;
    }

    // Takes two steps to set up: the constructor only stores the callback, and open() attaches the
    // device, so the callback is in place before a message can arrive.
    class SystemInput final : public InputPort, private juce::MidiInputCallback
    {
    public:
        explicit SystemInput (Backend::InputCallback cb) : callback (std::move (cb)) {}

        ~SystemInput() override
        {
            // Stopping joins JUCE's input thread: no callback runs after this.
            if (input != nullptr)
                input->stop();
            input.reset();
        }

        bool open (const juce::String& identifier)
        {
            input = juce::MidiInput::openDevice (identifier, this);
            if (input == nullptr)
                return false;
            // JUCE hands the device over stopped; without this call no message would come in.
            input->start();
            return true;
        }

    private:
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
        {
            callback (message);
        }

        Backend::InputCallback callback;
        std::unique_ptr<juce::MidiInput> input;
    };

    class SystemOutput final : public OutputPort
    {
    public:
        // The output must not be null, since send() uses it unchecked; openOutput() tests it
        // first.
        explicit SystemOutput (std::unique_ptr<juce::MidiOutput> o) : output (std::move (o)) {}
        void send (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

    private:
        std::unique_ptr<juce::MidiOutput> output;
    };

    class SystemBackend final : public Backend, private juce::Timer
    {
    public:
        // The timer must stop here, because the Timer base is destroyed only after the lists and
        // the callback that timerCallback() uses.
        ~SystemBackend() override { stopTimer(); }

        std::vector<DeviceInfo> inputs() override
        {
            return sequencerPresent() ? convert (juce::MidiInput::getAvailableDevices()) : std::vector<DeviceInfo>();
        }

        std::vector<DeviceInfo> outputs() override
        {
            return sequencerPresent() ? convert (juce::MidiOutput::getAvailableDevices()) : std::vector<DeviceInfo>();
        }

        std::unique_ptr<InputPort> openInput (const juce::String& identifier, InputCallback callback) override
        {
            if (! sequencerPresent())
                return nullptr;
            auto port = std::make_unique<SystemInput> (std::move (callback));
            if (! port->open (identifier))
                return nullptr;
            return port;
        }

        std::unique_ptr<OutputPort> openOutput (const juce::String& identifier) override
        {
            if (! sequencerPresent())
                return nullptr;
            auto o = juce::MidiOutput::openDevice (identifier);
            if (o == nullptr)
                return nullptr;
            return std::make_unique<SystemOutput> (std::move (o));
        }

        void onDevicesChanged (std::function<void()> cb) override
        {
            changed = std::move (cb);
            if (changed)
            {
                // Devices already present go into the snapshot and are not reported as a change,
                // so the caller has to connect those itself.
                lastInputs = inputs();
                lastOutputs = outputs();
                startTimer (1000);
            }
            else
            {
                stopTimer();
            }
        }

    private:
        void timerCallback() override
        {
            auto in = inputs();
            auto out = outputs();
            if (in == lastInputs && out == lastOutputs)
                return;
            // With the new lists stored, a device pulled out is reported at one tick and not again
            // at the next.
            lastInputs = std::move (in);
            lastOutputs = std::move (out);
            if (changed)
                changed();
        }

        std::function<void()> changed;
        std::vector<DeviceInfo> lastInputs, lastOutputs;
    };
}

std::shared_ptr<Backend> makeSystemBackend()
{
    return std::make_shared<SystemBackend>();
}

} // namespace orvantis::midi
