// The deck side panel on a real controller and library: its tabs and their
// stored key, the mix menu's fallbacks, the library list's order, search, hit
// zones and clicks, the mix list's rows, heights and clicks, the screen's
// upkeep (following an auto-mix, scrolling to the browse selection) and the
// Next tab's suggestions.

#include "ScreenRig.h"
#include "engine/DeckEngine.h"
#include "live/LiveLoadTestSupport.h"
#include "ui/UiTestHelpers.h"

using namespace orvantis::test;

namespace
{
struct SideFixture : ::testing::Test
{
    ScreenRig rig { twoClickTracks() };

    DeckSidePanel& panel() { return rig.screen->sidePanel; }
    orvantis::Library& library() { return rig.app->library; }
    DeckSidePanel::LibraryList& list() { return *panel().libraryList; }
    DeckSidePanel::MixList& mixList() { return *panel().mixList; }

    /** A library track on the fixture's click file (edited in place: the panel
        learns of it from the next change message). */
    orvantis::Track& addTrack (const juce::String& id, const juce::String& title, const juce::String& key = {},
                               std::optional<double> bpm = std::nullopt, double energy = 0.5)
    {
        orvantis::Track t;
        t.id = id;
        t.title = title;
        t.artist = "Artist " + id;
        t.path = library().track ("A120")->path;
        t.duration = 20.0;
        t.keyText = key;
        t.bpm = bpm;
        t.energy = energy;
        library().tracks.push_back (t);
        return library().tracks.back();
    }

    /** Sends the library's change message and delivers it. */
    void libraryChanged()
    {
        library().sendChangeMessage();
        library().dispatchPendingMessages();
    }

    juce::String newMix (const juce::String& name, const juce::StringArray& ids)
    {
        const auto id = library().newMix (name, {});
        for (const auto& t : ids)
            library().append (*library().mix (id), t);
        libraryChanged();
        return id;
    }

    void click (juce::Component& c, juce::Point<float> p)
    {
        c.mouseDown (mouseEvent (c, p));
        c.mouseUp (mouseEvent (c, p));
    }

    /** Runs the screen's shown-only tick `n` times. */
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            ++rig.screen->tick;
            rig.screen->refreshShown();
        }
    }
};
} // namespace

TEST_F (SideFixture, StoredTabAndVisibilities)
{
    struct Case { const char* stored; int tab; const char* rewritten; };
    const Case cases[] = { { "bogus", 0, "mix" }, { "library", 1, "library" }, { "next", 2, "next" }, { "", 0, "mix" } };
    newMix ("One", { "A120" });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        rig.app->settings()->setValue ("decks.panelTab", c.stored);
        rig.makeScreen();
        auto& p = panel();
        EXPECT_EQ (p.tab(), c.tab);
        EXPECT_EQ (rig.app->settings()->getValue ("decks.panelTab"), c.rewritten);
        EXPECT_EQ (p.mixMenu.isVisible(), c.tab == 0);
        EXPECT_EQ (p.autoMixButton.isVisible(), c.tab == 0);
        EXPECT_EQ (p.search.isVisible(), c.tab == 1);
        EXPECT_EQ (p.vocalsFilter.isVisible(), c.tab == 2);
        EXPECT_EQ (p.mixViewport.isVisible(), c.tab == 0);
        EXPECT_EQ (p.listViewport.isVisible(), c.tab != 0);
    }

    // A tab picked by the user is stored at once.
    panel().tabs.onChange (1);
    EXPECT_EQ (rig.app->settings()->getValue ("decks.panelTab"), "library");
}

TEST_F (SideFixture, LayoutPerTab)
{
    auto& p = panel();
    p.setSize (270, 700);
    p.showTab ("mix");
    EXPECT_EQ (p.tabs.getBounds(), juce::Rectangle<int> (12, 12, 216, 28));
    EXPECT_EQ (p.autoMixButton.getBounds(), juce::Rectangle<int> (218, 52, 40, 40));
    EXPECT_EQ (p.mixMenu.getBounds(), juce::Rectangle<int> (12, 58, 180, 28));
    EXPECT_EQ (p.headerArea, juce::Rectangle<int> (12, 100, 246, 14));
    EXPECT_EQ (p.mixViewport.getBounds(), juce::Rectangle<int> (12, 120, 246, 568));
    EXPECT_EQ (mixList().getWidth(), 242);

    p.showTab ("library");
    EXPECT_EQ (p.search.getBounds(), juce::Rectangle<int> (12, 52, 246, 28));
    EXPECT_EQ (p.listViewport.getBounds(), juce::Rectangle<int> (12, 86, 246, 602));
    EXPECT_EQ (list().getWidth(), 236);

    p.showTab ("next");
    EXPECT_EQ (p.vocalsFilter.getBounds(), juce::Rectangle<int> (12, 52, 240, 26));
    EXPECT_EQ (p.headerArea, juce::Rectangle<int> (12, 84, 246, 14));
    EXPECT_EQ (p.listViewport.getBounds(), juce::Rectangle<int> (12, 102, 246, 586));

    // A panel too small for its parts gives them what is left, never less than nothing.
    p.setSize (20, 30);
    EXPECT_EQ (p.vocalsFilter.getBounds(), juce::Rectangle<int> (12, 12 + 6, 0, 0));
    EXPECT_EQ (p.listViewport.getHeight(), 0);
}

TEST_F (SideFixture, LibraryListOrderAndSearch)
{
    addTrack ("T10", "Track 10", "8A");
    addTrack ("T2", "Track 2", "3B");
    addTrack ("t1", "track 1", "8A").artist = "Someone";
    addTrack ("X", "Zebra", "1A").artist = "Track Star";
    libraryChanged();
    panel().showTab ("library");

    const auto search = [&] (const juce::String& text)
    {
        panel().search.getEditor().setText (text, false);
        panel().search.onChange (text);
        return list().ids;
    };
    EXPECT_EQ (search (""), juce::StringArray ({ "A120", "B120", "t1", "T2", "T10", "X" }))
        << "natural order, case ignored";
    EXPECT_EQ (rig.live().browseIds, list().ids);
    EXPECT_EQ (list().getHeight(), 6 * 44);
    EXPECT_EQ (search ("8a"), juce::StringArray ({ "t1", "T10" })) << "the exact key, though no title holds 8a";
    EXPECT_EQ (search ("track"), juce::StringArray ({ "t1", "T2", "T10", "X" })) << "title or artist";
    EXPECT_EQ (search ("someone"), juce::StringArray ({ "t1" }));
    EXPECT_EQ (search ("8"), juce::StringArray()) << "a key must match whole";
    EXPECT_EQ (list().getHeight(), 0);
    EXPECT_TRUE (rig.live().browseIds.isEmpty());
}

TEST_F (SideFixture, LibraryListPointer)
{
    panel().setSize (270, 700);
    panel().showTab ("library");
    auto& l = list();
    ASSERT_EQ (l.getWidth(), 236);
    const auto a = 236.0f - 57.0f;

    struct Zone { float x; int part; const char* tooltip; };
    const Zone zones[] = {
        { 0.0f, 0, "Preview" }, { 29.9f, 0, "Preview" }, { 30.0f, -1, "" }, { a - 1.0f, -1, "" },
        { a, 1, "Load to deck A" }, { a + 25.9f, 1, "Load to deck A" }, { a + 27.0f, -1, "" },
        { a + 28.0f, 2, "Load to deck B" }, { a + 55.9f, 2, "Load to deck B" }, { a + 56.0f, -1, "" },
    };
    for (const auto& z : zones)
    {
        SCOPED_TRACE (z.x);
        EXPECT_EQ (DeckSidePanel::LibraryList::partAt (z.x, 236), z.part);
        l.mouseMove (mouseEvent (l, { z.x, 50.0f }));
        EXPECT_EQ (l.hoverRow, 1);
        EXPECT_EQ (l.hoverPart, z.part);
        EXPECT_EQ (l.getTooltip(), z.tooltip);
    }
    l.mouseExit (mouseEvent (l, { 0.0f, 0.0f }));
    EXPECT_EQ (l.hoverRow, -1);
    EXPECT_EQ (l.hoverPart, -1);

    // Row 1 is B120. The gap between A and B only selects.
    click (l, { a + 27.0f, 50.0f });
    EXPECT_EQ (rig.live().browseSelection, "B120");
    EXPECT_TRUE (rig.app->preview.getCurrentId().isEmpty());
    EXPECT_TRUE (rig.state (0).trackId.isEmpty());

    // x 10 previews and selects; again pauses it.
    click (l, { 10.0f, 10.0f });
    EXPECT_EQ (rig.live().browseSelection, "A120");
    EXPECT_EQ (rig.app->preview.getCurrentId(), "A120");

    // The load buttons go through the controller's user load.
    click (l, { a + 5.0f, 50.0f });
    EXPECT_EQ (rig.state (0).trackId, "B120");
    click (l, { a + 40.0f, 10.0f });
    EXPECT_EQ (rig.state (1).trackId, "A120");

    // Below the last row nothing happens; a dragged press is no click.
    rig.live().browseSelection = {};
    click (l, { 10.0f, 2 * 44.0f + 1.0f });
    EXPECT_TRUE (rig.live().browseSelection.isEmpty());

    // During an auto-mix the load buttons explain what a load does.
    const auto mix = newMix ("Mix", { "A120", "B120" });
    rig.live().startAutoMix (mix, 0);
    ASSERT_TRUE (rig.live().autoMix);
    l.mouseMove (mouseEvent (l, { a + 40.0f, 10.0f }));
    EXPECT_EQ (l.getTooltip(), "During auto-mix: load onto the free deck to make it the next track");
}

TEST_F (SideFixture, MixMenuChoosesAndFallsBack)
{
    rig.app->settings()->setValue ("decks.panelTab", "mix");
    rig.makeScreen();

    // No mixes: neither menu nor button, and the create-a-mix text.
    EXPECT_TRUE (panel().mixIds.isEmpty());
    EXPECT_FALSE (panel().mixMenu.isVisible());
    EXPECT_FALSE (panel().autoMixButton.isVisible());
    EXPECT_TRUE (panel().selectedMixId.isEmpty());
    panel().setSize (270, 700);
    const auto empty = render (270, 700, [&] (juce::Graphics& g) { panel().paintEntireComponent (g, true); });
    EXPECT_GT (inkCount (empty, { 14, 64, 242, 20 }), 50) << "the create-a-mix text";

    // A mix made elsewhere appears on the next library change.
    const auto emptyMix = newMix ("Empty", {});
    EXPECT_EQ (panel().selectedMixId, emptyMix) << "no mix has tracks: the first";
    EXPECT_TRUE (panel().mixMenu.isVisible());
    EXPECT_TRUE (panel().autoMixButton.isVisible());
    const auto full = newMix ("Full", { "A120", "B120", "A120" });
    const auto third = newMix ("Third", { "B120" });
    EXPECT_EQ (panel().mixIds, juce::StringArray (std::initializer_list<juce::String> { emptyMix, full, third }));
    EXPECT_EQ (panel().selectedMixId, emptyMix) << "the chosen mix stays while it exists";
    EXPECT_EQ (panel().mixMenu.getItemText (0), "Empty");

    // A new panel with no current mix takes the first mix with tracks.
    rig.makeScreen();
    auto& q = panel();
    EXPECT_EQ (q.selectedMixId, full);
    EXPECT_EQ (q.mixMenu.getSelectedItemIndex(), 1);
    EXPECT_EQ (mixList().mixId, full);
    EXPECT_EQ (mixList().rows.size(), 3u);

    // Choosing from the menu makes it the mix editor's mix too.
    q.chooseMix (2);
    EXPECT_EQ (q.selectedMixId, third);
    EXPECT_EQ (rig.app->currentMixId, third);
    EXPECT_EQ (mixList().mixId, third);
    q.chooseMix (7);
    EXPECT_EQ (q.selectedMixId, third) << "an index outside the list does nothing";

    // The chosen mix deleted: the mix editor's mix, else the first with tracks, else the first.
    rig.app->currentMixId = emptyMix;
    const auto remove = [&] (const juce::String& id)
    {
        auto& mixes = library().mixes;
        mixes.erase (std::remove_if (mixes.begin(), mixes.end(), [&] (auto& m) { return m.id == id; }), mixes.end());
        libraryChanged();
    };
    remove (third);
    EXPECT_EQ (q.selectedMixId, emptyMix);
    EXPECT_EQ (q.mixMenu.getSelectedItemIndex(), 0);
    rig.app->currentMixId = "gone";
    remove (emptyMix);
    EXPECT_EQ (q.selectedMixId, full);
    library().mixes.front().entries.clear();
    const auto other = newMix ("Other", {});
    EXPECT_EQ (q.selectedMixId, full) << "the chosen mix stays while it exists";
    remove (full);
    EXPECT_EQ (q.selectedMixId, other) << "no mix with tracks: the first mix";
    remove (other);
    EXPECT_TRUE (q.selectedMixId.isEmpty());
    EXPECT_FALSE (q.mixMenu.isVisible());
    EXPECT_TRUE (mixList().rows.empty());
}

TEST_F (SideFixture, MixListRowsHeightsAndClicks)
{
    const auto first = newMix ("First", { "A120", "B120" });
    const auto second = newMix ("Second", { "A120", "B120", "A120" });
    auto& p = panel();
    p.showTab ("mix");
    p.chooseMix (1);
    auto& m = mixList();
    ASSERT_EQ (m.rows.size(), 3u);
    EXPECT_TRUE (m.rows[0].transition.has_value());
    EXPECT_TRUE (m.rows[1].transition.has_value());
    EXPECT_FALSE (m.rows[2].transition.has_value());
    EXPECT_EQ (m.getHeight(), 58 + 58 + 42 + 4);
    EXPECT_EQ (m.rowAt (57.0f), 0);
    EXPECT_EQ (m.rowAt (58.0f), 1);
    EXPECT_EQ (m.rowAt (116.0f), 2);
    EXPECT_EQ (m.rowAt (158.0f), -1);

    // Row 3 of a mix that is not playing starts its auto-mix at the third track.
    click (m, { 100.0f, 130.0f });
    ASSERT_TRUE (rig.live().autoMix);
    EXPECT_EQ (rig.live().autoMix->mixId, second);
    EXPECT_EQ (rig.live().autoMix->index, 2);

    m.update();
    EXPECT_TRUE (m.live);
    EXPECT_EQ (m.getHeight(), 188);

    // A click in the live list does nothing.
    click (m, { 100.0f, 10.0f });
    EXPECT_EQ (rig.live().autoMix->index, 2);

    // The auto-mix button: stop for the playing mix, play for another one.
    p.followAutoMix();
    EXPECT_EQ (p.autoMixButton.icon, Icons::Name::Stop);
    EXPECT_TRUE (p.autoMixButton.lit);
    EXPECT_EQ (p.autoMixButton.getTooltip(), "Stop auto-mix");
    EXPECT_EQ (p.mixHeaderText(), "Auto-mixing at 124.0 BPM");

    // Another mix's auto-mix, started elsewhere, is followed on the next tick.
    rig.live().startAutoMix (first, 0);
    p.followAutoMix();
    EXPECT_EQ (p.selectedMixId, first);
    EXPECT_EQ (p.mixMenu.getSelectedItemIndex(), 0);
    EXPECT_EQ (m.mixId, first);
    EXPECT_TRUE (m.live);

    p.autoMixButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_FALSE (rig.live().autoMix) << "the button stops the chosen mix's run";
    p.followAutoMix();
    EXPECT_EQ (p.autoMixButton.icon, Icons::Name::Play);
    EXPECT_FALSE (p.autoMixButton.lit);
    EXPECT_EQ (p.mixHeaderText(), juce::String::fromUTF8 ("Tracklist \xc2\xb7 click a track to start there"));
    p.autoMixButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_TRUE (rig.live().autoMix);
    EXPECT_EQ (rig.live().autoMix->index, 0);

    // A mix id the library does not hold: no rows.
    m.mixId = "nothing";
    rig.live().stopAutoMix();
    m.update();
    EXPECT_TRUE (m.rows.empty());
    EXPECT_EQ (m.getHeight(), 4);
}

TEST_F (SideFixture, UpkeepScrollsToTheBrowseSelection)
{
    for (int i = 0; i < 40; ++i)
        addTrack ("S" + juce::String (i).paddedLeft ('0', 2), "Song " + juce::String (i).paddedLeft ('0', 2));
    libraryChanged();
    auto& p = panel();
    p.setSize (270, 400);
    p.showTab ("library");
    const auto viewHeight = p.listViewport.getViewHeight();
    ASSERT_GT (viewHeight, 100);

    // Rows: "Song 00" ... "Song 39", then "Title A120" and "Title B120"; S30 is row 30.
    rig.screen->tick = 0;
    rig.live().browseSelection = "S30";
    ticks (9);
    EXPECT_EQ (p.listViewport.getViewPositionY(), 0) << "only every 10th tick";
    ticks (1);
    EXPECT_EQ (p.listViewport.getViewPositionY(), 30 * 44 - viewHeight / 2);

    // A row wholly in view does not move the list.
    rig.live().browseSelection = "S31";
    ticks (10);
    EXPECT_EQ (p.listViewport.getViewPositionY(), 30 * 44 - viewHeight / 2);

    // Row 40 is below: the view goes as far as it can; row 0 brings it back to the top.
    rig.live().browseSelection = "A120";
    ticks (10);
    EXPECT_EQ (p.listViewport.getViewPositionY(), 42 * 44 - viewHeight);
    rig.live().browseSelection = "S00";
    ticks (10);
    EXPECT_EQ (p.listViewport.getViewPositionY(), 0);
}
