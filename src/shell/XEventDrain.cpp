// JUCE's X11 layer is reachable only with its X headers, which come with
// JUCE_GUI_BASICS_INCLUDE_XHEADERS set before the first JUCE include (this file
// is compiled without the shared precompiled header for that reason).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "shell/XEventDrain.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

XEventDrain::XEventDrain()
{
    startTimer (intervalMs);
}

XEventDrain::~XEventDrain()
{
    stopTimer();
}

void XEventDrain::timerCallback()
{
    drainNow();
}

bool XEventDrain::drainNow()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = x->xEventsQueued (display, QueuedAlready);  // no read, no flush: only what is stuck
    }
    if (queued <= 0)
        return false;

    // The handler JUCE registered for the connection reads every queued event.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x->xConnectionNumber (display));
    return true;
}
