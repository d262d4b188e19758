// Hostile waveform files through the library's reader (Library::waveform, which
// reads Waveforms/<id>.bin from the data folder) and the standalone parser.
#include "library/Library.h"
#include "library/WaveformFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
    orvantis::Library& library()
    {
        // One library over a private data folder, kept for the whole run.
        static orvantis::Library* const lib = []
        {
            const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("orvantis-fuzz-" + juce::String (juce::Time::currentTimeMillis()));
            folder.createDirectory();
            setenv ("ORVANTIS_DATA", folder.getFullPathName().toRawUTF8(), 1);
            return new orvantis::Library();
        }();
        return *lib;
    }

    const juce::String fuzzId ("FUZZ-0000-4000-8000-000000000000");
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto parsed = orvantis::WaveformFile::parse (data, size);
    if (parsed.low.size() * 12 > size)
        __builtin_trap();

    auto& lib = library();
    const auto file = lib.waveformFile (fuzzId);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);
    lib.waveformCache.erase (fuzzId);
    const auto& w = lib.waveform (fuzzId);
    if (w.low.size() * 12 > size || w.low.size() != w.mid.size() || w.low.size() != w.high.size())
        __builtin_trap();
    return 0;
}
