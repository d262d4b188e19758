/*
 * Turns MIDI input into commands and sends light states back to the controllers in use. A message
 * is decoded on the input thread and posted to the message thread, where it either completes a
 * pending learn or is matched against the mapping and scaled into a command. In the other
 * direction, tick() asks for the state of each mapped button and sends just what differs from the
 * record of sent lights. Each change of the device lists closes and reopens the ports, which also
 * empties that record and lets a recognised controller fill an empty mapping with its preset.
 */
#include "live/MidiController.h"

#include "app/Analytics.h"

#include <cstdio>
#include <cstring>

using namespace orvantis::midi;

namespace
{
    /** Lower case without a trailing " output", " input", " out" or " in": an
        input and its output often differ only there. */
    juce::String normalisedName (const juce::String& name)
    {
        // The suffixes are tried once each in this order, so "Pad Output" and "Pad In" both become
        // "pad".
        auto s = name.toLowerCase();
        for (const char* suffix : { " output", " input", " out", " in" })
            if (s.endsWith (suffix))
                s = s.dropLastCharacters ((int) std::strlen (suffix));
        return s.trim();
    }
}

MidiController::MidiController (juce::PropertiesFile& settingsFile, std::shared_ptr<Backend> midiBackend)
    : settings (settingsFile), backend (std::move (midiBackend)), alive (std::make_shared<std::atomic<bool>> (true))
{
    jassert (backend != nullptr);
    const auto stored = settings.getValue ("midi.mapping");
    if (stored.isNotEmpty())
    {
        if (auto m = Mapping::fromJSON (stored))
        {
            mapping = *m;
        }
        else
        {
            // The next save (at the latest when a known controller is plugged in)
            // replaces the value: keep what the user had where it can be found.
            settings.setValue ("midi.mapping.unreadable", stored);
            std::printf ("[settings] midi.mapping could not be read; the default mapping is used and the old "
                         "text is kept as midi.mapping.unreadable\n");
        }
    }
    lightsOn = settings.getBoolValue ("midi.lights", true);
    // The stored mapping has to be loaded before the connectAll() below, which takes an empty
    // mapping as leave to load a preset. Registering first also covers a device plugged in between
    // the two calls: the system backend's snapshot lacks it, so the next poll reports a change.
    backend->onDevicesChanged ([this] { connectAll(); });
    connectAll();
    startTimer (100);
}

MidiController::~MidiController()
{
    // Messages already posted to the message thread check this flag and are dropped from here on.
    // The backend is shared and may outlive the controller, so its callback, which holds a bare
    // `this`, is removed as well.
    alive->store (false);
    stopTimer();
    backend->onDevicesChanged ({});
    inputs.clear();     // stops them: no input callback runs after this
    outputs.clear();
    alive.reset();
}

juce::StringArray MidiController::inputNames() const
{
    juce::StringArray names;
    for (const auto& i : inputs)
        names.add (i.device.name);
    return names;
}

void MidiController::save()
{
    settings.setValue ("midi.mapping", mapping.toJSON());
}

// Has to run while the old bindings are still in place, because afterwards nothing tells which
// lights they had lit. Continuous actions have no light and are passed over.
void MidiController::lightsOffForMapping()
{
    const auto bindings = mapping.bindings;
    for (const auto& b : bindings)
        if (! b.action.isContinuous())
            send (b.control, false);
}

void MidiController::loadPreset (const Preset& preset)
{
    lightsOffForMapping();
    mapping.name = preset.mapping.name;
    mapping.multi = preset.mapping.multi;
    mapping.bindings = preset.mapping.bindings;
    save();
    settings.setValue ("midi.preset", preset.name);
    // Forgetting what was sent makes the next tick send every known state again, also for controls
    // that the old and new mapping share.
    sentLights.clear();
    // Presets are compared by address, so `preset` has to be the very object that presetFor()
    // returned. During connectAll() a newly found device is not in this map yet; it is activated
    // there through the stored preset name.
    for (const auto& [id, p] : presetDevices)
        if (p == &preset)
            activeDevices.insert (id);
    sendChangeMessage();
}

// Returns an empty string on success. On failure it returns the error text before anything is
// touched, so the current mapping and its lights stay as they were.
juce::String MidiController::importMapping (const juce::File& file)
{
    juce::String text;
    // The size is checked before reading, so an oversized file is never loaded into memory; its
    // text stays empty, as for a missing file.
    if (file.existsAsFile() && file.getSize() <= (juce::int64) Mapping::maxJsonBytes)
        text = file.loadFileAsString();
    const auto m = Mapping::fromJSON (text);
    if (! m)
        return importError;

    lightsOffForMapping();
    mapping.name = m->name;
    mapping.multi = m->multi;
    mapping.bindings = m->bindings;
    // With the name cleared, connectAll() no longer activates a device just because it matches the
    // preset used before.
    settings.setValue ("midi.preset", juce::String());
    save();
    sendChangeMessage();
    return {};
}

void MidiController::send (const Control& control, bool on)
{
    // A pitch bend control has no light to switch, and it is kept out of the sent record too.
    if (control.kind == Control::pitchBend)
        return;
    sentLights[control] = on;

    // Controls store channels from 0 and JUCE counts from 1, so 0 becomes 1 and anything above 15
    // becomes 16. Numbers wrap into 0 to 127 instead: 130 gives 2 and -1 gives 127.
    const int channel = juce::jlimit (0, 15, control.channel) + 1;
    const int number = ((control.number % 128) + 128) % 128;
    juce::MidiMessage message;
    if (control.kind == Control::cc)
        message = juce::MidiMessage::controllerEvent (channel, number, on ? 127 : 0);
    else if (on)
        message = juce::MidiMessage::noteOn (channel, number, (juce::uint8) 127);
    else
        message = juce::MidiMessage::noteOff (channel, number, (juce::uint8) 0);

    for (const auto& id : activeDevices)
        if (auto* out = outputFor (id))
            out->send (message);
}

// Finds the output that belongs to an input by name, as the two have separate identifiers. The
// exact name is tried first; if there is none or it won't open, the names are compared without
// their direction suffix. The returned pointer belongs to the cache and is valid until
// connectAll() clears it.
OutputPort* MidiController::outputFor (const juce::String& inputIdentifier)
{
    if (auto it = outputs.find (inputIdentifier); it != outputs.end())
        return it->second.get();

    juce::String name;
    bool found = false;
    for (const auto& d : backend->inputs())
        if (d.identifier == inputIdentifier)
        {
            name = d.name;      // several with one identifier: the last
            found = true;
        }

    std::unique_ptr<OutputPort> port;
    if (found)
    {
        const auto available = backend->outputs();
        for (const auto& d : available)
            if (d.name == name)
            {
                port = backend->openOutput (d.identifier);
                break;
            }
        if (port == nullptr)
        {
            const auto wanted = normalisedName (name);
            for (const auto& d : available)
                if (normalisedName (d.name) == wanted)
                {
                    port = backend->openOutput (d.identifier);
                    break;
                }
        }
    }
    // A failed search is cached as null too, so the devices are not listed again for every light;
    // the next connectAll() clears it and allows another try.
    auto& slot = outputs[inputIdentifier];
    slot = std::move (port);
    return slot.get();
}

void MidiController::sendSysEx (const juce::String& inputIdentifier, const std::vector<std::uint8_t>& message)
{
    // Only a complete frame with at least one byte between 0xF0 and 0xF7 goes out. An empty
    // vector, as for a preset with no such message, stops at the size test before front() is
    // reached.
    if (message.size() <= 2 || message.front() != 0xF0 || message.back() != 0xF7)
        return;
    // JUCE adds the two frame bytes itself, so they are cut off here: F0 01 02 F7 is passed as the
    // two bytes 01 02.
    if (auto* out = outputFor (inputIdentifier))
        out->send (juce::MidiMessage::createSysExMessage (message.data() + 1, (int) message.size() - 2));
}

void MidiController::tick()
{
    if (lightsOn && ! activeDevices.empty() && lightState)
    {
        for (size_t i = 0; i < mapping.bindings.size(); ++i)
        {
            // A copy, with the size read again on each pass, so the loop stays valid if the
            // lightState callback changes the bindings.
            const auto b = mapping.bindings[i];
            if (b.action.isContinuous() || b.control.kind == Control::pitchBend)
                continue;
            // No value means the state is unknown, and the light is left as it is.
            if (const auto state = lightState (b.action))
            {
                const auto sent = sentLights.find (b.control);
                if (sent == sentLights.end() || sent->second != *state)
                    send (b.control, *state);
            }
        }
    }

    // Each call counts as 100 ms, the interval set in the constructor. A repeatMs of 300 sends at
    // every third tick, while 250 sends at every fifth, because 500 is the first multiple of 100
    // that 250 divides.
    ++timerTicks;
    for (const auto& [id, preset] : presetDevices)
        if (preset->repeatMs > 0 && (timerTicks * 100) % preset->repeatMs == 0)
            sendSysEx (id, preset->repeatSysEx);
}

// Rebuilds all ports from scratch, so pointers from outputFor() do not survive it. An input that
// fails to open is left out of the list but can still be recognised by its name below.
void MidiController::connectAll()
{
    inputs.clear();
    outputs.clear();

    const auto available = backend->inputs();
    for (const auto& d : available)
    {
        // The network MIDI session every Mac-made setup shares is never a controller.
        if (d.name == "Network Session 1")
            continue;
        const auto id = d.identifier;
        if (auto port = backend->openInput (id, [this, id] (const juce::MidiMessage& m) { handleIncoming (id, m); }))
            inputs.push_back ({ d, std::move (port) });
    }

    // A controller that was plugged in again may have lost its lights, so the next tick sends them
    // all.
    sentLights.clear();

    std::map<juce::String, const Preset*> recognised;
    for (const auto& d : available)
        if (const auto* p = presetFor (d.name))
            recognised[d.identifier] = p;

    for (const auto& [id, preset] : recognised)
    {
        // Only an empty mapping is filled, so the user's own bindings are never replaced by
        // plugging something in. Once one preset has supplied bindings, a second controller found
        // in the same pass loads nothing.
        if (mapping.bindings.empty())
        {
            loadPreset (*preset);
            juce::NamedValueSet params;
            params.set ("controller", preset->name);
            Analytics::event ("midi_preset", params);
        }
        if (presetDevices.find (id) == presetDevices.end())
        {
            // This follows loadPreset() on purpose: the name stored there is what activates the
            // controller that has just supplied the mapping.
            if (settings.getValue ("midi.preset") == preset->name)
                activeDevices.insert (id);
            sendSysEx (id, preset->initSysEx);
        }
    }

    // Replaced after the loop, which needs the previous set to tell new arrivals. A controller
    // that stays connected is not initialised twice; one that was unplugged drops out here and
    // gets its init message again on return.
    presetDevices = std::move (recognised);
    sendChangeMessage();
}

// Uses no member state, which lets the input thread call it. Messages other than notes,
// controllers and pitch bend give nothing.
std::optional<Event> MidiController::decode (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    if (size < 1)
        return {};
    const int status = data[0];
    if (status < 0x80 || status >= 0xF0)
        return {};

    // A data byte missing from a short message reads as 0, and the mask keeps each value within 0
    // to 127.
    const auto byte = [&] (int i) { return i < size ? (int) (data[i] & 0x7F) : 0; };
    Event e;
    e.channel = status & 0x0F;
    switch (status & 0xF0)
    {
        case 0x90:
            e.kind = Control::note;
            e.number = byte (1);
            e.value = byte (2);     // velocity 0 is a note-off
            return e;
        case 0x80:
            e.kind = Control::note;
            e.number = byte (1);
            e.value = 0;
            return e;
        case 0xB0:
            e.kind = Control::cc;
            e.number = byte (1);
            e.value = byte (2);
            return e;
        case 0xE0:
            e.kind = Control::pitchBend;
            e.number = 0;
            // The low seven bits come first in the message, so the centre position, bytes 0 and
            // 64, gives 64 * 128 + 0 = 8192.
            e.value = byte (2) * 128 + byte (1);
            return e;
        default:
            return {};
    }
}

juce::String MidiController::describe (const Event& e)
{
    juce::String text = e.kind == Control::note ? "Note " + juce::String (e.number)
                      : e.kind == Control::cc   ? "CC " + juce::String (e.number)
                                                : juce::String ("Pitch bend");
    // Channels are stored from 0 and shown from 1, so note 60 on stored channel 0 reads "Note 60 ·
    // ch 1 on".
    text << juce::String::fromUTF8 (" \xc2\xb7 ch ") << (e.channel + 1);
    if (e.kind == Control::note)
        text << (e.value > 0 ? " on" : " off");
    else
        text << " = " << e.value;
    return text;
}

// The action decides the kind of command: signed steps for a relative one, 0 to 1 for a continuous
// one, press or release for the rest. Inversion applies to the first two only.
std::optional<Command> MidiController::commandFor (const Binding& binding, const Event& e)
{
    Command c;
    c.action = binding.action;
    const double range = e.kind == Control::pitchBend ? 16383.0 : 127.0;

    if (binding.action.isRelative())
    {
        c.kind = Command::relative;
        // One click down is 127 in two's complement (127 - 128 = -1) and 63 with offset 64 (63 -
        // 64 = -1). Any other encoding takes the distance from the middle, from -8 at 0 to +8 at
        // full range. A note steps by 1 when pressed.
        double step = 0.0;
        if (e.kind == Control::note)
            step = e.value > 0 ? 1.0 : 0.0;
        else if (binding.encoding == relativeTwosComplement)
            step = e.value < 64 ? e.value : e.value - 128;
        else if (binding.encoding == relativeOffset64)
            step = e.value - 64;
        else
            step = (e.value / range - 0.5) * 16.0;
        // A note release or a centred value moves nothing, so no command is made.
        if (step == 0.0)
            return {};
        c.value = binding.invert ? -step : step;
        return c;
    }

    if (binding.action.isContinuous())
    {
        c.kind = Command::absolute;
        if (e.kind == Control::note)
            c.value = ((e.value > 0) != binding.invert) ? 1.0 : 0.0;
        else
            c.value = binding.invert ? 1.0 - e.value / range : e.value / range;
        return c;
    }

    // Any value but 0 is a press, so a controller button that sends 1 works like one that sends
    // 127.
    c.kind = e.value == 0 ? Command::release : Command::press;
    c.value = 0.0;
    return c;
}

void MidiController::receive (const Event& e, const juce::String& inputIdentifier)
{
    lastMessage = describe (e);

    if (learning)
    {
        // The release of a key pressed before learning began must not be taken as the chosen
        // control.
        if (e.kind == Control::note && e.value == 0)
            return;
        Binding b;
        b.control = { e.kind, e.channel, e.number };
        b.action = learnTarget;
        // The first value shows the encoding: slow turns send values near 64 with an offset, such
        // as 63 or 65, but near the ends in two's complement, such as 1 or 127.
        if (e.kind == Control::cc && learnTarget.isRelative())
            b.encoding = (e.value >= 33 && e.value <= 95) ? relativeOffset64 : relativeTwosComplement;
        mapping.set (b);
        settings.setValue ("midi.preset", juce::String());
        learning = false;
        activeDevices.insert (inputIdentifier);
        sentLights.clear();
        save();
        sendChangeMessage();
        return;
    }

    sendChangeMessage();
    const Control control { e.kind, e.channel, e.number };
    // The first matching binding wins. The device becomes active even when the value yields no
    // command, and nothing of the mapping is read after onCommand, so that callback may change the
    // bindings.
    for (const auto& b : mapping.bindings)
    {
        if (b.control != control)
            continue;
        const auto command = commandFor (b, e);
        activeDevices.insert (inputIdentifier);
        if (command && onCommand)
            onCommand (*command);
        return;
    }
}

void MidiController::handleIncoming (const juce::String& identifier, const juce::MidiMessage& message)
{
    const auto event = decode (message);
    if (! event)
        return;
    // The controller may be gone by the time the posted call runs. The weak pointer then finds no
    // flag, or one set to false, and `this` is not touched; the event and identifier travel as
    // copies.
    std::weak_ptr<std::atomic<bool>> weak = alive;
    juce::MessageManager::callAsync ([this, weak, e = *event, identifier]
    {
        const auto flag = weak.lock();
        if (flag != nullptr && flag->load())
            receive (e, identifier);
    });
}
