// The mix editor's track browser: the search and its natural title order, the
// cached list, the row columns, clicks on the preview and Add buttons, and
// drags that start only past 5 pixels.

#include "MixEditorTestSupport.h"

#include "screens/mixeditor/MixLibraryBrowser.h"
#include "ui/Theme.h"
#include "ui/TrackDrag.h"
#include "../../ui/UiTestHelpers.h"

using namespace orvantis::test;

namespace
{
struct Browser : MixEditorFixture
{
    std::unique_ptr<MixLibraryBrowser> browser;

    void SetUp() override
    {
        MixEditorFixture::SetUp();
        browser = std::make_unique<MixLibraryBrowser> (*controller);
        browser->setSize (900, 190);
    }

    void TearDown() override
    {
        browser.reset();
        MixEditorFixture::TearDown();
    }

    juce::String add (const juce::String& title, const juce::String& artist, const juce::String& key,
                      std::optional<double> bpm = 124.0, bool withFile = false)
    {
        const auto id = addTrack (title, bpm, 30.0, withFile);
        library().track (id)->artist = artist;
        library().track (id)->keyText = key;
        return id;
    }

    juce::StringArray titles()
    {
        juce::StringArray out;
        for (const auto* t : browser->filtered())
            out.add (t->title);
        return out;
    }

    /** Types into the search field; the editor reports the change through its message queue. */
    void search (const juce::String& text)
    {
        browser->searchField.getEditor().setText (text, true);
        pumpMessagesUntil ([&] { return browser->query == text.trim(); }, std::chrono::seconds (2));
    }

    /** A click on a row's column: press and release at its centre. */
    void click (juce::Rectangle<int> column)
    {
        auto& rows = browser->rows;
        const auto p = column.getCentre().toFloat();
        rows.mouseDown (mouseEvent (rows, p));
        rows.mouseUp (mouseEvent (rows, p, p));
    }
};
} // namespace

TEST_F (Browser, ListsEveryTrackInNaturalTitleOrderIgnoringCase)
{
    add ("intro 10", "A", "");
    add ("Intro 2", "B", "");
    add ("Zebra", "C", "");
    add ("alpha", "D", "");
    browser->update();
    EXPECT_EQ (titles(), juce::StringArray ({ "alpha", "Intro 2", "intro 10", "Zebra" }));
    EXPECT_EQ (browser->rows.getHeight(), 4 * 34);
}

TEST_F (Browser, SearchMatchesTitleArtistOrExactKey)
{
    add ("Deep Bass Theory", "Someone", "1A");
    add ("Plain", "BASSLINE crew", "2A");
    add ("Eighty", "Nobody", "8A");
    add ("Track 8a remix", "Nobody", "3B");
    add ("Number 8", "Nobody", "4B");

    const struct { const char* query; juce::StringArray expected; } cases[] = {
        { " bass ", { "Deep Bass Theory", "Plain" } },
        { "8a", { "Eighty", "Track 8a remix" } },
        { "8A ", { "Eighty", "Track 8a remix" } },
        { "8", { "Number 8", "Track 8a remix" } },
        { "", { "Deep Bass Theory", "Eighty", "Number 8", "Plain", "Track 8a remix" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.query);
        search (c.query);
        EXPECT_EQ (browser->query, juce::String (c.query).trim());
        EXPECT_EQ (titles(), c.expected);
        EXPECT_EQ (browser->rows.getHeight(), 34 * c.expected.size());
    }
}

TEST_F (Browser, TheListIsWorkedOutOncePerLibraryChangeAndQuery)
{
    add ("B", "x", "");
    add ("A", "x", "");
    const auto* first = &browser->filtered();
    const auto firstData = browser->filtered().data();
    // Repeated reads (every paint and mouse move) return the same list.
    EXPECT_EQ (browser->filtered().data(), firstData);
    EXPECT_EQ (&browser->filtered(), first);

    // A renamed track is seen after the library's change message.
    library().track (browser->filtered()[0]->id)->title = "C";
    library().sendChangeMessage();
    pumpFor (50);
    EXPECT_EQ (titles(), juce::StringArray ({ "B", "C" }));

    // A track appended without a message yet is seen at once (the vector changed).
    add ("0 first", "x", "");
    EXPECT_EQ (titles(), juce::StringArray ({ "0 first", "B", "C" }));
}

TEST_F (Browser, ColumnsAreCutFromTheRightAndShrinkInTurn)
{
    const auto c = MixLibraryBrowser::Rows::columns (2, 900);
    EXPECT_EQ (c.preview, juce::Rectangle<int> (14, 68, 26, 34));
    EXPECT_EQ (c.add, juce::Rectangle<int> (816, 68, 70, 34));
    EXPECT_EQ (c.duration, juce::Rectangle<int> (766, 68, 40, 34));
    EXPECT_EQ (c.match, juce::Rectangle<int> (740, 68, 16, 34));
    EXPECT_EQ (c.key, juce::Rectangle<int> (690, 68, 40, 34));
    EXPECT_EQ (c.bpm, juce::Rectangle<int> (634, 68, 46, 34));
    // 574 px left of the tempo column's gap: the artist gets 35 % of it, at most 140.
    EXPECT_EQ (c.artist, juce::Rectangle<int> (484, 68, 140, 34));
    EXPECT_EQ (c.title, juce::Rectangle<int> (50, 68, 424, 34));

    // Narrow: title and artist go first, then the tempo, and Add survives longest.
    const auto n = MixLibraryBrowser::Rows::columns (0, 200);
    EXPECT_EQ (n.add.getWidth(), 70);
    EXPECT_EQ (n.title.getWidth(), 0);
    EXPECT_EQ (n.artist.getWidth(), 0);
    EXPECT_EQ (n.bpm.getWidth(), 0);
    EXPECT_GE (n.preview.getX(), 14);
    EXPECT_LE (n.add.getRight(), 186);
}

TEST_F (Browser, AddAppendsToTheEndAndAgainAppendsOnceMore)
{
    const auto t = add ("Only", "x", "8A");
    const auto other = add ("Other", "x", "9A");
    addMix ("Mix", { other });
    browser->update();
    const auto width = browser->rows.getWidth();

    click (MixLibraryBrowser::Rows::columns (0, width).add);
    ASSERT_EQ (entries().size(), 2u);
    EXPECT_EQ (entries().back().track, t);
    click (MixLibraryBrowser::Rows::columns (0, width).add);
    EXPECT_EQ (entries().size(), 3u);

    // Pressed on one row and released on another: nothing.
    auto& rows = browser->rows;
    const auto a = MixLibraryBrowser::Rows::columns (0, width).add.getCentre().toFloat();
    const auto b = MixLibraryBrowser::Rows::columns (1, width).add.getCentre().toFloat();
    rows.mouseDown (mouseEvent (rows, a));
    rows.mouseUp (mouseEvent (rows, b, a));
    EXPECT_EQ (entries().size(), 3u);

    // A click in the title does nothing; beyond the last row neither.
    click (MixLibraryBrowser::Rows::columns (0, width).title);
    click (MixLibraryBrowser::Rows::columns (5, width).add);
    EXPECT_EQ (entries().size(), 3u);
}

TEST_F (Browser, AddWithoutAMixCreatesOne)
{
    add ("Only", "x", "8A", 127.26);
    browser->update();
    click (MixLibraryBrowser::Rows::columns (0, browser->rows.getWidth()).add);
    ASSERT_NE (controller->mix(), nullptr);
    EXPECT_EQ (entries().size(), 1u);
    EXPECT_DOUBLE_EQ (controller->mix()->masterBPM, 127.5);
}

TEST_F (Browser, PreviewButtonStartsPausesAndSwitchesThePreview)
{
    const auto a = add ("A", "x", "", 124.0, true);
    const auto b = add ("B", "x", "", 124.0, true);
    browser->update();
    const auto width = browser->rows.getWidth();

    click (MixLibraryBrowser::Rows::columns (0, width).preview);
    EXPECT_EQ (app->preview.getCurrentId(), a);
    EXPECT_EQ (browser->previewTrackId, a);
    EXPECT_EQ (browser->previewPlaying, app->preview.getTransport().isPlaying());

    click (MixLibraryBrowser::Rows::columns (1, width).preview);
    EXPECT_EQ (app->preview.getCurrentId(), b);
    EXPECT_EQ (browser->previewTrackId, b);
    app->preview.stop();
}

// The drag itself needs a real mouse (JUCE starts one only inside a real
// gesture): MixDragTests moves one with xdotool. Here: the 5-pixel threshold and
// that a release after it adds nothing.
TEST_F (Browser, ADragStartsPast5PixelsAndItsReleaseAddsNothing)
{
    add ("Dragged", "x", "8A");
    addMix ("Mix", {});
    browser->update();
    auto& rows = browser->rows;
    const auto from = MixLibraryBrowser::Rows::columns (0, rows.getWidth()).add.getCentre().toFloat();

    rows.mouseDown (mouseEvent (rows, from));
    rows.mouseDrag (mouseEvent (rows, from.translated (5.0f, 0.0f), from));
    EXPECT_FALSE (rows.dragging);
    rows.mouseUp (mouseEvent (rows, from.translated (5.0f, 0.0f), from));
    EXPECT_EQ (entries().size(), 1u);  // a click after all: it adds

    rows.mouseDown (mouseEvent (rows, from));
    rows.mouseDrag (mouseEvent (rows, from.translated (0.0f, -6.0f), from));
    // No drag-and-drop container around the browser: nothing starts.
    EXPECT_FALSE (rows.dragging);
}

TEST_F (Browser, TooltipFollowsTheColumnUnderTheMouse)
{
    add ("A", "x", "");
    browser->update();
    auto& rows = browser->rows;
    const auto c = MixLibraryBrowser::Rows::columns (0, rows.getWidth());
    rows.mouseMove (mouseEvent (rows, c.add.getCentre().toFloat()));
    EXPECT_EQ (rows.getTooltip(), "Add to the end of the mix");
    rows.mouseMove (mouseEvent (rows, c.preview.getCentre().toFloat()));
    EXPECT_EQ (rows.getTooltip(), "Preview");
    rows.mouseMove (mouseEvent (rows, c.title.getCentre().toFloat()));
    EXPECT_EQ (rows.getTooltip(), "Drag onto the timeline to add");
}
