/*
 * Looks at a program's windows from outside, through a separate connection to the X server, and
 * can ask one to close. A search goes through the root's children for a viewable window with the
 * exact title and gathers its place, size, smallest size and icon size; the id it returns is what
 * the close request takes. Windows may vanish at any moment, so X errors are ignored and each
 * request's result is checked instead. Without a display, the search finds nothing and the close
 * request returns false.
 */
#include "X11Probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvantis::test
{
namespace
{
Display* asDisplay (void* d) { return static_cast<Display*> (d); }

// Empty when the request fails or the window lacks the property. The length is counted in 32-bit
// units, so at most 16384 bytes are read, and the text is copied before Xlib's buffer is freed.
std::optional<std::string> utf8Property (Display* d, Window w, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom (d, name, False);
    if (XGetWindowProperty (d, w, property, 0, 4096, False, AnyPropertyType, &type, &format, &count, &remaining, &data) != Success
        || data == nullptr)
        return std::nullopt;
    std::string text (reinterpret_cast<const char*> (data), count);
    XFree (data);
    return text;
}

// An empty _NET_WM_NAME counts as missing, so WM_NAME is tried next; with neither, the title is
// empty.
std::string titleOf (Display* d, Window w)
{
    // JUCE writes WM_NAME as UTF8_STRING, which XFetchName (STRING only) refuses.
    for (const char* name : { "_NET_WM_NAME", "WM_NAME" })
        if (auto title = utf8Property (d, w, name); title && ! title->empty())
            return *title;
    return {};
}

// _NET_WM_ICON is a list of (width, height, pixels...) in 32-bit items, which
// Xlib hands back as longs.
void readIcon (Display* d, Window w, X11Window& out)
{
    // Asks for two items only, the first icon's width and height, so no pixels are transferred.
    // Anything shorter or of another format leaves `out` unchanged.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (d, w, XInternAtom (d, "_NET_WM_ICON", False), 0, 2, False, AnyPropertyType, &type, &format,
                            &count, &remaining, &data) == Success
        && data != nullptr)
    {
        if (count == 2 && format == 32)
        {
            const auto* items = reinterpret_cast<const long*> (data);
            out.iconWidth = (int) items[0];
            out.iconHeight = (int) items[1];
        }
        XFree (data);
    }
}
// Xlib's default handler ends the process on any error, and a window may go
// between finding it and asking about it (the program quitting): an error only
// makes that one request fail.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

X11Connection::X11Connection (const std::string& displayName)
    : display (XOpenDisplay (displayName.c_str()))
{
    // The handler belongs to the whole process, not to this connection, and stays in place after
    // the connection is closed.
    XSetErrorHandler (ignoreErrors);
    if (display == nullptr)
        return;
    // False creates a name the server does not know yet, so a program that only looks these up
    // will find them.
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (asDisplay (display), name, False);  // a round trip each: created when this returns
}

X11Connection::~X11Connection()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

std::optional<X11Window> X11Connection::findWindow (const std::string& title) const
{
    if (display == nullptr)
        return std::nullopt;
    auto* d = asDisplay (display);
    Window root = DefaultRootWindow (d), parent = 0, *children = nullptr;
    unsigned int count = 0;
    // Lists only the root's direct children, so a window placed inside a window manager's frame is
    // not found by its own title.
    if (XQueryTree (d, root, &root, &parent, &children, &count) == 0)
        return std::nullopt;

    std::optional<X11Window> found;
    for (unsigned int i = 0; i < count && ! found; ++i)
    {
        const Window w = children[i];
        XWindowAttributes attributes {};
        // Zero means the window went after the list was made.
        if (XGetWindowAttributes (d, w, &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        if (titleOf (d, w) != title)
            continue;

        X11Window info;
        info.id = w;
        info.title = title;
        info.mapped = true;
        Window child = 0;
        // Gives the inside corner in root coordinates; the attributes' own x and y would include
        // the border.
        XTranslateCoordinates (d, w, root, 0, 0, &info.x, &info.y, &child);
        info.width = attributes.width;
        info.height = attributes.height;

        XSizeHints hints {};
        long supplied = 0;
        // The minimum fields mean something only when PMinSize is set; otherwise `info` keeps its
        // defaults.
        if (XGetWMNormalHints (d, w, &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0)
        {
            info.minWidth = hints.min_width;
            info.minHeight = hints.min_height;
        }
        readIcon (d, w, info);
        found = info;
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

// True means the window still existed just after the request was sent, not that the program has
// closed it.
bool X11Connection::sendDeleteWindow (unsigned long window) const
{
    if (display == nullptr)
        return false;
    auto* d = asDisplay (display);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (d, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window. Success here says
    // only that it was sent.
    if (XSendEvent (d, window, False, NoEventMask, &event) == 0)
        return false;
    // The request fails (BadWindow) when the window is gone by now.
    XWindowAttributes attributes {};
    return XGetWindowAttributes (d, window, &attributes) != 0;
}
} // namespace orvantis::test
