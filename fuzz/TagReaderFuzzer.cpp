// Hostile bytes through the embedded-tag parsers (ID3v2, FLAC pictures, MP4
// atoms, RIFF/AIFF ID3 chunks): no crash, no read past the data, no allocation
// larger than the input.
#include "library/TagReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    const auto tags = orvantis::TagReader::readEmbedded (in);
    if (tags.artwork.getSize() > size)
        __builtin_trap();
    return 0;
}
