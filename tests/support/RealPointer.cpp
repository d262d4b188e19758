#include "support/RealPointer.h"

#include "support/TestSupport.h"

namespace orvantis::test
{
namespace
{
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::StringArray moveTo (juce::Point<int> p)
{
    return { "mousemove", juce::String (p.x), juce::String (p.y) };
}
} // namespace

bool realPointerAvailable()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()
           && juce::File ("/usr/bin/xdotool").existsAsFile();
}

bool xdotool (const juce::StringArray& args)
{
    juce::StringArray argv { "/usr/bin/xdotool" };
    argv.addArray (args);
    return runProgram (argv) == 0;
}

bool pointerRestsOnAWindowAt (juce::Point<int> at)
{
    // A window that has just been mapped, or a busy machine, may not have had the
    // pointer's motion delivered yet: a press now would land nowhere. Nudge the
    // pointer until JUCE itself reports it over one of its components at `at`.
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    for (int nudge = 0; juce::Time::getMillisecondCounter() < deadline; ++nudge)
    {
        if (! xdotool (moveTo (at + juce::Point<int> (nudge % 2, 0))) || ! xdotool (moveTo (at)))
            return false;
        pump (60);
        if (mouse.getComponentUnderMouse() != nullptr
            && mouse.getScreenPosition().roundToInt() == at)
            return true;
    }
    return false;
}

bool dragWithRealPointer (juce::Point<int> from, juce::Point<int> to,
                          const std::function<void()>& beforeRelease)
{
    if (! pointerRestsOnAWindowAt (from))
        return false;
    pump (100);
    if (! xdotool ({ "mousedown", "1" }))
        return false;
    pump (100);

    constexpr int steps = 12;
    for (int step = 1; step <= steps; ++step)
    {
        if (! xdotool (moveTo (from + (to - from) * step / steps)))
            return false;
        pump (40);
    }

    if (beforeRelease)
        beforeRelease();
    return xdotool ({ "mouseup", "1" });
}
} // namespace orvantis::test
