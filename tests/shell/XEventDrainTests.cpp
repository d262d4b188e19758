// A window manager's close request that Xlib has already read off the
// connection (as any X call waiting for a reply does with events arriving
// meanwhile) leaves the socket empty, so JUCE's handler is not woken for it:
// the drain hands it over, at once and from its timer.

// JUCE's X11 layer comes with its X headers only (and so without the shared
// precompiled header, see tests/CMakeLists.txt).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "shell/XEventDrain.h"

#include "X11Probe.h"
#include "support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orvantis::test;

namespace
{
struct CountingWindow : juce::DocumentWindow
{
    CountingWindow() : juce::DocumentWindow ("drain", juce::Colours::black, juce::DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar (true);
        setSize (240, 120);
        setVisible (true);
    }
    void closeButtonPressed() override { ++closeRequests; }
    int closeRequests = 0;
};

/** Reads whatever the server has sent into Xlib's queue, handling none of it:
    the sync's reply comes after every event sent before it. */
void readIntoXlibQueue()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xSync (display, False);
}
} // namespace

TEST (XEventDrain, HandsOverACloseRequestLeftInXlibsQueue)
{
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    X11Connection other (name);  // a second client, as a window manager is
    ASSERT_TRUE (other.isOpen());
    CountingWindow window;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; }));
    pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (300));  // the mapping's own events handled
    const auto id = (unsigned long) (juce::pointer_sized_uint) window.getWindowHandle();

    // Handed over at once.
    ASSERT_TRUE (other.sendDeleteWindow (id));
    readIntoXlibQueue();
    EXPECT_EQ (window.closeRequests, 0);
    EXPECT_TRUE (XEventDrain::drainNow());
    EXPECT_EQ (window.closeRequests, 1);
    EXPECT_FALSE (XEventDrain::drainNow()) << "nothing left in the queue";

    // Handed over by the timer while the message loop idles.
    {
        XEventDrain drain;
        ASSERT_TRUE (other.sendDeleteWindow (id));
        readIntoXlibQueue();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return window.closeRequests == 2; }, std::chrono::seconds (10)));
    }
}
