#pragma once

// The built application run as a user runs it, on an X server of the test's
// own: a private Xvfb of a chosen screen size, the program spawned with its own
// data and configuration folders, its output kept for the checks.

#include "X11Probe.h"
#include "support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

namespace orvantis::test
{
/** An Xvfb of its own with one screen of the given size, and a connection to it. */
class PrivateXServer
{
public:
    PrivateXServer (int width, int height);
    ~PrivateXServer();

    bool isRunning() const noexcept { return connection != nullptr && connection->isOpen(); }
    const std::string& display() const noexcept { return name; }
    X11Connection& x11() { return *connection; }

    /** The whole screen as a picture (invalid when it could not be taken). */
    juce::Image screenshot() const;

    /** Runs xdotool against this server (e.g. { "key", "ctrl+2" }); its exit code. */
    int xdotool (const juce::StringArray& arguments) const;

private:
    juce::ChildProcess xvfb;
    std::string name;
    std::unique_ptr<X11Connection> connection;
    ScopedTempFolder temp { "orvantis-xserver" };
};

/** The built program, started on a display with a clean environment: no
    ORVANTIS_ variable of the test's, a temporary XDG_CONFIG_HOME and downloads
    folder, plus the variables given (an empty value leaves a variable unset). */
class AppProcess
{
public:
    AppProcess (const std::string& display, const std::map<std::string, std::string>& variables);
    /** Kills the program if it is still running. */
    ~AppProcess();

    bool started() const noexcept { return pid > 0; }

    /** Sends a signal (SIGINT quits the program the way Ctrl+C does). */
    void signal (int signalNumber) const;

    /** Waits for the program to end; its wait status, or empty on time-out. */
    std::optional<int> waitForExit (std::chrono::milliseconds timeout);

    /** Waits for the program to end after a quit request and checks that it
        ended cleanly: by itself, with status 0 and nothing on its standard error
        that tells of an unclean exit. Each fault is added as a test failure; the
        result is false only when it did not end by itself (still running, or
        ended by a signal), so a caller can stop there. */
    bool waitForCleanExit (std::chrono::milliseconds timeout);

    /** Waits for the main window ("Orvantis") to be shown with its icon. JUCE
        replaces the native window once while first showing it, and the icon comes
        last, so the window found is the one that stays. */
    std::optional<X11Window> waitForMainWindow (X11Connection& x11, std::chrono::milliseconds timeout) const;

    juce::String standardOutput() const { return outFile.loadFileAsString(); }
    juce::String standardError() const { return errFile.loadFileAsString(); }

    /** The first line of standard error that tells of an unclean exit: a thread
        killed by force, a JUCE assertion, leaked objects, a sanitizer's report
        (memory error, leak, undefined behaviour, data race). Empty when none. */
    juce::String uncleanExitLine() const;

    /** Every thread's stack of the running program (through gdb, when installed),
        to show where a program that does not quit is waiting. */
    juce::String threadStacks() const;

    const juce::File& configFolder() const noexcept { return config; }

private:
    ScopedTempFolder temp { "orvantis-app" };
    juce::File config, outFile, errFile;
    pid_t pid = -1;
    bool exited = false;
};

/** The first line of a program's standard error that tells of an unclean exit
    (see AppProcess::uncleanExitLine). */
juce::String uncleanExitLine (const juce::String& standardError);

/** The value the program stored under `key` in the data folder's settings.xml;
    empty when the file or the key is missing. */
juce::String settingValue (const juce::File& dataFolder, const juce::String& key);

/** Runs the predicate every 100 ms or so until it holds or the time-out passes
    (the message loop runs meanwhile). */
bool pollUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout);
} // namespace orvantis::test
