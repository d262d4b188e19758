#pragma once

#include "library/Mix.h"
#include "library/StemKind.h"
#include "ui/Buttons.h"
#include "ui/LiveWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

class MixEditorController;

/** The mix editor's panel for one entry of the mix (the controller's
    `selectedEntry`): a level fader and a mute pad per stem for the whole entry,
    the offer to split the track's stems while it has none, a summary of the
    drawn stem-level dots with a way to clear them, and a way back to the
    transition inspector. The screen shows it in the transition inspector's
    place and calls `refresh` on every refresh. Message thread only. */
class TrackStemInspector : public juce::Component,
                           private juce::Timer
{
public:
    /** An X that leads back to the transition. */
    class CloseButton : public PressButton
    {
    public:
        CloseButton() = default;

    protected:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    /** The shortest time between two saves while a fader is being dragged. */
    static constexpr int faderSaveIntervalMs = 250;

    explicit TrackStemInspector (MixEditorController& controller);

    /** Saves a fader drag still waiting for its save. */
    ~TrackStemInspector() override;

    /** The inspected entry of the current mix, or null. */
    orvantis::MixEntry* entry();

    /** Rounds every level to two decimals, stores the map as the entry's stem
        levels and commits (save, change message, restart of the playing mix). */
    void commit (std::map<orvantis::StemKind, double> levels);

    /** Brings the rows, faders, pads and buttons in line with the entry; lays
        the panel out again only when its rows or a button's visibility changed. */
    void refresh();

    /** The dots summary ("Vox 3 · Bass 5 dots"), empty when no lane has dots. */
    juce::String dotsSummary();

    /** The status text for the entry's track, empty when its stems are ready. */
    juce::String statusText();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

    MixEditorController& controller;
    CloseButton closeButton;
    std::array<ChannelFader, 6> faders;
    std::vector<orvantis::StemKind> stemRows;
    std::vector<std::unique_ptr<PadButton>> pads;
    LinkButton resetAllLink;
    LinkButton clearDotsLink;
    ChromeButton splitButton;

    juce::Rectangle<int> trackArea, statusArea, levelNumberRow, levelsNote, drawnCaption, dotsNote, dotsSummaryArea;

private:
    void faderMoved (int row, double value);
    void saveNow();
    void timerCallback() override;

    // A fader drag keeps the entry current at every step but saves at most every
    // 250 ms and when the mouse is released.
    bool savePending = false;
    double lastSaveMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE (TrackStemInspector)
};
