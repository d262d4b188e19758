// The results list's rows, geometry, hit tests and tooltips, over results put
// straight into the view (no network).

#include "FindMusicTestSupport.h"

#include "online/OnlineMusic.h"
#include "ui/Globals.h"

namespace orvantis::test
{
namespace
{
using Kind = FindMusicResults::Row::Kind;
using Source = OnlineTrack::Source;

// Puts results straight into the view and lays the list out at a chosen width, so positions can be
// checked as plain numbers. The list belongs to the view, so list() needs a view to exist.
struct FindMusicResultsTest : FindMusicFixture
{
    FindMusicResults& list() { return view->resultsList; }

    /** Shows these results in a list `width` wide. */
    void show (std::vector<OnlineTrack> results, int width = 1000)
    {
        // A test that fills itemFiles before its first show has to call makeView itself, as the
        // map lives in the view.
        if (view == nullptr)
            makeView();
        // The order matters: updatePanels can size the list from the viewport, so the rebuild at
        // the requested width comes last. Rows and layouts fetched before a call to show describe
        // the old results.
        view->results = std::move (results);
        view->updatePanels();
        list().rebuild (width);
    }

    juce::Point<float> centreOf (juce::Rectangle<float> r) { return r.getCentre(); }
};

// An archive entry that holds files rather than being one: it has no stream or download address,
// but keeps the licence from result, so its row still has a chip.
OnlineTrack item (const juce::String& id)
{
    auto t = result (Source::InternetArchive, id, "Item " + id);
    t.isItem = true;
    t.streamUrl = t.downloadUrl = {};
    return t;
}
} // namespace

TEST_F (FindMusicResultsTest, RowsAndHeights)
{
    makeView();
    show ({});
    EXPECT_TRUE (list().rows.empty());
    EXPECT_EQ (list().getHeight(), 10) << "no results: no rows, no Load more";

    show ({ result (Source::Jamendo, "j1", "Sunrise Run") });
    ASSERT_EQ (list().rows.size(), 2u);
    EXPECT_EQ (list().rows[1].kind, Kind::loadMore);
    // One 46 px track row and the 48 px Load more row.
    EXPECT_EQ (list().getHeight(), 94);

    show ({ result (Source::BBCSoundEffects, "bbc:1", "Thunder") });
    // A BBC row is 48 px high, 2 px more than a Jamendo row, and Load more adds 48.
    EXPECT_EQ (list().getHeight(), 96);

    // An opened item with two files, an opened empty item and a closed one.
    auto files = std::vector<OnlineTrack> { result (Source::InternetArchive, "a/1.mp3", "One"),
                                            result (Source::InternetArchive, "a/2.mp3", "Two") };
    // The presence of a key is what marks an item as opened. "a" has files, "b" is opened but
    // empty and gets a note row, and "c" has no key, so it stays closed.
    view->itemFiles["a"] = files;
    view->itemFiles["b"] = {};
    show ({ item ("a"), item ("b"), item ("c") });
    const std::pair<Kind, bool> expected[] = { { Kind::item, false }, { Kind::playable, true }, { Kind::playable, true },
                                               { Kind::item, false }, { Kind::emptyItem, true }, { Kind::item, false },
                                               { Kind::loadMore, false } };
    ASSERT_EQ (list().rows.size(), std::size (expected));
    int y = 0;
    // Rows must stack without gaps, each starting where the one before ended: 0, 56, 102, 148,
    // 204, 234 and 290.
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE (i);
        const auto& row = list().rows[i];
        EXPECT_EQ (row.kind, expected[i].first);
        EXPECT_EQ (row.child, expected[i].second);
        EXPECT_EQ (row.y, y);
        y += row.height;
    }
    // Rows point into the view's own vectors instead of holding copies, so the list has to be
    // rebuilt after results or itemFiles change, before a row's track is used again.
    EXPECT_EQ (list().rows[1].track, &view->itemFiles["a"][0]);
    EXPECT_EQ (list().rows[4].track, &view->results[1]) << "the note points to its item";
    EXPECT_EQ (list().rows[4].height, 30);
    EXPECT_EQ (y, 56 + 46 + 46 + 56 + 30 + 56 + 48);
    EXPECT_EQ (list().getHeight(), y);
}

TEST_F (FindMusicResultsTest, RowLayoutAtWidth1000)
{
    makeView();
    auto jamendo = result (Source::Jamendo, "j1", "Sunrise Run");
    show ({ jamendo });
    // Pieces are placed from both edges with a 14 px margin, and the text gets what remains. On
    // the right the button spans 896 to 986; on the left the artwork ends at 78 and the text
    // starts 10 px later. Heights are centred in the 46 px row, so a 22 px button starts at y =
    // 12.
    const auto l = list().layout (list().rows[0]);
    EXPECT_EQ (l.playButton, juce::Rectangle<float> (14, 11, 24, 24));
    EXPECT_EQ (l.artworkBox, juce::Rectangle<float> (48, 8, 30, 30));
    EXPECT_EQ (l.textArea.getX(), 88.0f);
    EXPECT_EQ (l.actionButton, juce::Rectangle<float> (896, 12, 90, 22));
    // The chip is as wide as its text plus 14 px, so the columns to its left move with the licence
    // name. With a 70 px chip the format column would span 772 to 806, the duration 708 to 764,
    // and the text would end at 700.
    const float chip = Theme::font (10.0f, Theme::Weight::SemiBold).getStringWidthFloat ("CC BY 4.0") + 14.0f;
    EXPECT_FLOAT_EQ (l.licenceChip.getRight(), 886.0f);
    EXPECT_FLOAT_EQ (l.licenceChip.getWidth(), chip);
    EXPECT_EQ (l.licenceChip.getHeight(), 18.0f);
    EXPECT_FLOAT_EQ (l.formatColumn.getRight(), 886.0f - chip - 10.0f);
    EXPECT_EQ (l.formatColumn.getWidth(), 34.0f);
    EXPECT_FLOAT_EQ (l.durationColumn.getRight(), l.formatColumn.getX() - 8.0f);
    EXPECT_EQ (l.durationColumn.getWidth(), 56.0f);
    EXPECT_FLOAT_EQ (l.textArea.getRight(), l.durationColumn.getX() - 8.0f);
    EXPECT_TRUE (l.padButton.isEmpty());
    EXPECT_TRUE (l.previewButton.isEmpty());
    EXPECT_TRUE (l.chevron.isEmpty());

    // A store result: a 96 px action and the preview button left of it.
    auto deezer = result (Source::Deezer, "deezer:1", "Song");
    show ({ deezer });
    const auto s = list().layout (list().rows[0]);
    EXPECT_EQ (s.actionButton, juce::Rectangle<float> (890, 12, 96, 22));
    EXPECT_EQ (s.previewButton, juce::Rectangle<float> (784, 12, 96, 22));
    EXPECT_TRUE (s.licenceChip.isEmpty());
    EXPECT_TRUE (s.formatColumn.isEmpty());
    // With no chip or format column, the duration moves right to 774, 10 px short of the preview
    // button.
    EXPECT_EQ (s.durationColumn.getRight(), 784.0f - 10.0f);

    // A BBC sound: the pad button right of the chip.
    show ({ result (Source::BBCSoundEffects, "bbc:1", "Thunder") });
    const auto b = list().layout (list().rows[0]);
    // The pad takes the place next to the action button, ending at 886, and pushes the chip 8 px
    // further left, to 860.
    EXPECT_EQ (b.padButton, juce::Rectangle<float> (868, 15, 18, 18));
    EXPECT_FLOAT_EQ (b.licenceChip.getRight(), 860.0f);

    // A file of an opened item: play at 52, no artwork, no chip.
    view->itemFiles["a"] = { result (Source::InternetArchive, "a/1.mp3", "One") };
    // itemFiles is filled first because show builds the rows from it; row 0 is then the item and
    // row 1 its file.
    show ({ item ("a") });
    const auto c = list().layout (list().rows[1]);
    EXPECT_EQ (c.playButton.getX(), 52.0f);
    EXPECT_TRUE (c.artworkBox.isEmpty());
    EXPECT_TRUE (c.licenceChip.isEmpty());
    EXPECT_EQ (c.textArea.getX(), 86.0f);

    // The item row itself.
    const auto i = list().layout (list().rows[0]);
    // Item rows are 56 px high and the chevron takes the full height, while the 38 px artwork is
    // centred at y = 9. The open button ends at the same 986 as the action button of a track row.
    EXPECT_EQ (i.chevron, juce::Rectangle<float> (14, 0, 14, 56));
    EXPECT_EQ (i.artworkBox, juce::Rectangle<float> (38, 9, 38, 38));
    EXPECT_EQ (i.openButton, juce::Rectangle<float> (958, 16, 28, 24));
    EXPECT_FLOAT_EQ (i.licenceChip.getRight(), 944.0f);
    EXPECT_EQ (i.actionButton.getWidth(), 18.0f);
    EXPECT_FLOAT_EQ (i.actionButton.getRight(), i.licenceChip.getX() - 10.0f);
    EXPECT_EQ (i.textArea.getX(), 76.0f);
    EXPECT_FLOAT_EQ (i.textArea.getRight(), i.actionButton.getX() - 8.0f);
}

TEST_F (FindMusicResultsTest, NarrowRowsNeverOverlap)
{
    makeView();
    show ({ result (Source::BBCSoundEffects, "bbc:1", "Thunder") }, 100);
    // The format and duration columns alone ask for 34 + 56 = 90 of the 100 px, so the text is
    // squeezed out first. Its width has to stop at zero instead of going negative.
    const auto l = list().layout (list().rows[0]);
    const juce::Rectangle<float> pieces[] = { l.playButton, l.artworkBox, l.actionButton, l.licenceChip,
                                              l.formatColumn, l.durationColumn, l.padButton };
    EXPECT_GE (l.textArea.getWidth(), 0.0f);
    for (const auto& p : pieces)
        EXPECT_LE (p.getWidth(), 100.0f);
}

TEST_F (FindMusicResultsTest, ClicksHitWhatIsDrawn)
{
    makeView();
    auto playable = result (Source::Jamendo, "j1", "Sunrise Run");
    playable.streamUrl = {};  // the view then starts nothing, so only the id tells
    show ({ playable });
    const auto l = list().layout (list().rows[0]);

    // 3 px left of the play square is still the button, 5 px is not.
    view->loadingId = "j1";
    list().clickAt ({ l.playButton.getX() - 3.0f, l.playButton.getCentreY() });
    EXPECT_TRUE (view->loadingId.isEmpty()) << "the press reached toggleStream";
    view->loadingId = "j1";
    // Same width and same results, so the layout taken above still fits the rebuilt rows.
    list().rebuild (1000);
    list().clickAt ({ l.playButton.getX() - 5.0f, l.playButton.getCentreY() });
    EXPECT_EQ (view->loadingId, "j1");

    // Load more asks for the next page, which needs a query: none here, so
    // the page stays; an empty item's note does nothing at all.
    list().clickAt ({ 500.0f, (float) list().rows[1].y + 10.0f });
    EXPECT_EQ (view->page, 1);
}

TEST_F (FindMusicResultsTest, ItemClicksOpenAndClose)
{
    makeView();
    auto closed = item ("night");
    // The licence name stays, so the chip is still laid out and can be clicked; it just has no
    // page to open.
    closed.licenceUrl = {};
    show ({ closed });
    view->itemFiles["night"] = {};
    // The item was marked as opened after show had built the rows, so they are built again: item,
    // empty note and Load more.
    list().rebuild (1000);
    const auto l = list().layout (list().rows[0]);

    // A chip without a licence address falls through to the item: it closes.
    list().clickAt (l.licenceChip.getCentre());
    EXPECT_EQ (view->itemFiles.count ("night"), 0u);
    // Closing takes the note row away, leaving the item and Load more. The click itself brings the
    // rows up to date, as no rebuild is asked for here.
    EXPECT_EQ (list().rows.size(), 2u);
}

TEST_F (FindMusicResultsTest, TooltipsByPrecedence)
{
    makeView();
    auto jamendo = result (Source::Jamendo, "j1", "Sunrise Run");
    // Carries both NC and ND. The table expects the non-commercial text, so NC is tested ahead of
    // ND; row 7 has ND alone.
    jamendo.licenceName = "CC BY-NC-ND 4.0";
    auto noDownload = result (Source::Jamendo, "j2", "Closed");
    noDownload.downloadUrl = {};
    auto bbcShort = result (Source::BBCSoundEffects, "bbc:1", "Door");
    bbcShort.licenceName = OnlineMusic::bbcLicenceName;
    // Exactly 30 seconds still offers the sound pad, while the 30.5 of the copy below is over the
    // limit.
    bbcShort.duration = 30.0;
    auto bbcLong = bbcShort;
    bbcLong.id = "bbc:2";
    bbcLong.duration = 30.5;
    auto apple = result (Source::AppleMusic, "apple:1", "Song");
    // The price decides between the two iTunes texts: with one the button offers to buy, and
    // without one, as in appleAlbum, it says the song is sold with its album.
    apple.price = "$1.29";
    auto appleAlbum = result (Source::AppleMusic, "apple:2", "Song");
    auto deezer = result (Source::Deezer, "deezer:1", "Song");
    auto nd = result (Source::Jamendo, "j3", "ND only");
    nd.licenceName = "CC BY-ND 4.0";
    auto free = result (Source::Jamendo, "j4", "Free");
    // Asked of the view instead of being spelled out, because the fixture points the downloads
    // folder at a temporary one with a different path on each run.
    auto folder = FindMusicView::downloadsRoot().getChildFile ("Jamendo").getFullPathName();
    // The row numbers in the table below are positions in this list. They match because no item is
    // opened, which would insert child rows, so new results belong at the end.
    show ({ jamendo, noDownload, bbcShort, bbcLong, apple, appleAlbum, deezer, nd, free, item ("x") });

    // Takes a pointer to a Layout member, so one table can name both the row and the piece, and
    // asks for the tooltip at the centre of that piece.
    auto at = [this] (int rowIndex, juce::Rectangle<float> FindMusicResults::Layout::*piece)
    {
        const auto& row = list().rows[(size_t) rowIndex];
        return list().tooltipAt ((list().layout (row).*piece).getCentre());
    };
    using L = FindMusicResults::Layout;
    const struct { int row; juce::Rectangle<float> L::*piece; juce::String expected; } cases[] = {
        { 0, &L::licenceChip, "Non-commercial: personal mixes only, no selling or monetising" },
        { 7, &L::licenceChip, "No derivatives: check before publishing a mix with it" },
        { 8, &L::licenceChip, "Free to use with attribution" },
        { 2, &L::licenceChip, "BBC RemArc licence: personal, educational or research use only" },
        { 0, &L::playButton, "Preview (streams)" },
        { 4, &L::playButton, "Play a 30-second preview" },
        { 0, &L::actionButton, "Download into " + folder + " and add it to the library" },
        { 1, &L::actionButton, "The artist doesn't allow downloads of this track" },
        { 2, &L::padButton, "Put this sound on a sound pad" },
        { 3, &L::padButton, "" },
        { 4, &L::actionButton, "Buy in the iTunes Store, then import the downloaded song" },
        { 5, &L::actionButton, "Open in the iTunes Store (this song is sold with its album)" },
        { 6, &L::actionButton, "Open this song on deezer.com" },
        { 6, &L::previewButton, "Add this song's 30-second preview to your library" },
        { 4, &L::previewButton, "Add this song's 30-second preview to your library (the iTunes Store sells the full song)" },
        { 9, &L::openButton, "Open on archive.org" },
        { 9, &L::artworkBox, "" },
        { 0, &L::textArea, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (at (c.row, c.piece), c.expected);
    }
}

TEST_F (FindMusicResultsTest, RebuildLeavesRoomForTheScrollBar)
{
    makeView (1190, 800);
    // Viewport: full width, 800 - 53 - 12 high.
    std::vector<OnlineTrack> few { result (Source::Jamendo, "j1", "One") };
    show (few);
    // show left the list at 1000 px, so it has to be sized from the viewport again before its
    // width means anything.
    view->rebuildList();
    EXPECT_EQ (list().getWidth(), 1190) << "no scroll bar: the whole width";

    std::vector<OnlineTrack> many;
    // Forty tracks need 40 x 46 + 48 = 1888 px against a viewport of 735. The change comes at 15
    // tracks: 14 take 692 px and fit, 15 take 738 and don't.
    for (int i = 0; i < 40; ++i)
        many.push_back (result (Source::Jamendo, "j" + juce::String (i), "Track " + juce::String (i)));
    view->results = many;
    view->updatePanels();
    // The 10 px for the bar are taken off in the same pass that makes the list too tall, before
    // the bar is on screen.
    EXPECT_EQ (list().getWidth(), 1180) << "the scroll bar that is about to appear";
    view->updatePanels();
    // Once the bar shows, its width must not come off a second time, which would give 1170.
    EXPECT_EQ (list().getWidth(), 1180) << "and while it shows";

    // Resizing the view lays the list out again with no further call. 90 px less the bar would be
    // 80, so the minimum of 100 applies.
    view->setBounds (0, 0, 90, 800);
    EXPECT_EQ (list().getWidth(), 100) << "never below 100";
}

} // namespace orvantis::test
