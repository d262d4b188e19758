#pragma once

#include <juce_core/juce_core.h>

namespace orvantis
{

/** Parses JSON text exactly as juce::JSON::parse does (same accepted input, same
    var types: whole numbers as int or int64, others as double; duplicate keys
    replace in place; text after the root value is ignored), but straight from
    UTF-8 bytes and without a pooled-string look-up per key: loading a large
    library is dominated by this. Nesting deeper than `maxDepth` is refused
    instead of exhausting the stack. `text` must be valid UTF-8 and end with a
    zero byte. Returns false for text JUCE would refuse (the result is then void). */
bool parseJson (const char* text, juce::var& result, int maxDepth);

} // namespace orvantis
