#pragma once

#include "live/MidiBackend.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvantis::test
{

/** A scripted MIDI system for tests: devices come and go by hand, bytes arrive
    from a thread of the backend's own (as a controller's do from JUCE's input
    thread), and every message sent to an output is recorded with its time.
    Outputs can be told to refuse to open. */
class TestMidiBackend final : public orvantis::midi::Backend
{
public:
    struct Sent
    {
        juce::String output;            // the output's identifier
        std::vector<std::uint8_t> bytes;
        double timeMs = 0.0;            // juce::Time::getMillisecondCounterHiRes
    };

    ~TestMidiBackend() override { std::lock_guard<std::mutex> l (lock); }

    //==========================================================================
    // Scripting. Message thread.

    void addInput (const juce::String& name, const juce::String& identifier)
    {
        std::lock_guard<std::mutex> l (lock);
        inputList.push_back ({ name, identifier });
    }
    void addOutput (const juce::String& name, const juce::String& identifier)
    {
        std::lock_guard<std::mutex> l (lock);
        outputList.push_back ({ name, identifier });
    }
    /** Removes a device from both lists (an open port stays open but hears nothing). */
    void remove (const juce::String& identifier)
    {
        std::lock_guard<std::mutex> l (lock);
        const auto gone = [&] (const orvantis::midi::DeviceInfo& d) { return d.identifier == identifier; };
        inputList.erase (std::remove_if (inputList.begin(), inputList.end(), gone), inputList.end());
        outputList.erase (std::remove_if (outputList.begin(), outputList.end(), gone), outputList.end());
    }
    /** What the system's poll would report after a plug or unplug. */
    void announceChange()
    {
        if (changed)
            changed();
    }
    void refuseOutputs (bool refuse) { refusing = refuse; }

    /** Delivers messages to an open input from a new thread and waits for it:
        the callbacks run on that thread, as JUCE's do on its MIDI thread. Returns
        how many were delivered (0 when the input is not open). */
    int inject (const juce::String& inputIdentifier, const std::vector<std::vector<std::uint8_t>>& messages)
    {
        int delivered = 0;
        std::thread midiThread ([&]
        {
            for (const auto& bytes : messages)
            {
                std::lock_guard<std::mutex> l (lock);
                for (auto* port : openInputs)
                    if (port->identifier == inputIdentifier)
                    {
                        port->callback (juce::MidiMessage (bytes.data(), (int) bytes.size()));
                        ++delivered;
                    }
            }
        });
        midiThread.join();
        return delivered;
    }

    std::vector<Sent> sent() const
    {
        std::lock_guard<std::mutex> l (lock);
        return sentList;
    }
    void clearSent()
    {
        std::lock_guard<std::mutex> l (lock);
        sentList.clear();
    }
    int openInputCount() const
    {
        std::lock_guard<std::mutex> l (lock);
        return (int) openInputs.size();
    }
    juce::StringArray openedInputs() const
    {
        std::lock_guard<std::mutex> l (lock);
        return everOpened;
    }

    //==========================================================================
    std::vector<orvantis::midi::DeviceInfo> inputs() override
    {
        std::lock_guard<std::mutex> l (lock);
        return inputList;
    }
    std::vector<orvantis::midi::DeviceInfo> outputs() override
    {
        std::lock_guard<std::mutex> l (lock);
        return outputList;
    }

    std::unique_ptr<orvantis::midi::InputPort> openInput (const juce::String& identifier, InputCallback cb) override
    {
        std::lock_guard<std::mutex> l (lock);
        const bool listed = std::any_of (inputList.begin(), inputList.end(),
                                         [&] (const auto& d) { return d.identifier == identifier; });
        if (! listed)
            return nullptr;
        auto port = std::make_unique<Input> (*this, identifier, std::move (cb));
        openInputs.push_back (port.get());
        everOpened.add (identifier);
        return port;
    }

    std::unique_ptr<orvantis::midi::OutputPort> openOutput (const juce::String& identifier) override
    {
        std::lock_guard<std::mutex> l (lock);
        const bool listed = std::any_of (outputList.begin(), outputList.end(),
                                         [&] (const auto& d) { return d.identifier == identifier; });
        if (! listed || refusing)
            return nullptr;
        return std::make_unique<Output> (*this, identifier);
    }

    void onDevicesChanged (std::function<void()> cb) override { changed = std::move (cb); }

private:
    struct Input final : orvantis::midi::InputPort
    {
        Input (TestMidiBackend& b, juce::String id, InputCallback cb)
            : owner (b), identifier (std::move (id)), callback (std::move (cb)) {}

        // Taking the lock waits for a delivery in progress: no callback after this.
        ~Input() override
        {
            std::lock_guard<std::mutex> l (owner.lock);
            auto& v = owner.openInputs;
            v.erase (std::remove (v.begin(), v.end(), this), v.end());
        }

        TestMidiBackend& owner;
        juce::String identifier;
        InputCallback callback;
    };

    struct Output final : orvantis::midi::OutputPort
    {
        Output (TestMidiBackend& b, juce::String id) : owner (b), identifier (std::move (id)) {}

        void send (const juce::MidiMessage& m) override
        {
            std::lock_guard<std::mutex> l (owner.lock);
            owner.sentList.push_back ({ identifier, { m.getRawData(), m.getRawData() + m.getRawDataSize() },
                                        juce::Time::getMillisecondCounterHiRes() });
        }

        TestMidiBackend& owner;
        juce::String identifier;
    };

    mutable std::mutex lock;
    std::vector<orvantis::midi::DeviceInfo> inputList, outputList;
    std::vector<Input*> openInputs;
    juce::StringArray everOpened;
    std::vector<Sent> sentList;
    std::function<void()> changed;
    bool refusing = false;
};

} // namespace orvantis::test
