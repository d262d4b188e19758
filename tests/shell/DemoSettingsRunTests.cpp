// The program itself with ORVANTIS_DEMO_SETTINGS=MIDI on an X server of its own
// (1440 x 900, so the picture holds nothing but this program): the Settings
// sheet opens on the MIDI tab shortly after start, as the picture shows.

#include "AppProcess.h"
#include "support/Pictures.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using orvantis::test::PrivateXServer;
using orvantis::test::ScopedTempFolder;
using orvantis::test::savePicture;

namespace
{
pid_t spawnWithEnv (const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string s (*e);
        if (s.rfind ("ORVANTIS_", 0) != 0 && s.rfind ("DISPLAY=", 0) != 0)
            env.push_back (s);
    }
    env.insert (env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, args;
    for (auto& s : env)
        envp.push_back (s.data());
    envp.push_back (nullptr);
    auto argvCopy = argv;
    for (auto& a : argvCopy)
        args.push_back (a.data());
    args.push_back (nullptr);
    pid_t pid = -1;
    if (posix_spawnp (&pid, argvCopy[0].c_str(), nullptr, nullptr, args.data(), envp.data()) != 0)
        return -1;
    return pid;
}

void stop (pid_t pid, int signal)
{
    if (pid <= 0)
        return;
    ::kill (pid, signal);
    for (int waited = 0; waited < 30000; waited += 20)
    {
        if (::waitpid (pid, nullptr, WNOHANG) == pid)
            return;
        juce::Thread::sleep (20);
    }
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
}

int countBlue (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            n += std::abs (c.getRed() - Theme::accentBlue.getRed()) < 16 && std::abs (c.getGreen() - Theme::accentBlue.getGreen()) < 16
                 && std::abs (c.getBlue() - Theme::accentBlue.getBlue()) < 16 ? 1 : 0;
        }
    return n;
}
} // namespace

TEST (AppRun, DemoSettingsOpensTheMidiTab)
{
    ScopedTempFolder temp ("orvantis-demo-settings");

    // A private X server, so the picture holds nothing but this program.
    PrivateXServer server (1440, 900);
    ASSERT_TRUE (server.isRunning());
    const auto& display = server.display();

    const pid_t app = spawnWithEnv ({ ORVANTIS_APP_PATH }, { "DISPLAY=" + display,
                                                            "ORVANTIS_DATA=" + temp.folder().getChildFile ("data").getFullPathName().toStdString(),
                                                            "ORVANTIS_DEMO_SETTINGS=MIDI" });
    ASSERT_GT (app, 0);

    // Photograph the screen until the sheet is on it: its face colour at the top
    // centre of the window, over the darkened chassis.
    juce::Image image;
    const bool shown = orvantis::test::pumpMessagesUntil ([&]
    {
        juce::Thread::sleep (200);
        image = server.screenshot();
        if (! image.isValid())
            return false;
        auto isFace = [&] (int x, int y)
        {
            const auto c = image.getPixelAt (x, y);
            return std::abs (c.getRed() - Theme::face.getRed()) < 10 && std::abs (c.getGreen() - Theme::face.getGreen()) < 10
                   && std::abs (c.getBlue() - Theme::face.getBlue()) < 10;
        };
        return image.getWidth() == 1440 && isFace (720, 56) && isFace (425, 400) && ! isFace (100, 450);
    }, std::chrono::seconds (40));

    stop (app, SIGINT);

    ASSERT_TRUE (shown) << "no sheet on the screen";
    EXPECT_TRUE (savePicture (image, "app-demo-settings-midi.png"));

    // The sheet is 600 wide at x 420 (centred in 1440) and 760 high; its tab
    // selector (220 x 28) is centred in the header: the MIDI half is the lit one.
    EXPECT_EQ (image.getWidth(), 1440);
    const int tabsX = 420 + 24 + (552 - 220) / 2;
    const int tabsY = 46 + 20 + 1;
    EXPECT_GT (countBlue (image, { tabsX + 112, tabsY, 106, 28 }), 600) << "MIDI selected";
    EXPECT_LT (countBlue (image, { tabsX + 2, tabsY, 106, 28 }), 50);
}
