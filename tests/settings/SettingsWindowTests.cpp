#include "SettingsTestSupport.h"
#include "settings/SettingsRegistry.h"
#include "settings/StemSettings.h"
#include "ui/SheetOverlay.h"

#include <set>

using namespace orvantis::test;

namespace
{
/** A section that is just a box of a fixed height. */
std::unique_ptr<juce::Component> box (int height)
{
    // The width of 100 is replaced by the sheet, which gives a section its own content width; the
    // height is kept and decides where the next section starts.
    auto c = std::make_unique<juce::Component>();
    c->setSize (100, height);
    return c;
}

/** Registers stand-ins for the sections the Live decks screen adds (Audio and
    the five MIDI ones), so searches see the whole table; and the stem section. */
void registerEverything()
{
    // Runs again for each SheetFixture test. Adding a section with a known group and title
    // replaces the entry, so the list doesn't grow.
    SettingsRegistry::add ({ "General", "Audio", 0, [] (AppState&) { return box (120); } });
    StemSettings::registerSection();
    for (auto [title, order] : { std::pair<const char*, int> { "Controllers", 0 }, { "Deck A", 10 }, { "Deck B", 20 },
                                 { "Mixer and library", 30 }, { "Mapping", 40 } })
        SettingsRegistry::add ({ "MIDI", title, order, [] (AppState&) { return box (80); } });
    SettingsWindow::registerBuiltInSections();
}

// Titles as displayed, from top to bottom. In search results a MIDI section carries a "MIDI: "
// prefix that it lacks on its own tab.
juce::StringArray titles (const SettingsWindow& w)
{
    juce::StringArray t;
    for (const auto& item : w.sections.items)
        t.add (item.title);
    return t;
}

struct SheetFixture : SettingsFixture
{
    FakeWindow window;

    SheetFixture()
    {
        registerEverything();
        window.setSize (1000, 900);
    }

    // The reference is to the sheet shown now and must not be used once that sheet has closed.
    SettingsWindow& open (const juce::String& tab)
    {
        SettingsWindow::show (window, state, tab);
        auto* w = SettingsWindow::getCurrent();
        EXPECT_NE (w, nullptr);
        return *w;
    }
};
}

TEST (SettingsRegistryTest, ReplacesByGroupAndTitleInPlace)
{
    // A reference to the live list, so its size follows the later add calls.
    auto& list = SettingsRegistry::sections();
    // Earlier tests in the same process may have registered sections, so positions are counted
    // from here and not from 0.
    const auto before = list.size();
    SettingsRegistry::add ({ "Test", "One", 5, {} });
    SettingsRegistry::add ({ "Test", "Two", 5, {} });
    SettingsRegistry::add ({ "Other", "One", 1, {} });
    SettingsRegistry::add ({ "Test", "one", 1, {} });   // titles compare case-sensitively
    ASSERT_EQ (list.size(), before + 4);

    // The entry keeps its position although its order rises from 5 to 9 and "Two", with 5, comes
    // after it. The registry doesn't sort; the order takes effect when a tab lists its sections.
    SettingsRegistry::add ({ "Test", "One", 9, [] (AppState&) { return box (10); } });
    ASSERT_EQ (list.size(), before + 4) << "same group and title: replaced, not appended";
    EXPECT_EQ (list[before].title, "One");
    EXPECT_EQ (list[before].order, 9);
    // The first "One" had no factory, so finding one here shows that the whole entry was replaced.
    EXPECT_TRUE ((bool) list[before].create);
    EXPECT_EQ (list[before + 1].title, "Two");

    // Registering the built-in sections again never duplicates them.
    SettingsWindow::registerBuiltInSections();
    const auto n = list.size();
    SettingsWindow::registerBuiltInSections();
    EXPECT_EQ (list.size(), n);
}

TEST_F (SheetFixture, TabsListTheirSectionsInOrder)
{
    // Two entries with the same order keep their registration order.
    SettingsRegistry::add ({ "General", "Same order first", 45, [] (AppState&) { return box (20); } });
    SettingsRegistry::add ({ "General", "Same order second", 45, [] (AppState&) { return box (20); } });
    // Neither this entry nor the next may leave a heading behind: one has no factory to call and
    // the other's factory returns null.
    SettingsRegistry::add ({ "General", "No factory", 46, {} });
    SettingsRegistry::add ({ "General", "Null factory", 47, [] (AppState&) { return std::unique_ptr<juce::Component>(); } });

    auto& w = open ("General");
    EXPECT_EQ (titles (w), juce::StringArray ({ "Audio", "Stem separation", "Watched folder", "Find music",
                                                "Same order first", "Same order second", "Interface", "Library",
                                                "Privacy", "About" }));
    EXPECT_EQ (state.settings()->getValue ("settingsTab"), "General");
    EXPECT_EQ (w.help.page, "getting-started");

    w.showTab ("MIDI");
    EXPECT_EQ (titles (w), juce::StringArray ({ "Controllers", "Deck A", "Deck B", "Mixer and library", "Mapping" }));
    EXPECT_EQ (w.tabs.selected, 1);
    EXPECT_EQ (w.help.page, "midi-controllers");
    EXPECT_EQ (state.settings()->getValue ("settingsTab"), "MIDI");

    // Layout: heading band 30, section, 22 px gap; the sections' width is the viewport's less 14.
    const auto& items = w.sections.items;
    // The content starts 4 px down, so the first section is at 4 + 30 = 34. The second is at 34 +
    // 80 + 22 + 30 = 166, and five sections make 4 + 5 x 132 = 664 in all.
    EXPECT_EQ (items[0].bounds, juce::Rectangle<int> (0, 34, 600 - 48 - 14, 80));
    EXPECT_EQ (items[1].bounds.getY(), 34 + 80 + 22 + 30);
    EXPECT_EQ (w.sections.getHeight(), 4 + 5 * (30 + 80 + 22));
}

// The argument can be a tab with ":bottom" to scroll to the end, the title of a section, which
// selects the tab holding it, or empty, which takes the stored tab.
TEST_F (SheetFixture, ShowTakesTheTabArgumentOrTheStoredTab)
{
    auto& midi = open ("MIDI:bottom");
    EXPECT_EQ (midi.tab, "MIDI");
    EXPECT_EQ (state.settings()->getValue ("settingsTab"), "MIDI");
    EXPECT_GT (midi.viewport.getViewPositionY(), 0) << "scrolled to the end";
    EXPECT_EQ (midi.viewport.getViewPositionY(), midi.sections.getHeight() - midi.viewport.getViewHeight());

    auto& audio = open ("Audio");
    EXPECT_EQ (audio.tab, "General");
    EXPECT_EQ (audio.viewport.getViewPositionY(), 0);

    // Opening "Audio" left the sheet on General, so ending up on MIDI proves that the stored value
    // was read.
    state.settings()->setValue ("settingsTab", "MIDI");
    auto& stored = open ("");
    EXPECT_EQ (stored.tab, "MIDI");
}

TEST_F (SheetFixture, SheetHeightFollowsTheWindow)
{
    // The heights fit the window's height less 80, kept between 420 and 760: 700 gives 620, 1200
    // stops at 760, and 480 would give 400 but gets 420. At 300 even the minimum doesn't fit, and
    // the overlay cuts the sheet to 300 - 60 = 240.
    const std::pair<int, int> cases[] = { { 900, 760 }, { 1200, 760 }, { 700, 620 }, { 480, 420 }, { 300, 420 } };
    for (auto [windowHeight, sheetHeight] : cases)
    {
        SCOPED_TRACE (windowHeight);
        window.setSize (1000, windowHeight);
        auto& w = open ("General");
        EXPECT_EQ (w.getWidth(), 600);
        if (windowHeight >= 480)
        {
            EXPECT_EQ (w.getHeight(), sheetHeight);
        }
        else
        {
            EXPECT_EQ (w.getHeight(), juce::jmax (windowHeight - 60, 0)) << "the overlay squeezes what does not fit";
        }
    }
}

// Matching ignores case and extra spaces and looks beyond titles: "midi" finds sections by their
// group, and "hot cue" finds Library. The empty message trims only the ends of the query, so the
// two spaces inside "zzz  yyy" remain.
TEST_F (SheetFixture, SearchTable)
{
    struct Case { const char* query; juce::StringArray expected; const char* empty; };
    const Case cases[] = {
        { "deck", { "Interface", "MIDI: Deck A", "MIDI: Deck B" }, nullptr },
        { "hot cue", { "Library", "MIDI: Deck A", "MIDI: Deck B" }, nullptr },
        { "midi", { "MIDI: Controllers", "MIDI: Deck A", "MIDI: Deck B", "MIDI: Mixer and library", "MIDI: Mapping" }, nullptr },
        { "  HOT   cue ", { "Library", "MIDI: Deck A", "MIDI: Deck B" }, nullptr },
        { "zzz", {}, "No settings match \"zzz\"" },
        { "  zzz  yyy ", {}, "No settings match \"zzz  yyy\"" },
    };
    auto& w = open ("General");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.query);
        // Called directly, so the result is there at once, without the message that typing would
        // need.
        w.filter (c.query);
        EXPECT_EQ (titles (w), c.expected);
        if (c.empty != nullptr)
        {
            EXPECT_EQ (w.sections.emptyText, juce::String (c.empty));
        }
        EXPECT_EQ (w.tab, "General") << "a search keeps the tab";
        EXPECT_EQ (w.tabs.selected, 0);
    }

    // Only spaces: the current tab again.
    w.showTab ("MIDI");
    // The MIDI tab is chosen first so that falling back to the current tab differs from falling
    // back to General.
    w.filter ("   ");
    EXPECT_EQ (titles (w), juce::StringArray ({ "Controllers", "Deck A", "Deck B", "Mixer and library", "Mapping" }));
}

TEST_F (SheetFixture, TypingSearchesAndATabClickClearsTheSearch)
{
    auto& w = open ("General");
    w.search.getEditor().setText ("hot cue", true);
    settle (3);
    EXPECT_EQ (titles (w), juce::StringArray ({ "Library", "MIDI: Deck A", "MIDI: Deck B" }));

    // The event goes straight to the tab bar, so the real pointer plays no part. x 200 falls on
    // the second tab.
    w.tabs.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 200.0f, 10.0f }, {}, 1.0f,
                                        0, 0, 0, 0, &w.tabs, &w.tabs, juce::Time::getCurrentTime(), { 200.0f, 10.0f },
                                        juce::Time::getCurrentTime(), 1, false));
    settle (3);
    // Emptying the search box may itself post a change, so the state is read after pumping: that
    // change must not undo the switch to MIDI.
    EXPECT_TRUE (w.search.getEditor().getText().isEmpty());
    EXPECT_EQ (w.tab, "MIDI");
    EXPECT_EQ (titles (w), juce::StringArray ({ "Controllers", "Deck A", "Deck B", "Mixer and library", "Mapping" }));
}

TEST_F (SheetFixture, EmptyTabsSayWhy)
{
    auto& w = open ("General");
    w.showTab ("MIDI");
    EXPECT_FALSE (w.sections.items.empty());
    auto& registry = SettingsRegistry::sections();
    // A copy, not a reference. Only EXPECT checks stand between the removal and the restore,
    // because a failed ASSERT would return early and leave later tests without MIDI sections.
    const auto saved = registry;
    registry.erase (std::remove_if (registry.begin(), registry.end(), [] (const auto& s) { return s.group == "MIDI"; }), registry.end());
    // Showing the tab that is already selected still rebuilds the list from the registry.
    w.showTab ("MIDI");
    EXPECT_TRUE (w.sections.items.empty());
    EXPECT_EQ (w.sections.emptyText, "MIDI controller mapping isn't in this version yet.");
    registry = saved;
}

TEST_F (SheetFixture, DoneAndEscapeCloseAfterTheEvent)
{
    {
        auto& w = open ("General");
        w.done.triggerClick();
        settle (2);
        EXPECT_EQ (SettingsWindow::getCurrent(), nullptr);
        EXPECT_EQ (window.getNumChildComponents(), 0);
    }
    {
        open ("General");
        auto* overlay = dynamic_cast<SheetOverlay*> (window.getChildComponent (0));
        ASSERT_NE (overlay, nullptr);
        overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        // Closing at once would delete the overlay while its own keyPressed is still running, so
        // the sheet has to last until a later message.
        EXPECT_NE (SettingsWindow::getCurrent(), nullptr) << "still there inside the key handler";
        settle (3);
        EXPECT_EQ (SettingsWindow::getCurrent(), nullptr);
    }
    {
        // A close asked for by one sheet never takes away a sheet opened after it.
        open ("General");
        // This close is still waiting when the next sheet opens. It has to be tied to the sheet
        // that asked, or its arrival would remove the new one.
        SettingsWindow::close();
        auto& second = open ("MIDI");
        settle (3);
        EXPECT_EQ (SettingsWindow::getCurrent(), &second);
        // Unlike close, this takes effect before it returns, so no pumping is needed.
        SettingsWindow::closeNow();
        EXPECT_EQ (SettingsWindow::getCurrent(), nullptr);
    }
}
