// Painting of the timeline view, checked at known pixels. The pictures are
// written to ORVANTIS_SCREENSHOTS (a folder) when it is set, for a person to look at.

#include "MixEditorTestSupport.h"

#include "screens/mixeditor/MixTimelineView.h"
#include "ui/Theme.h"

using orvantis::AutoParam;
using orvantis::StemKind;
using namespace orvantis::test;

namespace
{
struct TimelinePaint : MixEditorFixture
{
    std::unique_ptr<MixTimelineView> view;

    void SetUp() override
    {
        MixEditorFixture::SetUp();
        view = std::make_unique<MixTimelineView> (*controller);
    }

    void TearDown() override
    {
        view.reset();
        MixEditorFixture::TearDown();
    }

    juce::Image shoot (const juce::String& name, int w, int h)
    {
        view->setSize (w, h);
        view->update();
        auto image = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
        const auto folder = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_SCREENSHOTS", {});
        if (folder.isNotEmpty())
        {
            const auto file = juce::File (folder).getChildFile ("timeline-" + name + ".png");
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        return image;
    }

    /** Canvas point -> view point (the viewport sits at 12, 12, not scrolled). */
    juce::Point<int> onView (float x, float y) const { return { 12 + (int) std::lround (x), 12 + (int) std::lround (y) }; }

    static bool near (juce::Colour a, juce::Colour b, int tolerance = 40)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    /** Some pixel of the area is close to the colour. */
    static bool anyNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 40)
    {
        area = area.getIntersection (image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (near (image.getPixelAt (x, y), colour, tolerance))
                    return true;
        return false;
    }

    /** A three-entry mix: the middle one expanded with drawn lanes and selected,
        the last one cut at its start. */
    void busyMix()
    {
        juce::StringArray tracks;
        const char* titles[] = { "Night Drive", "Glass Harbour", "Low Tide" };
        const char* keys[] = { "8A", "9A", "" };
        for (int i = 0; i < 3; ++i)
        {
            tracks.add (addTrack (titles[i], i == 2 ? 90.0 : 122.0, 60.0));
            auto* t = library().track (tracks[i]);
            t->keyText = keys[i];
            orvantis::Waveform w;
            for (int k = 0; k < 60 * 50; ++k)
            {
                const float beat = std::fmod (k / 50.0f, 60.0f / 122.0f) < 0.05f ? 1.0f : 0.35f;
                w.low.push_back (0.6f * beat);
                w.mid.push_back (0.45f);
                w.high.push_back (0.3f + 0.2f * (float) ((k * 7) % 5) / 5.0f);
            }
            library().waveformCache[t->id] = w;
        }
        addMix ("Busy", tracks);
        controller->mix()->masterBPM = 124.0;
        auto& e = entries();
        e[1].stemGains[StemKind::drums] = 0.6;
        e[1].stemAutomation[StemKind::vocals] = orvantis::StemAutomation ({ { 4.0, 0.2 }, { 12.0, 0.9 }, { 20.0, 0.5 } });
        e[1].automation[AutoParam::filter] = orvantis::StemAutomation ({ { 6.0, 0.5 }, { 14.0, 0.9 } });
        e[2].cueIn = 8.0;
        controller->expandedEntries.insert (e[1].id);
        controller->shownLanes[e[1].id] = { AutoParam::volume, AutoParam::pan, AutoParam::echo };
        controller->selectedEntry = e[1].id;
        controller->pixelsPerBar = 12.0;
    }
};
} // namespace

TEST_F (TimelinePaint, BusyMixAtTheEditorsSizeAndASmallOne)
{
    busyMix();
    auto& c = view->canvas;

    // Cued at 40 s: the lit playhead.
    controller->playingMixId = controller->mix()->id;
    controller->position = 40.0;
    // A downbeat flag of the selected block being dragged 24 ms later.
    view->setSize (940, 632);
    view->update();
    c.gridDrag = { 1, 0, 0.0, 0.024, true };

    const auto image = shoot ("busy-940x632", 940, 632);
    const auto b1 = c.blockRect (1);

    // Selected block: white outline on its left edge.
    EXPECT_TRUE (anyNear (image, juce::Rectangle<int> (onView (b1.getX() + 1, b1.getCentreY()), onView (b1.getX() + 3, b1.getCentreY() + 1)),
                          juce::Colours::white, 30));
    // The lane labels of the expanded block (VOX in the vocals colour).
    const auto vox = c.stemLaneRect (1, 0);
    EXPECT_TRUE (anyNear (image, { onView (vox.getX() + 4, vox.getY()).x, onView (vox.getX(), vox.getY()).y, 24, 34 },
                          Theme::stem (StemKind::vocals), 60));
    // The dragged flag in the effects colour.
    const float flagX = (float) c.xOfBar (c.timeline.items[1].anchorBar + 0.024 * 122.0 / 240.0);
    EXPECT_TRUE (anyNear (image, { onView (flagX - 3, b1.getY() + 26).x, onView (0, b1.getY() + 26).y, 6, 5 }, Theme::fx, 50));
    // The transition label under the first band.
    const auto band = c.bandRect (0);
    EXPECT_TRUE (anyNear (image, { onView (band.getCentreX() - 40, 0).x, onView (0, band.getBottom() - 15).y, 80, 13 },
                          Theme::transport, 60));
    // The cut mark of the last block where it starts sounding.
    const auto& last = c.timeline.items[2];
    const float cutX = (float) c.xOfBar (last.cutInBar);
    EXPECT_TRUE (anyNear (image, { onView (cutX - 1, 0).x, onView (0, c.blockRect (2).getCentreY()).y, 2, 1 }, Theme::transport, 30));
    // The lit playhead: the red line with its glow.
    const int playX = 12 + view->lastPlayheadX;
    EXPECT_TRUE (near (image.getPixelAt (playX, 200), Theme::ledRed, 30));

    shoot ("busy-480x330", 480, 330);
}

TEST_F (TimelinePaint, EmptyMixShowsTheInvitationAndADimPlayhead)
{
    addMix ("Empty", {});
    const auto image = shoot ("empty-940x632", 940, 632);
    EXPECT_TRUE (view->playhead.dim);
    // The plus icon in the deck-B colour, centred.
    EXPECT_TRUE (anyNear (image, { 940 / 2 - 17, (632 - 70) / 2 + 2, 34, 34 }, Theme::deckB, 40));
    // The dim playhead is a faint red, not the full one.
    const auto dimPixel = image.getPixelAt (12 + view->lastPlayheadX, 300);
    EXPECT_FALSE (near (dimPixel, Theme::ledRed, 20));
    EXPECT_GT (dimPixel.getRed(), dimPixel.getGreen());
}
