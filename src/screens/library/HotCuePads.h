#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AppState;
class BeatGridEditor;

/** A cue time as the pads show it: minutes, two-digit seconds and tenths
    ("1:15.3"); tenths rounded half away from zero, 0:00.0 for 0 and below,
    minutes not wrapped into hours. */
juce::String cueClock (double seconds);

/** The row of eight hot-cue pads at the bottom of the Get Info sheet. A click on
    an empty pad sets a cue at the preview position (or the middle of the grid
    editor's zoomed view), snapped to the beat; a click on a set pad recentres the
    grid editor on the cue and previews from there; a right click offers jump,
    set or move, rename and clear. Cue edits go straight into the library's track
    record and are saved and broadcast at once. Message thread only. */
class HotCuePads : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    static constexpr int numPads = 8;
    static constexpr float gap = 8.0f;

    HotCuePads (AppState& state, const juce::String& trackId, BeatGridEditor& gridEditor);
    ~HotCuePads() override;

    /** Sets or moves the pad's cue to `currentPosition`, keeping its name. */
    void set (int pad);
    /** Empties the pad's cue and its name. */
    void clear (int pad);
    /** Opens the dialog that names the pad's cue. */
    void rename (int pad);
    /** Recentres the grid editor on the pad's cue and previews the track from it. */
    void jump (int pad);

    /** Where a new cue goes: the preview position of this track, else the grid
        editor's centre; snapped to the nearest beat, never below 0. */
    double currentPosition() const;

    /** The pad under a point, -1 in a gap or outside. */
    int padAt (juce::Point<float> p) const;
    /** The rectangle of pad `pad` (0..7). */
    juce::Rectangle<float> padBounds (int pad) const;

    /** The right-click menu of a pad; each item carries its own action. */
    juce::PopupMenu menuFor (int pad);

    /** The open rename dialog, if any. */
    juce::AlertWindow* renameDialog() const noexcept { return renameWindow.get(); }

    /** The pad under the mouse, -1 for none. */
    int hoveredPad() const noexcept { return hovered; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void cuesChanged();

    AppState& state;
    const juce::String trackId;
    BeatGridEditor& gridEditor;
    int hovered = -1;
    std::unique_ptr<juce::AlertWindow> renameWindow;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HotCuePads)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HotCuePads)
};
