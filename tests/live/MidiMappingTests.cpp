// The MIDI mapping model: actions and their titles, the one-binding rules, and
// the JSON form read from settings.xml and from files the user imports, which
// is outside input (size, depth and every number are checked).

#include "live/MidiMapping.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orvantis::midi;
using orvantis::test::ScopedTempFolder;

namespace
{
    // The first three arguments form the control, the next three the action. For example, bind
    // (Control::note, 0, 36, Action::loop, 0, 1) is note 36 on channel 0 starting a one-beat loop
    // on deck 0. The defaults for encoding and invert match what the reader gives when a file
    // leaves those keys out, so expected lists can omit them too.
    Binding bind (Control::Kind kind, int channel, int number, Action::Type type, int deck = 0, int param = 0,
                  Encoding encoding = absolute, bool invert = false)
    {
        return { { kind, channel, number }, { type, deck, param }, encoding, invert };
    }

    /** A mapping document around binding objects given as JSON text. */
    juce::String doc (const juce::String& bindings, const juce::String& extra = ", \"name\": \"M\"")
    {
        // The extra text is pasted straight after the closing bracket of the array, so a non-empty
        // value must bring its own leading comma. Passing a different extra replaces the default
        // name instead of adding to it.
        return "{ \"bindings\": [" + bindings + "]" + extra + " }";
    }

    // The default control is note 1 on channel 0, which is why so many expected bindings below
    // start with Control::note, 0, 1. Like extra in doc, rest needs a leading comma when it is not
    // empty.
    juce::String bindingJson (const juce::String& action, const juce::String& control = "{ \"kind\": \"note\", \"channel\": 0, \"number\": 1 }",
                              const juce::String& rest = "")
    {
        return "{ \"action\": " + action + ", \"control\": " + control + rest + " }";
    }

    void expectSameBindings (const std::vector<Binding>& actual, const std::vector<Binding>& expected)
    {
        // The sizes must match before the loop indexes both vectors. A failed ASSERT leaves only
        // this helper, so the calling test carries on with its next check.
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
        {
            SCOPED_TRACE ((int) i);
            // Fields are compared one at a time so that a failure names the field, and the trace
            // above gives the binding's index.
            EXPECT_EQ (actual[i].control, expected[i].control);
            EXPECT_EQ (actual[i].action.type, expected[i].action.type);
            EXPECT_EQ (actual[i].action.deck, expected[i].action.deck);
            EXPECT_EQ (actual[i].action.param, expected[i].action.param);
            EXPECT_EQ (actual[i].encoding, expected[i].encoding);
            EXPECT_EQ (actual[i].invert, expected[i].invert);
        }
    }
}

TEST (MidiMapping, RoundTripsKeepBindingsNameAndMulti)
{
    // Every type once, with distinct channels, numbers, decks and params, in a
    // multi mapping (so no action rule drops any of them).
    Mapping everything;
    // The name holds a two-byte UTF-8 character and double quotes, so it survives only if the
    // writer escapes the quotes and both directions keep non-ASCII text.
    everything.name = juce::String::fromUTF8 ("Pad \xc3\xa9 \"quoted\"");
    everything.multi = true;
    for (int t = 0; t < Action::numTypes; ++t)
    {
        Action a { (Action::Type) t, 0, 0 };
        // The deck has to be one the reader leaves alone, or the comparison would fail. Global
        // actions read back with deck 0, actions that allow both decks may hold 0 to 2, and the
        // rest only 0 or 1.
        if (! a.isGlobal())
            a.deck = a.allowsBothDecks() ? t % 3 : t % 2;
        switch (a.type)
        {
            // These values lie within each type's range and differ from the starting 0, so a
            // parameter lost on the way would show. A loop could not stay at 0 in any case,
            // because the reader raises its beats to 1. Types not listed keep 0.
            case Action::hotCue: case Action::hotCueDelete: a.param = 6; break;
            case Action::loop:       a.param = 16; break;
            case Action::stem:       a.param = 5; break;
            case Action::effect:     a.param = 3; break;
            case Action::soundPad:   a.param = 4; break;
            case Action::beatFxDeck: a.param = 2; break;
            default: break;
        }
        const auto kind = (Control::Kind) (t % 3);
        // Controls must all differ, since the later of two bindings on one control wins even in a
        // multi mapping. Notes and CCs differ by number (127, 126 and so on down). Pitch bend is
        // given number 0 and relies on its channel: the same kind returns every 3 types and the
        // same channel every 16, so a clash would need two types 48 apart.
        everything.bindings.push_back ({ { kind, t % 16, kind == Control::pitchBend ? 0 : 127 - t }, a,
                                         (Encoding) (t % 3), t % 2 == 1 });
    }
    // Two controls on one action: kept in a multi mapping.
    everything.bindings.push_back (bind (Control::cc, 9, 9, Action::jog, 1, 0, relativeOffset64));

    Mapping plain;
    plain.name = "Plain";
    // This mapping is not multi, so its two bindings use different controls and different actions;
    // otherwise reading would drop one of them. The first also carries invert as true.
    plain.bindings = { bind (Control::cc, 2, 7, Action::volume, 1, 0, absolute, true),
                       bind (Control::note, 0, 36, Action::loop, 0, 1) };

    Mapping empty;
    // The name is cleared by hand because a new Mapping starts out as "My controller", as the
    // layout test below shows. This case proves that an empty name comes back empty and is not
    // replaced by that default.
    empty.name = "";

    for (const auto* m : { &everything, &plain, &empty })
    {
        SCOPED_TRACE (m->name);
        const auto text = m->toJSON();
        // The key is written only when the flag is set, and a file without it reads as not multi.
        EXPECT_EQ (text.contains ("\"multi\""), m->multi);
        const auto back = Mapping::fromJSON (text);
        ASSERT_TRUE (back.has_value()) << text;
        EXPECT_EQ (back->name, m->name);
        EXPECT_EQ (back->multi, m->multi);
        expectSameBindings (back->bindings, m->bindings);
    }
}

TEST (MidiMapping, WrittenLayoutAndKeyOrder)
{
    // The name is left unset on purpose, so the expected text also fixes the default name.
    Mapping m;
    // The four actions cover the different parameter forms: a numbered slot, no parameters at all,
    // and a stem and an effect stored by name. Stem 4 is written as "guitar" and effect 3 as
    // "selected", both under the key "_1".
    m.bindings = { bind (Control::note, 6, 70, Action::hotCue, 1, 2), bind (Control::cc, 0, 64, Action::browse, 0, 0, relativeTwosComplement),
                   bind (Control::note, 7, 48, Action::stem, 0, 4), bind (Control::note, 4, 71, Action::effect, 2, 3) };
    const auto text = m.toJSON().removeCharacters ("\r");
    // Keys are in alphabetical order at every level, and "_1" comes before "deck" because the
    // underscore sorts ahead of lower-case letters. The bindings themselves keep the order of the
    // vector. An action without parameters still gets an object, with its braces on separate
    // lines.
    const juce::String expected =
        "{\n"
        "  \"bindings\": [\n"
        "    {\n"
        "      \"action\": {\n"
        "        \"hotCue\": {\n"
        "          \"deck\": 1,\n"
        "          \"slot\": 2\n"
        "        }\n"
        "      },\n"
        "      \"control\": {\n"
        "        \"channel\": 6,\n"
        "        \"kind\": \"note\",\n"
        "        \"number\": 70\n"
        "      },\n"
        "      \"encoding\": \"absolute\",\n"
        "      \"invert\": false\n"
        "    },\n"
        "    {\n"
        "      \"action\": {\n"
        "        \"browse\": {\n"
        "        }\n"
        "      },\n"
        "      \"control\": {\n"
        "        \"channel\": 0,\n"
        "        \"kind\": \"cc\",\n"
        "        \"number\": 64\n"
        "      },\n"
        "      \"encoding\": \"relativeTwosComplement\",\n"
        "      \"invert\": false\n"
        "    },\n"
        "    {\n"
        "      \"action\": {\n"
        "        \"stem\": {\n"
        "          \"_1\": \"guitar\",\n"
        "          \"deck\": 0\n"
        "        }\n"
        "      },\n"
        "      \"control\": {\n"
        "        \"channel\": 7,\n"
        "        \"kind\": \"note\",\n"
        "        \"number\": 48\n"
        "      },\n"
        "      \"encoding\": \"absolute\",\n"
        "      \"invert\": false\n"
        "    },\n"
        "    {\n"
        "      \"action\": {\n"
        "        \"effect\": {\n"
        "          \"_1\": \"selected\",\n"
        "          \"deck\": 2\n"
        "        }\n"
        "      },\n"
        "      \"control\": {\n"
        "        \"channel\": 4,\n"
        "        \"kind\": \"note\",\n"
        "        \"number\": 71\n"
        "      },\n"
        "      \"encoding\": \"absolute\",\n"
        "      \"invert\": false\n"
        "    }\n"
        "  ],\n"
        "  \"name\": \"My controller\"\n"
        "}";
    EXPECT_EQ (text, expected);
    EXPECT_TRUE (m.toJSON().contains ("\r\n")) << "JUCE 7's writer ends lines with CR LF";
}

TEST (MidiMapping, ReadingDropsOrLimitsBindingsOneByOne)
{
    struct Case
    {
        const char* name;
        // Several objects go in one string, joined by commas, because doc adds the surrounding
        // brackets.
        juce::String bindings;          // binding objects
        std::vector<Binding> expected;
        bool multi = false;
    };
    const auto noteCtl = [] (int n) { return "{ \"kind\": \"note\", \"channel\": 0, \"number\": " + juce::String (n) + " }"; };
    // A good binding placed after a bad one. It has to survive, which shows that a bad entry is
    // skipped without ending the read or refusing the whole mapping. It sits on note 2 so that it
    // never shares a control with the default note 1.
    const auto play = bindingJson ("{ \"play\": { \"deck\": 1 } }", noteCtl (2));
    // A binding is dropped when its shape or a required name is wrong, while a number out of range
    // is moved to the nearest limit: channel 16 becomes 15, number 200 becomes 127, slot 9 becomes
    // 7. Limiting must come before the conversion to int, because converting a double such as
    // 1e300 is undefined in C++. Fractions are cut, so slot 2.9 is 2, and numeric strings are
    // accepted. An unknown encoding falls back to absolute and keeps the binding.
    const std::vector<Case> cases = {
        { "two keys in an action object", bindingJson ("{ \"play\": { \"deck\": 0 }, \"cue\": { \"deck\": 0 } }") + ", " + play,
          { bind (Control::note, 0, 2, Action::play, 1) } },
        { "unknown raw name", bindingJson ("{ \"Play\": { \"deck\": 0 } }") + ", " + play, { bind (Control::note, 0, 2, Action::play, 1) } },
        { "deck action without deck", bindingJson ("{ \"play\": {} }") + ", " + play, { bind (Control::note, 0, 2, Action::play, 1) } },
        { "parameter value not an object", bindingJson ("{ \"play\": 3 }") + ", " + play, { bind (Control::note, 0, 2, Action::play, 1) } },
        { "deck 5 on play", bindingJson ("{ \"play\": { \"deck\": 5 } }"), { bind (Control::note, 0, 1, Action::play, 1) } },
        { "deck 2 on effect", bindingJson ("{ \"effect\": { \"_1\": \"crush\", \"deck\": 2 } }"), { bind (Control::note, 0, 1, Action::effect, 2, 2) } },
        { "deck -3", bindingJson ("{ \"echoLonger\": { \"deck\": -3 } }"), { bind (Control::note, 0, 1, Action::echoLonger, 0) } },
        { "global ignores deck", bindingJson ("{ \"crossfader\": { \"deck\": 1 } }"), { bind (Control::note, 0, 1, Action::crossfader, 0) } },
        { "slot 9", bindingJson ("{ \"hotCue\": { \"deck\": 0, \"slot\": 9 } }"), { bind (Control::note, 0, 1, Action::hotCue, 0, 7) } },
        { "beats 0", bindingJson ("{ \"loop\": { \"beats\": 0, \"deck\": 0 } }"), { bind (Control::note, 0, 1, Action::loop, 0, 1) } },
        { "beats missing", bindingJson ("{ \"loop\": { \"deck\": 0 } }"), { bind (Control::note, 0, 1, Action::loop, 0, 1) } },
        { "beats 1000", bindingJson ("{ \"loop\": { \"beats\": 1000, \"deck\": 0 } }"), { bind (Control::note, 0, 1, Action::loop, 0, 64) } },
        { "sound pad 7", bindingJson ("{ \"soundPad\": { \"_0\": 7 } }"), { bind (Control::note, 0, 1, Action::soundPad, 0, 5) } },
        { "FX channel 7", bindingJson ("{ \"beatFxDeck\": { \"_0\": 7 } }"), { bind (Control::note, 0, 1, Action::beatFxDeck, 0, 2) } },
        { "stem Vocals with a capital", bindingJson ("{ \"stem\": { \"_1\": \"Vocals\", \"deck\": 0 } }") + ", " + play,
          { bind (Control::note, 0, 2, Action::play, 1) } },
        { "stem piano", bindingJson ("{ \"stem\": { \"_1\": \"piano\", \"deck\": 1 } }"), { bind (Control::note, 0, 1, Action::stem, 1, 5) } },
        { "effect name unknown", bindingJson ("{ \"effect\": { \"_1\": \"flanger\", \"deck\": 0 } }"), {} },
        { "kind CC", bindingJson ("{ \"play\": { \"deck\": 0 } }", "{ \"kind\": \"CC\", \"channel\": 0, \"number\": 1 }"), {} },
        { "no control", "{ \"action\": { \"play\": { \"deck\": 0 } } }", {} },
        { "channel 16, number 200", bindingJson ("{ \"play\": { \"deck\": 0 } }", "{ \"kind\": \"cc\", \"channel\": 16, \"number\": 200 }"),
          { bind (Control::cc, 15, 127, Action::play, 0) } },
        { "huge numbers are limited, not converted", bindingJson ("{ \"hotCue\": { \"deck\": 1e300, \"slot\": -1e300 } }",
                                                                  "{ \"kind\": \"cc\", \"channel\": 1e300, \"number\": -1e300 }"),
          { bind (Control::cc, 15, 0, Action::hotCue, 1, 0) } },
        { "huge beats", bindingJson ("{ \"loop\": { \"beats\": 1e300, \"deck\": 0 } }"), { bind (Control::note, 0, 1, Action::loop, 0, 64) } },
        { "numeric strings and fractions", bindingJson ("{ \"hotCue\": { \"deck\": \"1\", \"slot\": 2.9 } }",
                                                        "{ \"kind\": \"note\", \"channel\": \"3\", \"number\": \"40\" }"),
          { bind (Control::note, 3, 40, Action::hotCue, 1, 2) } },
        { "encodings and invert", bindingJson ("{ \"jog\": { \"deck\": 0 } }", noteCtl (1), ", \"encoding\": \"relativeOffset64\", \"invert\": true")
              + ", " + bindingJson ("{ \"jog\": { \"deck\": 1 } }", noteCtl (3), ", \"encoding\": \"sideways\", \"invert\": 1"),
          { bind (Control::note, 0, 1, Action::jog, 0, 0, relativeOffset64, true), bind (Control::note, 0, 3, Action::jog, 1, 0, absolute, true) } },
        { "not multi: one action, the later control", bindingJson ("{ \"play\": { \"deck\": 0 } }", noteCtl (1)) + ", "
              + bindingJson ("{ \"play\": { \"deck\": 0 } }", noteCtl (5)),
          { bind (Control::note, 0, 5, Action::play, 0) } },
        { "multi: one action, both controls", bindingJson ("{ \"play\": { \"deck\": 0 } }", noteCtl (1)) + ", "
              + bindingJson ("{ \"play\": { \"deck\": 0 } }", noteCtl (5)),
          { bind (Control::note, 0, 1, Action::play, 0), bind (Control::note, 0, 5, Action::play, 0) }, true },
        { "not multi: one control, the later action", bindingJson ("{ \"play\": { \"deck\": 0 } }", noteCtl (1)) + ", "
              + bindingJson ("{ \"cue\": { \"deck\": 0 } }", noteCtl (1)),
          { bind (Control::note, 0, 1, Action::cue, 0) } },
        { "multi: one control, the later action", bindingJson ("{ \"play\": { \"deck\": 0 } }", noteCtl (1)) + ", "
              + bindingJson ("{ \"cue\": { \"deck\": 0 } }", noteCtl (1)),
          { bind (Control::note, 0, 1, Action::cue, 0) }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The flag decides only the rule for actions. With play on note 1 and then on note 5, a
        // normal mapping keeps note 5 and a multi mapping keeps both. With play and then cue on
        // note 1, cue alone remains in either mode.
        const auto m = Mapping::fromJSON (doc (c.bindings, c.multi ? ", \"name\": \"M\", \"multi\": true" : ", \"name\": \"M\""));
        // Even when every binding is dropped, as with the unknown effect name, the result is still
        // a mapping, just with an empty list.
        ASSERT_TRUE (m.has_value());
        EXPECT_EQ (m->name, "M");
        EXPECT_EQ (m->multi, c.multi);
        expectSameBindings (m->bindings, c.expected);
    }
}

TEST (MidiMapping, TextsThatAreNotMappingsAreRefusedBeforeParsing)
{
    // The brackets balance, so the depth is the only thing extreme about the nesting. A parser
    // that calls itself for each level could run out of stack on 100000 of them, so the text has
    // to be turned away before it gets that far.
    const auto deep = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    // A valid mapping that is simply too big: padding in the name.
    const auto big = doc ({}, ", \"name\": \"" + juce::String::repeatedString ("x", (int) Mapping::maxJsonBytes) + "\"");
    // The list runs from text that is not JSON, through a root that is not an object and bindings
    // that are absent or not an array, to cut-off, too deep and too long input. In the last one
    // the padding alone has maxJsonBytes characters, so the keys and braces around it push the
    // text over the limit.
    const juce::String refused[] = {
        "", "not json", "[1, 2]", "{ \"name\": \"x\" }", "{ \"bindings\": {} }", "{ \"bindings\": 3 }",
        "{ \"bindings\": [", deep, "{ \"bindings\": " + deep + " }", big,
    };
    for (const auto& text : refused)
    {
        // Only the first 40 characters go into the trace, since some of these texts are enormous.
        SCOPED_TRACE (text.substring (0, 40));
        EXPECT_FALSE (Mapping::fromJSON (text).has_value());
    }

    // An empty array is a valid mapping without bindings, unlike an absent or wrongly typed one,
    // which is refused above.
    const auto empty = Mapping::fromJSON ("{ \"bindings\": [], \"name\": \"Empty\" }");
    ASSERT_TRUE (empty.has_value());
    EXPECT_EQ (empty->name, "Empty");
    EXPECT_TRUE (empty->bindings.empty());
    const auto nameless = Mapping::fromJSON ("{ \"bindings\": [] }");
    ASSERT_TRUE (nameless.has_value());
    EXPECT_EQ (nameless->name, "") << "an absent name reads as empty";
}

TEST (MidiMapping, SetDropsTheSameControlAndTheSameAction)
{
    Mapping m;
    m.multi = true;   // set applies both rules whatever the flag
    m.bindings = { bind (Control::note, 0, 1, Action::play, 0), bind (Control::note, 0, 2, Action::cue, 0),
                   bind (Control::cc, 0, 1, Action::volume, 0), bind (Control::note, 0, 3, Action::sync, 0) };
    // The new binding clashes twice: note 2 already holds cue, and volume already sits on CC 1.
    // Both old entries go and the new one is added at the end, so four bindings become three. Play
    // on note 1 is untouched, although it shares channel and number with CC 1, because the kind is
    // part of the control.
    m.set (bind (Control::note, 0, 2, Action::volume, 0));
    expectSameBindings (m.bindings, { bind (Control::note, 0, 1, Action::play, 0), bind (Control::note, 0, 3, Action::sync, 0),
                                      bind (Control::note, 0, 2, Action::volume, 0) });

    // Ordered by kind, then channel, then number.
    EXPECT_LT ((Control { Control::note, 15, 127 }), (Control { Control::cc, 0, 0 }));
    // The outer parentheses stop the macro from taking the commas inside the braces as extra
    // arguments.
    EXPECT_LT ((Control { Control::cc, 1, 0 }), (Control { Control::cc, 2, 0 }));
    EXPECT_LT ((Control { Control::cc, 2, 3 }), (Control { Control::cc, 2, 4 }));
    // A control must not come before itself. Sorting and ordered containers such as std::map
    // require this of a less-than operator.
    EXPECT_FALSE ((Control { Control::cc, 2, 4 }) < (Control { Control::cc, 2, 4 }));
}

TEST (MidiMapping, TitlesClassesAndTheDeckPageList)
{
    struct Case { Action action; const char* title; };
    // Slots and pads are stored from 0 but shown from 1, so hot cue 7 reads "Delete hot cue 8". A
    // loop's parameter is the beat count itself, with the singular for 1. Stem 9 is past the end
    // and shows the last stem, while a type value outside the enum gives an empty title.
    const Case cases[] = {
        { { Action::loop, 0, 1 }, "Loop 1 beat" },
        { { Action::loop, 0, 4 }, "Loop 4 beats" },
        { { Action::hotCue, 0, 0 }, "Hot cue 1" },
        { { Action::hotCueDelete, 1, 7 }, "Delete hot cue 8" },
        { { Action::stem, 0, 0 }, "Stem: Vocals" },
        { { Action::stem, 0, 9 }, "Stem: Piano" },
        { { Action::effect, 2, 3 }, "Effect: Selected (FX select)" },
        { { Action::beatFxDeck, 0, 2 }, "FX channel: Both decks" },
        { { Action::soundPad, 0, 5 }, "Sound pad 6" },
        { { Action::play, 0, 0 }, "Play / Pause" },
        { { Action::syncLock, 0, 0 }, "Sync lock (stays on)" },
        { { Action::tempoBlend, 0, 0 }, "Tempo blend" },
        { { (Action::Type) 45, 0, 0 }, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.action.title(), c.title);
    // raw returns a C string, so the text has to be compared with STREQ; EXPECT_EQ would compare
    // the pointers. The next check also requires an empty string and not a null pointer for an
    // unknown type.
    EXPECT_STREQ (Action::raw (Action::quantize), "quantize");
    EXPECT_STREQ (Action::raw ((Action::Type) 45), "");

    int continuous = 0, relative = 0, global = 0;
    for (int t = 0; t < Action::numTypes; ++t)
    {
        const Action a { (Action::Type) t, 0, 0 };
        // Each bool adds 0 or 1, so these become totals over all types. Adding a type to a class,
        // or moving one out, means updating the numbers below.
        continuous += a.isContinuous();
        relative += a.isRelative();
        global += a.isGlobal();
    }
    EXPECT_EQ (continuous, 13);
    EXPECT_EQ (relative, 2);
    EXPECT_EQ (global, 14);

    // Deck 1 is asked for because an entry that ignored the argument and stayed on deck 0 would
    // then be noticed.
    const auto list = Action::deckActions (1);
    ASSERT_EQ (list.size(), 47u);
    juce::StringArray titles;
    for (const auto& a : list)
    {
        EXPECT_EQ (a.deck, 1);
        titles.add (a.title());
    }
    // Joining the titles checks content and order in one comparison. The list offers only part of
    // some ranges: four of the eight hot cue slots, loops up to 16 beats though 64 can be stored,
    // and no "Selected" effect. Stems do not follow their parameter values either: Guitar (4) and
    // Piano (5) come before Other.
    EXPECT_EQ (titles.joinIntoString ("|"),
               "Play / Pause|Cue|Sync|Sync lock (stays on)|Key lock|Pitch fader|Jog wheel|Hot cue 1|Hot cue 2|Hot cue 3|"
               "Hot cue 4|Delete hot cue 1|Delete hot cue 2|Delete hot cue 3|Delete hot cue 4|Loop 1 beat|Loop 2 beats|"
               "Loop 4 beats|Loop 8 beats|Loop 16 beats|Stem: Vocals|Stem: Drums|Stem: Bass|Stem: Guitar|Stem: Piano|"
               "Stem: Other|Gain (trim)|EQ high|EQ mid|EQ low|Filter|Channel fader|Headphone cue|Load selected track|"
               "Effect: Echo|Effect: Reverb|Effect: Crush|Effect amount|Beat jump back|Beat jump forward|Loop in|Loop out|"
               "Reloop / exit|Slip|Brake (vinyl stop)|Echo length shorter|Echo length longer");
}

TEST (MidiMapping, MappingFilesAreReplacedWholeThroughATemporaryFile)
{
    ScopedTempFolder folder ("orvantis-midi-file");
    const auto file = folder.folder().getChildFile ("My mapping.json");
    // The file exists beforehand, so the write has to replace it. The exact comparison further
    // down would fail if any of this text remained.
    file.replaceWithText ("old content that is longer than nothing");

    Mapping m;
    m.name = "Written";
    m.bindings = { bind (Control::cc, 3, 12, Action::filter, 1) };
    ASSERT_TRUE (writeMappingFile (m, file));

    // The file is read as raw bytes so that a byte-order mark and the line ends are seen just as
    // they are stored.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());
    // A UTF-8 byte-order mark begins with 0xEF. Where char is signed, that byte would read as -17
    // and never equal 0xEF, so without the cast to unsigned char this check could not fail.
    EXPECT_NE ((unsigned char) static_cast<const char*> (bytes.getData())[0], 0xEF) << "no byte-order mark";
    EXPECT_EQ (text, m.toJSON());
    EXPECT_EQ (text.removeCharacters ("\r").length() + text.retainCharacters ("\r").length(), text.length());
    EXPECT_EQ (text.retainCharacters ("\r").length(), text.retainCharacters ("\n").length()) << "every line ends in CR LF";
    const auto back = Mapping::fromJSON (text);
    ASSERT_TRUE (back.has_value());
    expectSameBindings (back->bindings, m.bindings);
    EXPECT_EQ (folder.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // This count includes hidden files and the one above leaves them out, so a leftover temporary
    // file is found even if its name or attributes hide it.
    EXPECT_EQ (folder.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file left";

    // When the target's parent folder does not exist, the write reports failure and does not
    // create the path. Checking "missing", the outermost absent level, is enough to show that
    // nothing was made.
    EXPECT_FALSE (writeMappingFile (m, folder.folder().getChildFile ("missing/dir/x.json")));
    EXPECT_FALSE (folder.folder().getChildFile ("missing").exists());
}
