/*
 * Holds the built-in mappings for known controllers and finds the one that fits a device name. A
 * function per model or model family fills a Builder, usually running once for each deck with d as
 * 0 and 1, and shares helpers where layouts agree. make then joins the mapping with its name
 * patterns, and presets() keeps the results in one list built on first use. presetFor searches
 * that list and hands out a pointer into it. Several controls often drive one action, so these
 * mappings depend on `multi` being set.
 */
#include "live/MidiPresets.h"

#include <algorithm>

namespace orvantis::midi
{

// Exclusions are tested first and win over a match: a name with "Inpulse 200 MK2" contains
// "Inpulse 200" but is refused for "MK2". Both tests ignore case and accept the text anywhere in
// the name. Without a match entry nothing is recognised.
bool Preset::recognises (const juce::String& deviceName) const
{
    for (const auto& s : exclude)
        if (deviceName.containsIgnoreCase (s))
            return false;
    for (const auto& s : match)
        if (deviceName.containsIgnoreCase (s))
            return true;
    return false;
}

namespace presets_detail
{
    using A = Action;

    // Replaces an earlier binding for the same control, so the last call wins and takes the last
    // place. Unlike Mapping::set, it keeps other controls bound to the same action, which the jog
    // wheel bindings need.
    void Builder::add (Control control, Action::Type type, int deck, int param, Encoding encoding, bool invert)
    {
        auto& list = mapping.bindings;
        list.erase (std::remove_if (list.begin(), list.end(), [&] (const Binding& b) { return b.control == control; }),
                    list.end());
        list.push_back ({ control, { type, deck, param }, encoding, invert });
    }

    // Shared by ddj200, ddjFlx2, ddjSb3 and ddjRev1. pioneer() has its own copy of these bindings,
    // so a change here doesn't reach it.
    void pioneerCommon (Builder& b, bool withHeadphoneLevel)
    {
        for (int d = 0; d < 2; ++d)
        {
            b.note (d, 11, A::play, d);
            b.note (d, 12, A::cue, d);
            b.note (d, 72, A::setCue, d);
            b.note (d, 88, A::sync, d);
            b.cc (d, 0, A::pitch, d);
            // Three controller numbers drive one jog action. Adding them through Mapping::set
            // would leave just the last, 35.
            for (int n : { 33, 34, 35 })
                b.cc (d, n, A::jog, d, 0, relativeOffset64);
            b.cc (d, 7, A::eqHigh, d);
            b.cc (d, 11, A::eqMid, d);
            b.cc (d, 15, A::eqLow, d);
            b.cc (d, 19, A::volume, d);
            b.note (d, 84, A::headphoneCue, d);
            // Both filters use channel 6, so the number tells the decks apart: 23 for deck 0 and
            // 24 for deck 1.
            b.cc (6, 23 + d, A::filter, d);
        }
        b.cc (6, 31, A::crossfader, 0);
        if (withHeadphoneLevel)
            b.cc (6, 13, A::headphoneVolume, 0);
    }

    // On the pad channel, notes 0 to 3 are hot cues and 4 to 7 are stem kinds 0 to 3. If the
    // delete pads share that channel, `deleteBase` must be at least 8, or they would replace some
    // of these.
    void pioneerHotCuePads (Builder& b, int deck, int padChannel, int deleteChannel, int deleteBase)
    {
        for (int j = 0; j < 4; ++j)
        {
            b.note (padChannel, j, A::hotCue, deck, j);
            b.note (padChannel, 4 + j, A::stem, deck, j);
            b.note (deleteChannel, deleteBase + j, A::hotCueDelete, deck, j);
        }
    }

    // Loops take five notes from `loopBase`, so 96 puts 1, 2, 4, 8 and 16 beats on notes 96 to
    // 100. Stems take 48 to 53 in pad order, with guitar on 51 and other on 53. `loopBase` must
    // keep its five notes clear of those and of other pads on the channel.
    void loopAndStemPads (Builder& b, int deck, int channel, int loopBase)
    {
        for (int i = 0; i < 5; ++i)
            b.note (channel, loopBase + i, A::loop, deck, Action::loopLengths[i]);
        for (int i = 0; i < 6; ++i)
            b.note (channel, 48 + i, A::stem, deck, Action::stemPadOrder[i]);
    }

    Mapping pioneer (const juce::String& name, bool flx4)
    {
        Builder b;
        for (int d = 0; d < 2; ++d)
        {
            // The pads of deck 0 use channels 7 and 8, those of deck 1 use 9 and 10; the higher of
            // each pair carries the hot cue deletes.
            const int p = d == 0 ? 7 : 9;
            b.note (d, 11, A::play, d);
            b.note (d, 12, A::cue, d);
            b.note (d, 72, A::setCue, d);
            b.note (d, 88, A::sync, d);
            b.note (d, 92, A::syncLock, d);
            b.note (d, 96, A::syncLock, d);
            b.cc (d, 0, A::pitch, d);
            for (int n : { 33, 34, 35 })
                b.cc (d, n, A::jog, d, 0, relativeOffset64);
            b.cc (d, 4, A::gain, d);
            b.cc (d, 7, A::eqHigh, d);
            b.cc (d, 11, A::eqMid, d);
            b.cc (d, 15, A::eqLow, d);
            b.cc (d, 19, A::volume, d);
            b.note (d, 84, A::headphoneCue, d);
            // Shift is a global type, so the note on either deck's channel gets deck 0 and means
            // the same action.
            b.note (d, 63, A::shift, 0);
            // The last argument is the loop's length in beats, not an index into loopLengths.
            b.note (d, 20, A::loop, d, 4);
            b.note (d, 77, A::loop, d, 4);
            b.cc (6, 23 + d, A::filter, d);
            b.note (6, 70 + d, A::load, d);
            for (int j = 0; j < 4; ++j)
                b.note (p, j, A::hotCue, d, j);
            for (int j = 0; j < 4; ++j)
                b.note (p + 1, j, A::hotCueDelete, d, j);
            // The first four stems are bound twice, here in kind order and on notes 48 to 53 in
            // pad order.
            for (int j = 0; j < 4; ++j)
                b.note (p, 4 + j, A::stem, d, j);
            for (int i = 0; i < 5; ++i)
                b.note (p, 98 + i, A::loop, d, Action::loopLengths[i]);
            for (int i = 0; i < 6; ++i)
                b.note (p, 48 + i, A::stem, d, Action::stemPadOrder[i]);
        }

        b.cc (6, 31, A::crossfader, 0);
        b.cc (6, 64, A::browse, 0, 0, relativeTwosComplement);
        b.cc (6, 12, A::cueMix, 0);
        b.cc (6, 13, A::headphoneVolume, 0);
        b.note (4, 16, A::beatFxDeck, 0, 0);
        // With `flx4` set, the Deck B choice sits on channel 5 instead of 4, and the choice for
        // both decks has no binding.
        b.note (flx4 ? 5 : 4, 17, A::beatFxDeck, 0, 1);
        if (! flx4)
            b.note (4, 20, A::beatFxDeck, 0, 2);
        // Deck 2 stands for the decks the FX channel selects, and effect 3 for the one chosen with
        // FX select.
        b.note (4, 71, A::effect, 2, 3);
        if (flx4)
            b.note (5, 71, A::effect, 2, 3);
        b.note (4, 99, A::fxSelect, 0);
        b.note (4, 74, A::echoShorter, 2);
        b.note (4, 75, A::echoLonger, 2);
        b.cc (4, 2, A::effectAmount, 2);

        b.mapping.name = name;
        b.mapping.multi = true;
        return b.mapping;
    }

    Mapping inpulse300or500 (bool inpulse500)
    {
        Builder b;
        for (int d = 0; d < 2; ++d)
        {
            // Deck 0 uses channels 1, 4 and 6, deck 1 uses 2, 5 and 7. Channel 0 is left for the
            // controls that belong to neither deck.
            const int c = d + 1, s = d + 4, p = d + 6;
            b.note (c, 7, A::play, d);
            b.note (c, 6, A::cue, d);
            b.note (c, 5, A::sync, d);
            // Only the 500 gets bindings for setCue and syncLock; the 300 instead gets the effect
            // button and amount further down.
            if (inpulse500)
            {
                b.note (s, 6, A::setCue, d);
                b.note (s, 5, A::syncLock, d);
            }
            b.cc (c, 8, A::pitch, d);
            b.cc (c, 9, A::jog, d, 0, relativeTwosComplement);
            b.cc (c, 10, A::jog, d, 0, relativeTwosComplement);
            // The position in this array is the controller number, from 0 for volume to 5 for
            // gain, so the order matters.
            const A::Type faders[] = { A::volume, A::filter, A::eqLow, A::eqMid, A::eqHigh, A::gain };
            for (int i = 0; i < 6; ++i)
                b.cc (c, i, faders[i], d);
            b.note (c, 12, A::headphoneCue, d);
            b.note (c, 13, A::load, d);
            b.note (c, 11, A::loop, d, 4);
            if (! inpulse500)
            {
                b.note (c, 0, A::effect, d, 3);
                b.cc (c, 7, A::effectAmount, d);
            }
            for (int j = 0; j < 4; ++j)
                b.note (p, j, A::hotCue, d, j);
            for (int j = 0; j < 4; ++j)
                b.note (p, 8 + j, A::hotCueDelete, d, j);
            // Only the first four lengths have a pad: 1, 2, 4 and 8 beats on notes 16 to 19.
            for (int j = 0; j < 4; ++j)
                b.note (p, 16 + j, A::loop, d, Action::loopLengths[j]);
            for (int i = 0; i < 6; ++i)
                b.note (p, 48 + i, A::stem, d, Action::stemPadOrder[i]);
        }
        b.cc (0, 0, A::crossfader, 0);
        b.cc (0, 1, A::browse, 0, 0, relativeTwosComplement);
        b.cc (0, 4, A::headphoneVolume, 0);
        if (inpulse500)
            b.cc (0, 5, A::cueMix, 0);

        b.mapping.name = inpulse500 ? "Hercules DJControl Inpulse 500" : "Hercules DJControl Inpulse 300";
        b.mapping.multi = true;
        return b.mapping;
    }

    // Name and `multi` are left to make. Controller number 3, the EQ mid of the 300 and 500, is
    // not bound here.
    Mapping inpulse200()
    {
        Builder b;
        for (int d = 0; d < 2; ++d)
        {
            const int c = d + 1, s = d + 4, p = d + 6;
            b.note (c, 7, A::play, d);
            b.note (c, 6, A::cue, d);
            b.note (s, 6, A::setCue, d);
            b.note (c, 5, A::sync, d);
            b.note (s, 5, A::syncLock, d);
            b.cc (c, 8, A::pitch, d);
            b.cc (c, 9, A::jog, d, 0, relativeTwosComplement);
            b.cc (c, 10, A::jog, d, 0, relativeTwosComplement);
            b.cc (c, 0, A::volume, d);
            b.cc (c, 1, A::filter, d);
            b.cc (c, 2, A::eqLow, d);
            b.cc (c, 4, A::eqHigh, d);
            b.cc (c, 5, A::gain, d);
            b.note (c, 12, A::headphoneCue, d);
            b.note (c, 13, A::load, d);
            b.note (c, 11, A::loop, d, 4);
            for (int j = 0; j < 4; ++j)
            {
                b.note (p, j, A::hotCue, d, j);
                b.note (p, 8 + j, A::hotCueDelete, d, j);
                b.note (p, 16 + j, A::loop, d, Action::loopLengths[j]);
                // Notes 48 to 51 carry stem kinds 0 to 3 directly, so the fourth pad is other, not
                // guitar as in stemPadOrder.
                b.note (p, 48 + j, A::stem, d, j);
            }
            // Notes 32 to 34 bind the three named effects; "selected" has no pad.
            for (int fx = 0; fx < 3; ++fx)
                b.note (p, 32 + fx, A::effect, d, fx);
        }
        b.cc (0, 0, A::crossfader, 0);
        b.cc (0, 1, A::browse, 0, 0, relativeTwosComplement);
        b.cc (0, 4, A::headphoneVolume, 0);
        return b.mapping;
    }

    Mapping ddj200()
    {
        Builder b;
        pioneerCommon (b, false);
        for (int d = 0; d < 2; ++d)
        {
            b.note (d, 92, A::syncLock, d);
            b.note (d, 96, A::syncLock, d);
            b.note (d, 63, A::shift, 0);
            // Deletes come on the channel after the pads, so they can reuse notes 0 to 3.
            pioneerHotCuePads (b, d, d == 0 ? 7 : 9, d == 0 ? 8 : 10, 0);
        }
        return b.mapping;
    }

    Mapping ddjFlx2()
    {
        Builder b;
        pioneerCommon (b, true);
        for (int d = 0; d < 2; ++d)
        {
            const int p = d == 0 ? 7 : 9;
            b.note (d, 42, A::syncLock, d);
            b.note (d, 63, A::shift, 0);
            pioneerHotCuePads (b, d, p, p + 1, 0);
            // Hot cues and stems hold notes 0 to 7 on this channel, so loops on 96 to 100 and
            // stems on 48 to 53 don't replace them.
            loopAndStemPads (b, d, p, 96);
        }
        return b.mapping;
    }

    Mapping ddjSb3()
    {
        Builder b;
        pioneerCommon (b, true);
        for (int d = 0; d < 2; ++d)
        {
            b.note (d, 92, A::syncLock, d);
            b.note (d, 26, A::keyLock, d);
            b.note (d, 63, A::shift, 0);
            b.note (d, 20, A::loop, d, 4);
            b.cc (d, 4, A::gain, d);
            b.note (6, 70 + d, A::load, d);
            // Pads and deletes share channel 7 or 8 here, so the deletes start at note 8 and fill
            // 8 to 11, clear of 0 to 7.
            pioneerHotCuePads (b, d, 7 + d, 7 + d, 8);
            loopAndStemPads (b, d, 7 + d, 80);
            // Each deck has its effects on channel 4 or 5: notes 71 to 73 select effects 0 to 2,
            // while controller numbers 2, 4 and 6 all drive the same effect amount.
            for (int j = 0; j < 3; ++j)
            {
                b.note (4 + d, 71 + j, A::effect, d, j);
                b.cc (4 + d, 2 + 2 * j, A::effectAmount, d);
            }
        }
        b.cc (6, 64, A::browse, 0, 0, relativeTwosComplement);
        return b.mapping;
    }

    Mapping ddjRev1()
    {
        Builder b;
        pioneerCommon (b, true);
        // Shift is bound once on channel 6 here, not on each deck's channel, so it stays outside
        // the loop.
        b.note (6, 63, A::shift, 0);
        for (int d = 0; d < 2; ++d)
        {
            const int p = d == 0 ? 7 : 9;
            b.note (d, 92, A::syncLock, d);
            b.note (d, 20, A::loop, d, 4);
            b.cc (d, 4, A::gain, d);
            b.note (6, 70 + d, A::load, d);
            pioneerHotCuePads (b, d, p, p + 1, 0);
            loopAndStemPads (b, d, p, 16);
            // All four notes trigger the selected effect on their own deck, unlike the SB3 layout,
            // where each note has its own effect.
            for (int n : { 80, 71, 72, 73 })
                b.note (4 + d, n, A::effect, d, 3);
            for (int n : { 2, 4, 6 })
                b.cc (4 + d, n, A::effectAmount, d);
        }
        b.cc (6, 64, A::browse, 0, 0, relativeTwosComplement);
        return b.mapping;
    }

    // Sets name and `multi` after the move, so they override whatever the layout function left.
    // Without `multi`, a mapping saved and read back would keep one control per action.
    Preset make (const char* name, juce::StringArray match, juce::StringArray exclude, Mapping mapping)
    {
        Preset p;
        p.name = name;
        p.match = std::move (match);
        p.exclude = std::move (exclude);
        p.mapping = std::move (mapping);
        p.mapping.name = name;
        p.mapping.multi = true;
        return p;
    }
} // namespace presets_detail

const std::vector<Preset>& presets()
{
    using namespace presets_detail;
    // The list is const and lives until the program ends, so references and pointers into it stay
    // valid. Initialisation of a local static runs once, even if threads meet on the first call.
    static const std::vector<Preset> list = []
    {
        std::vector<Preset> v;
        v.push_back (make ("Pioneer DDJ-400", { "DDJ-400" }, {}, pioneer ("Pioneer DDJ-400", false)));
        // back() is the preset just pushed, so these assignments must stay ahead of the next
        // push_back.
        v.back().initSysEx = { 0xF0, 0x00, 0x40, 0x05, 0x00, 0x00, 0x02, 0x06, 0x00, 0x03, 0x01, 0xF7 };

        // The FLX4 leaves its controller mode unless it hears this again and again.
        v.push_back (make ("Pioneer DDJ-FLX4", { "DDJ-FLX4" }, {}, pioneer ("Pioneer DDJ-FLX4", true)));
        v.back().initSysEx = { 0xF0, 0x00, 0x40, 0x05, 0x00, 0x00, 0x04, 0x05, 0x00, 0x50, 0x02, 0xF7 };
        v.back().repeatSysEx = v.back().initSysEx;
        // Two steps of the controller's 100 ms timer.
        v.back().repeatMs = 200;

        // The exclusions keep later models, whose names also contain "Inpulse 200", from getting
        // this layout.
        v.push_back (make ("Hercules DJControl Inpulse 200", { "Inpulse 200" }, { "MK2", "MkII" }, inpulse200()));
        v.push_back (make ("Pioneer DDJ-200", { "DDJ-200" }, {}, ddj200()));
        v.push_back (make ("AlphaTheta DDJ-FLX2", { "DDJ-FLX2" }, {}, ddjFlx2()));
        v.push_back (make ("Pioneer DDJ-SB3", { "DDJ-SB3" }, {}, ddjSb3()));
        v.push_back (make ("Pioneer DDJ-REV1", { "DDJ-REV1" }, {}, ddjRev1()));
        v.push_back (make ("Hercules DJControl Inpulse 300", { "Inpulse 300" }, { "MK2", "MkII" }, inpulse300or500 (false)));
        v.push_back (make ("Hercules DJControl Inpulse 500", { "Inpulse 500" }, {}, inpulse300or500 (true)));
        return v;
    }();
    return list;
}

// The first preset in list order wins, so a broader match text would have to come after a narrower
// one. The pointer refers to an element of presets(), as MidiController::loadPreset requires; an
// unknown device gives null.
const Preset* presetFor (const juce::String& deviceName)
{
    for (const auto& p : presets())
        if (p.recognises (deviceName))
            return &p;
    return nullptr;
}

} // namespace orvantis::midi
