#pragma once

// What the shell tests read of the built application's windows on an X server
// of their own, through Xlib directly (X11Probe.cpp includes no JUCE header,
// whose names clash with Xlib's macros).

#include <memory>
#include <optional>
#include <string>

namespace orvantis::test
{
/** One top-level window as the X server sees it. */
struct X11Window
{
    unsigned long id = 0;
    std::string title;                  // _NET_WM_NAME, else WM_NAME
    int x = 0, y = 0, width = 0, height = 0;
    std::optional<int> minWidth, minHeight;  // WM_NORMAL_HINTS, when set
    int iconWidth = 0, iconHeight = 0;       // the first image of _NET_WM_ICON
    bool mapped = false;
};

/** A client connection to one X server, kept open for the test's whole run:
    it interns the window-manager atoms a bare server lacks (JUCE only looks them
    up and Xlib aborts on atom 0), and the server forgets atoms with its last client. */
class X11Connection
{
public:
    explicit X11Connection (const std::string& displayName);
    ~X11Connection();

    bool isOpen() const noexcept { return display != nullptr; }

    /** The mapped top-level window with exactly this title, if there is one. */
    std::optional<X11Window> findWindow (const std::string& title) const;

    /** Asks the window to close as a window manager's close button does: a
        WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. */
    bool sendDeleteWindow (unsigned long window) const;

private:
    void* display = nullptr;
    X11Connection (const X11Connection&) = delete;
    X11Connection& operator= (const X11Connection&) = delete;
};
} // namespace orvantis::test
