/*
 * Packs track ids into a drag description, such as "track:12,15", and unpacks them again; the
 * prefix tells these drags from others.
 */
#include "ui/TrackDrag.h"

namespace TrackDrag
{
namespace
{
    constexpr const char* prefix = "track:";
}

juce::var describe (const juce::StringArray& trackIds)
{
    if (trackIds.isEmpty())
        return {};
    return juce::var (prefix + trackIds.joinIntoString (","));
}

bool isTrackDrag (const juce::var& description)
{
    return description.isString() && description.toString().startsWith (prefix);
}

juce::StringArray parse (const juce::var& description)
{
    if (! isTrackDrag (description))
        return {};
    // Splits at every comma, so an id must not contain one.
    return juce::StringArray::fromTokens (description.toString().fromFirstOccurrenceOf (prefix, false, false), ",", {});
}
} // namespace TrackDrag
