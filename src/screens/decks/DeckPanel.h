#pragma once

#include "screens/decks/CachedPanelFace.h"
#include "ui/Buttons.h"
#include "ui/LiveWidgets.h"
#include "ui/ValueControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class LiveDecks;
class Deck;
struct DeckState;

/** The control surface of one deck (480 x 610 px in the standard layout; deck
    B's is mirrored, its pitch column on the left). Every control calls the live
    controller; the panel keeps no playback state of its own and is brought up to
    date by `refresh`, which repaints only what changed. Tracks dragged from the
    library lists and audio files from the desktop load onto the deck.
    Message thread only. */
class DeckPanel : public juce::Component,
                  public juce::FileDragAndDropTarget,
                  public juce::DragAndDropTarget
{
public:
    DeckPanel (LiveDecks& decks, int deck);
    ~DeckPanel() override;

    /** Brings the panel up to date from the controller; `tick` is the screen's
        tick count (keys every 6th tick, the whole panel every 8th). */
    void refresh (int tick);
    /** Shows as many pads as the loaded media has stems (four for a plain track),
        labelled with their stems. */
    void updatePadKinds();
    /** Puts the deck's plug-in slot strip in place (deleting the old one); empty
        removes it. */
    void setPluginSlot (std::unique_ptr<juce::Component> slot);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    //==========================================================================
    /** The pitch in percent a fader value gives for a range: the top is minus the
        range, the bottom plus it, and within 2 % of the range of the centre 0. */
    static double pitchForFader (double faderValue, double rangePercent);
    /** The fader value showing a pitch in a range. */
    static double faderForPitch (double pitchPercent, double rangePercent);
    /** The next beat-jump size: 1, 4, 16, 32, then 1 again (anything else: 1). */
    static int nextJumpSize (int beats);
    /** The text of the header's second line, of the stems line and of the pitch
        readout, as they are drawn now. */
    juce::String secondLineText() const;
    juce::String stemsLineText() const;
    static juce::String pitchText (double pitchPercent);
    /** The status toast's rectangle for a status text (empty without one). */
    juce::Rectangle<float> toastBounds (const juce::String& status) const;

    //==========================================================================
    LiveDecks& decks;
    const int deck;          // 0 deck A, 1 deck B
    const bool mirrored;     // deck B's layout

    std::array<StemPad, 6> pads;
    std::vector<int> padKinds { 0, 1, 2, 3 };   // orvantis::StemKind values, in the deck's stem order
    JogWheel jog;
    ChannelFader pitchFader;
    KeyButton rangeKey;
    std::vector<std::unique_ptr<KeyButton>> loopKeys;     // 1, 2, 4, 8, 16 beats
    std::vector<std::unique_ptr<KeyButton>> hotCueKeys;   // pads 1 to 4
    std::vector<std::unique_ptr<KeyButton>> effectKeys;   // echo, reverb, crush
    std::vector<std::unique_ptr<KeyButton>> echoKeys;     // 1/2, 3/4, 1 and 2 beats
    KeyButton loopInKey, loopOutKey, reloopKey;
    KeyButton jumpBackKey, jumpForwardKey, jumpSizeKey;
    KeyButton slipKey, quantizeKey, brakeKey;
    KeyButton stemsKey;
    juce::Rectangle<int> loopJumpCaption;
    std::array<AmountBar, 3> amountBars;
    std::unique_ptr<juce::Component> pluginSlot;
    bool syncWasDown = false;
    bool syncShiftPress = false;
    RoundButton syncButton, setCueButton, cueButton, nextBeatButton, nextBarButton, playButton;

    juce::Rectangle<int> headerArea, stemsLine, pitchCaption, pitchReadout, loopCaption, hotCueCaption, effectsCaption;
    std::array<juce::Rectangle<int>, 6> transportCaptions;

    bool dropHighlight = false;
    double lastAngle = -1.0;
    juce::String headerSignature;

    /** How many times the cached face was drawn. */
    int backgroundBuilds() const noexcept { return face.buildCount(); }

    static constexpr double echoLengths[4] = { 0.5, 0.75, 1.0, 2.0 };

private:
    Deck& engineDeck() const;
    DeckState& state() const;
    void setStatus (const juce::String& text);
    void syncStateChanged();
    void showHotCueMenu (int pad);
    juce::String signature() const;
    void paintBackground (juce::Graphics&);
    void paintHeader (juce::Graphics&);
    void paintStemsLine (juce::Graphics&);
    std::array<RoundButton*, 6> transport();

    CachedPanelFace face;
    std::vector<int> lastPadKinds;   // what the pads were last laid out for
    bool built = false;              // every child exists (the constructor has finished)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckPanel)
};
