// Pictures of the whole main window's content for a person to look over
// (written to ORVANTIS_GALLERY_DIR, else "gallery" in the build folder): each
// screen under the top bar on the red chassis, at the start size 1440 x 900 and
// at the smallest window, 980 x 600. Checked on them: the chassis gradient in
// the margins, a shadow under every panel that has chassis below it, every
// panel inside the margins, and no two panels overlapping unless one holds the
// other.

#include "ShellTestSupport.h"

#include "support/Pictures.h"

using namespace orvantis::test;

namespace
{
using RootPictures = ShellFixture;

float brightness (juce::Colour c)
{
    return (float) (c.getRed() + c.getGreen() + c.getBlue()) / 3.0f;
}

bool insideAnyPanel (const Theme::PanelList& panels, juce::Point<float> p)
{
    for (const auto& [area, radius] : panels)
        if (area.contains (p))
            return true;
    return false;
}

void checkPicture (const juce::Image& image, const Theme::PanelList& panels, juce::Rectangle<int> rootBounds)
{
    const int w = rootBounds.getWidth(), h = rootBounds.getHeight();
    ASSERT_FALSE (panels.empty());

    // The margins show the chassis: light red at the top, dark red at the bottom.
    EXPECT_TRUE (near (image.getPixelAt (4, 2), Theme::chassisLight, 40)) << image.getPixelAt (4, 2).toDisplayString (false);
    EXPECT_TRUE (near (image.getPixelAt (4, h / 2), Theme::chassis, 12)) << image.getPixelAt (4, h / 2).toDisplayString (false);
    EXPECT_TRUE (near (image.getPixelAt (4, h - 2), Theme::chassisDark, 12)) << image.getPixelAt (4, h - 2).toDisplayString (false);
    EXPECT_GT (image.getPixelAt (4, 2).getRed(), image.getPixelAt (4, 2).getGreen() + 80) << "red, not grey";

    const juce::Rectangle<float> inner (18.0f, 16.0f, (float) w - 36.0f, (float) h - 34.0f);
    int shadowsSeen = 0;
    for (size_t i = 0; i < panels.size(); ++i)
    {
        const auto& [area, radius] = panels[i];
        SCOPED_TRACE (("panel " + area.toString()).toStdString());
        EXPECT_TRUE (inner.contains (area)) << "cut by the window";
        EXPECT_GT (area.getWidth(), 0.0f);
        EXPECT_GT (area.getHeight(), 0.0f);

        for (size_t j = i + 1; j < panels.size(); ++j)
        {
            const auto& other = panels[j].first;
            const bool nested = area.contains (other) || other.contains (area);
            EXPECT_TRUE (nested || area.getIntersection (other).isEmpty())
                << "overlaps " << other.toString();
        }

        // Three pixels below the middle of the bottom edge, where chassis shows.
        const juce::Point<float> below (area.getCentreX(), area.getBottom() + 3.0f);
        if (below.y >= (float) h || insideAnyPanel (panels, below))
            continue;
        const auto shaded = image.getPixelAt ((int) below.x, (int) below.y);
        const auto plain = image.getPixelAt (4, (int) below.y);  // the margin, out of every shadow's reach
        EXPECT_LT (brightness (shaded), brightness (plain) - 10.0f) << "no shadow below";
        ++shadowsSeen;
    }
    EXPECT_GT (shadowsSeen, 0);
}
} // namespace

TEST_F (RootPictures, EachScreenAtTheStartSizeAndTheSmallest)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // A small library with a mix, so the screens show rows, blocks and decks.
    ScopedTempFolder music;

    RootComponent root { appStateDevices() };
    ASSERT_TRUE (addThreeToneMix (root.state, music.folder()));

    OnDesktop window (root);
    pumpMessagesUntil ([&]
    {
        for (const auto& t : root.state.library.tracks)
            if (t.analysis == orvantis::AnalysisState::pending || t.analysis == orvantis::AnalysisState::analysing)
                return false;
        return true;
    }, std::chrono::seconds (60));

    const char* screenNames[] = { "library", "mix-editor", "live-decks" };
    for (const auto size : { juce::Point<int> (1440, 900), juce::Point<int> (980, 600) })
    {
        root.setSize (size.x, size.y);
        for (int k = 0; k < 3; ++k)
        {
            const auto name = juce::String ("root-") + screenNames[k] + "-" + juce::String (size.x) + "x" + juce::String (size.y);
            SCOPED_TRACE (name.toStdString());
            root.state.setScreen ((Screen) k);
            settle (400);

            // Twice: the first picture registers the panels the second one shades.
            root.createComponentSnapshot (root.getLocalBounds());
            settle (50);
            const auto picture = root.createComponentSnapshot (root.getLocalBounds());
            ASSERT_TRUE (savePicture (picture, name + ".png"));
            checkPicture (picture, root.chassisPanels, root.getLocalBounds());
            EXPECT_TRUE (root.topBar.tabs[(size_t) k].selected);
        }
    }
}
