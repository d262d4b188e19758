// Pictures of the whole mix editor in a 1440 x 900 test window: the empty
// state, a mix with an expanded entry and drawn automation, the export sheet
// with and without its stems row and while an export runs. Colours are checked
// at the places the layout puts things; the pictures are written to
// ORVANTIS_SCREENSHOTS when it is set.

#include "PanelPictures.h"

#include "screens/mixeditor/ExportDialog.h"
#include "screens/mixeditor/MixEditorScreen.h"
#include "stems/StemCache.h"

using orvantis::StemKind;
using namespace orvantis::test;

namespace
{
struct ScreenPictures : Pictures
{
    std::unique_ptr<MixEditorScreen> screen;

    void TearDown() override
    {
        if (screen != nullptr)
            chassis.removeChildComponent (screen.get());
        screen.reset();
        Pictures::TearDown();
    }

    /** The screen in the 1440 x 900 window less the top bar. */
    juce::Image shootScreen (const juce::String& name)
    {
        if (screen == nullptr)
            screen = std::make_unique<MixEditorScreen> (*app);
        return shoot (*screen, 1420, 820, name, [this] { screen->refresh(); });
    }
};
} // namespace

TEST_F (ScreenPictures, EmptyState)
{
    const auto image = shootScreen ("screen-empty-1420x820");
    ASSERT_TRUE (screen->newMixButton.isVisible());
    // The mix icon in green above the title, the button in the effects colour.
    EXPECT_TRUE (anyNear (image, { 1420 / 2 - 22, 820 / 2 - 100 - 27, 44, 44 }, Theme::deckB, 40));
    EXPECT_TRUE (anyNear (image, screen->newMixButton.getBounds().reduced (6), Theme::fx, 50));
    EXPECT_TRUE (anyNear (image, { 1420 / 2 - 150, 820 / 2 - 100 + 30, 300, 30 }, juce::Colours::white, 10));
}

TEST_F (ScreenPictures, ExpandedEntryWithAutomation)
{
    busyLibrary();
    auto& e = entries()[1];
    e.stemAutomation[StemKind::vocals] = orvantis::StemAutomation ({ { 4.0, 0.2 }, { 12.0, 0.9 }, { 20.0, 0.5 } });
    e.automation[orvantis::AutoParam::filter] = orvantis::StemAutomation ({ { 6.0, 0.5 }, { 14.0, 0.9 } });
    screen = std::make_unique<MixEditorScreen> (*app);
    screen->controller.expandedEntries.insert (e.id);
    screen->controller.selectTrack (e.id);
    const auto image = shootScreen ("screen-expanded-1420x820");
    EXPECT_TRUE (screen->stemInspector.isVisible());
    EXPECT_TRUE (screen->tracklist.isVisible());
    // The tracklist row of the selected entry is highlighted; the browser shows Again in grey.
    const auto rows = screen->tracklist.getPosition() + screen->tracklist.viewport.getPosition();
    EXPECT_TRUE (near (at (image, rows + juce::Point<int> (200, 66 + 20)), Theme::faceRaised, 4));
    EXPECT_TRUE (anyNear (image, screen->browser.getBounds(), juce::Colour (0xff999999), 4));
}

TEST_F (ScreenPictures, ExportSheetWithAndWithoutStemsAndRunning)
{
    busyLibrary();
    screen = std::make_unique<MixEditorScreen> (*app);
    shootScreen ("screen-behind-sheet");
    auto* overlay = ExportDialog::show (screen->controller, chassis);
    ASSERT_NE (overlay, nullptr);
    auto image = chassis.createComponentSnapshot (chassis.getLocalBounds(), true, 1.0f);
    auto& d = overlay->dialog;
    EXPECT_EQ (d.getHeight(), 552);
    const auto dialogAt = d.getBounds().getPosition();
    // Dimmed outside, the dialog's face inside, the switches: normalise on (blue), SoundCloud off.
    EXPECT_TRUE (near (image.getPixelAt (5, 5), Theme::chassisLight.interpolatedWith (juce::Colours::black, 0.45f), 20));
    EXPECT_TRUE (near (image.getPixelAt (dialogAt.x + 240, dialogAt.y + 460), Theme::face, 6));
    EXPECT_TRUE (near (image.getPixelAt (dialogAt.x + d.normaliseSwitch.getX() + 5, dialogAt.y + d.normaliseSwitch.getY() + 12),
                       Theme::accentBlue, 40));
    EXPECT_FALSE (near (image.getPixelAt (dialogAt.x + d.soundcloudSwitch.getX() + 5, dialogAt.y + d.soundcloudSwitch.getY() + 12),
                        Theme::accentBlue, 40));
    juce::PNGImageFormat png;
    const auto save = [&] (const juce::Image& picture, const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_SCREENSHOTS", {});
        if (folder.isEmpty())
            return;
        const auto file = juce::File (folder).getChildFile ("mixpanel-" + name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        png.writeImageToStream (picture, out);
    };
    save (image, "sheet-552");

    // Stems on disk for a track of the mix: the sheet grows a row.
    for (auto* kind : { "vocals", "drums", "bass", "other" })
    {
        const auto f = orvantis::StemCache::file (tracks[0], *orvantis::stemFromRaw (kind));
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("x");
    }
    d.refreshState();
    EXPECT_EQ (d.getHeight(), 596);
    image = chassis.createComponentSnapshot (chassis.getLocalBounds(), true, 1.0f);
    save (image, "sheet-596");
    EXPECT_TRUE (d.stemsSwitch.isVisible());

    // An export running at 37.5 %.
    d.progress = 0.375;
    image = chassis.createComponentSnapshot (chassis.getLocalBounds(), true, 1.0f);
    save (image, "sheet-running");
    // In panel coordinates of the fixture (the chassis is shot with its 10 px margin).
    const auto bar = d.statusArea.translated (d.getX() - margin, d.getY() - margin);
    EXPECT_TRUE (anyNear (image, { bar.getX(), bar.getY() + 16, (int) (bar.getWidth() * 0.3), 6 }, Theme::fx, 30));
    d.progress = -1.0;
    ExportSheetOverlay::dispose (overlay);
}
