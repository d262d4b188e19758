/*
 * Binds the mixer's controls to the LiveDecks controller in both directions. A moved or clicked
 * control runs its callback, which writes into the controller or calls one of its operations.
 * refresh goes the other way, clamping the controller's values and setting them without a
 * callback, so a copied value does not come back as an edit. Fixed captions go into a cached face,
 * with the meters and the record caption painted over it; resized invalidates that face because
 * the captions' places are part of the picture.
 */
#include "screens/decks/MixerPanel.h"

#include "engine/DeckEngine.h"
#include "live/LiveDecks.h"
#include "screens/decks/Placeholders.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
/** Shows a controller value on a control: clamped to its range, set without a
    callback and repainted only when it differs. The controller keeps its value. */
void show (Knob& knob, double value)
{
    const auto range = knob.getRange();
    // A value that is not finite leaves the knob where it is, and one outside the range stops at
    // the end: 1.4 on a -1 to 1 knob shows as 1.
    const auto v = juce::jlimit (range.getStart(), range.getEnd(), std::isfinite (value) ? value : knob.getValue());
    if (v != knob.getValue())
        knob.setValue (v, false);   // repaints on a change
}

// The same for the faders, which expose a plain value and are given their limits by the caller.
// Assigning the field repaints nothing by itself, hence the explicit call.
template <typename Control>
void show (Control& control, double value, double low, double high)
{
    const auto v = juce::jlimit (low, high, std::isfinite (value) ? value : control.value);
    if (v != control.value)
    {
        control.value = v;
        control.repaint();
    }
}
} // namespace

//==============================================================================
MixerPanel::MixerPanel (LiveDecks& d)
    : decks (d),
      keyLockButton (Icons::Name::Lock, Theme::fx),
      recordButton (Icons::Name::Dot, juce::Colour (recordColour)),
      faderFxButton ("XF: OFF", Theme::fx),
      tempoBlendButton ("BLEND", Theme::fx)
{
    faderFxButton.fontSize = 9.0f;
    tempoBlendButton.fontSize = 9.0f;

    for (int i = 0; i < 2; ++i)
    {
        auto& strip = strips[(size_t) i];
        strip.fader.setTooltip ("Channel fader");
        strip.filter.setTooltip ("Filter: left = low-pass, right = high-pass; double-click to reset");
        strip.cueKey.setTooltip ("Listen to this channel in your headphones");

        // Makes the callback for one DeckState field of this channel. Moving deck B's high knob to
        // 0.5 writes decks[1].eqHigh and then calls applyMixer (1). The inner lambda copies i and
        // field because both are gone by the time it runs.
        const auto apply = [this, i] (double DeckState::* field)
        {
            return [this, i, field] (double v)
            {
                decks.decks[(size_t) i].*field = v;
                decks.applyMixer (i);
            };
        };
        strip.high.onChange = apply (&DeckState::eqHigh);
        strip.mid.onChange = apply (&DeckState::eqMid);
        strip.low.onChange = apply (&DeckState::eqLow);
        strip.filter.onChange = apply (&DeckState::filter);
        strip.fader.onChange = apply (&DeckState::fader);   // never resettable: a double-click does nothing

        strip.cueKey.onClick = [this, i] { decks.toggleCue (i); };
        // The key asks the controller for its state through these functions, so no second copy has
        // to be kept in step.
        strip.cueKey.isOn = [this, i] { return decks.cueOn[(size_t) i]; };
        strip.cueKey.isAvailable = [this] { return decks.engine.cueRunning(); };
    }

    keyLockButton.setTooltip ("Key lock: change tempo without changing pitch");
    keyLockButton.onClick = [this] { toggleKeyLock(); };

    cueMixKnob.setTooltip (juce::String::fromUTF8 ("Headphones: cued channels \xe2\x86\x94 master"));
    cueMixKnob.onChange = [this] (double v) { decks.setCueMix (v); };
    phonesKnob.setTooltip ("Headphone volume");
    phonesKnob.onChange = [this] (double v) { decks.setCueVolume (v); };

    recordButton.setTooltip ("Record the set: saves the master as a WAV in Music / Orvantis Recordings, with a "
                             "tracklist, and can open what you played as a mix in the mix editor");
    recordButton.onClick = [this] { decks.toggleRecording(); };

    faderFxButton.setTooltip ("Crossfader stem effect: as the crossfader crosses the middle the decks swap their "
                              "bass, or their drums, or the outgoing vocal leaves before the new one comes in "
                              "(needs stems). Click to change.");
    faderFxButton.isOn = [this] { return decks.faderFX != LiveDecks::off; };
    faderFxButton.onClick = [this]
    {
        decks.cycleFaderFX();
        // Updates the label now instead of at the next tick.
        refresh (0);
    };

    tempoBlendButton.setTooltip ("Tempo blend: the tempo glides from deck A's to deck B's as you move the "
                                 "crossfader, so the mix ends at the new track's own tempo (both decks playing)");
    tempoBlendButton.isOn = [this] { return decks.tempoBlend; };
    tempoBlendButton.onClick = [this]
    {
        // Saves, and when now on records "tempo_blend" once and applies the blend.
        decks.toggleTempoBlend();
        tempoBlendButton.repaint();
    };

    crossfader.onChange = [this] (double v) { decks.setCrossfader (v); };

    cueMixKnob.maxDiameter = 28.0f;
    phonesKnob.maxDiameter = 28.0f;

    for (auto& strip : strips)
    {
        for (auto* knob : strip.knobs())
            addAndMakeVisible (*knob);
        addAndMakeVisible (strip.fader);
        addAndMakeVisible (strip.cueKey);
    }
    addAndMakeVisible (keyLockButton);
    addAndMakeVisible (cueMixKnob);
    addAndMakeVisible (phonesKnob);
    addAndMakeVisible (recordButton);
    addAndMakeVisible (faderFxButton);
    addAndMakeVisible (tempoBlendButton);
    addAndMakeVisible (crossfader);

    setLooperSlot (std::make_unique<LooperPlaceholder>());
    resized();
    // Tick 0 is a multiple of each interval in refresh, so this one call copies the values and
    // asks for the timed repaints as well.
    refresh (0);
}

MixerPanel::~MixerPanel() = default;

//==============================================================================
void MixerPanel::setLooperSlot (std::unique_ptr<juce::Component> component)
{
    // The old component leaves the child list first, because the assignment below deletes it. The
    // panel owns the new one from then on, and an empty pointer leaves the row blank.
    if (looperSlot != nullptr)
        removeChildComponent (looperSlot.get());
    looperSlot = std::move (component);
    if (looperSlot != nullptr)
        addAndMakeVisible (*looperSlot);
    // Gives the newcomer its bounds, which only resized sets.
    resized();
}

// At the panel's 260 px this is 228 x 76, starting 12 px below the dividing line at 508.
juce::Rectangle<int> MixerPanel::looperArea (int width)
{
    return { 16, 520, width - 32, 76 };
}

void MixerPanel::resized()
{
    const auto W = getWidth();
    const auto cx = W / 2;

    mixerCaption = { 0, 16, W, 12 };
    for (int i = 0; i < 2; ++i)
    {
        auto& strip = strips[(size_t) i];
        // The two channels mirror each other about the centre: at 260 px, cx is 130, the left
        // knobs span 37 to 81 and the right ones 179 to 223, each 49 px away from it.
        const auto knobX = i == 0 ? cx - 93 : cx + 49;
        auto knobs = strip.knobs();
        // Four knobs 62 px apart start at 40, 102, 164 and 226; the last ends at 280, just above
        // the fader at 288. The order is that of Strip::knobs.
        for (size_t k = 0; k < knobs.size(); ++k)
            knobs[k]->setBounds (knobX, 40 + 62 * (int) k, 44, 54);
        strip.fader.setBounds (i == 0 ? cx - 88 : cx + 54, 288, 34, 96);
        strip.cueKey.setBounds (i == 0 ? cx - 90 : cx + 52, 392, 38, 26);
        strip.cueCaption = { i == 0 ? cx - 99 : cx + 43, 419, 56, 12 };
    }

    meterArea = { cx - 35, 42, 70, 70 };
    keyLockCaption = { cx - 45, 124, 90, 12 };
    keyLockButton.setBounds (cx - 22, 138, 44, 44);
    cueMixKnob.setBounds (cx - 25, 192, 50, 50);
    phonesKnob.setBounds (cx - 25, 250, 50, 50);
    recordButton.setBounds (cx - 18, 312, 36, 36);
    recordCaptionArea = { cx - 45, 350, 90, 12 };
    faderFxButton.setBounds (cx - 41, 370, 82, 20);
    tempoBlendButton.setBounds (cx - 41, 394, 82, 20);
    faderFxCaption = { cx - 45, 416, 90, 12 };
    crossfader.setBounds (cx - 95, 452, 190, 34);
    crossfaderCaption = { cx - 95, 490, 190, 12 };

    if (looperSlot != nullptr)
        looperSlot->setBounds (looperArea (W));

    // The cached face holds captions drawn at the old places, so without this they would stay
    // there after a change of layout.
    face.invalidate();
}

//==============================================================================
bool MixerPanel::bothKeyLocked() const
{
    // One deck locked alone counts as not locked, so the button stays dark and the next click
    // locks both.
    return decks.decks[0].keyLock && decks.decks[1].keyLock;
}

void MixerPanel::toggleKeyLock()
{
    // Both follow the one button: on unless both were already on.
    const auto on = ! bothKeyLocked();
    for (int d = 0; d < 2; ++d)
    {
        decks.decks[(size_t) d].keyLock = on;
        decks.applyMixer (d);
        decks.savePrefs();
    }
    // Set by hand because this button shows a stored flag; refresh corrects the same flag when the
    // lock changes elsewhere.
    keyLockButton.lit = bothKeyLocked();
    keyLockButton.repaint();
}

// An unknown mode reads as off, so the button has a label in any case.
juce::String MixerPanel::faderFxLabel (int mode)
{
    switch (mode)
    {
        case LiveDecks::bassSwap: return "XF: BASS SWAP";
        case LiveDecks::vocalCut: return "XF: VOCAL CUT";
        case LiveDecks::drumSwap: return "XF: DRUM SWAP";
        default:                  return "XF: OFF";
    }
}

// 2889600 frames at 44100 are 65.5 seconds, rounded down to "1:05". Negative input gives "0:00",
// and there is no hours field: 3725 seconds read "62:05".
juce::String MixerPanel::recordTime (juce::int64 frames, double sampleRate)
{
    const auto seconds = sampleRate > 1.0 ? (double) frames / sampleRate : (double) frames;
    const auto whole = (juce::int64) std::floor (juce::jmax (0.0, seconds));
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

juce::String MixerPanel::recordCaption() const
{
    const auto& engine = decks.engine;
    // A recorder that is not null is the sign of a running recording, here as in refresh and
    // paint.
    if (engine.recorder.load() == nullptr)
        return "Rec";
    return recordTime (engine.recordedFrames.load(), engine.recordingRate);
}

void MixerPanel::refresh (int tick)
{
    for (size_t i = 0; i < 2; ++i)
    {
        auto& strip = strips[i];
        const auto& s = decks.decks[i];
        show (strip.high, s.eqHigh);
        show (strip.mid, s.eqMid);
        show (strip.low, s.eqLow);
        show (strip.filter, s.filter);
        show (strip.fader, s.fader, 0.0, 1.0);
        if (tick % 6 == 0)
            strip.cueKey.repaint();   // lit and available are read when it paints
    }

    show (cueMixKnob, decks.cueMix);
    show (phonesKnob, decks.cueVolume);
    show (crossfader, decks.crossfader, -1.0, 1.0);

    const auto locked = bothKeyLocked();
    if (keyLockButton.lit != locked)
    {
        keyLockButton.lit = locked;
        keyLockButton.repaint();
    }

    // The meters have no stored value to compare with, so their area is repainted on each call,
    // whatever the tick.
    repaint (meterArea);

    const auto recording = decks.engine.recorder.load() != nullptr;
    // Lit for 20 ticks and dark for 20: 0 to 19 on, 20 to 39 off. The phase comes from the
    // screen's tick count, so a recording may begin in the dark half. Without a recording the
    // button goes dark.
    const auto blinkOn = recording && (tick / 20) % 2 == 0;
    if (recordButton.lit != blinkOn)
    {
        recordButton.lit = blinkOn;
        recordButton.repaint();
    }

    // Elapsed seconds change slowly, so a repaint of this small area every 15th tick is enough;
    // paint works out the text.
    if (tick % 15 == 0)
        repaint (recordCaptionArea);

    const auto label = faderFxLabel (decks.faderFX);
    if (faderFxButton.label != label)
    {
        faderFxButton.label = label;
        faderFxButton.repaint();
    }

    // Whether the blend is on is read through isOn, so this timed repaint is what shows a change
    // made outside the panel.
    if (tick % 6 == 0)
        tempoBlendButton.repaint();
}

//==============================================================================
void MixerPanel::paintBackground (juce::Graphics& g)
{
    // The lambda draws into the cache and runs when the face has to be rebuilt, not on every
    // paint. Anything that changes between layouts belongs in paint, or it would stay frozen in
    // the picture.
    face.draw (g, *this, [&] (juce::Graphics& bg)
    {
        Theme::panel (bg, *this, 22.0f);

        const auto caption = [&bg] (const juce::String& text, juce::Rectangle<int> area, juce::Justification j)
        { Theme::silk (bg, text, area.toFloat(), j, Theme::label); };
        caption ("Mixer", mixerCaption, juce::Justification::centred);
        caption ("Key lock", keyLockCaption, juce::Justification::centred);
        for (auto& strip : strips)
            caption ("Cue", strip.cueCaption, juce::Justification::centred);
        caption ("Fader FX", faderFxCaption, juce::Justification::centred);
        // The three captions share one rectangle and are kept apart by their justification alone.
        caption ("A", crossfaderCaption, juce::Justification::centredLeft);
        caption ("Crossfader", crossfaderCaption, juce::Justification::centred);
        caption ("B", crossfaderCaption, juce::Justification::centredRight);

        bg.setColour (Theme::faceLine);
        bg.fillRect (16, 508, getWidth() - 32, 1);
    });
}

void MixerPanel::paint (juce::Graphics& g)
{
    // The face goes first, as it would cover whatever was drawn before it.
    paintBackground (g);

    const auto recording = decks.engine.recorder.load() != nullptr;
    Theme::silk (g, recordCaption(), recordCaptionArea.toFloat(), juce::Justification::centred,
                 recording ? juce::Colour (recordColour) : Theme::labelDim);

    const auto centre = meterArea.getCentreX();
    const auto meterY = (float) meterArea.getY();
    // Each meter is 12 px wide and shifted 8 px from the centre, which leaves a 4 px gap: around
    // 130 they span 116 to 128 and 132 to 144. Both lie inside meterArea, the part refresh
    // repaints, and would leave stale pixels if moved out of it.
    drawLEDMeter (g, { (float) centre - 6.0f - 8.0f, meterY, 12.0f, 70.0f }, decks.decks[0].meter);
    drawLEDMeter (g, { (float) centre - 6.0f + 8.0f, meterY, 12.0f, 70.0f }, decks.decks[1].meter);
}
