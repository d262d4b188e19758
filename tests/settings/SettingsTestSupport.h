#pragma once

#include "app/AppState.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsWindow.h"
#include "support/AppStateDevices.h"
#include "support/Pictures.h"
#include "support/TestSupport.h"
#include "ui/OrvantisLookAndFeel.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>

namespace orvantis::test
{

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

    SettingsFixture() : owned (std::make_unique<AppState> (appStateDevices())), state (*owned)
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
