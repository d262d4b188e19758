#pragma once

#include "app/AppState.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsWindow.h"
#include "support/TestSupport.h"
#include "ui/OrvantisLookAndFeel.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>

namespace orvantis::test
{

/** Where pictures go for a person to look at: ORVANTIS_GALLERY_DIR, else
    "gallery" in the build folder. */
inline juce::File galleryFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_GALLERY_DIR", {});
    const auto folder = env.isNotEmpty() ? juce::File (env)
                                         : juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                               .getParentDirectory().getParentDirectory().getChildFile ("gallery");
    folder.createDirectory();
    return folder;
}

inline void savePicture (const juce::Image& image, const juce::String& name)
{
    const auto file = galleryFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

inline bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** Pixels in an area close to a colour. */
inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                ++n;
    return n;
}

/** A main-window stand-in painted like the chassis. */
struct FakeWindow : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (Theme::chassisLight, 0, 0, Theme::chassisDark, 0, (float) getHeight(), false));
        g.fillAll();
    }
};

/** The application state over a temporary data folder, the program's look and
    feel, and no ORVANTIS_* start-up variables. The sheet is closed at the end. */
struct SettingsFixture : ::testing::Test
{
    ScopedTempFolder data { "orvantis-settings" };
    ScopedEnv dataEnv { "ORVANTIS_DATA", data.folder().getFullPathName() };
    ScopedEnv screenEnv { "ORVANTIS_SCREEN", "" };
    ScopedEnv importEnv { "ORVANTIS_IMPORT", "" };
    ScopedEnv splitEnv { "ORVANTIS_DEMO_SPLIT", "" };
    ScopedEnv downloadsEnv { "ORVANTIS_DOWNLOADS", (data / "Downloads").getFullPathName() };
    OrvantisLookAndFeel lookAndFeel;
    std::unique_ptr<AppState> owned;
    AppState& state;

    SettingsFixture() : owned (std::make_unique<AppState>()), state (*owned)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    }

    ~SettingsFixture() override
    {
        SettingsWindow::closeNow();
        owned.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** Lets queued asynchronous messages arrive. */
    static void settle (int ticks = 20)
    {
        int n = 0;
        pumpMessagesUntil ([&] { return ++n > ticks; });
    }

    /** A form laid out at a width (and its rows' height). */
    static void layOut (SettingsForm& form, int width)
    {
        form.setSize (width, form.totalHeight (width));
    }

    /** The component painted into an opaque image over the sheet's face colour. */
    static juce::Image snapshot (juce::Component& c)
    {
        juce::Image image (juce::Image::RGB, juce::jmax (c.getWidth(), 1), juce::jmax (c.getHeight(), 1), true);
        juce::Graphics g (image);
        g.fillAll (Theme::face);
        c.paintEntireComponent (g, true);
        return image;
    }
};

} // namespace orvantis::test
