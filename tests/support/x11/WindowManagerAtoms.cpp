// Desktop windows under a bare Xvfb. JUCE 7.0.5 only looks the window-manager
// atoms up (WM_PROTOCOLS, WM_STATE and the like) without creating them, then
// writes and reads those properties of every new window: on an X server where
// no window manager ever interned them the property is atom 0 and Xlib aborts
// the process with BadAtom. Tests that need real windows (keyboard focus, dialogs)
// would abort, so before main() - before JUCE opens its display - the atoms
// are interned on a connection of our own, kept open for the whole run because
// an X server forgets its atoms when its last client leaves.

#include <dlfcn.h>
#include <initializer_list>

namespace
{
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        // Through dlopen, as JUCE itself reaches Xlib: the tests link no X library.
        void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        const auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        if (openDisplay == nullptr || internAtom == nullptr)
            return;
        display = openDisplay (nullptr);
        if (display == nullptr)
            return;
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            internAtom (display, name, 0);  // a round trip each: created on the server when this returns
    }

    void* display = nullptr;  // never closed: the process's end closes it
};

const WindowManagerAtoms atoms;
} // namespace
