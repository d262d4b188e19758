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

bool dragWithRealPointer (juce::Point<int> from, juce::Point<int> to,
                          const std::function<void()>& beforeRelease)
{
    if (! xdotool (moveTo (from)))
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
