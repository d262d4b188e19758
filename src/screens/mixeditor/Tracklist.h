#pragma once

#include "library/Mix.h"
#include "library/Track.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MixEditorController;

/** The mix editor's left column: the mix's entries in play order, each with
    the transition into the next one under it. A click on a track opens its
    stem levels, a click on a transition opens the transition inspector, a drag
    reorders and a right-click removes. The screen resizes the row list and
    repaints it on every refresh. Message thread only. */
class Tracklist : public juce::Component
{
public:
    /** The scrolled rows: 66 px per entry (46 for the track, 20 for the
        transition under it), the last row without its transition. */
    class Rows : public juce::Component,
                 public juce::TooltipClient
    {
    public:
        static constexpr int rowHeight = 66;
        static constexpr int trackHeight = 46;

        explicit Rows (MixEditorController& controller);

        /** The list's height for a mix of n entries: 66 n - 12, 0 when empty. */
        static int heightFor (int entries) noexcept;

        /** The row boundary (0..entries) nearest to a y while dragging. */
        static int dropIndexAt (float y, int entries) noexcept;

        /** The line under a title: the tempo ("—" without one, nothing for a
            missing track) and, for a cued entry, " · bars 9-end". */
        static juce::String detailsText (const orvantis::MixEntry& entry, const orvantis::Track* track);

        /** True when the step from one track to the next needs attention: a
            tempo the next track cannot reach within 16 %, or clashing keys. */
        static bool transitionClashes (const orvantis::Track& from, const orvantis::Track& to);

        /** Removes every entry with that id from the current mix, clears the
            selections and the expanded lanes that named it, and commits. */
        void removeEntry (const juce::String& entryId);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        juce::String getTooltip() override;

        MixEditorController& controller;
        int pressedRow = -1;
        int dropIndex = -1;
        bool dragging = false;

    private:
        void clickRow (int row, float yInRow);

        JUCE_DECLARE_NON_COPYABLE (Rows)
    };

    explicit Tracklist (MixEditorController& controller);
    ~Tracklist() override;

    /** Sizes the row list to the current mix (visible width, 66 n - 12 high) and repaints it. */
    void sizeRows();

    void paint (juce::Graphics&) override;
    void resized() override;

    MixEditorController& controller;
    juce::Viewport viewport;
    Rows rows { controller };

private:
    JUCE_DECLARE_NON_COPYABLE (Tracklist)
};
