#pragma once

#include "library/Track.h"
#include "ui/SearchField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class MixEditorController;

/** The mix editor's track browser: a search over every library track, sorted
    by title, each row with a preview button, tempo, key, a mark telling whether
    its key suits the mix's last track, duration and an Add button. A row can be
    dragged onto the timeline. The screen calls `update` on every refresh and
    hands it the preview player's state from its 33 ms timer.
    Message thread only. */
class MixLibraryBrowser : public juce::Component,
                          private juce::ChangeListener
{
public:
    /** The scrolled list of rows, 34 px each. */
    class Rows : public juce::Component,
                 public juce::TooltipClient
    {
    public:
        static constexpr int rowHeight = 34;

        /** Where a row's parts go: from the left the preview button, from the
            right Add, duration, key mark, key, tempo and artist, the title over
            what is left. Each cut takes at most what is left. */
        struct Columns
        {
            juce::Rectangle<int> preview, title, artist, bpm, key, match, duration, add;
        };
        static Columns columns (int row, int width);

        explicit Rows (MixLibraryBrowser& owner);

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        juce::String getTooltip() override;

        MixLibraryBrowser& browser;
        int hoveredRow = -1;
        int pressedRow = -1;
        bool dragging = false;
        juce::Point<float> lastMouse;

    private:
        void repaintRow (int row);

        JUCE_DECLARE_NON_COPYABLE (Rows)
    };

    explicit MixLibraryBrowser (MixEditorController& controller);
    ~MixLibraryBrowser() override;

    /** The tracks the query lets through, sorted by title in natural order
        (case ignored). Worked out once per library change and query, so a paint
        or a mouse move costs nothing; the pointers are valid until the library
        changes. */
    const std::vector<const orvantis::Track*>& filtered();

    /** Sizes the row list to the filtered tracks and repaints. */
    void update();

    /** Takes the preview player's track and playing flag; repaints the rows
        and returns true when either differs from what the rows show. */
    bool takePreviewState (const juce::String& trackId, bool playing);

    void paint (juce::Graphics&) override;
    void resized() override;

    MixEditorController& controller;
    SearchField searchField { "Search title, artist or key" };
    juce::String query;
    juce::Viewport viewport;
    Rows rows { *this };
    juce::String previewTrackId;
    bool previewPlaying = false;

    /** Layout read by paint: the header height and the caption slot's width. */
    int headerHeight = 38;
    int captionWidth = 96;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    bool passes (const orvantis::Track&, const juce::String& upperQuery) const;
    juce::uint64 librarySignature() const;

    // The filtered list and what it was worked out for.
    std::vector<const orvantis::Track*> cache;
    bool cacheValid = false;
    juce::String cachedQuery;
    const orvantis::Track* cachedData = nullptr;
    size_t cachedSize = 0;
    juce::uint64 cachedSignature = 0;

    JUCE_DECLARE_NON_COPYABLE (MixLibraryBrowser)
};
