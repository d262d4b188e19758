#pragma once

// The fixture of the panel pictures: a panel on the red chassis at a given
// size, written to ORVANTIS_SCREENSHOTS (a folder) when it is set, for a person
// to look at, and pixel checks in panel coordinates.

#include "MixEditorTestSupport.h"

#include "ui/OrvantisLookAndFeel.h"
#include "ui/Theme.h"

namespace orvantis::test
{
/** The chassis behind a panel, as the root component paints it. */
struct Chassis : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (Theme::chassisLight, 0, 0, Theme::chassisDark, 0, (float) getHeight(), false));
        g.fillAll();
    }
};

struct Pictures : MixEditorFixture
{
    OrvantisLookAndFeel lookAndFeel;
    Chassis chassis;
    static constexpr int margin = 10;

    void SetUp() override
    {
        MixEditorFixture::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    }

    void TearDown() override
    {
        chassis.removeAllChildren();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        MixEditorFixture::TearDown();
    }

    /** The panel at w x h on the chassis; the returned picture has the panel at (10, 10). */
    juce::Image shoot (juce::Component& panel, int w, int h, const juce::String& name,
                       const std::function<void()>& afterLayout = {})
    {
        chassis.setSize (w + 2 * margin, h + 2 * margin);
        if (panel.getParentComponent() != &chassis)
            chassis.addAndMakeVisible (panel);
        panel.setBounds (margin, margin, w, h);
        if (afterLayout)
            afterLayout();
        auto image = chassis.createComponentSnapshot (chassis.getLocalBounds(), true, 1.0f);
        const auto folder = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_SCREENSHOTS", {});
        if (folder.isNotEmpty())
        {
            const auto file = juce::File (folder).getChildFile ("mixpanel-" + name + ".png");
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        return image;
    }

    /** A pixel of the panel (panel coordinates). */
    static juce::Colour at (const juce::Image& image, juce::Point<int> p) { return image.getPixelAt (p.x + margin, p.y + margin); }

    static bool near (juce::Colour a, juce::Colour b, int tolerance = 30)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    /** Some pixel of the area (panel coordinates) is close to the colour. */
    static bool anyNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 30)
    {
        area = area.translated (margin, margin).getIntersection (image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (near (image.getPixelAt (x, y), colour, tolerance))
                    return true;
        return false;
    }

    /** Four tracks with keys, tempos, artists; the first three in a mix. */
    juce::StringArray tracks;
    void busyLibrary()
    {
        const struct { const char* title; const char* artist; double bpm; const char* key; } rows[] = {
            { "Night Drive", "Lena Varga", 122.0, "8A" }, { "Glass Harbour", "Tomas Ek", 124.0, "9A" },
            { "Low Tide", "Mara Quinn", 100.0, "3B" }, { "Intro 10", "Kit", 126.0, "8B" }, { "Intro 2", "Kit", 128.0, "10A" },
        };
        for (const auto& r : rows)
        {
            const auto id = addTrack (r.title, r.bpm, 245.0);
            library().track (id)->artist = r.artist;
            library().track (id)->keyText = r.key;
            tracks.add (id);
        }
        addMix ("Sunset set", { tracks[0], tracks[1], tracks[2] });
        entries()[2].cueIn = 8.0;
    }
};
} // namespace orvantis::test
