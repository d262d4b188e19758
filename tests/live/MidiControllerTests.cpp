// The MIDI controller over the test backend: bytes arrive from a thread of the
// backend's own as they do from JUCE's MIDI thread, devices are plugged and
// unplugged by hand, and every message sent to an output is recorded.

#include "MidiTestBackend.h"
#include "live/MidiController.h"
#include "support/AnalyticsCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace orvantis::midi;
using namespace orvantis::test;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // Everything a controller needs, kept together: a settings file in a temporary folder, the
    // recording backend and the commands received so far. The controller is not built until
    // make(), so a test can first store settings or plug in devices and see what construction
    // alone does with them. Tests that plug devices in later follow up with connectAll() or
    // announceChange().
    struct ControllerRig
    {
        ControllerRig()
        {
            juce::PropertiesFile::Options options;
            options.storageFormat = juce::PropertiesFile::storeAsXML;
            settings = std::make_unique<juce::PropertiesFile> (folder / "settings.xml", options);
        }

        // The controller goes first, explicitly. Members are destroyed in reverse order, so
        // without this the commands vector would die before the controller whose onCommand
        // callback writes to it.
        ~ControllerRig() { controller.reset(); }

        // The settings are handed over by reference and must outlive the controller, while the
        // backend is shared, so a test can go on plugging, injecting and reading after the
        // controller has gone.
        MidiController& make()
        {
            controller = std::make_unique<MidiController> (*settings, backend);
            // The callback holds the rig's own address. That stays valid because the rig can be
            // neither copied nor moved: it has unique_ptr members and declares a destructor.
            controller->onCommand = [this] (const Command& c) { commands.push_back (c); };
            return *controller;
        }

        /** Injects from the backend's thread, then runs the message loop until
            `expected` more commands have arrived (the last message must make one). */
        void injectAndWait (const juce::String& id, const std::vector<Bytes>& messages, size_t expected)
        {
            // Counted before injecting, so the wait measures only what these messages add to
            // commands left over from earlier steps.
            const auto before = commands.size();
            ASSERT_EQ (backend->inject (id, messages), (int) messages.size());
            // The wait ends at "at least" the expected number, so a surplus command goes unnoticed
            // here and a caller who cares must check the exact count. A failed ASSERT leaves only
            // this helper; the calling test carries on.
            ASSERT_TRUE (pumpMessagesUntil ([&] { return commands.size() >= before + expected; }));
        }

        // Filters the backend's record by output identifier and keeps the order of sending, so
        // whole vectors can be compared to check content, count and order at once.
        std::vector<Bytes> sentTo (const juce::String& output) const
        {
            std::vector<Bytes> list;
            for (const auto& s : backend->sent())
                if (s.output == output)
                    list.push_back (s.bytes);
            return list;
        }

        // Declared first and therefore destroyed last, after the settings file that lives inside
        // it.
        ScopedTempFolder folder { "orvantis-midi" };
        std::unique_ptr<juce::PropertiesFile> settings;
        std::shared_ptr<TestMidiBackend> backend = std::make_shared<TestMidiBackend>();
        std::unique_ptr<MidiController> controller;
        std::vector<Command> commands;
    };

    // Builds a binding in one line. Channels are zero-based as in the status byte, so channel 3
    // here matches status 0x93 or 0xB3 and appears as "ch 4" in the message text.
    Binding bind (Control::Kind kind, int channel, int number, Action::Type type, int deck = 0, int param = 0,
                  Encoding encoding = absolute, bool invert = false)
    {
        return { { kind, channel, number }, { type, deck, param }, encoding, invert };
    }

    // Compared as a whole with what the backend recorded, framing bytes F0 and F7 included, so one
    // changed, missing or added byte fails the test.
    const Bytes flx4SysEx { 0xF0, 0x00, 0x40, 0x05, 0x00, 0x00, 0x04, 0x05, 0x00, 0x50, 0x02, 0xF7 };
    const Bytes ddj400SysEx { 0xF0, 0x00, 0x40, 0x05, 0x00, 0x00, 0x02, 0x06, 0x00, 0x03, 0x01, 0xF7 };
}

// Checks every case twice: directly through the static decode(), and then through the backend, the
// message loop and the controller, where the same bytes must also produce a command and the
// displayed text.
TEST (MidiController, DecodingAndTheLastMessageText)
{
    // When decoded is false the remaining fields are placeholders; the loop moves on before
    // reading them.
    struct Case
    {
        Bytes bytes;
        bool decoded;
        Control::Kind kind;
        int channel, number, value;
        const char* text;
    };
    // The low nibble of the status byte is the channel, shown plus one: 0x8F is channel 15 and
    // reads "ch 16". A note-off loses its velocity, so 64 becomes 0, and a note-on with velocity 0
    // counts as off. Pitch bend joins two 7-bit bytes, low one first: 0x7F + 0x7F * 128 = 16383,
    // and 0x00 + 0x40 * 128 = 8192. "\xc2\xb7" is the middle dot in UTF-8.
    const Case cases[] = {
        { { 0x90, 36, 100 }, true, Control::note, 0, 36, 100, "Note 36 \xc2\xb7 ch 1 on" },
        { { 0x90, 36, 0 }, true, Control::note, 0, 36, 0, "Note 36 \xc2\xb7 ch 1 off" },
        { { 0x8F, 36, 64 }, true, Control::note, 15, 36, 0, "Note 36 \xc2\xb7 ch 16 off" },
        { { 0xB2, 7, 64 }, true, Control::cc, 2, 7, 64, "CC 7 \xc2\xb7 ch 3 = 64" },
        { { 0xE3, 0x7F, 0x7F }, true, Control::pitchBend, 3, 0, 16383, "Pitch bend \xc2\xb7 ch 4 = 16383" },
        { { 0xE0, 0x00, 0x40 }, true, Control::pitchBend, 0, 0, 8192, "Pitch bend \xc2\xb7 ch 1 = 8192" },
        { { 0xA0, 36, 10 }, false, Control::note, 0, 0, 0, "" },
        { { 0xC0, 5 }, false, Control::note, 0, 0, 0, "" },
        { { 0xD0, 5 }, false, Control::note, 0, 0, 0, "" },
        { { 0xF0, 0x7E, 0xF7 }, false, Control::note, 0, 0, 0, "" },
        { { 0xF8 }, false, Control::note, 0, 0, 0, "" },
    };

    // Through the backend's own thread, with a binding for every control, so
    // each decoded message shows up as a command and its text as the last message.
    ControllerRig rig;
    auto& c = rig.make();
    c.mapping.multi = true;
    // Note 36 on channel 0 occurs in two cases and is therefore bound twice. The wait below asks
    // for at least one command, so it does not depend on how many a doubled binding makes.
    for (const auto& k : cases)
        if (k.decoded)
            c.mapping.bindings.push_back (bind (k.kind, k.channel, k.number, Action::volume));
    rig.backend->addInput ("Pad", "pad");
    c.connectAll();

    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (k.bytes.data(), (int) k.bytes.size()));
        const auto e = MidiController::decode (juce::MidiMessage (k.bytes.data(), (int) k.bytes.size()));
        // This must be an ASSERT: going on with an empty optional would make the e-> reads below
        // undefined.
        ASSERT_EQ (e.has_value(), k.decoded);
        if (! k.decoded)
            continue;
        EXPECT_EQ (e->kind, k.kind);
        EXPECT_EQ (e->channel, k.channel);
        EXPECT_EQ (e->number, k.number);
        EXPECT_EQ (e->value, k.value);

        // An ignored message first: it must not make a command or change the text.
        rig.injectAndWait ("pad", { { 0xA0, 1, 1 }, { 0xF8 }, k.bytes }, 1);
        EXPECT_EQ (c.lastMessage, juce::String::fromUTF8 (k.text));
    }
}

// Each control number stands for one combination of action, encoding and invert, so a single
// message selects the path under test. The action's class decides the kind of command: jog and
// browse give relative steps, faders and knobs give absolute positions, and buttons give press or
// release.
TEST (MidiController, CommandsByClassEncodingAndInvert)
{
    ControllerRig rig;
    auto& c = rig.make();
    c.mapping.multi = true;
    c.mapping.bindings = {
        bind (Control::cc, 0, 1, Action::jog, 0, 0, relativeTwosComplement),
        bind (Control::cc, 0, 2, Action::jog, 0, 0, relativeOffset64),
        bind (Control::cc, 0, 3, Action::jog, 0, 0, relativeTwosComplement, true),
        bind (Control::cc, 0, 4, Action::jog, 0, 0, relativeOffset64, true),
        bind (Control::cc, 0, 5, Action::browse, 0, 0, absolute),
        bind (Control::note, 0, 6, Action::jog, 1),
        bind (Control::note, 0, 7, Action::jog, 1, 0, absolute, true),
        bind (Control::note, 0, 8, Action::volume, 1),
        bind (Control::note, 0, 9, Action::volume, 1, 0, absolute, true),
        bind (Control::cc, 0, 10, Action::crossfader, 0),
        bind (Control::cc, 0, 11, Action::crossfader, 0, 0, absolute, true),
        bind (Control::pitchBend, 1, 0, Action::pitch, 1),
        bind (Control::cc, 0, 12, Action::play, 0),
        bind (Control::note, 0, 13, Action::hotCue, 1, 2, absolute, true),
    };
    rig.backend->addInput ("Pad", "pad");
    c.connectAll();

    struct Case
    {
        const char* name;
        Bytes bytes;
        std::optional<Command::Kind> kind;   // empty: no command
        double value;
    };
    // Two's complement values from 64 up are negative: 127 - 128 = -1 and 64 - 128 = -64, while 63
    // stays 63. Offset values count from 64, so 62 means -2, which invert turns into 2. A step of
    // zero makes no command at all. A note on a fader is all or nothing, so velocity 20 gives 1
    // and not 20 / 127. A centred pitch bend gives 8192 / 16383, slightly above one half.
    const Case cases[] = {
        { "two's complement 1", { 0xB0, 1, 1 }, Command::relative, 1 },
        { "two's complement 127", { 0xB0, 1, 127 }, Command::relative, -1 },
        { "two's complement 63", { 0xB0, 1, 63 }, Command::relative, 63 },
        { "two's complement 64", { 0xB0, 1, 64 }, Command::relative, -64 },
        { "two's complement 0", { 0xB0, 1, 0 }, {}, 0 },
        { "offset 65", { 0xB0, 2, 65 }, Command::relative, 1 },
        { "offset 63", { 0xB0, 2, 63 }, Command::relative, -1 },
        { "offset 64", { 0xB0, 2, 64 }, {}, 0 },
        { "two's complement inverted", { 0xB0, 3, 1 }, Command::relative, -1 },
        { "offset inverted", { 0xB0, 4, 62 }, Command::relative, 2 },
        { "absolute as relative, top", { 0xB0, 5, 127 }, Command::relative, 8 },
        { "absolute as relative, bottom", { 0xB0, 5, 0 }, Command::relative, -8 },
        { "relative note on", { 0x90, 6, 90 }, Command::relative, 1 },
        { "relative note off", { 0x80, 6, 0 }, {}, 0 },
        { "relative note on inverted", { 0x90, 7, 90 }, Command::relative, -1 },
        { "fader as a note: on", { 0x90, 8, 20 }, Command::absolute, 1 },
        { "fader as a note: off", { 0x90, 8, 0 }, Command::absolute, 0 },
        { "inverted note on", { 0x90, 9, 20 }, Command::absolute, 0 },
        { "inverted note off", { 0x80, 9, 0 }, Command::absolute, 1 },
        { "cc position", { 0xB0, 10, 127 }, Command::absolute, 1 },
        { "cc inverted", { 0xB0, 11, 127 }, Command::absolute, 0 },
        { "pitch bend", { 0xE1, 0x00, 0x40 }, Command::absolute, 8192.0 / 16383.0 },
        { "button on a cc: 127", { 0xB0, 12, 127 }, Command::press, 0 },
        { "button on a cc: 1", { 0xB0, 12, 1 }, Command::press, 0 },
        { "button on a cc: 0", { 0xB0, 12, 0 }, Command::release, 0 },
        { "invert does not touch buttons", { 0x90, 13, 127 }, Command::press, 0 },
        { "unbound", { 0x90, 100, 127 }, {}, 0 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        // End with a known command, so an ignored message is seen to be ignored.
        rig.commands.clear();
        // The trailing CC 12 with value 0 is bound to play and always yields a release. Messages
        // are handled in order, so once it arrives the case's own message has been dealt with,
        // whether or not it made a command.
        rig.injectAndWait ("pad", { k.bytes, { 0xB0, 12, 0 } }, k.kind ? 2 : 1);
        // The helper accepts surplus commands, so the exact count is checked here. A zero step
        // that wrongly made a command would give 2 instead of 1.
        ASSERT_EQ (rig.commands.size(), k.kind ? 2u : 1u);
        if (k.kind)
        {
            EXPECT_EQ (rig.commands[0].kind, *k.kind);
            EXPECT_DOUBLE_EQ (rig.commands[0].value, k.value);
        }
    }
    // The last command is the marker's release, which also shows that the action passes through
    // with its deck and parameter intact.
    EXPECT_EQ (rig.commands.back().action, (Action { Action::play, 0, 0 }));
    EXPECT_EQ (c.activeDevices.count ("pad"), 1u) << "a device that used a binding hears its lights";
}

TEST (MidiController, LearnBindsTheNextControlWithItsEncoding)
{
    ControllerRig rig;
    // Stored beforehand so that the test can see learning clear it: a mapping changed by hand is
    // no longer the named preset. The device called "Pad" is not a recognised controller, so
    // connecting it applies no preset of its own.
    rig.settings->setValue ("midi.preset", "Pioneer DDJ-400");
    auto& c = rig.make();
    rig.backend->addInput ("Pad", "pad");
    c.connectAll();

    // A note-off is ignored; the note-on that follows binds.
    c.learnTarget = { Action::hotCue, 1, 2 };
    c.learning = true;
    ASSERT_EQ (rig.backend->inject ("pad", { { 0x80, 36, 0 }, { 0x90, 37, 0 } }), 2);
    // Neither message may bind or make a command, so the text is the only sign that they were
    // handled. 0x90 with velocity 0 is a note-off too, and when its text shows up the 0x80 before
    // it has also been through.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return c.lastMessage.startsWith ("Note 37"); }));
    EXPECT_TRUE (c.learning);
    EXPECT_TRUE (c.mapping.bindings.empty());
    // Status 0x93 is a note-on for channel 3, and any velocity above 0 is enough to bind, here 5.
    ASSERT_EQ (rig.backend->inject ("pad", { { 0x93, 38, 5 } }), 1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! c.learning; }));
    ASSERT_EQ (c.mapping.bindings.size(), 1u);
    EXPECT_EQ (c.mapping.bindings[0].control, (Control { Control::note, 3, 38 }));
    EXPECT_EQ (c.mapping.bindings[0].action, (Action { Action::hotCue, 1, 2 }));
    EXPECT_EQ (c.mapping.bindings[0].encoding, absolute);
    // The fallback "unset" tells a preset stored as empty from a missing key; learning must store
    // the empty one.
    EXPECT_EQ (rig.settings->getValue ("midi.preset", "unset"), "");
    EXPECT_EQ (c.activeDevices.count ("pad"), 1u);
    EXPECT_TRUE (rig.commands.empty()) << "a learning message makes no command";
    // Reads the mapping back from its stored JSON, which shows that learning saves at once and
    // that the saved text can be parsed again.
    const auto stored = Mapping::fromJSON (rig.settings->getValue ("midi.mapping"));
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->bindings.size(), 1u);

    // A jog learnt from a control change: the value tells the encoding.
    struct Case { int value; Encoding encoding; };
    // The value is judged by whether it lies nearer to 64 or to the ends of the range. 33 is 31
    // away from 64 but 33 away from 0, so it is an offset, and so is 95, which is 31 above 64 and
    // 33 below 128. 32 is equally far from 0 and 64 and falls to two's complement. 1 and 127 are
    // single steps around zero.
    for (auto [value, encoding] : { Case { 65, relativeOffset64 }, Case { 33, relativeOffset64 }, Case { 95, relativeOffset64 },
                                    Case { 1, relativeTwosComplement }, Case { 127, relativeTwosComplement },
                                    Case { 32, relativeTwosComplement } })
    {
        SCOPED_TRACE (value);
        c.learnTarget = { Action::jog, 0, 0 };
        c.learning = true;
        ASSERT_EQ (rig.backend->inject ("pad", { { 0xB0, 33, (std::uint8_t) value } }), 1);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! c.learning; }));
        // The newly learnt binding is appended, so it is found at the back; the hot cue learnt
        // earlier stays in front of it.
        EXPECT_EQ (c.mapping.bindings.back().encoding, encoding);
    }

    // Learning a bound control for another action moves it; learning a bound
    // action on another control replaces that binding too (also when multi).
    c.mapping.multi = true;
    c.mapping.bindings = { bind (Control::note, 0, 10, Action::play, 0), bind (Control::note, 0, 11, Action::cue, 0),
                           bind (Control::note, 0, 12, Action::sync, 0) };
    c.learnTarget = { Action::sync, 0, 0 };
    c.learning = true;
    ASSERT_EQ (rig.backend->inject ("pad", { { 0x90, 10, 127 } }), 1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! c.learning; }));
    // Three bindings become two. Note 10 loses play because the control is taken over, note 12
    // goes because sync has moved, and cue on note 11 is untouched and now first. The new binding
    // comes last.
    ASSERT_EQ (c.mapping.bindings.size(), 2u);
    EXPECT_EQ (c.mapping.bindings[0].action.type, Action::cue);
    EXPECT_EQ (c.mapping.bindings[1].control.number, 10);
    EXPECT_EQ (c.mapping.bindings[1].action.type, Action::sync);
}

TEST (MidiController, LightsAreSentOnlyOnChange)
{
    ControllerRig rig;
    auto& c = rig.make();
    std::map<Action::Type, bool> state { { Action::play, true }, { Action::cue, false }, { Action::sync, true } };
    // The state map is captured by reference, so a change made by the test is seen at the next
    // tick. An empty result means "no light", which differs from false: false sends an explicit
    // off.
    c.lightState = [&] (const Action& a) -> std::optional<bool>
    {
        if (auto it = state.find (a.type); it != state.end())
            return it->second;
        return std::nullopt;
    };
    c.mapping.multi = true;
    // Only the first two bindings can light up. Sync has a state but sits on a pitch bend, volume
    // is a fader and has no state in the map, and neither has loop.
    c.mapping.bindings = { bind (Control::note, 1, 11, Action::play, 0), bind (Control::cc, 2, 40, Action::cue, 0),
                           bind (Control::pitchBend, 0, 0, Action::sync, 0), bind (Control::cc, 0, 7, Action::volume, 0),
                           bind (Control::note, 0, 99, Action::loop, 0, 4) };
    rig.backend->addInput ("Pad", "pad-in");
    rig.backend->addOutput ("Pad", "pad-out");
    c.connectAll();

    // Ticks are called by hand while the message loop stands still, so the controller's own timer
    // cannot slip in extra ones and the counts below are exact.
    c.tick();
    EXPECT_TRUE (rig.backend->sent().empty()) << "no device has used the mapping yet";
    // Stands in for the user having touched a bound control. The set holds input identifiers,
    // while the lights go to the output paired with that input.
    c.activeDevices.insert ("pad-in");

    c.tick();
    // A note light uses 0x90 with 127, a control-change light 0xB0 with 127 or 0, each with the
    // binding's channel in the low nibble. The first tick sends the unlit cue light as well,
    // because nothing has been sent for it yet.
    EXPECT_EQ (rig.sentTo ("pad-out"), (std::vector<Bytes> { { 0x91, 11, 127 }, { 0xB2, 40, 0 } }))
        << "pitch bend and faders have no light; an action without state sends nothing";
    rig.backend->clearSent();
    c.tick();
    c.tick();
    EXPECT_TRUE (rig.backend->sent().empty()) << "a steady state sends nothing";

    state[Action::play] = false;
    state[Action::cue] = true;
    c.tick();
    // Turning a note light off uses the note-off status 0x80 with velocity 0, while a control
    // change keeps its status and sends 0.
    EXPECT_EQ (rig.sentTo ("pad-out"), (std::vector<Bytes> { { 0x81, 11, 0 }, { 0xB2, 40, 127 } }));

    rig.backend->clearSent();
    // Play changes while lights are off and nothing may go out. Once sentLights is emptied both
    // lights are sent again, including cue, whose state did not change in between.
    c.lightsOn = false;
    state[Action::play] = true;
    c.tick();
    EXPECT_TRUE (rig.backend->sent().empty());
    c.lightsOn = true;
    c.sentLights.clear();   // how a full refresh is forced
    c.tick();
    EXPECT_EQ (rig.sentTo ("pad-out").size(), 2u);

    // The real timer: a change shows within a tick or two.
    rig.backend->clearSent();
    state[Action::cue] = false;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! rig.backend->sent().empty(); }, std::chrono::seconds (5)));
    EXPECT_EQ (rig.sentTo ("pad-out").front(), (Bytes { 0xB2, 40, 0 }));
}

TEST (MidiController, OutputsPairByExactThenNormalisedName)
{
    ControllerRig rig;
    auto& c = rig.make();
    // These two pair although they differ in letter case and in the closing "In" and "out".
    // "Other" is added before the right output, so taking simply the first one would fail.
    rig.backend->addInput ("Deck X In", "x-in");
    rig.backend->addOutput ("Other", "o1");
    rig.backend->addOutput ("deck x out", "x-out");
    rig.backend->addInput ("Twin", "twin-in");
    // The lower-case twin is registered before the exact one, so the exact match cannot win merely
    // by coming first.
    rig.backend->addOutput ("twin", "twin-lower");
    rig.backend->addOutput ("Twin", "twin-exact");
    rig.backend->addInput ("Lonely", "lonely-in");
    c.connectAll();

    c.activeDevices = { "x-in", "twin-in", "lonely-in" };
    // One call reaches the output of every active device. "lonely-in" is active too but has no
    // output, and must be passed over without harm.
    c.send ({ Control::note, 0, 1 }, true);
    EXPECT_EQ (rig.sentTo ("x-out").size(), 1u);
    EXPECT_EQ (rig.sentTo ("twin-exact").size(), 1u) << "the exact name wins";
    EXPECT_TRUE (rig.sentTo ("twin-lower").empty());
    EXPECT_TRUE (rig.sentTo ("o1").empty());
    // The same null answer covers an input without a partner and an identifier that was never
    // connected, so callers have to check the result before using it.
    EXPECT_EQ (c.outputFor ("lonely-in"), nullptr);
    EXPECT_EQ (c.outputFor ("nobody"), nullptr);

    // A refused output leaves the device without lights until it reconnects.
    rig.backend->refuseOutputs (true);
    c.connectAll();
    EXPECT_EQ (c.outputFor ("x-in"), nullptr);
    rig.backend->refuseOutputs (false);
    EXPECT_EQ (c.outputFor ("x-in"), nullptr) << "the failed pairing is remembered";
    c.connectAll();
    EXPECT_NE (c.outputFor ("x-in"), nullptr);
}

TEST (MidiController, RecognisedControllersGetPresetsAndSysEx)
{
    AnalyticsCapture capture;
    ASSERT_TRUE (capture.sync());
    // The count is taken as a baseline, because events from earlier in the same run may already be
    // in the record. Only the difference is checked at the end.
    const auto eventsBefore = capture.events().size();

    ControllerRig rig;
    rig.backend->addInput ("Network Session 1", "net");
    rig.backend->addInput ("Pioneer DDJ-FLX4", "flx4");
    rig.backend->addOutput ("Pioneer DDJ-FLX4", "flx4-out");
    auto& c = rig.make();
    // Set after construction, so the constructor had no light state to work with. Play is lit on
    // both decks and every other action answers false, which is a state and not "no light".
    c.lightState = [] (const Action& a) -> std::optional<bool> { return a.type == Action::play; };

    EXPECT_EQ (c.inputNames(), juce::StringArray ("Pioneer DDJ-FLX4"));
    EXPECT_FALSE (rig.backend->openedInputs().contains ("net")) << "never opened";
    EXPECT_EQ (rig.settings->getValue ("midi.preset"), "Pioneer DDJ-FLX4");
    EXPECT_EQ (c.mapping.name, "Pioneer DDJ-FLX4");
    EXPECT_EQ (c.mapping.bindings.size(), presetFor ("DDJ-FLX4")->mapping.bindings.size());
    // A recognised controller whose preset is applied counts as active straight away; other
    // devices must first use a binding.
    EXPECT_TRUE (c.activeDevices.count ("flx4"));
    // The whole list is compared, so construction sends the SysEx exactly once and no lights yet.
    EXPECT_EQ (rig.sentTo ("flx4-out"), (std::vector<Bytes> { flx4SysEx }));

    // Lights come on at the first tick; the SysEx again every 200 ms (two ticks).
    rig.backend->clearSent();
    // This is tick 1. The repeat falls on even ticks, so only lights may go out here.
    c.tick();
    auto sent = rig.sentTo ("flx4-out");
    EXPECT_EQ (std::count (sent.begin(), sent.end(), flx4SysEx), 0);
    EXPECT_TRUE (std::count (sent.begin(), sent.end(), (Bytes { 0x90, 11, 127 })) == 1) << "deck A's play light";
    rig.backend->clearSent();
    for (int i = 0; i < 4; ++i)
        c.tick();
    sent = rig.sentTo ("flx4-out");
    EXPECT_EQ (sent, (std::vector<Bytes> { flx4SysEx, flx4SysEx })) << "ticks 2 and 4 of 2..5; lights unchanged";

    // Unplugged: its input closes; plugged in again: the init SysEx again.
    rig.backend->remove ("flx4");
    rig.backend->remove ("flx4-out");
    rig.backend->announceChange();
    EXPECT_EQ (rig.backend->openInputCount(), 0);
    EXPECT_TRUE (c.presetDevices.empty());
    rig.backend->clearSent();
    rig.backend->addInput ("Pioneer DDJ-FLX4", "flx4");
    rig.backend->addOutput ("Pioneer DDJ-FLX4", "flx4-out");
    rig.backend->announceChange();
    // No tick has run since the device came back, so this SysEx comes from the reconnection itself
    // and not from the periodic repeat.
    EXPECT_EQ (rig.sentTo ("flx4-out"), (std::vector<Bytes> { flx4SysEx }));

    // A second controller of another make: the mapping has bindings, so it stays;
    // the DDJ-400 gets its SysEx once and is not active (another preset is applied).
    rig.backend->clearSent();
    rig.backend->addInput ("DDJ-400", "d400");
    rig.backend->addOutput ("DDJ-400", "d400-out");
    rig.backend->announceChange();
    EXPECT_EQ (c.mapping.name, "Pioneer DDJ-FLX4");
    EXPECT_FALSE (c.activeDevices.count ("d400"));
    EXPECT_TRUE (rig.sentTo ("flx4-out").empty()) << "already connected: no init SysEx";
    for (int i = 0; i < 4; ++i)
        c.tick();
    EXPECT_EQ (rig.sentTo ("d400-out"), (std::vector<Bytes> { ddj400SysEx })) << "once, at connection";

    // Loading its preset makes it active and lights it at the next tick.
    rig.backend->clearSent();
    // Loading a preset by hand replaces the mapping even though it has bindings, unlike plugging
    // in a device, and the active devices follow the preset.
    c.loadPreset (*presetFor ("DDJ-400"));
    EXPECT_EQ (rig.settings->getValue ("midi.preset"), "Pioneer DDJ-400");
    EXPECT_TRUE (c.activeDevices.count ("d400"));
    c.tick();
    sent = rig.sentTo ("d400-out");
    EXPECT_TRUE (std::count (sent.begin(), sent.end(), (Bytes { 0x90, 11, 127 })) == 1);

    ASSERT_TRUE (capture.sync());
    const auto events = capture.events();
    // Exactly one event: the preset applied automatically when the first controller was found.
    // Replugging it, connecting the second one and loading a preset by hand add none.
    ASSERT_EQ (events.size(), eventsBefore + 1);
    EXPECT_EQ (events.back().name, "midi_preset");
    EXPECT_EQ (events.back().params["controller"].toString(), "Pioneer DDJ-FLX4");
}

TEST (MidiController, TwoDevicesOfOnePresetBothGetTheirSysEx)
{
    ControllerRig rig;
    // Both devices are present before make(), so the constructor has to serve each match and not
    // stop at the first.
    rig.backend->addInput ("DDJ-400 #1", "a");
    rig.backend->addOutput ("DDJ-400 #1", "a-out");
    rig.backend->addInput ("DDJ-400 #2", "b");
    rig.backend->addOutput ("DDJ-400 #2", "b-out");
    auto& c = rig.make();
    EXPECT_EQ (rig.sentTo ("a-out"), (std::vector<Bytes> { ddj400SysEx }));
    EXPECT_EQ (rig.sentTo ("b-out"), (std::vector<Bytes> { ddj400SysEx }));
    EXPECT_EQ (c.activeDevices, (std::set<juce::String> { "a", "b" }));

    // SysEx is sent only whole: F0 .. F7 and more than two bytes.
    rig.backend->clearSent();
    // Each entry breaks the rule in its own way: only the two framing bytes, no F0 at the start,
    // no F7 at the end, and nothing at all. The empty one requires the length to be checked before
    // the first or last byte is read.
    for (const Bytes& bad : { Bytes { 0xF0, 0xF7 }, Bytes { 0x90, 1, 0xF7 }, Bytes { 0xF0, 1, 2 }, Bytes {} })
        c.sendSysEx ("a", bad);
    EXPECT_TRUE (rig.backend->sent().empty());
}

TEST (MidiController, TheSysExRepeatCountsPastTwentyFiveDays)
{
    ControllerRig rig;
    rig.backend->addInput ("DDJ-FLX4", "flx4");
    rig.backend->addOutput ("DDJ-FLX4", "flx4-out");
    auto& c = rig.make();
    // With lights off, the SysEx repeat is the only thing a tick can send here, so a non-empty
    // record means that it fired.
    c.lightsOn = false;

    // 100 ms ticks: an int count times 100 passes INT_MAX after 24.8 days.
    c.timerTicks = INT_MAX / 100;           // 21474836: even
    rig.backend->clearSent();
    std::vector<bool> fired;
    for (int i = 0; i < 6; ++i)
    {
        rig.backend->clearSent();
        c.tick();
        fired.push_back (! rig.backend->sent().empty());
    }
    // The count starts at 21474836, and 21474836 * 100 = 2147483600 still fits in an int. The next
    // tick would give 2147483700, above 2147483647. The first tick lands on an odd count and stays
    // silent, and the alternation must carry on across that limit.
    EXPECT_EQ (fired, (std::vector<bool> { false, true, false, true, false, true }));
}

TEST (MidiController, ImportRefusesWhatIsNotAMappingAndKeepsTheOld)
{
    ControllerRig rig;
    auto& c = rig.make();
    // A preset is loaded first so that there is a mapping, a preset name and a stored text that a
    // failed import could damage.
    c.loadPreset (*presetFor ("DDJ-200"));
    const auto before = c.mapping.toJSON();

    const auto write = [&] (const char* name, const juce::String& text)
    {
        const auto f = rig.folder / name;
        f.replaceWithText (text);
        return f;
    };
    // The refusals cover different stages: no JSON at all, valid JSON with the wrong root, 100000
    // nested brackets that could exhaust the stack of a recursive parser, a well-formed file whose
    // name alone has 1 << 20 = 1048576 characters, a file that does not exist, and a folder in
    // place of a file.
    const juce::File refused[] = {
        write ("text.json", "this is not JSON"),
        write ("array.json", "[]"),
        write ("deep.json", "{ \"bindings\": " + juce::String::repeatedString ("[", 100000) + " }"),
        write ("big.json", "{ \"bindings\": [], \"name\": \"" + juce::String::repeatedString ("x", 1 << 20) + "\" }"),
        rig.folder / "missing.json",
        rig.folder.folder(),
    };
    for (const auto& f : refused)
    {
        SCOPED_TRACE (f.getFileName());
        EXPECT_EQ (c.importMapping (f), "That file isn't a Orvantis controller mapping.");
        // A refused import must leave both the live mapping and the two stored settings alone, so
        // all three are compared after each file.
        EXPECT_EQ (c.mapping.toJSON(), before);
        EXPECT_EQ (rig.settings->getValue ("midi.preset"), "Pioneer DDJ-200");
        EXPECT_EQ (rig.settings->getValue ("midi.mapping"), before);
    }

    Mapping mine;
    mine.name = "Mine";
    mine.bindings = { bind (Control::note, 2, 3, Action::play, 1) };
    // An empty string means success; any other text is the message for the user.
    EXPECT_EQ (c.importMapping (write ("mine.json", mine.toJSON())), "");
    EXPECT_EQ (c.mapping.name, "Mine");
    EXPECT_FALSE (c.mapping.multi);
    ASSERT_EQ (c.mapping.bindings.size(), 1u);
    // An imported mapping belongs to no preset, so the name is stored as empty. The fallback
    // "unset" shows that the key was written and not removed.
    EXPECT_EQ (rig.settings->getValue ("midi.preset", "unset"), "");
    EXPECT_EQ (rig.settings->getValue ("midi.mapping"), mine.toJSON());
}

TEST (MidiController, AnUnreadableStoredMappingIsKeptBesideBeforeAnySave)
{
    ControllerRig rig;
    // JSON cut off in the middle, stored before the controller exists, so the constructor is the
    // first to read it.
    const juce::String broken = "{ \"bindings\": [ { \"action\": ";
    rig.settings->setValue ("midi.mapping", broken);
    rig.settings->setValue ("midi.lights", false);
    // Being recognised, this device makes the constructor save its preset immediately. That is the
    // moment when the unreadable text would be lost without the copy under the second key.
    rig.backend->addInput ("DDJ-400", "d400");

    auto& c = rig.make();
    EXPECT_FALSE (c.lightsOn);
    // The recognised controller found the default (empty) mapping and saved its preset at once.
    EXPECT_EQ (c.mapping.name, "Pioneer DDJ-400");
    EXPECT_NE (rig.settings->getValue ("midi.mapping"), broken);
    EXPECT_EQ (rig.settings->getValue ("midi.mapping.unreadable"), broken);

    // A stored mapping that reads well is taken as it is.
    ControllerRig again;
    Mapping m;
    m.name = "Stored";
    m.bindings = { bind (Control::cc, 1, 2, Action::filter, 0) };
    again.settings->setValue ("midi.mapping", m.toJSON());
    again.backend->addInput ("DDJ-400", "d400");
    auto& c2 = again.make();
    // The same recognised device is plugged in, but the stored mapping has a binding and so is not
    // replaced by the preset.
    EXPECT_EQ (c2.mapping.name, "Stored");
    EXPECT_FALSE (again.settings->containsKey ("midi.mapping.unreadable"));
}

TEST (MidiController, EventsStillQueuedWhenTheControllerGoesDoNothing)
{
    // Fault caught: a posted event reaching a deleted controller (a use after
    // free, seen under AddressSanitizer).
    ControllerRig rig;
    auto& c = rig.make();
    c.mapping.bindings = { bind (Control::note, 0, 1, Action::play, 0) };
    rig.backend->addInput ("Pad", "pad");
    c.connectAll();

    int commands = 0;
    // Replaces the rig's recorder with a local counter, so a late command shows up as a number
    // above zero.
    c.onCommand = [&commands] (const Command&) { ++commands; };
    std::vector<Bytes> burst (500, Bytes { 0x90, 1, 127 });
    // Returns once the backend's thread has delivered all 500. The message loop has not run since,
    // so their events are still waiting when the controller is destroyed on the next line.
    ASSERT_EQ (rig.backend->inject ("pad", burst), 500);
    rig.controller.reset();
    EXPECT_EQ (rig.backend->openInputCount(), 0);

    // Run the queue dry: every posted event finds the controller gone.
    int spins = 0;
    // The condition counts its own calls and turns true at the 51st, so this is a way to keep the
    // loop turning for a while and not a wait for some result.
    pumpMessagesUntil ([&] { return ++spins > 50; });
    EXPECT_EQ (commands, 0);
}

TEST (MidiController, TheSystemBackendListsNothingWithoutASequencer)
{
    // With a real sequencer the lists could hold devices and the expectations below would depend
    // on the machine.
    if (juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    auto backend = makeSystemBackend();

    // alsa-lib prints its open error to standard error each time a listing
    // tries the sequencer: a poll every second must stay silent.
    ScopedTempFolder errFolder ("orvantis-midi-stderr");
    const auto errFile = errFolder / "stderr.txt";
    // Flushed before the switch so that text already buffered goes to the real standard error and
    // does not end up in the file.
    std::fflush (stderr);
    // Descriptor 2 is redirected, not a C++ stream, because the library writes to the process's
    // standard error itself. The duplicate keeps the original for restoring.
    const int saved = ::dup (2);
    const int fd = ::open (errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2 (fd, 2);
    ::close (fd);
    // Only EXPECT is used while standard error is redirected: an ASSERT would leave the test
    // before the descriptor is restored. GoogleTest reports failures on standard output, so they
    // do not reach the file.
    for (int poll = 0; poll < 3; ++poll)
    {
        EXPECT_TRUE (backend->inputs().empty());
        EXPECT_TRUE (backend->outputs().empty());
    }
    EXPECT_EQ (backend->openInput ("anything", [] (const juce::MidiMessage&) {}), nullptr);
    EXPECT_EQ (backend->openOutput ("anything"), nullptr);
    // Flushed again before restoring, so that anything still buffered lands in the file where the
    // check can see it.
    std::fflush (stderr);
    ::dup2 (saved, 2);
    ::close (saved);
    EXPECT_EQ (errFile.loadFileAsString(), "");

    ScopedTempFolder folder ("orvantis-midi-system");
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile settings (folder / "settings.xml", options);
    // The controller must also construct on a backend that lists nothing and refuses to open
    // anything.
    MidiController c (settings, backend);
    EXPECT_TRUE (c.inputNames().isEmpty());
    EXPECT_TRUE (c.presetDevices.empty());
}
