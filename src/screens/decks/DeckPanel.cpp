/*
 * Connects the controls of one deck to the live controller and the deck engine, lays them out and
 * shows the resulting state. A gesture runs from a widget's callback into the controller or
 * engine; the outcome comes back when `refresh` reads `state()` and the engine and copies the
 * values into the widgets. Changes to the pads, the plug-in slot or the size all end in `resized`,
 * which indexes the key vectors by fixed counts, so the constructor fills those vectors before it
 * calls it. File and track drags share one highlight flag and finish as a load onto this deck.
 */
#include "screens/decks/DeckPanel.h"

#include "engine/DeckEngine.h"
#include "library/StemKind.h"
#include "live/LiveDecks.h"
#include "ui/Theme.h"
#include "ui/TrackDrag.h"

#include <cmath>

namespace
{
// Index 0 is deck A; any other index takes deck B's colour.
juce::Colour deckColour (int deck)
{
    return deck == 0 ? Theme::deckA : Theme::deckB;
}

juce::String shortName (int kind)
{
    // The kind is clamped before the cast, so a value outside 0 to 5 still gives a valid enum
    // value: 9 is named as kind 5 and -1 as kind 0.
    return juce::String (orvantis::stemShortName ((orvantis::StemKind) juce::jlimit (0, 5, kind)));
}

// `resized` places exactly five loop keys, so a change in length here needs the same change there.
constexpr int loopBeats[] = { 1, 2, 4, 8, 16 };

// Builds a text key with its common settings. The caller adds the callbacks, makes it a child and
// then moves it into one of the key vectors.
std::unique_ptr<KeyButton> key (const juce::String& label, juce::Colour colour, float size,
                                const juce::String& tooltip)
{
    auto k = std::make_unique<KeyButton> (label, colour);
    k->fontSize = size;
    k->setTooltip (tooltip);
    return k;
}
} // namespace

//==============================================================================
DeckPanel::DeckPanel (LiveDecks& d, int deckIndex)
    : decks (d), deck (deckIndex), mirrored (deckIndex == 1),
      rangeKey (juce::String::fromUTF8 ("\xc2\xb1") + "8", Theme::labelDim),
      loopInKey ("IN", Theme::ledGreen), loopOutKey ("OUT", Theme::ledGreen), reloopKey ("RELOOP", Theme::ledGreen),
      jumpBackKey ("<", Theme::ledGreen), jumpForwardKey (">", Theme::ledGreen), jumpSizeKey ("4", Theme::ledGreen),
      slipKey ("SLIP", Theme::fx), quantizeKey ("Q", Theme::fx), brakeKey ("BRAKE", Theme::fx),
      stemsKey ("ALL", Theme::fx),
      syncButton (Icons::Name::Link, Theme::transport), setCueButton (Icons::Name::Dot, Theme::transport),
      cueButton (Icons::Name::BackToStart, Theme::transport), nextBeatButton (Icons::Name::ArrowRight, Theme::transport),
      nextBarButton (Icons::Name::Mix, Theme::transport), playButton (Icons::Name::Play, Theme::transport)
{
    const auto colour = deckColour (deck);
    // Callbacks that need nothing from the panel capture the controller by reference and the deck
    // index by value. The controller has to outlive the panel, because both these callbacks and
    // the `decks` member refer to it.
    auto& live = decks;
    const auto dk = deck;

    // Stem pads: a tap mutes, a hold solos until release (the controller tells them apart).
    for (int i = 0; i < 6; ++i)
    {
        auto& pad = pads[(size_t) i];
        pad.colour = colour;
        pad.fontSize = 10.0f;
        pad.setTooltip ("Tap to mute this stem, hold to hear it alone");
        pad.onPress = [&live, dk, i] { live.stemPadDown (dk, i); };
        pad.onRelease = [&live, dk, i] { live.stemPadUp (dk, i); };
        // Added without being made visible: `updatePadKinds` decides how many of the six pads
        // show.
        addChildComponent (pad);
    }
    // Runs while `built` is still false, so it labels and shows the pads but leaves out the
    // layout, which would index key vectors that are still empty.
    updatePadKinds();

    jog.colour = colour;
    // The same turn means two things. On a playing deck it goes to the controller at half scale,
    // on a stopped one to the engine as a much smaller nudge: a `dx` of 10 gives 5 while playing
    // and 0.04 while stopped.
    jog.onChange = [this] (double dx)
    {
        if (engineDeck().isPlaying())
            decks.jog (deck, 0.5 * dx);
        else
            engineDeck().nudge (0.004 * dx);
    };
    addAndMakeVisible (jog);

    pitchFader.defaultValue = 0.5;
    pitchFader.resettable = true;
    pitchFader.value = 0.5;
    pitchFader.setTooltip ("Pitch: drag to change the tempo, double-click for 0 %");
    // The range is read at the time of the drag, so the fader follows the range key without being
    // wired again.
    pitchFader.onChange = [this] (double v) { decks.setPitch (deck, pitchForFader (v, state().pitchRange)); };
    addAndMakeVisible (pitchFader);

    rangeKey.fontSize = 10.0f;
    rangeKey.setTooltip ("Pitch range: 8, 16 or 50 %");
    rangeKey.onClick = [&live, dk] { live.cyclePitchRange (dk); };
    addAndMakeVisible (rangeKey);

    for (auto beats : loopBeats)
    {
        auto k = key (juce::String (beats), Theme::ledGreen, 11.0f,
                      "Loop " + juce::String (beats) + " beat" + (beats == 1 ? "" : "s") + " (click again to exit)");
        k->onClick = [&live, dk, beats] { live.toggleLoop (dk, beats); };
        // A key lights from the controller's state rather than from its own click, so it also goes
        // dark when the loop is changed or left by another control.
        k->isOn = [this, beats] { return state().loopBeats == beats; };
        addAndMakeVisible (*k);
        // The child list refers to the key by address. Moving the `unique_ptr` leaves the key
        // where it is on the heap, so adding it first and storing it afterwards is fine, also when
        // the vector grows.
        loopKeys.push_back (std::move (k));
    }

    for (int i = 0; i < 4; ++i)
    {
        auto k = key (juce::String (i + 1), Theme::fx, 11.0f,
                      "Hot cue " + juce::String (i + 1) + ": click to set or jump, right-click to clear");
        k->onClick = [&live, dk, i] { live.hotCue (dk, i); };
        k->onRightClick = [this, i] { showHotCueMenu (i); };
        // Lit means that the slot holds a cue, which is also the condition for the menu's Clear
        // item.
        k->isOn = [this, i] { return state().hotCues[(size_t) i].has_value(); };
        addAndMakeVisible (*k);
        hotCueKeys.push_back (std::move (k));
    }

    const char* effectNames[] = { "ECHO", "REVERB", "CRUSH" };
    const char* effectTips[] = { "Echo: beat-synced repeats (on or off; use with Reverb and Crush)",
                                 "Reverb: hall reverb (on or off)", "Crush: lo-fi bit crusher (on or off)" };
    const char* amountTips[] = { "Echo amount: level and feedback of the repeats", "Reverb amount", "Crush amount" };
    for (int k = 0; k < 3; ++k)
    {
        // The effect values start at 1 while the state arrays start at 0: the key with `k` = 0
        // toggles effect 1 and reads `fxOn[0]`. Keep this offset when adding an effect.
        const auto effect = (Deck::Effect) (k + 1);
        auto fx = key (effectNames[k], Theme::fx, 10.0f, effectTips[k]);
        fx->tracking = 0.5f;
        fx->onClick = [&live, dk, effect] { live.toggleEffect (dk, effect); };
        fx->isOn = [this, k] { return state().fxOn[(size_t) k]; };
        addAndMakeVisible (*fx);
        effectKeys.push_back (std::move (fx));

        auto& bar = amountBars[(size_t) k];
        bar.colour = Theme::fx;
        bar.defaultValue = 0.5;
        // Taken from the state so the bar is right before the first `refresh`.
        bar.value = state().fxAmount[(size_t) k];
        bar.setTooltip (juce::String (amountTips[k]) + juce::String::fromUTF8 (" \xc2\xb7 double-click for 50%"));
        bar.onChange = [&live, dk, effect] (double v) { live.setEffectAmount (dk, effect, v); };
        addAndMakeVisible (bar);
    }

    // The labels stand in the same order as `echoLengths`; the two arrays are matched by index
    // alone.
    const char* echoLabels[] = { "\xc2\xbd", "\xc2\xbe", "1", "2" };
    for (int j = 0; j < 4; ++j)
    {
        const auto beats = echoLengths[j];
        auto k = key (juce::String::fromUTF8 (echoLabels[j]), Theme::ledGreen, 10.0f,
                      "Echo length in beats, following the deck's tempo");
        k->onClick = [&live, dk, beats] { live.setEchoBeats (dk, beats); };
        // Lengths are floating-point values, so they are compared with a small tolerance instead
        // of for equality.
        k->isOn = [this, beats] { return std::abs (state().echoBeats - beats) < 1e-9; };
        addAndMakeVisible (*k);
        echoKeys.push_back (std::move (k));
    }

    stemsKey.fontSize = 9.0f;
    stemsKey.setTooltip ("Which stems the filter and effects act on: All, or one stem (echo on the vocals only, crush on the drums...)");
    stemsKey.onClick = [this]
    {
        decks.cycleFxStems (deck);
        // The label is updated here so the click shows at once; otherwise it would wait for the
        // next sixth tick in `refresh`.
        stemsKey.label = decks.fxStemsLabel (deck).toUpperCase();
        stemsKey.repaint();
    };
    stemsKey.isOn = [this] { return state().fxStems != 0; };

    // Holds references, so the loop below sets up the member keys themselves and not copies of
    // them.
    struct Column { KeyButton& key; const char* tip; };
    const Column column[] = {
        { loopInKey, "Loop in: marks where a loop starts (then press OUT)" },
        { loopOutKey, "Loop out: closes the loop here (press again to leave it)" },
        { reloopKey, "Reloop / exit: leaves the loop, or turns the last one back on" },
        { jumpBackKey, "Beat jump back (keeps the beat)" },
        { jumpSizeKey, "Beat jump size: 1, 4, 16 or 32 beats" },
        { jumpForwardKey, "Beat jump forward (keeps the beat)" },
        { slipKey, "Slip: the track keeps playing underneath loops; leaving the loop drops you back where it would be" },
        { quantizeKey, "Quantise (both decks): hot cues, loops and Loop in / out snap to the beat" },
        { brakeKey, "Brake: a vinyl stop (the track slows to a halt)" },
    };
    for (auto& c : column)
    {
        c.key.fontSize = 9.0f;
        c.key.setTooltip (c.tip);
        addAndMakeVisible (c.key);
    }
    loopInKey.onClick = [&live, dk] { live.loopIn (dk); };
    // The three loop keys light from separate fields: IN from a marked start point, OUT from a
    // loop end and RELOOP from a loop start.
    loopInKey.isOn = [this] { return state().loopInPoint.has_value(); };
    loopOutKey.onClick = [&live, dk] { live.loopOut (dk); };
    loopOutKey.isOn = [this] { return state().loopEnd.has_value(); };
    reloopKey.onClick = [&live, dk] { live.reloop (dk); };
    reloopKey.isOn = [this] { return state().loopStart.has_value(); };
    // The jump size is read at each press, so both arrows use whatever size was chosen last; back
    // is the same size with its sign turned.
    jumpBackKey.onClick = [this] { decks.beatJump (deck, -state().beatJumpBeats); };
    jumpForwardKey.onClick = [this] { decks.beatJump (deck, state().beatJumpBeats); };
    jumpSizeKey.onClick = [this]
    {
        // A reference into the controller's state: assigning to it is what changes the jump size.
        // The label is then set directly, ahead of the periodic check in `refresh`.
        auto& beats = state().beatJumpBeats;
        beats = nextJumpSize (beats);
        setStatus ("Beat jump: " + juce::String (beats) + (beats == 1 ? " beat" : " beats"));
        jumpSizeKey.label = juce::String (beats);
        jumpSizeKey.repaint();
    };
    slipKey.onClick = [&live, dk] { live.toggleSlip (dk); };
    slipKey.isOn = [this] { return state().slip; };
    quantizeKey.onClick = [&live] { live.toggleQuantize(); };
    quantizeKey.isOn = [&live] { return live.quantize; };
    brakeKey.onClick = [this]
    {
        auto& engine = engineDeck();
        // A stopped deck has nothing to slow down, so the press is ignored and the pending play
        // flag is left as it is.
        if (! engine.isPlaying())
            return;
        decks.brake (deck);
        // The deck reports the play it was last told until the audio thread has
        // taken the brake: it is stopping, so say so at once.
        engine.pendingPlaying = false;
    };

    addAndMakeVisible (stemsKey);

    syncButton.setTooltip ("Sync: tap to match the other deck's tempo and beat. Hold it (or Shift-click) to keep it on: "
                           "it follows the other deck's tempo until you move the pitch or tap Sync again.");
    setCueButton.setTooltip ("Set cue: drag the waveform to the spot you want, then click here. Cue returns to it from now on "
                             "(it's saved with the track)");
    cueButton.setTooltip ("Cue: back to the cue point (the first beat until you set one)");
    nextBeatButton.setTooltip ("Play on next beat: starts this deck exactly on the other deck's next beat (press again to cancel)");
    nextBarButton.setTooltip ("Play on next downbeat: starts this deck on the other deck's next bar, from its own nearest "
                              "downbeat, so the bars line up (press again to cancel)");
    playButton.setTooltip ("Play / pause");
    // Sync listens to state changes instead of clicks because a hold has to be told from a tap,
    // which takes both the press and the release.
    syncButton.onStateChange = [this] { syncStateChanged(); };
    setCueButton.onClick = [&live, dk] { live.setCue (dk); };
    cueButton.onClick = [&live, dk] { live.cue (dk); };
    // The flag picks the target: false waits for the next beat, true for the next bar.
    nextBeatButton.onClick = [&live, dk] { live.playOnNextBeat (dk, false); };
    nextBarButton.onClick = [&live, dk] { live.playOnNextBeat (dk, true); };
    playButton.onClick = [&live, dk] { live.togglePlay (dk); };
    for (auto* b : transport())
        addAndMakeVisible (*b);

    // From here on a change of pads may trigger a layout. Recording the current kinds first keeps
    // `updatePadKinds` from laying out the same pads a second time.
    built = true;
    lastPadKinds = padKinds;
    resized();
}

DeckPanel::~DeckPanel() = default;

// The buttons from left to right. `resized` places them by this index, and the captions beneath
// the same index are painted in this order too.
std::array<RoundButton*, 6> DeckPanel::transport()
{
    return { &syncButton, &setCueButton, &cueButton, &nextBeatButton, &nextBarButton, &playButton };
}

// Returns a mutable deck from a const method: the panel holds only a reference to the controller,
// and constness does not reach through it.
Deck& DeckPanel::engineDeck() const
{
    return decks.engine.deck (deck);
}

DeckState& DeckPanel::state() const
{
    return decks.decks[(size_t) deck];
}

// Writes a message into the deck's shared state together with the controller's clock time. The
// text is part of `signature`, so the next `refresh` repaints the strip where the toast is drawn.
void DeckPanel::setStatus (const juce::String& text)
{
    state().status = text;
    state().statusTime = decks.clock.millis();
}

//==============================================================================
double DeckPanel::pitchForFader (double v, double range)
{
    // The scale is inverted: with a range of 8, value 0 gives +8, 0.4 gives +1.6 and 1 gives -8.
    // Near the centre 0.495 would give 0.08, which is under the 0.16 limit and becomes exactly 0,
    // so normal tempo is easy to hit.
    const auto percent = (0.5 - v) * 2.0 * range;
    return std::abs (percent) < 0.02 * range ? 0.0 : percent;
}

double DeckPanel::faderForPitch (double pitch, double range)
{
    // The inverse of `pitchForFader` outside its dead zone: +1.6 in a range of 8 gives 0.4. A
    // pitch beyond the range rests at the end of the fader, and a range of zero or less gives the
    // centre instead of a division by zero.
    return range > 0.0 ? juce::jlimit (0.0, 1.0, 0.5 - pitch / range * 0.5) : 0.5;
}

int DeckPanel::nextJumpSize (int beats)
{
    switch (beats)
    {
        case 1: return 4;
        case 4: return 16;
        case 16: return 32;
        default: return 1;
    }
}

void DeckPanel::syncStateChanged()
{
    // The button reports hovering as well as pressing. Comparing with the last known down state
    // lets through only real presses and releases, so that one press gives one `syncDown` and one
    // release one `syncUp`.
    const auto down = syncButton.isDown();
    if (down == syncWasDown)
        return;
    syncWasDown = down;

    if (down)
    {
        if (juce::ModifierKeys::currentModifiers.isShiftDown())
        {
            // A Shift press toggles the lock at once; its release does nothing more.
            decks.setSyncLock (deck, ! state().syncLock);
            // Remembered because Shift may be let go before the mouse button. The release looks at
            // this flag, not at the keyboard, and so never sends a `syncUp` that had no
            // `syncDown`.
            syncShiftPress = true;
        }
        else
        {
            decks.syncDown (deck);
        }
        return;
    }

    if (syncShiftPress)
        syncShiftPress = false;
    else
        decks.syncUp (deck);
}

void DeckPanel::showHotCueMenu (int pad)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Clear cue", state().hotCues[(size_t) pad].has_value());
    // The menu is asynchronous and the panel may be deleted while it is open. The safe pointer
    // then becomes null and the choice is dropped; closing the menu without a choice gives result
    // 0, which also does nothing.
    juce::Component::SafePointer<DeckPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (hotCueKeys[(size_t) pad].get()),
                        [safe, pad] (int result)
                        {
                            if (result == 1 && safe != nullptr)
                            {
                                safe->decks.clearCue (safe->deck, pad);
                                safe->repaint();
                            }
                        });
}

//==============================================================================
void DeckPanel::updatePadKinds()
{
    std::vector<int> kinds;
    for (auto k : engineDeck().stemKinds)
        kinds.push_back ((int) k);
    // An engine without stem kinds gets the four default pads, so `padKinds` is never empty after
    // this.
    if (kinds.empty())
        kinds = { 0, 1, 2, 3 };
    padKinds = kinds;

    for (int j = 0; j < 6; ++j)
    {
        auto& pad = pads[(size_t) j];
        const auto shown = j < (int) padKinds.size();
        pad.setVisible (shown);
        if (shown)
            pad.label = shortName (padKinds[(size_t) j]);
    }
    // Compared with what was last laid out, so calling this again with the same stems costs no
    // layout and does not discard the cached face.
    if (padKinds != lastPadKinds && built)
    {
        lastPadKinds = padKinds;
        resized();
        repaint();
    }
}

void DeckPanel::setPluginSlot (std::unique_ptr<juce::Component> slot)
{
    // The old strip is detached while its pointer is still valid; the move assignment below then
    // deletes it.
    if (pluginSlot != nullptr)
        removeChildComponent (pluginSlot.get());
    pluginSlot = std::move (slot);
    if (pluginSlot != nullptr)
        addAndMakeVisible (*pluginSlot);
    // Needed even when the slot is removed, since the effects row shifts with its presence.
    resized();
}

//==============================================================================
void DeckPanel::resized()
{
    // The captions are part of the cached face and their rectangles are set below, so a cached
    // face from the old layout would show them in the wrong places.
    face.invalidate();

    const auto W = getWidth();
    const auto half = W / 2;
    const auto d = W - 32;

    // The pitch column sits next to the mixer: right on deck A, left on deck B.
    const auto t = juce::jmin (48, d);
    // `u` is the width left for the jog and loop column once the pitch column and a gap of up to
    // 14 are taken off. At a width of 480 it goes from 400 to 386, with `x0` at 16 on deck A and
    // 78 on deck B.
    auto u = d - t;
    int x0 = 0, pitchX = 0;
    if (! mirrored)
    {
        x0 = 16 + juce::jmin (0, u);
        u -= juce::jmin (0, u);
        u -= juce::jmin (14, u);
        pitchX = W - 16 - t;
    }
    else
    {
        pitchX = 16;
        const auto gap = juce::jmin (14, u);
        x0 = 16 + t + gap;
        u -= gap;
        u -= juce::jmin (0, u);
    }

    // Centred in the remaining width: at 480 the jog starts at x = 95 on deck A and at 157 on deck
    // B, which are mirror images.
    jog.setBounds (x0 + (u - 228) / 2, 146, 228, 228);

    // The loop column keeps to the outer edge, away from the pitch column: x = 16 on deck A and
    // 418 on deck B at a width of 480.
    const auto xb = mirrored ? x0 + u - 46 : x0;
    loopInKey.setBounds (xb, 148, 46, 20);
    loopOutKey.setBounds (xb, 172, 46, 20);
    reloopKey.setBounds (xb, 196, 46, 20);
    jumpBackKey.setBounds (xb, 220, 14, 20);
    jumpSizeKey.setBounds (xb + 16, 220, 14, 20);
    jumpForwardKey.setBounds (xb + 32, 220, 14, 20);
    slipKey.setBounds (xb, 244, 46, 20);
    quantizeKey.setBounds (xb, 268, 46, 20);
    brakeKey.setBounds (xb, 292, 46, 20);
    loopJumpCaption = { xb - 4, 316, 54, 12 };

    const auto p = pitchX + (t - 48) / 2;
    pitchCaption = { p, 158, 48, 14 };
    pitchFader.setBounds (p + 7, 176, 34, 150);
    pitchReadout = { p, 330, 48, 14 };
    rangeKey.setBounds (p + 7, 344, 34, 16);

    headerArea = { 16, 16, d, 40 };
    stemsLine = { 16, 122, d, 14 };

    const auto c = (int) padKinds.size();
    // More than four pads are made slightly narrower. Four take 240 px and start at x = 120 in a
    // 480 px panel; six take 348 px and start at 66.
    const auto padWidth = c > 4 ? 58 : 60;
    const auto first = half - c * padWidth / 2;
    for (int j = 0; j < 6 && j < c; ++j)
        pads[(size_t) j].setBounds (first + j * padWidth, 66, padWidth, 54);

    for (int j = 0; j < 5; ++j)
        loopKeys[(size_t) j]->setBounds (half - 142 + 31 * j, 384, 26, 22);
    for (int j = 0; j < 4; ++j)
        hotCueKeys[(size_t) j]->setBounds (half + 24 + 31 * j, 384, 26, 22);
    loopCaption = { half - 152, 410, 170, 12 };
    hotCueCaption = { half + 14, 410, 139, 12 };

    // Without a plug-in slot the effects row moves right and the selector takes its place.
    const auto s = half - 221 + (pluginSlot != nullptr ? 0 : 50);
    const auto C = pluginSlot != nullptr ? 100 : 0;
    for (int k = 0; k < 3; ++k)
    {
        effectKeys[(size_t) k]->setBounds (s + 64 * k, 432, 58, 22);
        amountBars[(size_t) k].setBounds (s + 64 * k, 456, 58, 12);
    }
    for (int j = 0; j < 4; ++j)
        echoKeys[(size_t) j]->setBounds (s + 196 + 25 * j, 432, 22, 22);
    if (pluginSlot != nullptr)
        pluginSlot->setBounds (s + 299, 432, 100, 22);
    stemsKey.setBounds (s + 299 + C + 4, 432, 40, 22);
    effectsCaption = { 16, 472, d, 12 };

    auto buttons = transport();
    for (int j = 0; j < 6; ++j)
    {
        buttons[(size_t) j]->setBounds (half - 199 + 70 * j, 506, 48, 48);
        // Each caption is 40 px wider than its button and starts 20 px further left, so the two
        // share a centre.
        transportCaptions[(size_t) j] = { half - 219 + 70 * j, 490, 88, 12 };
    }
}

//==============================================================================
juce::String DeckPanel::signature() const
{
    const auto& s = state();
    auto& engine = engineDeck();
    const auto* track = s.trackId.isNotEmpty() ? decks.app.library.track (s.trackId) : nullptr;

    double decoded = 0.0;
    if (auto media = engine.media)
    {
        const auto total = (double) media->frames.load();
        // Before the frame count is known the total is 0; that counts as 1.0 and avoids dividing
        // by zero.
        decoded = total < 1.0 ? 1.0 : (double) media->decodedFrames.load() / total;
    }

    juce::String text;
    text << s.trackId << '|' << juce::String (decks.effectiveBPM (deck).value_or (0.0), 2) << '|'
         << (juce::int64) std::floor (s.position) << '|' << s.status << '|';
    if (track != nullptr)
        text << track->title << '|' << track->artist << '|' << (int) track->stemStatus << '|'
             << juce::String (track->stemProgress, 2) << '|';
    text << juce::String (decoded, 1) << '|' << (engine.media != nullptr && engine.media->failed.load() ? 1 : 0)
         << (engine.media != nullptr && engine.media->ready.load() ? 1 : 0);
    return text;
}

void DeckPanel::refresh (int tick)
{
    auto& s = state();
    auto& engine = engineDeck();

    // The tolerance spares a repaint while the platter stands still. `lastAngle` moves only with a
    // repaint, so small steps add up until they pass it.
    if (std::abs (s.platterAngle - lastAngle) > 0.01)
    {
        lastAngle = s.platterAngle;
        jog.angle = s.platterAngle;
        jog.repaint();
    }

    // Follows changes of range as well as of pitch: a pitch of 4 shows at 0.25 in a range of 8 and
    // at 0.375 in a range of 16.
    const auto fader = faderForPitch (s.pitch, s.pitchRange);
    if (fader != pitchFader.value)
    {
        pitchFader.value = fader;
        pitchFader.repaint();
    }

    const auto rangeLabel = juce::String::fromUTF8 ("\xc2\xb1") + juce::String ((int) s.pitchRange);
    if (rangeKey.label != rangeLabel)
    {
        rangeKey.label = rangeLabel;
        rangeKey.repaint();
    }

    // Pads follow the loaded stems, but a deck without stems keeps the four defaults.
    std::vector<int> kinds;
    for (auto k : engine.stemKinds)
        kinds.push_back ((int) k);
    const auto defaults = padKinds == std::vector<int> { 0, 1, 2, 3 };
    // With no stems the engine's list can differ from the defaults on every tick, so that case is
    // skipped once the defaults are showing. Pads left from another stem set do not match the
    // defaults and are still reset.
    if (kinds != padKinds && ! (defaults && ! engine.hasStems))
        updatePadKinds();

    const auto loaded = s.trackId.isNotEmpty();
    for (size_t j = 0; j < padKinds.size() && j < pads.size(); ++j)
    {
        auto& pad = pads[j];
        bool on = false;
        std::optional<double> level;
        bool enabled = loaded;
        if (engine.hasStems)
        {
            // A pad is lit when its stem is unmuted and no other stem is soloed. With `soloStem`
            // at 2 only pad 2 can be lit, and a mute on it still wins; a negative value means no
            // solo.
            on = ! s.stemMutes[j] && (s.soloStem < 0 || s.soloStem == (int) j);
            if (s.mixStemGains)
                level = (*s.mixStemGains)[j];
            enabled = true;
        }
        if (pad.isEnabled() != enabled)
            pad.setEnabled (enabled);
        if (pad.on != on || pad.level != level)
        {
            pad.on = on;
            pad.level = level;
            pad.repaint();
        }
    }

    // `lit` is set without a repaint of its own and shows at the next periodic one. The ring marks
    // the lock and is repainted at once.
    syncButton.lit = s.synced || s.syncLock;
    if (syncButton.ring != s.syncLock)
    {
        syncButton.ring = s.syncLock;
        syncButton.repaint();
    }

    playButton.lit = s.playing;
    playButton.icon = s.playing ? Icons::Name::Pause : Icons::Name::Play;

    // Bit 3 of the tick flips every eight ticks, so an armed button is lit for ticks 0 to 7 and
    // dark for 8 to 15. `playArmedBar` decides which of the two buttons blinks.
    const auto blinkOff = ! s.playArmed || (tick & 8) != 0;
    nextBeatButton.lit = ! blinkOff && ! s.playArmedBar;
    nextBarButton.lit = ! blinkOff && s.playArmedBar;

    for (auto& k : echoKeys)
        k->dimmed = ! s.fxOn[0];

    for (size_t k = 0; k < amountBars.size(); ++k)
    {
        auto& bar = amountBars[k];
        if (bar.active != s.fxOn[k])
        {
            bar.active = s.fxOn[k];
            bar.repaint();
        }
        // While the mouse holds the bar its value belongs to the user; copying the state in now
        // could pull it back in the middle of a drag.
        if (! bar.isMouseButtonDown() && std::abs (bar.value - s.fxAmount[k]) > 1e-6)
        {
            bar.value = s.fxAmount[k];
            bar.repaint();
        }
    }

    const auto sig = signature();
    if (sig != headerSignature)
    {
        headerSignature = sig;
        repaint (headerArea);
        // The toast starts 28 px above the bottom edge, so a strip of 40 px covers it whether it
        // appears, changes or goes away.
        repaint (getLocalBounds().removeFromBottom (juce::jmin (getHeight(), 40)));
        repaint (stemsLine);
    }

    // Keys read their `isOn` callback or a flag set above and do not announce changes, so they are
    // redrawn on a fixed beat. The labels are compared first because they can also change outside
    // this panel.
    if (tick % 6 == 0)
    {
        repaint (pitchReadout);
        for (juce::Component* c : { (juce::Component*) &syncButton, (juce::Component*) &playButton,
                                    (juce::Component*) &rangeKey, (juce::Component*) &loopInKey,
                                    (juce::Component*) &loopOutKey, (juce::Component*) &reloopKey,
                                    (juce::Component*) &slipKey, (juce::Component*) &quantizeKey,
                                    (juce::Component*) &stemsKey, (juce::Component*) &nextBeatButton,
                                    (juce::Component*) &nextBarButton })
            c->repaint();
        for (auto* list : { &loopKeys, &hotCueKeys, &effectKeys, &echoKeys })
            for (auto& k : *list)
                k->repaint();

        const auto jumpLabel = juce::String (s.beatJumpBeats);
        if (jumpSizeKey.label != jumpLabel)
        {
            jumpSizeKey.label = jumpLabel;
            jumpSizeKey.repaint();
        }
        const auto stemsLabel = decks.fxStemsLabel (deck).toUpperCase();
        if (stemsKey.label != stemsLabel)
        {
            stemsKey.label = stemsLabel;
            stemsKey.repaint();
        }
    }
    if (tick % 8 == 0)
        repaint();
}

//==============================================================================
bool DeckPanel::isInterestedInFileDrag (const juce::StringArray&)
{
    return true;
}

void DeckPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    dropHighlight = true;
    repaint();
}

void DeckPanel::fileDragExit (const juce::StringArray&)
{
    dropHighlight = false;
    repaint();
}

void DeckPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // Cleared before loading, so the outline goes away even if the file is refused or no exit call
    // accompanies the drop.
    dropHighlight = false;
    // The desktop hands over absolute paths; anything else is no file to load.
    if (! files.isEmpty() && juce::File::isAbsolutePath (files[0]))
        decks.loadFile (juce::File (files[0]), deck);
    repaint();
}

bool DeckPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return TrackDrag::isTrackDrag (details.description);
}

void DeckPanel::itemDragEnter (const SourceDetails&)
{
    dropHighlight = true;
    repaint();
}

void DeckPanel::itemDragExit (const SourceDetails&)
{
    dropHighlight = false;
    repaint();
}

void DeckPanel::itemDropped (const SourceDetails& details)
{
    dropHighlight = false;
    const auto ids = TrackDrag::parse (details.description);
    // A drag may carry several tracks, but the deck takes only the first; a description that
    // yields no ids loads nothing.
    if (! ids.isEmpty())
        decks.userLoad (ids[0], deck);
    repaint();
}
