#pragma once

#include "online/OnlineTrack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class FindMusicView;

/** The scrolling list of the Find music view: one row per result, the files
    of opened Internet Archive items as indented rows under their item, and a
    last "Load more" row. It owns only its row geometry: it reads the view's
    results and state whenever it lays out, paints or handles a click, and the
    view carries out every action. Rows point into the view's vectors, so the
    view rebuilds the list after every change of them. Message thread only. */
class FindMusicResults : public juce::Component,
                         public juce::SettableTooltipClient
{
public:
    struct Row
    {
        enum class Kind : int
        {
            item = 0,       // an Internet Archive item still to be opened
            playable = 1,   // a result, or a file of an opened item (`child`)
            emptyItem = 2,  // the note under an opened item without playable files
            loadMore = 3    // the last row: the next page
        };

        Kind kind = Kind::playable;
        const orvantis::OnlineTrack* track = nullptr;  // null for loadMore
        bool child = false;
        int y = 0;
        int height = 0;
    };

    /** One row's geometry; a rectangle the row does not use is empty. */
    struct Layout
    {
        juce::Rectangle<float> playButton, artworkBox, textArea, durationColumn, formatColumn,
            licenceChip, openButton, actionButton, chevron, padButton, previewButton;
    };

    /** Offers the pads of the performance hub for a short BBC sound; installed
        by the hub while it exists, empty otherwise. `onStarted` runs when a pad
        was chosen, `onFinished` with an empty text on success, else the message. */
    using PadMenu = std::function<void (const orvantis::OnlineTrack& result,
                                        std::function<void()> onStarted,
                                        std::function<void (const juce::String& error)> onFinished)>;
    static PadMenu padMenu;

    explicit FindMusicResults (FindMusicView& view);
    ~FindMusicResults() override;

    /** Rebuilds the rows from the view's state and takes width x their height. */
    void rebuild (int width);

    /** The geometry of one row at the current width: what is drawn is what is hit. */
    Layout layout (const Row& row) const;

    /** Index of the row whose [y, y + height) holds `y`, or -1. */
    int rowAt (int y) const;

    /** The tooltip for a point of the list (empty when none applies). */
    juce::String tooltipAt (juce::Point<float> point) const;

    /** What a release at `point` does (see mouseUp). */
    void clickAt (juce::Point<float> point);

    void paint (juce::Graphics&) override;
    void paintRow (juce::Graphics&, const Row& row, bool hovered);
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** A BBC sound short enough for a sound pad (known length up to 30 s). */
    static bool fitsPad (const orvantis::OnlineTrack& t);

    /** Apple Music and Deezer: they sell or stream the song, only previews are free. */
    static bool isStore (const orvantis::OnlineTrack& t);

    FindMusicView& view;
    std::vector<Row> rows;
    int hoverRow = -1;

private:
    juce::Point<float> mouse { -1000.0f, -1000.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FindMusicResults)
};
