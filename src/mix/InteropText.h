#pragma once

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>

// Text helpers shared by the interchange writers and readers.
namespace orvantis::Interop::detail
{

/** A number with a fixed count of decimals, independent of the C locale
    ("128.00"). Not-finite values are written as 0, so a document never holds
    text its readers cannot parse back. */
inline juce::String fixed (double value, int decimals)
{
    if (! std::isfinite (value))
        value = 0.0;
    if (decimals == 0)
        value = std::round (value);
    if (value == 0.0)
        value = 0.0;  // no "-0.00"
    char buffer[400];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "0";
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

/** The file name without extension from a path in either slash style: the text
    after the last "/", then after the last backslash, then up to the last ".". */
inline juce::String fileNameWithoutExtension (const juce::String& path)
{
    const auto name = path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
    return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
}

} // namespace orvantis::Interop::detail
