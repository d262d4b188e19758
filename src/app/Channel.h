#pragma once

#include <juce_core/juce_core.h>

/** The distribution channel this build came from: "direct" for a download from
    the product's web site, or a store's id. Reported with every statistics
    event, shown in the About section, and deciding whether the update check runs. */
namespace Channel
{
/** ORVANTIS_CHANNEL (trimmed) when not empty, else the first valid "channel.txt"
    beside the executable or in "Resources" next to its folder, else "direct".
    Worked out on the first call and kept for the process. Any thread. */
juce::String id();

/** The rule behind `id`, for a given ORVANTIS_CHANNEL value and executable folder.
    A channel file counts only when its trimmed, lower-cased text is letters a to z. */
juce::String resolve (const juce::String& environmentValue, const juce::File& executableFolder);
} // namespace Channel
