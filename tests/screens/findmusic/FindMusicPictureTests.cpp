// Pictures of the Find music view at the library's size (1190 x 800) and a
// small one, checked at known pixels and written to the gallery folder
// (ORVANTIS_GALLERY_DIR, else "gallery" in the build folder) for a person to
// look at. Results come from the catalogue fixtures through the parsers.

#include "FindMusicTestSupport.h"

#include "online/OnlineMusic.h"
#include "online/OnlineMusicInternal.h"
#include "support/OnlineTestSupport.h"
#include "support/Pictures.h"
#include "ui/Globals.h"

namespace orvantis::test
{
namespace
{
namespace OM = orvantis::OnlineMusic;

/** The chassis behind the view, as the root component paints it. */
struct Chassis : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (Theme::chassisLight, 0, 0, Theme::chassisDark, 0, (float) getHeight(), false));
        g.fillAll();
    }
};

struct FindMusicPictures : FindMusicFixture
{
    Chassis chassis;

    void TearDown() override
    {
        chassis.removeAllChildren();
        FindMusicFixture::TearDown();
    }

    /** The view at w x h on the chassis; the picture is the view alone. */
    juce::Image shoot (const juce::String& name, int w = 1190, int h = 800)
    {
        chassis.setSize (w, h);
        if (view->getParentComponent() != &chassis)
            chassis.addAndMakeVisible (*view);
        view->setBounds (0, 0, w, h);
        view->setVisible (true);
        auto image = chassis.createComponentSnapshot (chassis.getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (savePicture (image, "findmusic-" + name + ".png"));
        return image;
    }

    void showResults (std::vector<OnlineTrack> results)
    {
        view->results = std::move (results);
        view->updatePanels();
    }
};
} // namespace

TEST_F (FindMusicPictures, EmptyStatesOfEveryCatalogue)
{
    settings().setValue ("jamendoClientID", "id");
    settings().setValue ("bbcLicenceAccepted", true);
    makeView();
    const struct { int picker; const char* name; const char* heading; } cases[] = {
        { 0, "empty-archive", "Find Creative Commons and public-domain music" },
        { 1, "empty-jamendo", "Find Creative Commons and public-domain music" },
        { 2, "empty-apple", "Find songs in the Apple Music catalogue" },
        { 3, "empty-deezer", "Find songs in the Deezer catalogue" },
        { 4, "empty-bbc", "Search more than 30,000 BBC sound effects" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        view->setPicker (c.picker, false);
        EXPECT_EQ (view->searchButton.text, "Search");
        const auto image = shoot (c.name);
        // The hairline under the top strip, and the icon above the centre of the body.
        EXPECT_GT (countNear (image, { 40, 52, 1100, 1 }, Theme::face.overlaidWith (Theme::faceLine), 10), 1000);
        const auto body = view->viewport.getBounds();
        EXPECT_GT (countNear (image, juce::Rectangle<int> (40, 40).withCentre (body.getCentre().translated (0, -50)), Theme::deckB, 40), 20);
        // The heading's ink in the label colour, centred.
        const juce::Rectangle<int> heading (0, body.getCentreY() - 22, 1190, 22);
        EXPECT_GT (countNear (image, heading.withTrimmedRight (595), Theme::label, 40), 10);
        EXPECT_GT (countNear (image, heading.withTrimmedLeft (595), Theme::label, 40), 10);
        EXPECT_EQ (countNear (image, heading.withWidth (300), Theme::label, 40), 0);
    }

    // An error with no results is the heading itself, in red.
    view->setPicker (0, false);
    view->status = "Couldn't connect to archive.org. Check your internet connection.";
    view->repaint();
    const auto image = shoot ("empty-error");
    EXPECT_GT (countNear (image, { 300, view->viewport.getBounds().getCentreY() - 22, 590, 22 }, Theme::ledRed, 40), 20);
}

TEST_F (FindMusicPictures, SidePanels)
{
    makeView();
    view->setPicker (1, false);
    auto image = shoot ("panel-jamendo");
    const auto jamendo = view->jamendoPanel.getBounds();
    EXPECT_TRUE (view->jamendoPanel.isVisible());
    EXPECT_FALSE (view->viewport.isVisible());
    EXPECT_EQ (view->jamendoPanel.clientIdField.getBounds(), juce::Rectangle<int> (1190 / 2 - 130, jamendo.getHeight() / 2 + 50, 260, 28));
    EXPECT_GT (countNear (image, juce::Rectangle<int> (30, 30).withCentre (jamendo.getCentre().translated (0, -76)), Theme::fx, 40), 20);

    view->setPicker (4, false);
    image = shoot ("panel-bbc");
    const auto& bbc = view->bbcPanel;
    EXPECT_EQ (bbc.card.getWidth(), 540);
    EXPECT_EQ (bbc.agreeButton.getWidth(), 240);
    const auto button = bbc.agreeButton.getBounds().translated (0, bbc.getY());
    const auto fx = Theme::fx;
    const auto darker = juce::Colour::fromFloatRGBA (fx.getFloatRed() / 1.15f, fx.getFloatGreen() / 1.15f, fx.getFloatBlue() / 1.15f, 1.0f);
    EXPECT_GT (countNear (image, button.reduced (4), darker, 30), 200);

    view->setPicker (5, false);
    EXPECT_EQ (view->searchButton.text, "Open FMA");
    image = shoot ("panel-fma");
    const auto& fma = view->fmaPanel;
    EXPECT_TRUE (fma.importsArea.isEmpty());
    const int textHeight = fma.textArea.getHeight() - 4;
    EXPECT_EQ (fma.tipArea.getY(), fma.textArea.getY() + textHeight + 18 + 74) << "the tip 74 px below the toggle row";
    EXPECT_GT (countNear (image, juce::Rectangle<int> (36, 36).withCentre ({ 595, fma.getY() + fma.textArea.getY() - 70 }), Theme::deckB, 40), 20);
}

TEST_F (FindMusicPictures, FmaPanelWithRecentImports)
{
    makeView();
    auto& watcher = app->downloads();
    for (int i = 0; i < 7; ++i)
        watcher.recent.insert (0, "Imported track " + juce::String (i + 1));
    view->setPicker (5, false);
    view->fmaPanel.resized();
    const auto image = shoot ("panel-fma-imports");
    const auto& fma = view->fmaPanel;
    EXPECT_EQ (fma.importsArea.getHeight(), 18 * 6 + 22) << "six rows at most";
    const int y1 = fma.textArea.getBottom() - 4 + 18;
    EXPECT_EQ (fma.importsArea.getY(), y1 + 76);
    EXPECT_EQ (fma.tipArea.getY(), y1 + 74 + fma.importsArea.getHeight() + 16);
    // Six green ticks and titles.
    const auto box = fma.importsArea.translated (0, fma.getY());
    EXPECT_GT (countNear (image, box.withTrimmedTop (22), Theme::ledGreen, 40), 200);
    EXPECT_EQ (countNear (image, box.withTop (box.getBottom()).withHeight (16), Theme::ledGreen, 40), 0);
}

TEST_F (FindMusicPictures, APageOfEveryCatalogue)
{
    auto jamendo = OM::parseJamendo (fixture ("jamendo.json"));
    auto deezer = OM::parseDeezer (fixture ("deezer.json"));
    auto bbc = OM::parseBBC (fixture ("bbc.json"));
    auto apple = OM::detail::parseITunes (fixture ("itunes.json"));
    makeView();

    // Jamendo: chips, "3:35", Import and "No download"; one imported, one importing.
    view->setPicker (1, false);
    settings().setValue ("jamendoClientID", "id");
    ASSERT_GE (jamendo.size(), 3u);
    showResults (jamendo);
    view->imported.insert (jamendo[2].id);
    auto image = shoot ("page-jamendo");
    const auto& rows = view->resultsList.rows;
    const auto origin = view->viewport.getPosition();
    auto at = [&] (int row, juce::Rectangle<float> FindMusicResults::Layout::*piece)
    {
        return (view->resultsList.layout (rows[(size_t) row]).*piece).toNearestInt().translated (origin.x, origin.y);
    };
    using L = FindMusicResults::Layout;
    EXPECT_GT (countNear (image, at (0, &L::actionButton).reduced (2), Theme::deckB, 40), 300)
        << "the green Import button";
    EXPECT_EQ (countNear (image, at (1, &L::actionButton), Theme::deckB, 30), 0) << "No download";
    EXPECT_GT (countNear (image, at (2, &L::actionButton), Theme::ledGreen, 40), 20) << "In library";
    EXPECT_GT (countNear (image, at (0, &L::licenceChip).reduced (3, 1), Theme::ledGreen, 30), 40);
    EXPECT_GT (countNear (image, at (1, &L::licenceChip).reduced (3, 1), Theme::fx, 30), 40) << "BY-NC-ND is orange";

    // Deezer: Deezer and Preview buttons, no chips.
    view->setPicker (3, false);
    showResults (deezer);
    image = shoot ("page-deezer");
    EXPECT_GT (countNear (image, at (0, &L::previewButton).reduced (2), Theme::deckB, 40), 300);
    EXPECT_GT (countNear (image, at (0, &L::actionButton).reduced (2), Theme::deckB, 40), 300);
    EXPECT_TRUE (at (0, &L::licenceChip).isEmpty());

    // Apple Music: Buy with the price, View without one.
    view->setPicker (2, false);
    showResults (apple);
    image = shoot ("page-apple");
    EXPECT_GT (countNear (image, at (0, &L::actionButton).reduced (2), Theme::deckB, 40), 300);

    // BBC: WAV, the pad glyph for the short one, orange chips.
    settings().setValue ("bbcLicenceAccepted", true);
    view->setPicker (4, false);
    bbc[0].duration = 95.0;
    bbc[2].duration = 15.0;
    showResults (bbc);
    image = shoot ("page-bbc");
    EXPECT_EQ (rows[0].height, 48);
    EXPECT_EQ (countNear (image, at (0, &L::padButton), Theme::fx, 30), 0) << "too long for a pad";
    EXPECT_GT (countNear (image, at (2, &L::padButton), Theme::fx, 30), 20);
    EXPECT_GT (countNear (image, at (0, &L::licenceChip).reduced (3, 1), Theme::fx, 30), 40);

    // Internet Archive: an opened item with files, an opened empty item, a closed one.
    auto items = OM::parseArchiveSearch (fixture ("archive-search.json"));
    ASSERT_GE (items.size(), 3u);
    view->setPicker (0, false);
    view->itemFiles[items[0].id] = OM::parseArchiveItem (fixture ("archive-item.json"), items[0]);
    view->itemFiles[items[1].id] = {};
    view->expandingId = items[2].id;
    showResults (items);
    view->playingId = view->itemFiles[items[0].id][0].id;
    image = shoot ("page-archive");
    EXPECT_EQ (rows[1].kind, FindMusicResults::Row::Kind::playable);
    EXPECT_TRUE (rows[1].child);
    // No separator between an item and its files; one under the last file.
    const int firstFileTop = origin.y + rows[1].y;
    const auto& lastFile = rows[view->itemFiles[items[0].id].size()];
    ASSERT_TRUE (lastFile.child);
    ASSERT_FALSE (rows[view->itemFiles[items[0].id].size() + 1].child);
    const int lastFileBottom = origin.y + lastFile.y + lastFile.height - 1;
    const auto line = Theme::face.overlaidWith (Theme::faceLine);
    EXPECT_LT (countNear (image, { 200, firstFileTop - 1, 300, 1 }, line, 3), 150);
    EXPECT_GT (countNear (image, { 200, lastFileBottom, 300, 1 }, line, 3), 250);
    // The playing file's circle at full strength.
    EXPECT_TRUE (near (image.getPixelAt (at (1, &L::playButton).getCentreX() - 8, at (1, &L::playButton).getCentreY()), Theme::transport, 30));

    // The red status strip under the list.
    view->status = "The catalogue returned an unexpected response (HTTP 500).";
    view->resized();
    image = shoot ("page-archive-status");
    EXPECT_EQ (view->viewport.getBottom(), 800 - 26 - 12);
    EXPECT_GT (countNear (image, { 300, 800 - 36, 590, 26 }, Theme::ledRed, 40), 30);

    // Small window: nothing spills out of the view.
    image = shoot ("page-archive-small", 640, 420);
    EXPECT_LE (view->searchBox.getRight(), view->searchButton.getX());
    EXPECT_LE (view->searchButton.getRight(), 640 - 12);
}

} // namespace orvantis::test
