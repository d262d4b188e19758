// The built program's main window, on X servers of the test's own (no window
// manager, so the window's X geometry is its own): its title, size, place and
// icon; how it fits a small screen; the sizes ORVANTIS_WINDOW and
// "ui.scale" ask for. Each run quits by SIGINT and must exit cleanly.

#include "AppProcess.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace orvantis::test;
using namespace std::chrono_literals;

namespace
{
std::string pathOf (const juce::File& f) { return f.getFullPathName().toStdString(); }

void quitByInterrupt (AppProcess& app)
{
    app.signal (SIGINT);
    ASSERT_TRUE (app.waitForCleanExit (60s));
}

juce::String describe (const X11Window& w)
{
    return juce::String (w.x) + "," + juce::String (w.y) + " " + juce::String (w.width) + "x" + juce::String (w.height);
}
} // namespace

TEST (AppRunWindow, TitledOrvantisAt1440x900CentredWithIcon)
{
    PrivateXServer x (1600, 1000);
    ASSERT_TRUE (x.isRunning());
    ScopedTempFolder data;
    AppProcess app (x.display(), { { "ORVANTIS_DATA", pathOf (data.folder()) } });
    ASSERT_TRUE (app.started());

    const auto window = app.waitForMainWindow (x.x11(), 90s);
    ASSERT_TRUE (window.has_value()) << app.standardError();
    EXPECT_EQ (window->title, "Orvantis");
    EXPECT_EQ (describe (*window), "80,50 1440x900");
    EXPECT_EQ (window->iconWidth, 256);
    EXPECT_EQ (window->iconHeight, 256);

    quitByInterrupt (app);
}

// The usable area smaller than the window: shrunk into it and centred. (JUCE 7
// rewrites the X size hints without the minimum on every move, so the minimum
// is checked in-process, by the display-fitting test on a 1280 x 720 screen.)
TEST (AppRunWindow, FitsASmallScreen)
{
    struct Case
    {
        int screenWidth, screenHeight;
        const char* bounds;
    };
    const Case cases[] = {
        { 1280, 700, "0,0 1280x700" },
        { 900, 560, "0,0 900x560" },
        { 1500, 1000, "30,50 1440x900" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.screenWidth) + "x" + juce::String (c.screenHeight));
        PrivateXServer x (c.screenWidth, c.screenHeight);
        ASSERT_TRUE (x.isRunning());
        ScopedTempFolder data;
        AppProcess app (x.display(), { { "ORVANTIS_DATA", pathOf (data.folder()) } });

        const auto window = app.waitForMainWindow (x.x11(), 90s);
        ASSERT_TRUE (window.has_value()) << app.standardError();
        EXPECT_EQ (describe (*window), c.bounds);
        quitByInterrupt (app);
    }
}

// ORVANTIS_WINDOW centres the window at the size asked for, after the display
// fitting and without clamping; a value without a lower-case "x", or with a
// side of zero or less, leaves the normal window.
TEST (AppRunWindow, SizeFromTheEnvironment)
{
    const std::pair<const char*, const char*> cases[] = {
        { "1280x720", "160,140 1280x720" },
        { "1280", "80,50 1440x900" },
        { "1280X720", "80,50 1440x900" },
        { "0x0", "80,50 1440x900" },
        { "x", "80,50 1440x900" },
        { "800x300", "400,350 800x300" },  // below the minimum: taken as it stands
    };
    PrivateXServer x (1600, 1000);
    ASSERT_TRUE (x.isRunning());
    for (const auto& [value, bounds] : cases)
    {
        SCOPED_TRACE (value);
        ScopedTempFolder data;
        AppProcess app (x.display(), { { "ORVANTIS_DATA", pathOf (data.folder()) }, { "ORVANTIS_WINDOW", value } });

        const auto window = app.waitForMainWindow (x.x11(), 90s);
        ASSERT_TRUE (window.has_value()) << app.standardError();
        EXPECT_EQ (describe (*window), bounds);
        quitByInterrupt (app);
    }
}

// The stored interface size scales the whole window: on a 2400 x 1500 screen
// the 1440 x 900 window is 1440 x 900 physical pixels at 100 %, 1800 x 1125 at
// 125 %, and at 300 % fills the screen it no longer fits. 0 or less means 100 %,
// anything else is clamped to 50..300.
TEST (AppRunWindow, InterfaceScaleFromTheSettings)
{
    const std::pair<int, const char*> cases[] = {
        { 0, "480,300 1440x900" },
        { -20, "480,300 1440x900" },
        { 20, "840,525 720x450" },
        { 500, "0,0 2400x1500" },
        { 125, "300,187 1800x1125" },
    };
    PrivateXServer x (2400, 1500);
    ASSERT_TRUE (x.isRunning());
    for (const auto& [percent, bounds] : cases)
    {
        SCOPED_TRACE (percent);
        ScopedTempFolder data;
        ASSERT_TRUE (data.folder().getChildFile ("settings.xml").replaceWithText (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"ui.scale\" val=\""
            + juce::String (percent) + "\"/>\n</PROPERTIES>\n"));
        AppProcess app (x.display(), { { "ORVANTIS_DATA", pathOf (data.folder()) } });

        const auto window = app.waitForMainWindow (x.x11(), 90s);
        ASSERT_TRUE (window.has_value()) << app.standardError();
        // A scaled position may round either way by a pixel.
        const auto expected = juce::StringArray::fromTokens (bounds, ", x", "");
        EXPECT_NEAR (window->x, expected[0].getIntValue(), 1) << describe (*window);
        EXPECT_NEAR (window->y, expected[1].getIntValue(), 1) << describe (*window);
        EXPECT_NEAR (window->width, expected[2].getIntValue(), 1) << describe (*window);
        EXPECT_NEAR (window->height, expected[3].getIntValue(), 1) << describe (*window);
        quitByInterrupt (app);
    }
}
