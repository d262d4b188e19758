// Hands X events that sit unread in Xlib's queue to JUCE's X event handler.

#pragma once

#include <juce_events/juce_events.h>

/** JUCE handles X events only when the X connection's socket turns readable.
    An event that arrives while some other X call waits for its reply (a repaint's
    sync, a pointer query) is read into Xlib's queue by that call, the socket is
    left empty, and the event waits unhandled until the next one arrives: in an
    idle program, a window manager's close request could wait indefinitely. A
    short timer hands such queued events over. Does nothing without an X display.
    Message thread only. */
class XEventDrain : private juce::Timer
{
public:
    XEventDrain();
    ~XEventDrain() override;

    /** Hands events already in Xlib's queue to JUCE's handler; true when there were any. */
    static bool drainNow();

    static constexpr int intervalMs = 50;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (XEventDrain)
};
