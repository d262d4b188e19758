#pragma once

#include "library/TransitionSpec.h"
#include "screens/decks/CachedPanelFace.h"
#include "ui/Buttons.h"
#include "ui/SearchField.h"
#include "ui/ValueControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

class LiveDecks;

namespace orvantis
{
struct Track;
}

/** The panel beside the decks, with three tabs: Mix (a saved mix's tracklist to
    auto-mix across both decks), Library (every track, searchable, with preview
    and load buttons; rows drag onto a deck) and Next (the tracks that fit after
    the one the audience hears). It writes only the settings keys
    `decks.panelTab` and `decks.nextVocals`, the current mix and the controller's
    browse list and selection; loading, previewing and auto-mixing go through
    the controller and the preview player. The screen's tick drives its upkeep.
    Message thread only. */
class DeckSidePanel : public juce::Component, private juce::ChangeListener
{
public:
    /** The 44 px rows of the Library and Next tabs. */
    class LibraryList : public juce::Component, public juce::TooltipClient
    {
    public:
        static constexpr int rowHeight = 44;

        explicit LibraryList (LiveDecks& decks);

        /** Every library track passing the filter (title or artist containing it,
            or the key text equal to it in upper case), in natural title order;
            the ids also become the controller's browse list. */
        void update (const juce::String& filter);

        /** The hit part at an x in a list that wide: 0 preview, 1 load A, 2 load B, -1 none. */
        static int partAt (float x, int width);

        juce::String getTooltip() override { return tooltip; }
        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        juce::StringArray ids;
        juce::String tooltip;
        LiveDecks& decks;
        int hoverRow = -1;
        int hoverPart = -1;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryList)
    };

    /** The chosen mix's tracklist; live while that mix is auto-mixing. */
    class MixList : public juce::Component
    {
    public:
        static constexpr int transitionRowHeight = 58;
        static constexpr int plainRowHeight = 42;

        struct Row
        {
            juce::String trackId;
            std::optional<orvantis::TransitionSpec> transition;
        };

        explicit MixList (LiveDecks& decks);

        /** Rebuilds the rows from the running auto-mix (live) or the saved mix,
            and the height from them. */
        void update();
        /** The row at a y, -1 outside the rows. */
        int rowAt (float y) const;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        juce::String mixId;
        std::vector<Row> rows;
        bool live = false;
        LiveDecks& decks;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixList)
    };

    explicit DeckSidePanel (LiveDecks& decks);
    ~DeckSidePanel() override;

    /** "library", "next", anything else "mix": selects the tab, stores it and
        refreshes the tab's list. */
    void showTab (const juce::String& tab);
    /** The tab shown: 0 Mix, 1 Library, 2 Next. */
    int tab() const noexcept { return tabs.selected; }
    /** Lists the library's mixes in the menu and keeps or chooses a mix. */
    void rebuildMixMenu();
    /** Chooses the menu's item at that index (as the menu does when the user picks one). */
    void chooseMix (int index);
    /** Recomputes the Next tab's list when what it depends on changed. */
    void updateNext();

    /** Every tick while the screen shows: the Mix tab follows a running
        auto-mix and the auto-mix button shows whether the chosen mix plays. */
    void followAutoMix();
    /** Every 10th tick: suggestions, mix list, captions and the library list
        scrolled to the browse selection. */
    void slowRefresh();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Starts dragging a track from a component inside a drag container; does
        nothing without one, while it drags already, or without a track. */
    static void startTrackDrag (juce::Component* source, const orvantis::Track* track);

    /** The caption text of the Mix tab and of the Next tab, as drawn now. */
    juce::String mixHeaderText() const;

    /** How many times the cached face was drawn. */
    int backgroundBuilds() const noexcept { return face.buildCount(); }

    //==========================================================================
    LiveDecks& decks;
    Segmented tabs { { "Mix", "Library", "Next" } };
    Segmented vocalsFilter { { "All", "Vocals", "Instrumental" } };
    juce::String nextText;
    juce::String nextKey;
    juce::ComboBox mixMenu;
    RoundButton autoMixButton;
    juce::Rectangle<int> headerArea;
    std::unique_ptr<MixList> mixList;
    juce::Viewport mixViewport;
    juce::Viewport listViewport;
    SearchField search { "Search" };
    std::unique_ptr<LibraryList> libraryList;
    juce::String selectedMixId;
    juce::StringArray mixIds;

    static constexpr const char* createMixText = "Create a mix in the Mix editor, then play it here across both decks.";

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void autoMixClicked();
    void setVisibilities();
    bool chosenMixPlays() const;

    CachedPanelFace face;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckSidePanel)
};
