#pragma once

#include "library/AutoParam.h"
#include "library/StemAutomation.h"
#include "library/StemKind.h"
#include "library/Structure.h"
#include "library/Track.h"
#include "mix/MixTimeline.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class MixEditorController;

/** The mix editor's timeline: a ruler, the track blocks in two alternating rows,
    the transition bands with their length handles, beat-grid lines and downbeat
    flags, optional per-block lanes (stem levels and effect automation) and the
    playhead, in a scrolling viewport. Tracks dragged from the library join the
    end of the mix. Message thread only. */
class MixTimelineView : public juce::Component,
                        public juce::DragAndDropTarget
{
public:
    /** The scrolled surface: keeps its own copy of the mix's timeline, works out
        every rectangle from it and handles the mouse. */
    class Canvas : public juce::Component,
                   public juce::TooltipClient
    {
    public:
        enum HitKind : int { none = 0, ruler = 1, transitionHandle = 2, block = 3, transition = 4, lane = 5, gridFlag = 6 };

        /** What lies under a point. `index` is an item (block, lane, gridFlag) or a
            transition region (transitionHandle, transition). */
        struct Hit
        {
            int kind = none;
            int index = -1;
            int block = -1;
            int lane = -1;
            int line = 0;
        };

        /** A downbeat flag being dragged. */
        struct GridDrag
        {
            int item = -1;
            int line = 0;
            double startFirstBeat = 0.0;
            double deltaSeconds = 0.0;
            bool active = false;
        };

        explicit Canvas (MixEditorController& controller);
        ~Canvas() override;

        // Geometry ------------------------------------------------------------
        /** Refreshes the timeline copy, the lane lists and the row heights. */
        void rebuild();

        juce::Rectangle<float> blockRect (int item) const;
        /** Empty when the item is out of range, not expanded, or has no such lane. */
        juce::Rectangle<float> stemLaneRect (int item, int lane) const;
        /** The library record of the item's track (gestures edit it in place), or null. */
        orvantis::Track* trackOf (int item) const;
        std::vector<orvantis::BeatMarkers::Line> gridLines (int item) const;
        Hit hitAt (juce::Point<float> p) const;
        std::optional<orvantis::AutoParam> paramOf (int item, int lane) const;
        juce::String laneName (int item, int lane) const;

        /** Timeline bar -> canvas x. */
        double xOfBar (double bar) const;
        /** The band of a transition region. */
        juce::Rectangle<float> bandRect (int region) const;
        /** The canvas size for the current timeline, at least the visible area. */
        juce::Rectangle<int> wantedSize (int visibleWidth, int visibleHeight) const;
        int laneCount (int item) const;
        bool isExpanded (int item) const;

        // Gestures --------------------------------------------------------------
        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        juce::String getTooltip() override;

        void dragGrid (const juce::MouseEvent&, bool release);
        void editDots (const juce::MouseEvent&, bool release);
        void commitDots (int item, int lane, std::vector<orvantis::StemAutomation::Point> points);
        std::vector<orvantis::StemAutomation::Point> dotsOf (int item, int lane) const;
        void toggleParam (int item, orvantis::AutoParam param);
        void blockMenu (int item);
        void clearDotsMenu (int item, int lane);

        /** The block menu's entries for an item at a mouse x (tests read them). */
        struct MenuEntry
        {
            juce::String text;
            bool enabled = true;
            bool ticked = false;
            std::vector<MenuEntry> submenu;
            std::function<void()> action;
            bool separator = false;
        };
        std::vector<MenuEntry> blockMenuEntries (int item, float mouseX);
        std::vector<MenuEntry> laneMenuEntries (int item, int lane);

        /** A click or drag through the real mouse handlers, canvas coordinates. */
        void simulate (juce::Point<float> from, juce::Point<float> to);
        /** A stroke on a lane: bars from the item's start, values 0..1. */
        void simulateDraw (int item, int lane, double bar1, double value1, double bar2, double value2,
                           juce::ModifierKeys modifiers = {});

        /** Called after every drag step that moved or resized (the view ticks its playhead). */
        std::function<void()> onDragStep;

        orvantis::MixTimeline timeline { {}, 124.0, false };
        GridDrag gridDrag;
        std::optional<std::vector<orvantis::StemAutomation::Point>> dotsBuffer;
        int dotsItem = -1, dotsLane = -1;
        int dotsPoint = -1;
        bool dotsPointActive = false;
        double dotsLastBar = 0.0;
        bool dotsDrawing = false;
        bool dotsDone = false;
        MixEditorController* controller = nullptr;
        std::array<float, 2> rowHeights { 74.0f, 74.0f };
        std::vector<std::vector<orvantis::StemKind>> stemLanes;
        std::vector<std::vector<orvantis::AutoParam>> paramLanes;
        Hit down;
        bool moved = false;
        juce::Point<float> mousePos;

    private:
        double ppb() const;
        bool zoomUsable() const;
        int topmostBlockAt (juce::Point<float> p) const;
        void paintBlock (juce::Graphics&, int item, juce::Rectangle<int> clip);
        void paintLane (juce::Graphics&, int item, int lane, juce::Rectangle<float> laneArea, juce::Rectangle<int> clip);
        void showMenu (std::vector<MenuEntry> entries);
        void resetGrid (int item);

        JUCE_DECLARE_NON_COPYABLE (Canvas)
    };

    /** The play position line; never takes a click. */
    class Playhead : public juce::Component
    {
    public:
        Playhead() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics&) override;
        bool dim = true;
    };

    explicit MixTimelineView (MixEditorController& controller);
    ~MixTimelineView() override;

    /** Rebuilds and resizes the canvas and places the playhead. */
    void update();
    /** Places the playhead (the screen's 33 ms timer, and every drag step). */
    void tick();

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    MixEditorController& controller;
    juce::Viewport viewport;
    Canvas canvas;
    Playhead playhead;
    bool dragOver = false;
    int lastPlayheadX = -1;

    /** The bottom hint line. */
    static const char* hintText();

private:
    JUCE_DECLARE_NON_COPYABLE (MixTimelineView)
};
