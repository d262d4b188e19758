// Pictures of the mix editor's toolbar, browser and tracklist, each at the size
// the screen gives it and at a small one, on the red chassis, with the colours
// at the places the layout puts things checked pixel by pixel.

#include "PanelPictures.h"

#include "screens/mixeditor/MixLibraryBrowser.h"
#include "screens/mixeditor/MixToolbar.h"
#include "screens/mixeditor/Tracklist.h"

using namespace orvantis::test;

TEST_F (Pictures, Toolbar)
{
    busyLibrary();
    controller->playingMixId = controller->mix()->id;
    controller->position = 65.0;
    MixToolbar toolbar (*controller);
    auto image = shoot (toolbar, 940, 58, "toolbar-940x58", [&] { toolbar.update(); });

    // Clock text in the label grey inside its area, the divider after it.
    EXPECT_TRUE (toolbar.clockText.startsWith ("1:05 / "));
    EXPECT_TRUE (anyNear (image, toolbar.clockArea.withWidth (40), Theme::label, 40));
    EXPECT_TRUE (anyNear (image, toolbar.divider1, Theme::face.interpolatedWith (juce::Colours::white, 0.12f), 12));
    // The master tempo in white in the tempo area; the toggle drawn green.
    EXPECT_TRUE (anyNear (image, toolbar.bpmArea.withTrimmedLeft (78), juce::Colours::white, 20));
    EXPECT_TRUE (anyNear (image, toolbar.browserToggle.getBounds(), Theme::deckB, 20));
    // Auto-mix in the effects colour; the panel's face between the controls.
    EXPECT_TRUE (anyNear (image, toolbar.autoMixButton.getBounds().reduced (4), Theme::fx, 40));
    EXPECT_TRUE (near (at (image, { toolbar.divider1.getX() + 7, 50 }), Theme::face, 8));

    image = shoot (toolbar, 520, 58, "toolbar-520x58");
    EXPECT_TRUE (anyNear (image, toolbar.autoMixButton.getBounds().reduced (4), Theme::fx, 40));
    EXPECT_LE (toolbar.bpmStepper.getRight(), 508);
}

TEST_F (Pictures, Browser)
{
    busyLibrary();
    MixLibraryBrowser browser (*controller);
    auto image = shoot (browser, 940, 190, "browser-940x190");
    const auto rowsAt = browser.viewport.getPosition();
    const auto& list = browser.filtered();
    ASSERT_EQ (list.size(), 5u);
    EXPECT_EQ (list[0]->title, "Glass Harbour");

    // Row 0 is in the mix: the grey "Again" pill; "Intro 2" (row 1) is not: green "Add".
    const auto pill = [&] (int row)
    {
        return MixLibraryBrowser::Rows::columns (row, browser.rows.getWidth()).add.translated (rowsAt.x, rowsAt.y);
    };
    EXPECT_TRUE (near (at (image, pill (0).getCentre().translated (-30, 0)), juce::Colour (0xff999999), 6));
    EXPECT_TRUE (near (at (image, pill (1).getCentre().translated (-30, 0)), Theme::deckB, 6));
    // The header line, and "Matches after" with the last track's key chip on the right.
    EXPECT_TRUE (near (at (image, { 400, 38 }), Theme::face.interpolatedWith (juce::Colours::white, 0.09f), 10));
    EXPECT_TRUE (anyNear (image, { 800, 8, 126, 22 }, *Theme::keyChipColour ("3B"), 30));
    // Key-match marks against 3B: Intro 2 (10A) clashes (outline), no green check there.
    const auto match1 = MixLibraryBrowser::Rows::columns (1, browser.rows.getWidth()).match.translated (rowsAt.x, rowsAt.y);
    EXPECT_FALSE (anyNear (image, match1, Theme::ledGreen, 20));

    image = shoot (browser, 420, 120, "browser-420x120");
    EXPECT_TRUE (near (at (image, pill (0).getCentre().translated (-30, 0)), juce::Colour (0xff999999), 6));
}

TEST_F (Pictures, Tracklist)
{
    busyLibrary();
    Tracklist list (*controller);
    controller->selectedTransition = entries()[0].id;
    auto image = shoot (list, 230, 820, "tracklist-230x820", [&] { list.sizeRows(); });
    const auto rows = list.viewport.getPosition();

    // Row 0 highlighted (track and strip), row 1 not.
    EXPECT_TRUE (near (at (image, rows + juce::Point<int> (200, 30)), Theme::faceRaised, 4));
    EXPECT_TRUE (near (at (image, rows + juce::Point<int> (200, 66 + 30)), Theme::face, 4));
    // Row 0's transition (8A -> 9A, 122 -> 124) in the transport blue; row 1's
    // (124 -> 100 BPM, 9A -> 3B) warns in the effects colour.
    EXPECT_TRUE (anyNear (image, { rows.x + 23, rows.y + 42, 12, 16 }, Theme::transport, 30));
    EXPECT_TRUE (anyNear (image, { rows.x + 23, rows.y + 66 + 42, 12, 16 }, Theme::fx, 30));
    // The last row has no strip.
    EXPECT_FALSE (anyNear (image, { rows.x + 23, rows.y + 132 + 42, 12, 16 }, Theme::transport, 30));

    image = shoot (list, 230, 300, "tracklist-230x300", [&] { list.sizeRows(); });
    EXPECT_TRUE (anyNear (image, { rows.x + 23, rows.y + 66 + 42, 12, 16 }, Theme::fx, 30));
}
