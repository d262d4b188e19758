#pragma once

#include "library/BeatGrid.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class AppState;

/** The waveform panel of the Get Info sheet, where the user lines a track's beat
    grid up with the music: a 12-second zoomed view with the grid's beat lines, an
    overview of the whole track, the hot-cue flags and the markers of a flexible
    grid. Dragging in the zoomed view slides the whole grid; Alt-dragging a beat
    pins it to a time (snapped to an onset), adding a tempo anchor; double-clicking
    a marker removes it; pressing or dragging in the overview moves the view.

    The grid lives in the library's track record and is edited there in place;
    nothing is copied. Message thread only. */
class BeatGridEditor : public juce::Component,
                       public juce::SettableTooltipClient
{
public:
    /** The zoomed view spans this many seconds around `centre`. */
    static constexpr double zoomSeconds = 12.0;

    BeatGridEditor (AppState& state, const juce::String& trackId);

    /** Time in seconds at the middle of the zoomed view; the hot-cue pads read and set it. */
    double centre = 30.0;

    /** Called after a finished grid edit; the sheet saves and broadcasts from here. */
    std::function<void()> onChange;

    /** The zoomed view: (10, 10, width - 20, 120). */
    juce::Rectangle<float> zoomArea() const;

    /** The overview strip of the whole track: (10, 136, width - 20, 34). */
    juce::Rectangle<float> overviewArea() const;

    /** Where presses reach the overview: a little taller than the strip itself. */
    bool inOverviewHitZone (juce::Point<float> p) const;

    /** The x of a time in the zoomed view, and back. */
    float zoomX (double seconds) const;
    double zoomTime (float x) const;

    /** The track's length: its duration, else its waveform's, else 0. */
    double trackLength() const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    enum DragMode : int { none = 0, moveGrid = 1, scrub = 2, pin = 3 };

    AppState& state;
    const juce::String trackId;
    int dragMode = none;
    double dragStartFirstBeat = 0.0;
    std::vector<orvantis::BeatGrid::Anchor> dragStartAnchors;
    double pinnedBeat = 0.0;
    double pinnedBeatTime = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatGridEditor)
};
