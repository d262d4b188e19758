#pragma once

#include "library/StemKind.h"
#include "library/TransitionSpec.h"
#include "screens/mixeditor/CurveEditor.h"
#include "ui/Buttons.h"
#include "ui/LiveWidgets.h"
#include "ui/Theme.h"
#include "ui/ValueControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class MixEditorController;

/** The mix editor's panel for the transition between two consecutive entries:
    the two titles, six presets, the length, the tempo mode and the mix's
    follow-tempo switch, the tempo and key relation of the two tracks, and a
    gain-curve editor per stem for the outgoing and the incoming track. Every
    change is written into the mix and committed at once. It shows the
    transition leaving the controller's `selectedTransition` (the first one when
    that is empty). Message thread only. */
class TransitionInspector : public juce::Component
{
public:
    explicit TransitionInspector (MixEditorController& controller);
    ~TransitionInspector() override;

    /** Re-reads the mix and brings every child in line; an editor in the middle
        of a drag keeps its points. */
    void update();

    /** Applies a change to the shown transition and commits it (save, change
        message, restart of the playing mix). Nothing without a transition. */
    void edit (const std::function<void (orvantis::TransitionSpec&)>& change);

    /** The index of the outgoing entry of the shown transition, -1 when there is none. */
    int findTransition();

    /** The tempo line for an outgoing and an incoming tempo, and whether they
        meet within 16 % (the line is drawn in the effects colour when not). */
    static std::pair<juce::String, bool> tempoLine (double outgoingBpm, double incomingBpm);

    /** The length box's items: the usual lengths, then the current one when it is not among them. */
    static std::vector<int> lengthItems (int bars);

    void paint (juce::Graphics&) override;
    void resized() override;

    MixEditorController& controller;
    std::vector<std::unique_ptr<PadButton>> presetButtons;
    juce::ComboBox lengthBox;
    Segmented tempoMode { { "Ramp", "Instant", "Hold" } };
    juce::ToggleButton followTempo { "Follow each track's own tempo" };
    LinkButton resetLink { "Reset", Theme::transport, 11.0f };
    std::vector<std::unique_ptr<CurveEditor>> editors;  // 0-5 outgoing, 6-11 incoming, by stem row
    std::vector<orvantis::StemKind> stemRows { orvantis::fourStems.begin(), orvantis::fourStems.end() };

    juce::Rectangle<int> namesArea, lengthCaption, tempoCaption, tempoLineArea, keyRow, curvesHeader, hintArea;
    std::array<juce::Rectangle<int>, 6> labelAreas;
    int shownIndex = -1;

    static constexpr int lengthChoices[] = { 1, 2, 4, 8, 16, 32 };

private:
    void showChildren (bool show);

    JUCE_DECLARE_NON_COPYABLE (TransitionInspector)
};
