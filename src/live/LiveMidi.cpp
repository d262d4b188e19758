// The live controller's side of the MIDI layer: controller commands become the
// same operations the screen's controls use, and bound buttons are lit from
// the decks' state.

#include "live/LiveDecks.h"

#include "engine/DeckEngine.h"
#include "live/LiveTime.h"
#include "live/MidiController.h"

#include <cmath>

using namespace orvantis;
using orvantis::midi::Action;
using orvantis::midi::Command;

namespace
{
    // Carries out controller commands on the decks and answers which button lights should be on.
    // handleMIDI drops unknown types and splits a command for both decks into one per selected
    // deck; executeMIDI then checks the kind of message and calls the matching deck operation.
    // Shift, the selected effect and the effect channel are kept between commands and change what
    // later ones do. controllerLight reads the same state back without changing it, using the same
    // stem and effect mapping as the commands.
    const char* const effectNames[] = { "Echo", "Reverb", "Crush" };

    /** A knob's 0 .. 1 as -1 .. 1 with a small dead zone, so a centred knob sits at exactly 0. */
    double centred (double v)
    {
        const double x = 2.0 * v - 1.0;
        // The rest of the travel is not rescaled: 0.51 gives 0.02 and becomes 0, while 0.52 gives
        // 0.04 and passes unchanged.
        return std::abs (x) < 0.03 ? 0.0 : x;
    }

    /** The deck's stem slot of a stem kind: its index among the deck's kinds, or,
        before the stems exist, the kind itself for the four a split always makes. */
    int stemSlot (const Deck& deck, int kind)
    {
        if (! deck.stemKinds.empty())
        {
            for (size_t i = 0; i < deck.stemKinds.size(); ++i)
                if ((int) deck.stemKinds[i] == kind)
                    return (int) i;
            // stemPad rejects -1 on a deck with stems. On a deck without them it ignores the slot,
            // so the press still starts a split.
            return -1;
        }
        return kind >= 0 && kind <= 3 ? kind : -1;
    }
}

void LiveDecks::handleMIDI (const Command& command)
{
    const auto& a = command.action;
    if (a.type < 0 || a.type >= Action::numTypes)
        return;

    // "Both" on the effect controls means the decks the FX channel selects.
    if (a.deck == 2 && a.allowsBothDecks())
    {
        // executeMIDI limits the deck to 0 or 1, so a command left at 2 would reach deck B alone.
        // Each copy therefore names one real deck.
        auto copy = command;
        if (beatFxDeck == 0 || beatFxDeck == 2)
        {
            copy.action.deck = 0;
            executeMIDI (copy);
        }
        if (beatFxDeck == 1 || beatFxDeck == 2)
        {
            copy.action.deck = 1;
            executeMIDI (copy);
        }
        return;
    }
    executeMIDI (command);
}

void LiveDecks::executeMIDI (const Command& command)
{
    const auto& a = command.action;
    // Actions that do not allow both decks but arrive with deck 2 end up on deck B here.
    const int d = juce::jlimit (0, 1, a.deck);
    auto& s = decks[(size_t) d];
    const bool press = command.kind == Command::press;
    const bool release = command.kind == Command::release;
    const bool absolute = command.kind == Command::absolute;
    const bool relative = command.kind == Command::relative;
    const double v = command.value;
    // NaN fails every comparison, so it would slip through the dead zones below and be stored in
    // the deck's state.
    if ((absolute || relative) && ! std::isfinite (v))
        return;

    switch (a.type)
    {
        case Action::play:
            if (press) togglePlay (d);
            break;
        case Action::cue:
            if (press) { if (shift) setCue (d); else cue (d); }
            break;
        case Action::sync:
            // The release is passed on whatever shift does, so syncUp can run after a shifted
            // press that never called syncDown.
            if (press) { if (shift) setSyncLock (d, ! s.syncLock); else syncDown (d); }
            if (release) syncUp (d);
            break;
        case Action::keyLock:
            if (press) toggleKeyLock (d);
            break;
        case Action::pitch:
            if (absolute)
            {
                // Half travel is 0 and the ends are plus and minus the range. With a range of 8,
                // 0.75 gives 4 %, while 0.505 gives 0.08, which is under the 0.16 dead zone and
                // becomes 0.
                double x = (2.0 * v - 1.0) * s.pitchRange;
                if (std::abs (x) < 0.02 * s.pitchRange)   // a dead zone of 2 % of the range
                    x = 0.0;
                setPitch (d, x);
            }
            break;
        case Action::jog:
            if (relative) jog (d, v);
            break;
        case Action::hotCue:
            if (press && a.param >= 0 && a.param < DeckState::numPads)
            {
                if (shift) clearCue (d, a.param);
                else hotCue (d, a.param);
            }
            break;
        case Action::loop:
            if (press) toggleLoop (d, a.param);
            break;
        case Action::stem:
            // Goes straight to stemPad, not through stemPadDown and stemPadUp, so a controller pad
            // mutes at once and has no hold-to-solo.
            if (press) stemPad (d, stemSlot (engine.deck (d), a.param));
            break;
        case Action::eqHigh: case Action::eqMid: case Action::eqLow: case Action::filter:
            if (absolute)
            {
                // The conditional picks the field to write, and applyMixer publishes it. A low EQ
                // knob at 0.25 is stored as -0.5, which becomes -13 dB.
                const double x = centred (v);
                (a.type == Action::eqHigh ? s.eqHigh : a.type == Action::eqMid ? s.eqMid
                                        : a.type == Action::eqLow ? s.eqLow : s.filter) = x;
                applyMixer (d);
            }
            break;
        case Action::volume:
            if (absolute)
            {
                // Stored as received; applyMixer limits what the engine gets to 0 .. 1.
                s.fader = v;
                applyMixer (d);
            }
            break;
        case Action::headphoneCue:
            if (press) toggleCue (d);
            break;
        case Action::load:
            if (press)
            {
                // The selection is only an id, so it is checked against the library in case the
                // track has since been removed.
                if (browseSelection.isNotEmpty() && app.library.track (browseSelection) != nullptr)
                {
                    if (app.onLoadToDeck)
                        app.onLoadToDeck (browseSelection, d);
                }
                else
                {
                    setStatus (d, "Turn the browse knob to pick a track first");
                }
            }
            break;
        case Action::effect:
            if (press)
            {
                // Parameter 3 stands for the effect picked with fxSelect; 0 to 2 name one
                // directly. Deck::Effect counts one higher, so Reverb, index 1, is passed as 2.
                const int fx = a.param == 3 ? fxSelected : a.param;
                if (fx >= 0 && fx <= 2)
                    toggleEffect (d, (Deck::Effect) (fx + 1));
            }
            break;
        case Action::effectAmount:
            if (absolute)
            {
                // Decided before the loop: with one or more effects on, only their amounts follow
                // the knob; with none on, all three do, so the level can be set in advance.
                const bool anyOn = s.fxOn[0] || s.fxOn[1] || s.fxOn[2];
                for (size_t i = 0; i < 3; ++i)
                    if (s.fxOn[i] || ! anyOn)
                        s.fxAmount[i] = v;
                publishEffects (d);
            }
            break;
        case Action::crossfader:
            // The crossfader works in -1 .. 1 and needs centring, while the cue mix and headphone
            // volume below stay 0 .. 1.
            if (absolute) setCrossfader (centred (v));
            break;
        case Action::cueMix:
            if (absolute) setCueMix (v);
            break;
        case Action::headphoneVolume:
            if (absolute) setCueVolume (v);
            break;
        case Action::browse:
            // Only the sign counts, so a fast turn that reports 5 still moves one row per message.
            if (relative) moveBrowse (v > 0.0 ? 1 : -1);
            break;
        case Action::browseUp:
            if (press) moveBrowse (-1);
            break;
        case Action::browseDown:
            if (press) moveBrowse (1);
            break;
        case Action::soundPad:
            // Both edges are forwarded, with true for the press, so the receiver can tell when the
            // pad is let go.
            if ((press || release) && onSoundPad)
                onSoundPad (a.param, press);
            break;
        case Action::gain:
            if (absolute)
            {
                // Full travel is plus or minus 12 dB in applyMixer: 0.75 is stored as 0.5 and
                // gives +6 dB.
                s.trim = juce::jlimit (-1.0, 1.0, centred (v));
                applyMixer (d);
            }
            break;
        case Action::hotCueDelete:
            // Slots above the four pads do nothing here, as for hotCue: limiting
            // the slot instead would erase the fourth pad's stored cue.
            if (press && a.param >= 0 && a.param < DeckState::numPads)
                clearCue (d, a.param);
            break;
        case Action::syncLock:
            if (press) setSyncLock (d, ! s.syncLock);
            break;
        case Action::echoShorter:
            if (press) stepEchoBeats (d, -1);
            break;
        case Action::echoLonger:
            if (press) stepEchoBeats (d, 1);
            break;
        case Action::shift:
            // One flag for the whole controller, not per deck. It changes cue, sync and hot cue
            // for as long as the button is down.
            if (press) shift = true;
            if (release) shift = false;
            break;
        case Action::setCue:
            if (press) setCue (d);
            break;
        case Action::fxSelect:
            if (press)
            {
                // Steps 0, 1, 2 and back to 0. This only chooses; nothing is switched on until an
                // effect press with parameter 3.
                fxSelected = (fxSelected + 1) % 3;
                const auto text = juce::String ("FX: ") + effectNames[fxSelected];
                if (beatFxDeck == 0 || beatFxDeck == 2)
                    setStatus (0, text);
                if (beatFxDeck == 1 || beatFxDeck == 2)
                    setStatus (1, text);
            }
            break;
        case Action::beatFxDeck:
            if (press)
            {
                // The A and B buttons pressed together (within 59 ms) select both decks.
                const auto t = now();
                int channel = juce::jlimit (0, 2, a.param);
                // 1 - a.param is the other button. A at 1000 ms selects deck A at once; B at 1040
                // ms then widens that to both, but at 1080 ms it selects deck B alone.
                if ((a.param == 0 || a.param == 1) && beatFxPressDeck == 1 - a.param
                    && livetime::elapsed (t, beatFxPressTime) <= 59)
                    channel = 2;
                beatFxDeck = channel;
                beatFxPressTime = t;
                // Saved after the test, so a press is compared with the one before it. The raw
                // parameter is kept, and a 2 here cannot match either button.
                beatFxPressDeck = a.param;
            }
            break;
        case Action::beatJumpBack:
            if (press) beatJump (d, -s.beatJumpBeats);
            break;
        case Action::beatJumpForward:
            if (press) beatJump (d, s.beatJumpBeats);
            break;
        case Action::loopIn:
            if (press) loopIn (d);
            break;
        case Action::loopOut:
            if (press) loopOut (d);
            break;
        case Action::reloop:
            if (press) reloop (d);
            break;
        case Action::slip:
            if (press) toggleSlip (d);
            break;
        case Action::brake:
            if (press) brake (d);
            break;
        case Action::quantize:
            if (press) toggleQuantize();
            break;
        case Action::record:
            if (press) toggleRecording();
            break;
        case Action::faderFX:
            if (press) cycleFaderFX();
            break;
        case Action::tempoBlend:
            if (press) toggleTempoBlend();
            break;
    }
}

// An empty result means the action has no on or off state to show, which is different from false,
// a light that is off.
std::optional<bool> LiveDecks::controllerLight (const Action& a)
{
    const int d = a.deck == 0 ? 0 : 1;
    const auto& s = decks[(size_t) d];

    switch (a.type)
    {
        case Action::play:         return s.playing;
        // Lit while a loaded deck stands still, so play and cue are not lit together.
        case Action::cue:          return trackOf (d) != nullptr && ! s.playing;
        case Action::sync:         return s.synced || s.syncLock;
        case Action::keyLock:      return s.keyLock;
        case Action::hotCue:       return a.param >= 0 && a.param < DeckState::numPads && s.hotCues[(size_t) a.param].has_value();
        // Lit for the button whose length equals the running loop exactly; a 4-beat loop leaves
        // the 8-beat button dark.
        case Action::loop:         return s.loopBeats.has_value() && *s.loopBeats == a.param;
        case Action::stem:
        {
            const auto& deck = engine.deck (d);
            const int slot = stemSlot (deck, a.param);
            // The slot is tested before it indexes stemMutes, as stemSlot can return -1. Without
            // stems the pad stays dark; with them, lit means audible.
            if (slot < 0 || slot >= DeckState::numStemSlots || ! deck.hasStems)
                return false;
            return ! s.stemMutes[(size_t) slot];
        }
        case Action::headphoneCue: return cueOn[(size_t) d];
        case Action::load:         return trackOf (d) != nullptr;
        case Action::effect:
        {
            int fx = a.param == 3 ? fxSelected : a.param;
            if (a.deck != 2)
                return fx >= 0 && fx <= 2 && s.fxOn[(size_t) fx];
            // Brings any number into 0 .. 2 before it is used as an index, negatives included: -1
            // becomes 2. The single-deck case above answers false for such values instead.
            fx = ((fx % 3) + 3) % 3;
            // For both decks, the light is on if the effect runs on at least one deck the effect
            // channel selects.
            if ((beatFxDeck == 0 || beatFxDeck == 2) && decks[0].fxOn[(size_t) fx])
                return true;
            if (beatFxDeck == 1 || beatFxDeck == 2)
                return decks[1].fxOn[(size_t) fx];
            return false;
        }
        case Action::soundPad:
            if (soundPadHeld)
                return soundPadHeld (a.param);
            return std::nullopt;
        case Action::syncLock:     return s.syncLock;
        case Action::shift:        return shift;
        case Action::loopIn:       return s.loopInPoint.has_value();
        case Action::loopOut:
        // Both follow the stored loop start, whereas loopIn above follows the separate in point.
        case Action::reloop:       return s.loopStart.has_value();
        case Action::slip:         return s.slip;
        case Action::quantize:     return quantize;
        case Action::record:       return engine.recorder.load() != nullptr;
        case Action::faderFX:      return faderFX != off;
        case Action::tempoBlend:   return tempoBlend;
        default:                   return std::nullopt;
    }
}
