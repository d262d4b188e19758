#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

/** The value types through which a DJ controller drives the live decks: a
    control names one physical control, an action one thing the decks can do, a
    binding ties the two with a value encoding, and a mapping is the ordered list
    of bindings in use. Plain copyable values, made and read on the message
    thread; only `Event` is filled on the MIDI input thread and copied over. */
namespace orvantis::midi
{

/** One physical control: a note, a controller number or a channel's pitch bend. */
struct Control
{
    enum Kind : std::int32_t { note = 0, cc = 1, pitchBend = 2 };

    Kind kind = note;
    int channel = 0;    // 0 .. 15 (shown as 1 .. 16)
    int number = 0;     // 0 .. 127; 0 for pitch bend

    bool operator== (const Control& o) const noexcept { return kind == o.kind && channel == o.channel && number == o.number; }
    bool operator!= (const Control& o) const noexcept { return ! operator== (o); }
    /** Kind, then channel, then number: the key order of the light table. */
    bool operator< (const Control& o) const noexcept;
};

/** One thing the decks can do, with its deck and parameter. */
struct Action
{
    /** The enumerator names are the raw names written in mapping files. */
    enum Type : std::int32_t
    {
        play, cue, sync, keyLock, pitch, jog, hotCue, loop, stem, eqHigh, eqMid, eqLow, filter, volume,
        headphoneCue, load, effect, effectAmount, crossfader, cueMix, headphoneVolume, browse, browseUp,
        browseDown, soundPad, gain, hotCueDelete, syncLock, echoShorter, echoLonger, shift, setCue, fxSelect,
        beatFxDeck, beatJumpBack, beatJumpForward, loopIn, loopOut, reloop, slip, brake, quantize, record,
        faderFX, tempoBlend
    };
    static constexpr int numTypes = 45;

    Type type = play;
    int deck = 0;       // 0 A, 1 B, 2 both (effect, effectAmount, echoShorter, echoLonger only); 0 for global types
    int param = 0;      // slot, beats, stem kind, effect, pad or FX channel; 0 where the type has none

    bool operator== (const Action& o) const noexcept { return type == o.type && deck == o.deck && param == o.param; }
    bool operator!= (const Action& o) const noexcept { return ! operator== (o); }

    /** The raw name of a type 0 .. 44, else an empty string. */
    static const char* raw (Type type) noexcept;
    /** What the settings pages call the action ("Hot cue 1", "Loop 4 beats"); empty for an unknown type. */
    juce::String title() const;
    /** Reads an action object ({ rawName: { params } }); empty when it is not one. */
    static std::optional<Action> fromVar (const juce::var& value);
    /** The 47 actions a deck's settings page lists, all with that deck. */
    static std::vector<Action> deckActions (int deck);

    /** Faders, knobs, the jog wheel and the browse encoder. */
    bool isContinuous() const noexcept;
    /** The jog wheel and the browse encoder: their values are steps. */
    bool isRelative() const noexcept;
    /** Global types act on neither deck and carry deck 0. */
    bool isGlobal() const noexcept;
    /** The four types whose deck may be 2, "the decks the FX channel selects". */
    bool allowsBothDecks() const noexcept;

    static const juce::StringArray stemRaw;      // stem kinds 0 .. 5
    static const juce::StringArray effectRaw;    // effects 0 .. 3; "selected" = the FX-select choice
    static const int loopLengths[5];             // beats
    static const int stemPadOrder[6];            // stem kinds in pad order
};

/** The stem, effect and FX-channel titles the action titles use. */
extern const juce::StringArray stemTitles, fxTitles, fxDeckTitles;

/** How a controller value is read: a position, or signed steps. */
enum Encoding : std::int32_t { absolute = 0, relativeTwosComplement = 1, relativeOffset64 = 2 };

struct Binding
{
    Control control;
    Action action;
    Encoding encoding = absolute;
    bool invert = false;        // reverses a continuous control

    bool operator== (const Binding& o) const noexcept
    {
        return control == o.control && action == o.action && encoding == o.encoding && invert == o.invert;
    }
};

/** The named, ordered list of bindings in use: an event is handled by the first
    binding whose control matches. */
struct Mapping
{
    juce::String name { "My controller" };
    /** Several controls may drive one action; one binding per control holds always. */
    bool multi = false;
    std::vector<Binding> bindings;

    /** Drops every binding with the new one's control or action, then appends it. */
    void set (const Binding& binding);
    /** JSON text in JUCE's multi-line layout (CR LF line ends). */
    juce::String toJSON() const;
    /** Reads a mapping; empty for text that is not one. Text over `maxJsonBytes`
        or nested deeper than `maxJsonDepth` is refused before parsing; every
        number is range-checked before it becomes an int. Bad bindings are
        dropped one by one. */
    static std::optional<Mapping> fromJSON (const juce::String& text);

    static constexpr size_t maxJsonBytes = 1 << 20;
    static constexpr int maxJsonDepth = 32;
    static constexpr int maxLoopBeats = 64;
};

/** Writes the mapping's JSON to a file as UTF-8 without a byte-order mark,
    through a hidden temporary file beside it that then replaces it. */
bool writeMappingFile (const Mapping& mapping, const juce::File& file);

/** One decoded incoming channel message. */
struct Event
{
    Control::Kind kind = Control::note;
    int channel = 0;    // 0 .. 15
    int number = 0;     // 0 .. 127; 0 for pitch bend
    int value = 0;      // velocity (0 = off), controller value 0 .. 127, or pitch bend 0 .. 16383
};

/** What a matched event asks the decks to do. */
struct Command
{
    enum Kind : std::int32_t { press = 0, release = 1, absolute = 2, relative = 3 };

    Action action;
    Kind kind = press;
    double value = 0.0;     // absolute: 0 .. 1; relative: signed steps, never 0; else 0
};

} // namespace orvantis::midi
