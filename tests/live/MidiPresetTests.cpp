// The built-in controller presets: each mapping against its reviewed golden
// JSON, recognition by device name, and the SysEx each controller needs.

#include "live/MidiPresets.h"

#include <gtest/gtest.h>

#include <set>

using namespace orvantis::midi;

namespace
{
    // The golden file's name for a preset: "Pioneer DDJ-400" gives "pioneer-ddj-400.json". Spaces
    // turn into hyphens and existing hyphens stay, so two names differing just in case or in space
    // against hyphen would share one file.
    juce::String slug (const juce::String& name)
    {
        return name.toLowerCase().replaceCharacter (' ', '-') + ".json";
    }

    // Finds a preset by its exact name. A wrong name records a failure without ending the test,
    // and the first preset stands in so that the returned reference is valid; this needs a
    // non-empty list.
    const Preset& preset (const char* name)
    {
        for (const auto& p : presets())
            if (p.name == name)
                return p;
        ADD_FAILURE() << "no preset " << name;
        return presets().front();
    }

    // True if one binding has both this control and this action. Leaving out param asks for param
    // 0, it is not a wildcard. Channels count from 0, so 6 is MIDI channel 7.
    bool binds (const Preset& p, Control control, Action::Type type, int deck, int param = 0)
    {
        for (const auto& b : p.mapping.bindings)
            if (b.control == control && b.action == Action { type, deck, param })
                return true;
        return false;
    }

    // Counts bindings whatever their control and param, so several controls for one action on one
    // deck add up.
    int count (const Preset& p, Action::Type type, int deck)
    {
        int n = 0;
        for (const auto& b : p.mapping.bindings)
            n += b.action.type == type && b.action.deck == deck;
        return n;
    }
}

TEST (MidiPresets, EachMappingMatchesItsGoldenJson)
{
    // The order matters: names[i] is compared with the preset at index i, so a preset added or
    // moved in the list needs the same change here.
    const juce::StringArray names { "Pioneer DDJ-400", "Pioneer DDJ-FLX4", "Hercules DJControl Inpulse 200", "Pioneer DDJ-200",
                                    "AlphaTheta DDJ-FLX2", "Pioneer DDJ-SB3", "Pioneer DDJ-REV1",
                                    "Hercules DJControl Inpulse 300", "Hercules DJControl Inpulse 500" };
    // Stops the test on a different length, before the loop could index past the end of presets().
    ASSERT_EQ ((int) presets().size(), names.size());
    for (int i = 0; i < names.size(); ++i)
    {
        const auto& p = presets()[(size_t) i];
        SCOPED_TRACE (p.name);
        EXPECT_EQ (p.name, names[i]) << "list order";
        EXPECT_EQ (p.mapping.name, p.name);
        EXPECT_TRUE (p.mapping.multi);

        // A control occurs at most once in a preset.
        std::set<Control> controls;
        for (const auto& b : p.mapping.bindings)
            EXPECT_TRUE (controls.insert (b.control).second) << b.control.kind << "/" << b.control.channel << "/" << b.control.number;

        // Carriage returns are dropped from the output but not from the golden text, so the golden
        // files must be stored with bare LF line ends.
        const auto text = p.mapping.toJSON().removeCharacters ("\r");
        const auto golden = juce::File (ORVANTIS_SOURCE_DIR).getChildFile ("tests/live/golden/midi").getChildFile (slug (p.name));
        // A golden file that doesn't exist loads as an empty string, so a new preset fails here
        // too and leaves its JSON for inspection.
        if (text != golden.loadFileAsString())
        {
            // Left beside the test program for a diff against the golden file.
            const auto actual = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                    .getSiblingFile (slug (p.name).replace (".json", ".actual.json"));
            // Plain UTF-8 without a byte order mark and with LF line ends, as in the compared
            // text, so a diff shows just the real differences.
            actual.replaceWithText (text, false, false, "\n");
            ADD_FAILURE() << "differs from " << golden.getFullPathName() << "; actual output in " << actual.getFullPathName();
        }
    }
}

TEST (MidiPresets, RecognitionByDeviceName)
{
    struct Case { const char* device; const char* preset; };   // null: none
    // Case and text around the model name don't prevent a match, and the maker's name may be
    // absent. A second version is a separate matter: the Inpulse 200 and 300 refuse it although
    // the shorter name is contained in it, while the 500 accepts it.
    const Case cases[] = {
        { "DDJ-400 MIDI 1", "Pioneer DDJ-400" },
        { "ddj-flx4 midi 1", "Pioneer DDJ-FLX4" },
        { "DJControl Inpulse 200 MK2 MIDI 1", nullptr },
        { "DJControl Inpulse 200 MkII", nullptr },
        { "DJControl Inpulse 200", "Hercules DJControl Inpulse 200" },
        { "Hercules DJControl Inpulse 300 mk2", nullptr },
        { "DJControl Inpulse 300", "Hercules DJControl Inpulse 300" },
        { "DJControl Inpulse 500 MK2", "Hercules DJControl Inpulse 500" },
        { "DDJ-200", "Pioneer DDJ-200" },
        { "DDJ-FLX2 MIDI", "AlphaTheta DDJ-FLX2" },
        { "PIONEER DDJ-SB3", "Pioneer DDJ-SB3" },
        { "DDJ-REV1", "Pioneer DDJ-REV1" },
        { "Midi Through Port-0", nullptr },
        { "Network Session 1", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.device);
        const auto* p = presetFor (c.device);
        if (c.preset == nullptr)
        {
            // The message is evaluated only when the check fails, and then p is not null.
            EXPECT_EQ (p, nullptr) << p->name;
        }
        else
        {
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->name, c.preset);
        }
    }
    // Two calls must give the same object, because preset() above hands out references into the
    // list.
    EXPECT_EQ (&presets(), &presets()) << "built once";
}

TEST (MidiPresets, SysExOfThePioneerControllers)
{
    const std::vector<std::uint8_t> ddj400 { 0xF0, 0x00, 0x40, 0x05, 0x00, 0x00, 0x02, 0x06, 0x00, 0x03, 0x01, 0xF7 };
    const std::vector<std::uint8_t> flx4 { 0xF0, 0x00, 0x40, 0x05, 0x00, 0x00, 0x04, 0x05, 0x00, 0x50, 0x02, 0xF7 };
    // Goes through the whole list instead of looking up two names, so any other preset, including
    // one added later, is held to having no SysEx.
    for (const auto& p : presets())
    {
        SCOPED_TRACE (p.name);
        if (p.name == "Pioneer DDJ-400")
        {
            EXPECT_EQ (p.initSysEx, ddj400);
            EXPECT_TRUE (p.repeatSysEx.empty());
            EXPECT_EQ (p.repeatMs, 0);
        }
        else if (p.name == "Pioneer DDJ-FLX4")
        {
            // The same message serves as the opening one and as the repeated one, every 200 ms;
            // the DDJ-400 above has no repeat, which is an empty message and an interval of 0.
            EXPECT_EQ (p.initSysEx, flx4);
            EXPECT_EQ (p.repeatSysEx, flx4);
            EXPECT_EQ (p.repeatMs, 200);
        }
        else
        {
            EXPECT_TRUE (p.initSysEx.empty());
            EXPECT_TRUE (p.repeatSysEx.empty());
            EXPECT_EQ (p.repeatMs, 0);
        }
    }
}

// These checks don't depend on the golden files, so they still hold the layouts in place when a
// golden file is replaced with fresh output.
TEST (MidiPresets, LayoutsTheControllersRelyOn)
{
    // The Pioneer deck block: filters on channel 7's CC 23 and 24, crossfader CC 31.
    for (const char* name : { "Pioneer DDJ-200", "AlphaTheta DDJ-FLX2", "Pioneer DDJ-SB3", "Pioneer DDJ-REV1" })
    {
        SCOPED_TRACE (name);
        const auto& p = preset (name);
        EXPECT_TRUE (binds (p, { Control::cc, 6, 23 }, Action::filter, 0));
        EXPECT_TRUE (binds (p, { Control::cc, 6, 24 }, Action::filter, 1));
        EXPECT_TRUE (binds (p, { Control::cc, 6, 31 }, Action::crossfader, 0));
        // The expected value is itself a condition: the DDJ-200 must lack this binding and the
        // other three must have it.
        EXPECT_EQ (binds (p, { Control::cc, 6, 13 }, Action::headphoneVolume, 0), juce::String (name) != "Pioneer DDJ-200");
    }

    const auto& ddj200 = preset ("Pioneer DDJ-200");
    for (const auto& b : ddj200.mapping.bindings)
        EXPECT_TRUE (b.action.type != Action::browse && b.action.type != Action::load) << b.action.title();

    for (const char* name : { "Pioneer DDJ-400", "Pioneer DDJ-FLX4" })
    {
        SCOPED_TRACE (name);
        const auto& p = preset (name);
        // The channel follows the deck: the stem pads use 7 for deck 0 and 9 for deck 1, the hot
        // cue deletes 8 and 10. The pad at note 48 + 3 = 51 carries stem param 4.
        for (int d = 0; d < 2; ++d)
        {
            EXPECT_EQ (count (p, Action::jog, d), 3);
            EXPECT_EQ (count (p, Action::syncLock, d), 2);
            EXPECT_TRUE (binds (p, { Control::note, d == 0 ? 7 : 9, 48 + 3 }, Action::stem, d, 4)) << "stem pads in pad order";
            EXPECT_TRUE (binds (p, { Control::note, d == 0 ? 8 : 10, 2 }, Action::hotCueDelete, d, 2));
        }
        EXPECT_TRUE (binds (p, { Control::cc, 4, 2 }, Action::effectAmount, 2));
    }
    // Here the deck stays 0 and param tells the choices apart. The two controllers differ in
    // channel, 4 here and 5 on the FLX4, whose note 20 on channel 4 must not have this action.
    EXPECT_TRUE (binds (preset ("Pioneer DDJ-400"), { Control::note, 4, 17 }, Action::beatFxDeck, 0, 1));
    EXPECT_TRUE (binds (preset ("Pioneer DDJ-400"), { Control::note, 4, 20 }, Action::beatFxDeck, 0, 2));
    EXPECT_TRUE (binds (preset ("Pioneer DDJ-FLX4"), { Control::note, 5, 17 }, Action::beatFxDeck, 0, 1));
    EXPECT_TRUE (binds (preset ("Pioneer DDJ-FLX4"), { Control::note, 5, 71 }, Action::effect, 2, 3));
    EXPECT_FALSE (binds (preset ("Pioneer DDJ-FLX4"), { Control::note, 4, 20 }, Action::beatFxDeck, 0, 2));

    // The Inpulse 200 has no mid EQ; the 500 adds the cue mix, the 300 a selected-effect button.
    EXPECT_EQ (count (preset ("Hercules DJControl Inpulse 200"), Action::eqMid, 0), 0);
    EXPECT_TRUE (binds (preset ("Hercules DJControl Inpulse 500"), { Control::cc, 0, 5 }, Action::cueMix, 0));
    EXPECT_TRUE (binds (preset ("Hercules DJControl Inpulse 300"), { Control::note, 2, 0 }, Action::effect, 1, 3));
    EXPECT_EQ (count (preset ("Hercules DJControl Inpulse 300"), Action::setCue, 0), 0);
}
