// Hostile bytes through the Serato crate reader: no crash, no read past the
// data, and no path longer than the bytes it came from or with a zero in it.
#include "mix/Interop.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto paths = orvantis::Interop::parseSeratoCrate (juce::MemoryBlock (data, size));
    for (const auto& path : paths)
        if ((size_t) path.length() > size / 2 || path.containsChar (0))
            __builtin_trap();
    return 0;
}
