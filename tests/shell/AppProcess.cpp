/*
 * Spawns the built program on a given X display and judges it from outside: output through two
 * redirected files, its end through waitpid, stored state through settings.xml. The X server has
 * to be up first, because AppProcess spawns the program in its constructor with the display name
 * in the environment. A caller then waits for the window, signals and waits for the end. That wait
 * sets the exited flag, after which signal, threadStacks and the destructor leave the pid alone,
 * since the system may reuse the number.
 */
#include "AppProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvantis::test
{
namespace
{
// Under AddressSanitizer with the private JACK server (scripts/jack-dummy.sh), ALSA's
// JACK plug-in unloads the JACK client library when the program frees ALSA's
// configuration at shutdown. The library keeps a few blocks for the life of the
// process, reachable only from its own globals: once it is unmapped, LeakSanitizer
// reports them from a module it can no longer name. A preloaded library stays mapped
// to the end (the test main does the same for itself with dlopen); the sanitizer
// runtime has to stay first in the list. Empty when no preload is needed.
std::string jackPreloadUnderSanitizer()
{
    if (std::getenv ("ORVANTIS_JACK_DUMMY") == nullptr)
        return {};

    // The lambda captures nothing so that it converts to the C callback; the path found travels
    // through the data pointer, and returning 1 ends the walk over the loaded modules.
    std::string runtime;
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
    {
        if (info->dlpi_name != nullptr && std::strstr (info->dlpi_name, "/libasan.so") != nullptr)
        {
            *static_cast<std::string*> (data) = info->dlpi_name;
            return 1;
        }
        return 0;
    }, &runtime);

    return runtime.empty() ? std::string() : runtime + " libjack.so.0";
}
} // namespace

bool pollUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    // The pause sits inside the predicate: a check that holds returns at once, a failed one first
    // waits 100 ms, so file-reading predicates do not run in a tight loop.
    return pumpMessagesUntil ([&]
    {
        if (done())
            return true;
        juce::Thread::sleep (100);
        return false;
    }, timeout);
}

PrivateXServer::PrivateXServer (int width, int height)
{
    // -displayfd: the server picks a free display number and writes it to us.
    const auto screen = juce::String (width) + "x" + juce::String (height) + "x24";
    // A constructor has no result to return, so each early return leaves the connection null,
    // which isRunning reports as false.
    if (! xvfb.start (juce::StringArray { "Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp" },
                      juce::ChildProcess::wantStdOut))
        return;

    juce::String number;
    // The number can arrive in pieces, such as "9" and then "9\n". Reading up to the newline keeps
    // display :99 from being taken for :9.
    for (int i = 0; i < 16 && ! number.containsChar ('\n'); ++i)
    {
        char buffer[16] = {};
        const int n = xvfb.readProcessOutput (buffer, (int) sizeof (buffer) - 1);
        if (n <= 0)
            break;
        number += juce::String (buffer, (size_t) n);
    }
    number = number.trim();
    if (number.isEmpty() || ! number.containsOnly ("0123456789"))
        return;
    name = ":" + number.toStdString();
    connection = std::make_unique<X11Connection> (name);
}

PrivateXServer::~PrivateXServer()
{
    connection.reset();
    xvfb.kill();
}

juce::Image PrivateXServer::screenshot() const
{
    const auto file = temp.folder().getChildFile ("screen.png");
    file.deleteFile();
    if (runProgram ({ "import", "-display", juce::String (name), "-window", "root", file.getFullPathName() }) != 0)
        return {};
    return juce::ImageFileFormat::loadFrom (file);
}

int PrivateXServer::xdotool (const juce::StringArray& arguments) const
{
    // xdotool takes the server from DISPLAY only.
    juce::StringArray argv { "env", "DISPLAY=" + juce::String (name), "xdotool" };
    argv.addArray (arguments);
    return runProgram (argv);
}

AppProcess::AppProcess (const std::string& display, const std::map<std::string, std::string>& variables)
    : config (temp.folder().getChildFile ("config")),
      outFile (temp.folder().getChildFile ("stdout.txt")),
      errFile (temp.folder().getChildFile ("stderr.txt"))
{
    config.createDirectory();

    // Later assignments to the map win: inherited variables first, then the fixed ones, then the
    // caller's. Splitting at the first '=' keeps values that contain one, so "A=b=c" gives A the
    // value "b=c".
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string s (*e);
        const auto eq = s.find ('=');
        if (eq == std::string::npos || s.rfind ("ORVANTIS_", 0) == 0)
            continue;
        env[s.substr (0, eq)] = s.substr (eq + 1);
    }
    env["DISPLAY"] = display;
    if (const auto preload = jackPreloadUnderSanitizer(); ! preload.empty())
        env["LD_PRELOAD"] = env.count ("LD_PRELOAD") != 0 ? preload + " " + env["LD_PRELOAD"] : preload;
    env["XDG_CONFIG_HOME"] = config.getFullPathName().toStdString();
    env["ORVANTIS_DOWNLOADS"] = temp.folder().getChildFile ("downloads").getFullPathName().toStdString();
    // Coming last, these can also replace DISPLAY or the folders set above, and an empty value
    // removes even an inherited variable.
    for (const auto& [key, value] : variables)
    {
        if (value.empty())
            env.erase (key);
        else
            env[key] = value;
    }

    std::vector<std::string> lines;
    for (const auto& [key, value] : env)
        lines.push_back (key + "=" + value);
    // The pointers lead into the strings of lines, so that vector has to be complete before the
    // first is taken and stay alive until the spawn: growing it could move the strings.
    std::vector<char*> envp;
    for (auto& s : lines)
        envp.push_back (s.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Files instead of pipes let the checks read the output while the program runs, and the
    // program cannot block on a full pipe that nobody empties.
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    // ORVANTIS_APP_UNDER_TEST runs these checks against another build of the
    // program (a Debug build with the leak detector, a sanitizer build).
    const char* other = std::getenv ("ORVANTIS_APP_UNDER_TEST");
    std::string path (other != nullptr && *other != 0 ? other : ORVANTIS_APP_PATH);
    char* argv[] = { path.data(), nullptr };
    // posix_spawn returns an error number and may leave pid unspecified on failure; -1 makes
    // started() false and turns the later calls on this object into no-ops.
    if (posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
}

AppProcess::~AppProcess()
{
    // Waiting after the kill reaps the child, so it is gone before the members, the temporary
    // folder among them, are destroyed.
    if (pid > 0 && ! exited)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
}

void AppProcess::signal (int signalNumber) const
{
    if (pid > 0 && ! exited)
        ::kill (pid, signalNumber);
}

std::optional<int> AppProcess::waitForExit (std::chrono::milliseconds timeout)
{
    if (pid <= 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The loop body runs before the deadline is tested, so a zero time-out still checks once. The
    // result is the raw wait status, to be read with WIFEXITED and its kin, and it can be
    // collected just once: waitpid no longer knows a reaped child.
    do
    {
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            exited = true;
            return status;
        }
        juce::Thread::sleep (20);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

bool AppProcess::waitForCleanExit (std::chrono::milliseconds timeout)
{
    const auto status = waitForExit (timeout);
    if (! status.has_value())
    {
        // The stacks have to be taken here, while the program still hangs; the destructor kills it
        // later.
        ADD_FAILURE() << "still running " << timeout.count() / 1000 << " s after the quit request\n"
                      << threadStacks() << standardError();
        return false;
    }
    if (! WIFEXITED (*status))
    {
        ADD_FAILURE() << "ended by signal " << (WIFSIGNALED (*status) ? WTERMSIG (*status) : 0) << "\n" << standardError();
        return false;
    }
    EXPECT_EQ (WEXITSTATUS (*status), 0) << standardError();
    EXPECT_EQ (uncleanExitLine(), "") << standardError();
    return true;
}

std::optional<X11Window> AppProcess::waitForMainWindow (X11Connection& x11, std::chrono::milliseconds timeout) const
{
    std::optional<X11Window> window;
    // The window is looked up afresh on each pass because its id can change during start-up. The
    // poll's own result is not needed: a window still without an icon at the time-out is turned
    // into an empty result below.
    pollUntil ([&]
    {
        window = x11.findWindow ("Orvantis");
        return window && window->iconWidth > 0;
    }, timeout);
    if (window && window->iconWidth == 0)
        return std::nullopt;
    return window;
}

juce::String AppProcess::threadStacks() const
{
    if (pid <= 0 || exited)
        return {};
    juce::String out;
    runProgram ({ "gdb", "-p", juce::String (pid), "-batch", "-ex", "thread apply all bt 25" }, &out);
    return out;
}

juce::String AppProcess::uncleanExitLine() const
{
    return orvantis::test::uncleanExitLine (standardError());
}

juce::String uncleanExitLine (const juce::String& standardError)
{
    // Matching is by substring, so prefixes such as process ids or source positions do not matter:
    // "a.cpp:3:5: runtime error: overflow" counts.
    for (const auto& line : juce::StringArray::fromLines (standardError))
        if (line.contains ("killing thread by force") || line.contains ("JUCE Assertion failure")
            || line.containsIgnoreCase ("Leaked objects")
            // A sanitizer build (make test-asan / test-tsan): any report at all.
            || line.contains ("ERROR: AddressSanitizer") || line.contains ("ERROR: LeakSanitizer")
            || line.contains ("WARNING: ThreadSanitizer") || line.contains (": runtime error: "))
            return line;
    return {};
}

juce::String settingValue (const juce::File& dataFolder, const juce::String& key)
{
    // The file is parsed anew on each call, so a polling caller sees the latest save. An entry
    // looks like <VALUE name="settingsTab" val="MIDI"/>, and a file that does not parse counts as
    // missing.
    const auto xml = juce::parseXML (dataFolder.getChildFile ("settings.xml"));
    if (xml == nullptr)
        return {};
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == key)
            return value->getStringAttribute ("val");
    return {};
}

} // namespace orvantis::test
