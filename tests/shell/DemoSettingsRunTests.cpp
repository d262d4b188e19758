// The program itself with ORVANTIS_DEMO_SETTINGS=MIDI on an X server of its own
// (1440 x 900, so the picture holds nothing but this program): the Settings
// sheet opens on the MIDI tab shortly after start, as the picture shows.

#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using orvantis::test::ScopedTempFolder;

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

/** Interns the window-manager atoms on a display that has no window manager
    (JUCE 7.0.5 only looks them up and Xlib aborts the program on atom 0); the
    connection stays open, since the server forgets atoms with its last client. */
void* internWindowManagerAtoms (const std::string& display)
{
    void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return nullptr;
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    const auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    if (openDisplay == nullptr || internAtom == nullptr)
        return nullptr;
    void* connection = openDisplay (display.c_str());
    if (connection != nullptr)
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            internAtom (connection, name, 0);
    return connection;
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

    // A private X server; it writes its display number to the pipe we read.
    juce::ChildProcess xvfb;
    ASSERT_TRUE (xvfb.start (juce::StringArray { "Xvfb", "-displayfd", "1", "-screen", "0", "1440x900x24", "-nolisten", "tcp" },
                             juce::ChildProcess::wantStdOut));
    juce::String number;
    for (int i = 0; i < 16 && ! number.containsChar ('\n'); ++i)
    {
        char buffer[16] = {};
        const int n = xvfb.readProcessOutput (buffer, (int) sizeof (buffer) - 1);
        if (n <= 0)
            break;
        number += juce::String (buffer, (size_t) n);
    }
    number = number.trim();
    ASSERT_TRUE (number.containsOnly ("0123456789") && number.isNotEmpty()) << number;
    const std::string display = ":" + number.toStdString();
    ASSERT_NE (internWindowManagerAtoms (display), nullptr);

    const pid_t app = spawnWithEnv ({ ORVANTIS_APP_PATH }, { "DISPLAY=" + display,
                                                            "ORVANTIS_DATA=" + temp.folder().getChildFile ("data").getFullPathName().toStdString(),
                                                            "ORVANTIS_DEMO_SETTINGS=MIDI" });
    ASSERT_GT (app, 0);

    // Photograph the screen until the sheet is on it: its face colour at the top
    // centre of the window, over the darkened chassis.
    const auto shot = temp.folder().getChildFile ("screen.png");
    juce::Image image;
    const bool shown = orvantis::test::pumpMessagesUntil ([&]
    {
        juce::Thread::sleep (200);
        if (orvantis::test::runProgram ({ "import", "-display", juce::String (display), "-window", "root", shot.getFullPathName() }) != 0)
            return false;
        image = juce::ImageFileFormat::loadFrom (shot);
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
    xvfb.kill();

    ASSERT_TRUE (shown) << "no sheet on the screen";
    const auto gallery = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory()
                             .getParentDirectory().getChildFile ("gallery");
    gallery.createDirectory();
    shot.copyFileTo (gallery.getChildFile ("app-demo-settings-midi.png"));

    // The sheet is 600 wide at x 420 (centred in 1440) and 760 high; its tab
    // selector (220 x 28) is centred in the header: the MIDI half is the lit one.
    EXPECT_EQ (image.getWidth(), 1440);
    const int tabsX = 420 + 24 + (552 - 220) / 2;
    const int tabsY = 46 + 20 + 1;
    EXPECT_GT (countBlue (image, { tabsX + 112, tabsY, 106, 28 }), 600) << "MIDI selected";
    EXPECT_LT (countBlue (image, { tabsX + 2, tabsY, 106, 28 }), 50);
}
