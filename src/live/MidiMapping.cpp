/*
 * Turns controller mappings into JSON and back, and supplies the names, titles and classifications
 * of the actions that bindings point at. Reading starts in Mapping::fromJSON, which parses within
 * limits, passes each binding's action object to Action::fromVar and skips a binding it can't
 * read. Writing goes through toJSON, whose keys and parameter layout have to mirror what fromVar
 * expects. The name tables are indexed by enum value, so their order must follow the enums in the
 * header. writeMappingFile stores the same JSON text by replacing the target file as a whole.
 */
#include "live/MidiMapping.h"

#include "library/JsonReader.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace orvantis::midi
{

namespace
{
    // Entry t is the saved name of Action::Type t, so both lists must keep the same order.
    // Renaming an entry makes fromVar refuse bindings saved under the old name. Too few entries
    // would still compile and leave null pointers at the end.
    const char* const rawNames[Action::numTypes] = {
        "play", "cue", "sync", "keyLock", "pitch", "jog", "hotCue", "loop", "stem", "eqHigh", "eqMid", "eqLow",
        "filter", "volume", "headphoneCue", "load", "effect", "effectAmount", "crossfader", "cueMix",
        "headphoneVolume", "browse", "browseUp", "browseDown", "soundPad", "gain", "hotCueDelete", "syncLock",
        "echoShorter", "echoLonger", "shift", "setCue", "fxSelect", "beatFxDeck", "beatJumpBack",
        "beatJumpForward", "loopIn", "loopOut", "reloop", "slip", "brake", "quantize", "record", "faderFX",
        "tempoBlend"
    };

    // The position is the Control::Kind value: toJSON indexes with the kind, and fromJSON casts
    // the matching index back.
    const char* const kindNames[] = { "note", "cc", "pitchBend" };
    // Used for writing only. fromJSON compares against its own literals, so a name changed here
    // must change there too, or it reads back as absolute.
    const char* const encodingNames[] = { "absolute", "relativeTwosComplement", "relativeOffset64" };

    bool validType (int type) noexcept { return type >= 0 && type < Action::numTypes; }

    // An index outside the list takes the nearest title, so stem kind 9 shows "Piano". The list
    // must not be empty, and the reference lives only as long as the list.
    const juce::String& titleAt (const juce::StringArray& titles, int index)
    {
        return titles.getReference (juce::jlimit (0, titles.size() - 1, index));
    }

    /** A number of an untrusted document as an int in lo .. hi, converted the
        way juce::var converts (numeric strings, booleans) but range-checked
        first: a double such as 1e300 has no int value. Missing or not a number
        reads as 0 before the limits. */
    int clampedInt (const juce::var& v, int lo, int hi)
    {
        double d = 0.0;
        if (v.isString())
            d = v.toString().trim().getDoubleValue();
        else if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
            d = (double) v;
        // NaN has to go before the limits: it fails both comparisons in jlimit and would reach the
        // cast. An infinity also becomes 0 here, not the upper limit.
        if (! std::isfinite (d))
            d = 0.0;
        // Drops the fraction toward zero: 7.9 becomes 7 and -0.5 becomes 0.
        d = std::trunc (d);
        return (int) juce::jlimit ((double) lo, (double) hi, d);
    }

    juce::var object() { return juce::var (new juce::DynamicObject()); }

    // `o` must come from object(); getDynamicObject gives null for other kinds of var, and the
    // result is used unchecked.
    void put (juce::var& o, const char* key, const juce::var& value) { o.getDynamicObject()->setProperty (key, value); }
}

//==============================================================================
bool Control::operator< (const Control& o) const noexcept
{
    // Compares the same three fields as operator==, so two controls of which neither is less are
    // equal, as a std::map key needs.
    return std::tie (kind, channel, number) < std::tie (o.kind, o.channel, o.number);
}

//==============================================================================
const juce::StringArray Action::stemRaw { "vocals", "drums", "bass", "other", "guitar", "piano" };
// The index is the effect's `param`, and the word is what files hold. Presets pass the index as a
// number, so reordering changes their meaning; a longer list also needs a higher limit in toJSON.
const juce::StringArray Action::effectRaw { "echo", "reverb", "crush", "selected" };
// These beat counts go into `param` themselves, not their indices.
const int Action::loopLengths[5] = { 1, 2, 4, 8, 16 };
// Pad position to stem kind: the fourth and fifth pads are guitar (4) and piano (5), and other (3)
// comes last.
const int Action::stemPadOrder[6] = { 0, 1, 2, 4, 5, 3 };

// Titles run parallel to the raw names, index for index. The header's extern declaration gives
// these constants external linkage; const alone would keep them local to this source.
const juce::StringArray stemTitles { "Vocals", "Drums", "Bass", "Other", "Guitar", "Piano" };
const juce::StringArray fxTitles { "Echo", "Reverb", "Crush", "Selected (FX select)" };
const juce::StringArray fxDeckTitles { "Deck A", "Deck B", "Both decks" };

const char* Action::raw (Type type) noexcept
{
    return validType (type) ? rawNames[type] : "";
}

// Slots and pads count from 0 but are shown from 1, so slot 0 reads "Hot cue 1". A loop's `param`
// is already its beat count and is shown unchanged.
juce::String Action::title() const
{
    switch (type)
    {
        case play:            return "Play / Pause";
        case cue:             return "Cue";
        case sync:            return "Sync";
        case keyLock:         return "Key lock";
        case pitch:           return "Pitch fader";
        case jog:             return "Jog wheel";
        case hotCue:          return "Hot cue " + juce::String (param + 1);
        case loop:            return "Loop " + juce::String (param) + " beat" + (param == 1 ? "" : "s");
        case stem:            return "Stem: " + titleAt (stemTitles, param);
        case eqHigh:          return "EQ high";
        case eqMid:           return "EQ mid";
        case eqLow:           return "EQ low";
        case filter:          return "Filter";
        case volume:          return "Channel fader";
        case headphoneCue:    return "Headphone cue";
        case load:            return "Load selected track";
        case effect:          return "Effect: " + titleAt (fxTitles, param);
        case effectAmount:    return "Effect amount";
        case crossfader:      return "Crossfader";
        case cueMix:          return "Cue mix";
        case headphoneVolume: return "Headphone level";
        case browse:          return "Browse (encoder)";
        case browseUp:        return "Browse up";
        case browseDown:      return "Browse down";
        case soundPad:        return "Sound pad " + juce::String (param + 1);
        case gain:            return "Gain (trim)";
        case hotCueDelete:    return "Delete hot cue " + juce::String (param + 1);
        case syncLock:        return "Sync lock (stays on)";
        case echoShorter:     return "Echo length shorter";
        case echoLonger:      return "Echo length longer";
        case shift:           return "Shift";
        case setCue:          return "Set cue";
        case fxSelect:        return "FX select (next effect)";
        case beatFxDeck:      return "FX channel: " + titleAt (fxDeckTitles, param);
        case beatJumpBack:    return "Beat jump back";
        case beatJumpForward: return "Beat jump forward";
        case loopIn:          return "Loop in";
        case loopOut:         return "Loop out";
        case reloop:          return "Reloop / exit";
        case slip:            return "Slip";
        case brake:           return "Brake (vinyl stop)";
        case quantize:        return "Quantise";
        case record:          return "Record the set";
        case faderFX:         return "Crossfader stem effect (next)";
        case tempoBlend:      return "Tempo blend";
    }
    return {};
}

// A type not listed counts as a button, so a new fader or knob has to be added here. browseUp and
// browseDown are left out, unlike the browse encoder.
bool Action::isContinuous() const noexcept
{
    switch (type)
    {
        case pitch: case jog: case eqHigh: case eqMid: case eqLow: case filter: case volume: case effectAmount:
        case crossfader: case cueMix: case headphoneVolume: case browse: case gain:
            return true;
        default:
            return false;
    }
}

bool Action::isRelative() const noexcept { return type == jog || type == browse; }

// This also decides the file format: toJSON writes no deck for these types, and fromVar demands
// one for the others. Taking a type off the list would make fromVar refuse its bindings in
// existing files.
bool Action::isGlobal() const noexcept
{
    switch (type)
    {
        case crossfader: case cueMix: case headphoneVolume: case browse: case browseUp: case browseDown:
        case soundPad: case shift: case fxSelect: case beatFxDeck: case quantize: case record: case faderFX:
        case tempoBlend:
            return true;
        default:
            return false;
    }
}

bool Action::allowsBothDecks() const noexcept
{
    return type == effect || type == effectAmount || type == echoShorter || type == echoLonger;
}

// The single property's name gives the type and its value holds the parameters. For example,
// "loop" with beats 4 and deck 1 becomes type loop, deck 1, param 4.
std::optional<Action> Action::fromVar (const juce::var& value)
{
    auto* o = value.getDynamicObject();
    if (o == nullptr || o->getProperties().size() != 1)
        return {};

    const auto name = o->getProperties().getName (0).toString();
    const auto params = o->getProperties().getValueAt (0);
    Action a;
    bool found = false;
    for (int t = 0; t < numTypes && ! found; ++t)
        if (name == rawNames[t])
        {
            a.type = (Type) t;
            found = true;
        }
    if (! found)
        return {};

    // A parameter value that is not an object reads every key as void.
    const auto key = [&params] (const char* k) { return params.getDynamicObject() != nullptr ? params[k] : juce::var(); };
    // Tells a missing key from one that holds 0, which clampedInt alone can't do.
    const auto has = [&params] (const char* k) { return params.getDynamicObject() != nullptr && params.hasProperty (k); };

    if (! a.isGlobal())
    {
        // A missing deck refuses the action, while a number out of range is limited: deck 5
        // becomes 1 for play and 2 for effect.
        if (! has ("deck"))
            return {};
        a.deck = clampedInt (key ("deck"), 0, a.allowsBothDecks() ? 2 : 1);
    }

    switch (a.type)
    {
        case hotCue:
        case hotCueDelete:
            a.param = clampedInt (key ("slot"), 0, 7);
            break;
        case loop:
            // Missing beats read as 0 and are raised to 1; 100 is lowered to 64. A value between
            // the usual loop lengths, such as 3, is kept.
            a.param = clampedInt (key ("beats"), 1, Mapping::maxLoopBeats);
            break;
        case stem:
        case effect:
        {
            const auto& names = a.type == stem ? stemRaw : effectRaw;
            const auto word = key ("_1");
            // An unknown word has no nearest value, so the action is refused here where a number
            // would be limited.
            const int index = word.isString() ? names.indexOf (word.toString()) : -1;   // case-sensitive
            if (index < 0)
                return {};
            a.param = index;
            break;
        }
        case soundPad:
            a.param = clampedInt (key ("_0"), 0, 5);
            break;
        case beatFxDeck:
            a.param = clampedInt (key ("_0"), 0, 2);
            break;
        default:
            // Types without a parameter keep 0, so two such actions with the same type and deck
            // compare equal.
            a.param = 0;
            break;
    }
    return a;
}

// The order of the calls is the order of the result. setCue and the effect "selected" are not in
// it, although presets bind both.
std::vector<Action> Action::deckActions (int deck)
{
    std::vector<Action> list;
    const auto add = [&] (Type t, int param = 0) { list.push_back ({ t, deck, param }); };
    for (auto t : { play, cue, sync, syncLock, keyLock, pitch, jog })
        add (t);
    // Four slots are offered here, while fromVar accepts 0 to 7.
    for (int slot = 0; slot < 4; ++slot)
        add (hotCue, slot);
    for (int slot = 0; slot < 4; ++slot)
        add (hotCueDelete, slot);
    for (int beats : loopLengths)
        add (loop, beats);
    for (int kind : stemPadOrder)
        add (stem, kind);
    for (auto t : { gain, eqHigh, eqMid, eqLow, filter, volume, headphoneCue, load })
        add (t);
    for (int fx = 0; fx < 3; ++fx)
        add (effect, fx);
    for (auto t : { effectAmount, beatJumpBack, beatJumpForward, loopIn, loopOut, reloop, slip, brake, echoShorter,
                    echoLonger })
        add (t);
    return list;
}

//==============================================================================
void Mapping::set (const Binding& binding)
{
    // One call can drop two bindings: with note 1 on play and note 2 on cue, setting note 1 to cue
    // leaves just the new one. `binding` must not refer to an element of this list, because
    // erasing moves the elements.
    bindings.erase (std::remove_if (bindings.begin(), bindings.end(),
                                    [&] (const Binding& b) { return b.control == binding.control || b.action == binding.action; }),
                    bindings.end());
    bindings.push_back (binding);
}

// Properties keep the order in which they are put, so the order of the calls fixes the layout of
// the text.
juce::String Mapping::toJSON() const
{
    juce::Array<juce::var> list;
    for (const auto& b : bindings)
    {
        const auto& a = b.action;
        auto params = object();
        // Each case writes the keys that fromVar reads for that type; change the two together.
        switch (a.type)
        {
            case Action::hotCue:
            case Action::hotCueDelete:
                put (params, "deck", a.deck);
                put (params, "slot", a.param);
                break;
            case Action::loop:
                put (params, "beats", a.param);
                put (params, "deck", a.deck);
                break;
            case Action::stem:
                // `param` is a plain int, so it is limited before it indexes the list; a value out
                // of range is written as the nearest word.
                put (params, "_1", Action::stemRaw[juce::jlimit (0, 5, a.param)]);
                put (params, "deck", a.deck);
                break;
            case Action::effect:
                put (params, "_1", Action::effectRaw[juce::jlimit (0, 3, a.param)]);
                put (params, "deck", a.deck);
                break;
            case Action::soundPad:
            case Action::beatFxDeck:
                put (params, "_0", a.param);
                break;
            default:
                // A global type gets an empty parameter object, which still gives the action the
                // single property fromVar requires.
                if (! a.isGlobal())
                    put (params, "deck", a.deck);
                break;
        }
        auto action = object();
        put (action, Action::raw (a.type), params);

        auto control = object();
        put (control, "channel", b.control.channel);
        put (control, "kind", kindNames[juce::jlimit (0, 2, (int) b.control.kind)]);
        put (control, "number", b.control.number);

        auto binding = object();
        put (binding, "action", action);
        put (binding, "control", control);
        put (binding, "encoding", encodingNames[juce::jlimit (0, 2, (int) b.encoding)]);
        put (binding, "invert", b.invert);
        list.add (binding);
    }

    auto root = object();
    put (root, "bindings", list);
    put (root, "name", name);
    // Written only when true; fromJSON reads a missing key as false.
    if (multi)
        put (root, "multi", true);
    return juce::JSON::toString (root);
}

// Text that isn't a mapping gives an empty result, but unreadable bindings only shorten the list.
// An empty "bindings" array is a valid mapping without bindings.
std::optional<Mapping> Mapping::fromJSON (const juce::String& text)
{
    // JUCE's parser recurses once per bracket, and a settings value or an
    // imported file is outside input: both limits are checked before parsing.
    if (text.getNumBytesAsUTF8() > maxJsonBytes)
        return {};
    juce::var root;
    if (! orvantis::parseJson (text.toRawUTF8(), root, maxJsonDepth))
        return {};
    if (root.getDynamicObject() == nullptr || ! root["bindings"].isArray())
        return {};

    Mapping m;
    // A missing name becomes an empty string, replacing the struct's default name.
    m.name = root.hasProperty ("name") ? root["name"].toString() : juce::String();
    // Has to be known before the loop, which treats duplicates according to it.
    m.multi = (bool) root["multi"];

    for (const auto& element : *root["bindings"].getArray())
    {
        if (element.getDynamicObject() == nullptr)
            continue;
        Binding b;
        const auto control = element["control"];
        if (control.getDynamicObject() == nullptr)
            continue;
        const auto kind = control["kind"];
        int k = -1;
        for (int i = 0; i < 3; ++i)
            if (kind.isString() && kind.toString() == kindNames[i])
                k = i;
        // Without a known kind the control can't be identified, so the binding is skipped. Channel
        // and number are limited instead: channel 16 becomes 15.
        if (k < 0)
            continue;
        b.control.kind = (Control::Kind) k;
        b.control.channel = clampedInt (control["channel"], 0, 15);
        b.control.number = clampedInt (control["number"], 0, 127);

        const auto action = Action::fromVar (element["action"]);
        if (! action)
            continue;
        b.action = *action;

        const auto encoding = element["encoding"].toString();
        // A missing or unknown encoding reads as absolute, and the binding is kept.
        b.encoding = encoding == "relativeTwosComplement" ? relativeTwosComplement
                   : encoding == "relativeOffset64"       ? relativeOffset64
                                                          : absolute;
        b.invert = (bool) element["invert"];

        // With multi set, two controls bound to play both stay. Without it, set() keeps only the
        // later one. In both cases a later binding for the same control replaces the earlier and
        // takes the last place.
        if (m.multi)
        {
            m.bindings.erase (std::remove_if (m.bindings.begin(), m.bindings.end(),
                                              [&] (const Binding& x) { return x.control == b.control; }),
                              m.bindings.end());
            m.bindings.push_back (b);
        }
        else
        {
            m.set (b);
        }
    }
    return m;
}

bool writeMappingFile (const Mapping& mapping, const juce::File& file)
{
    // TemporaryFile makes a hidden sibling and renames it over the target, so a
    // failed write never leaves a half-written mapping behind.
    // With no folder to write into there is nothing to replace (and JUCE
    // asserts when asked to move a temporary file it could not make).
    if (! file.getParentDirectory().isDirectory())
        return false;
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    {
        // The enclosing block closes the stream before the file is moved; Windows would not let an
        // open file be replaced.
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.writeText (mapping.toJSON(), false, false, "\r\n"))
            return false;
        // Buffered text may fail to reach the disk only now, so the status is checked after the
        // flush and before the old file is replaced.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

} // namespace orvantis::midi
