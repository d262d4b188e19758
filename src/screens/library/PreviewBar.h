#pragma once

#include "app/AppState.h"
#include "ui/Buttons.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The strip at the bottom of the library panel while a library track is
    previewed: play/pause square, title and artist, elapsed time, the track's
    waveform as a seek strip with the playhead, total time and a stop button.
    It reads the preview transport at paint time (the transport guards that with
    its own lock while the audio thread plays it). Message thread only. */
class PreviewBar : public juce::Component
{
public:
    explicit PreviewBar (AppState& state);

    /** Stops and forgets the preview, which hides the bar. */
    IconButton stopButton { Icons::Name::Stop, Theme::labelDim };

    /** The seek strip, set by `resized`; empty (width 0) at 398 px and below. */
    juce::Rectangle<int> strip;

    /** A seek gesture started in the strip. */
    bool dragging = false;

    /** The play/pause square. */
    juce::Rectangle<int> playSquare() const;

    /** The share of the track at x in the strip, clamped to 0..1. */
    double fractionAt (int x) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void seekTo (int x);

    AppState& state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewBar)
};
