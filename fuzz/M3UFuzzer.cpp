// Hostile bytes through the M3U/M3U8 reader: no crash and only valid text out.
#include "mix/Interop.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const juce::File folder ("/tmp/orvantis-fuzz/lists");
    for (const auto& entry : orvantis::Interop::parseM3U (data, size, folder))
        if (! juce::CharPointer_UTF8::isValidString (entry.toRawUTF8(), (int) entry.getNumBytesAsUTF8()))
            __builtin_trap();
    return 0;
}
