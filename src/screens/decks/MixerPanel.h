#pragma once

#include "screens/decks/CachedPanelFace.h"
#include "ui/Buttons.h"
#include "ui/LiveWidgets.h"
#include "ui/ValueControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class LiveDecks;

/** The two-channel mixer between the deck panels (260 x 610 px): per deck the
    EQ and filter knobs, the channel fader and the headphone cue key; in the
    centre the meters, key lock, headphone mix and volume, the set recording, the
    crossfader stem effect, tempo blend and the crossfader; at the bottom a slot,
    a `LooperPlaceholder` until the performance hub puts its looper strip there.

    The panel keeps no mixer state: its controls write into the live controller
    and call its operations, and `refresh` copies the controller's values back,
    so changes from MIDI, the keyboard and auto-mix show too. Message thread only. */
class MixerPanel : public juce::Component
{
public:
    /** One channel's controls. */
    struct Strip
    {
        Knob high { "Hi", { -1.0, 1.0 } };
        Knob mid { "Mid", { -1.0, 1.0 } };
        Knob low { "Low", { -1.0, 1.0 } };
        Knob filter { "Filter", { -1.0, 1.0 } };
        ChannelFader fader;
        CueKey cueKey;
        juce::Rectangle<int> cueCaption;

        std::array<Knob*, 4> knobs() { return { &high, &mid, &low, &filter }; }
    };

    /** Builds the controls, fills the looper slot with its placeholder, lays out
        and shows the controller's values. The controller has read its settings. */
    explicit MixerPanel (LiveDecks& decks);
    ~MixerPanel() override;

    /** Copies the controller's state into the controls, repainting only what
        changed; `tick` is the screen's tick count (cue keys and tempo blend every
        6th, the record caption every 15th, the record button's blink). */
    void refresh (int tick);

    /** Replaces the looper row's component (deleting the old one); may be empty. */
    void setLooperSlot (std::unique_ptr<juce::Component> component);

    /** Where the looper row's component goes in a panel of that width. */
    static juce::Rectangle<int> looperArea (int width);

    /** The fader effect button's label for a mode: "XF: OFF", "XF: BASS SWAP" ... */
    static juce::String faderFxLabel (int mode);
    /** The record caption for a frame count at a rate: minutes and two-digit
        seconds ("1:05"); a rate not above 1 counts the frames as seconds. */
    static juce::String recordTime (juce::int64 frames, double sampleRate);
    /** The record caption as it is drawn now: the elapsed time while recording, else "Rec". */
    juce::String recordCaption() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** How many times the cached face was drawn. */
    int backgroundBuilds() const noexcept { return face.buildCount(); }

    //==========================================================================
    LiveDecks& decks;
    std::array<Strip, 2> strips;     // deck A (left), deck B (right)
    RoundButton keyLockButton;
    RoundButton recordButton;
    KeyButton faderFxButton;
    KeyButton tempoBlendButton;
    juce::Rectangle<int> recordCaptionArea, faderFxCaption;
    Knob cueMixKnob { "Cue mix", { 0.0, 1.0 } };
    Knob phonesKnob { "Phones", { 0.0, 1.0 } };
    Crossfader crossfader;
    std::unique_ptr<juce::Component> looperSlot;
    juce::Rectangle<int> meterArea, keyLockCaption, crossfaderCaption, mixerCaption;

    static constexpr juce::uint32 recordColour = 0xffff4d4d;

private:
    void paintBackground (juce::Graphics&);
    void toggleKeyLock();
    bool bothKeyLocked() const;

    CachedPanelFace face;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};
