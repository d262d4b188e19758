// The Live decks screen's scripted runs without a sound device: the activation
// rule and the MIDI injection with its lines, waits, skipped tokens and the
// mapping export. Faults caught: hooks reading variables that only modify a
// run, a relative (jog) binding reported as mapped for an event without a
// step, a malformed token printing a line, a wait that drops the tokens after
// it, and an export written in place or from the wrong folder.

#include "ScreenRig.h"
#include "live/MidiController.h"

using namespace orvantis::test;

namespace
{
struct DemoScreen
{
    DemoScreen() { rig.app->engine.getDeviceManager().closeAudioDevice(); }
    ScreenRig rig;
};
} // namespace

TEST (LiveDecksDemo, NothingStartsWithoutAnActivatingVariable)
{
    ScopedEnv play ("ORVANTIS_DEMO_PLAY", "AB");
    ScopedEnv sync ("ORVANTIS_DEMO_SYNC", "1");
    CapturedOutput output;
    DemoScreen d;
    d.rig.screen->runDemoHooks();
    EXPECT_EQ (d.rig.screen->demoState, -1);
    d.rig.screen->runDemoHooks();
    EXPECT_FALSE (d.rig.deck (0).isPlaying());
    EXPECT_TRUE (output.lines().isEmpty());
}

TEST (LiveDecksDemo, InjectedMidiPrintsWaitsAndExports)
{
    ScopedTempFolder folder;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    folder.folder().setAsCurrentWorkingDirectory();
    ScopedEnv exportEnv ("ORVANTIS_DEMO_MIDI_EXPORT", "mapping.json");

    DemoScreen d;
    auto& midi = *d.rig.live().midi;
    using namespace orvantis::midi;
    Binding volume;
    volume.control = { Control::cc, 0, 7 };
    volume.action = { Action::volume, 0, 0 };
    Binding jog;
    jog.control = { Control::cc, 0, 16 };
    jog.action = { Action::jog, 1, 0 };
    jog.encoding = relativeOffset64;
    midi.mapping.bindings = { volume, jog };

    CapturedOutput output;
    d.rig.screen->injectMidi ({ "cc:0:7:100", "cc:0:16:64", "cc:0:16:65", "note:1:2", "wait:1:2", "wait:300",
                                "note:1:36:0", "pb:2:0:8192" },
                              0);
    const auto first = output.linesSoFar();
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ch ");
    const juce::StringArray before { "[midi] CC 7" + dot + "1 = 100 -> " + volume.action.title(),
                                     "[midi] CC 16" + dot + "1 = 64 -> unmapped",
                                     "[midi] CC 16" + dot + "1 = 65 -> " + jog.action.title() };
    EXPECT_EQ (first, before) << "the malformed tokens print nothing; the wait holds the rest";
    EXPECT_FALSE ((folder / "mapping.json").exists()) << "no export before the last token";

    ASSERT_TRUE (pumpMessagesUntil ([&] { return output.linesSoFar().size() >= 6; }));
    const auto lines = output.lines();
    previous.setAsCurrentWorkingDirectory();
    ASSERT_EQ (lines.size(), 6) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[3], "[midi] Note 36" + dot + "2 off -> unmapped");
    EXPECT_EQ (lines[4], "[midi] Pitch bend" + dot + "3 = 8192 -> unmapped");
    EXPECT_EQ (lines[5], "[midi] export mapping.json: 1");
    const auto written = (folder / "mapping.json").loadFileAsString();
    EXPECT_TRUE (written.contains ("\r\n"));
    EXPECT_TRUE (Mapping::fromJSON (written).has_value());
    EXPECT_EQ (Mapping::fromJSON (written)->bindings.size(), 2u);
}
