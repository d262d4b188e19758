/*
 * Works out the channel name once per process: id passes the real environment and executable
 * folder to resolve, which keeps no state and stops at the first usable source.
 */
#include "app/Channel.h"

#include <cstdlib>

namespace Channel
{
namespace
{
juce::String fromFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    const auto text = file.loadFileAsString().trim().toLowerCase();  // unreadable reads as empty
    // Digits or inner spaces reject the whole text: "Store" gives "store", but "store2" gives
    // empty, so resolve tries its next source.
    return text.isNotEmpty() && text.containsOnly ("abcdefghijklmnopqrstuvwxyz") ? text : juce::String();
}
} // namespace

juce::String resolve (const juce::String& environmentValue, const juce::File& executableFolder)
{
    // Unlike file text, this is neither lower-cased nor limited to letters: " Beta-2 " gives
    // "Beta-2".
    if (const auto fromEnvironment = environmentValue.trim(); fromEnvironment.isNotEmpty())
        return fromEnvironment;

    // For /opt/app/bin the second candidate is /opt/app/Resources/channel.txt.
    for (const auto& file : { executableFolder.getChildFile ("channel.txt"),
                              executableFolder.getSiblingFile ("Resources").getChildFile ("channel.txt") })
        if (const auto channel = fromFile (file); channel.isNotEmpty())
            return channel;

    return "direct";
}

juce::String id()
{
    // Function-local static: thread-safe on the first call, fixed for the run.
    static const juce::String channel = []
    {
        const char* value = std::getenv ("ORVANTIS_CHANNEL");
        return resolve (value != nullptr ? juce::String::fromUTF8 (value) : juce::String(),
                        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory());
    }();
    return channel;
}
} // namespace Channel
