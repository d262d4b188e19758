#pragma once

#include "screens/decks/CachedPanelFace.h"
#include "ui/LibraryDrawing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <optional>

class LiveDecks;
struct DeckState;

/** The two-lane strip of zoomed waveforms above the decks: deck A in the upper
    lane, deck B in the lower one, ten seconds of each centred on its play
    position under a fixed red playhead, with bar marks and the cue point.
    Dragging a lane sideways scrubs that deck. The screen repaints it every tick;
    the panel face comes from a picture cached at the display's pixel scale.
    Message thread only. */
class DeckWaveforms : public juce::Component
{
public:
    explicit DeckWaveforms (LiveDecks& decks);
    ~DeckWaveforms() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    //==========================================================================
    // The strip's arithmetic, shared by painting, the mouse and the tests.

    static constexpr double windowSeconds = 10.0;

    /** Lane 0 (deck A) or 1 (deck B) of a strip of that size. */
    static juce::Rectangle<float> lane (int deck, float width, float height);
    /** Seconds one horizontal pixel stands for in a strip of that width. */
    static double secondsPerPixel (float width);
    /** Where a scrub puts a deck: `dragStart` moved back by the whole pixels
        dragged, clamped to 0 .. duration less 0.05 s (0 without decoded media). */
    static double scrubTarget (double dragStart, float dragPixels, float width, double durationSeconds);
    /** The band levels a deck's EQ and trim give its waveform. */
    static LibraryDrawing::BandLevels bandLevels (const DeckState& state);

    /** One bar mark of a lane: the bar index n (0 the grid's first downbeat), its
        x from the lane's left, the triangle's alpha and, when it is numbered, the
        number's alpha. */
    struct BarMark
    {
        int n = 0;
        float x = 0.0f;
        float alpha = 0.0f;
        std::optional<float> numberAlpha;
    };
    /** Calls `visit` for each bar mark of a window starting at `startSeconds` on a
        lane that wide, for a grid of that tempo and first beat; nothing below
        14 px per bar. */
    template <typename Visit>
    static void forEachBarMark (double startSeconds, double firstBeatSeconds, double bpm, float laneWidth, Visit&& visit)
    {
        if (! (bpm > 0.0) || laneWidth <= 0.0f)
            return;
        const auto barSeconds = 4.0 * 60.0 / bpm;
        const auto barPixels = barSeconds / windowSeconds * laneWidth;
        if (barPixels < 14.0)
            return;
        for (auto n = (int) std::floor ((startSeconds - firstBeatSeconds) / barSeconds);
             firstBeatSeconds + n * barSeconds < startSeconds + windowSeconds; ++n)
        {
            if (n < 0)
                continue;   // before the grid's first downbeat
            BarMark mark;
            mark.n = n;
            mark.x = (float) ((firstBeatSeconds + n * barSeconds - startSeconds) / windowSeconds * laneWidth);
            const auto strong = n % 4 == 0;
            mark.alpha = n == 0 ? 0.95f : strong ? 0.75f : 0.45f;
            if (barPixels >= 34.0 && strong)
                mark.numberAlpha = 0.85f;
            else if (barPixels >= 60.0)
                mark.numberAlpha = 0.5f;
            visit (mark);
        }
    }
    /** The cue mark's x from the lane's left, when the cue lies in the shown window. */
    static std::optional<float> cueMarkX (double positionSeconds, double cueSeconds, float laneWidth);

    /** How many times the cached panel face was drawn (it is redrawn only on a
        size or scale change). */
    int backgroundBuilds() const noexcept { return face.buildCount(); }

    //==========================================================================
    LiveDecks& decks;
    int dragDeck = -1;        // 0 A, 1 B, -1 none
    double dragStart = 0.0;   // the dragged deck's position when the drag began, seconds

private:
    void paintLane (juce::Graphics&, int deck, juce::Rectangle<float> area);
    bool knowsTrack (int deck) const;

    CachedPanelFace face;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckWaveforms)
};
