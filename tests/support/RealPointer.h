// Drags with the real X pointer. JUCE starts a drag-and-drop only inside a real
// mouse gesture, so these press, move in steps and release through xdotool on
// the X server (Xvfb in the test run) while pumping the message loop.
//
// The pointer is one per display: a suite that uses these is named with the
// suffix "Drag", and tests/CMakeLists.txt runs such suites alone.

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvantis::test
{
/** True when there is an X display and xdotool to drive its pointer. */
bool realPointerAvailable();

/** Runs xdotool with the arguments and waits for it; true when it succeeded. */
bool xdotool (const juce::StringArray& args);

/** Moves the pointer to `at` (screen coordinates) and waits, nudging it, until
    JUCE sees it over one of its components there; false after five seconds. */
bool pointerRestsOnAWindowAt (juce::Point<int> at);

/** Waits until the pointer rests on a window at `from`, then presses there,
    moves to `to` in 12 steps and releases (screen coordinates), pumping the
    message loop between steps. `beforeRelease` runs just before the button goes
    up. False when xdotool failed or no window took the pointer at `from`. */
bool dragWithRealPointer (juce::Point<int> from, juce::Point<int> to,
                          const std::function<void()>& beforeRelease = {});
} // namespace orvantis::test
