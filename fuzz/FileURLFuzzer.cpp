// Hostile text through the file URL decoder: valid text out, and every
// ordinary absolute path survives the trip through the writer's URL form.
#include "library/TextDecoding.h"
#include "mix/Interop.h"

#include <cstddef>
#include <cstdint>

namespace Interop = orvantis::Interop;

namespace
{
    bool validText (const juce::String& s)
    {
        return juce::CharPointer_UTF8::isValidString (s.toRawUTF8(), (int) s.getNumBytesAsUTF8());
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = orvantis::textFromUTF8Replacing (data, size);

    const auto path = Interop::pathFromFileURL (text);
    if (! validText (path))
        __builtin_trap();
    Interop::isDrivePath (text);

    const auto url = Interop::fileURLFromPath (text);
    if (! url.startsWith ("file://localhost/") || ! validText (url))
        __builtin_trap();

    // Local paths that are not network or drive paths come back unchanged.
    if (text.startsWithChar ('/') && ! text.startsWith ("//") && ! Interop::isDrivePath (text.substring (1))
        && Interop::pathFromFileURL (url) != text)
        __builtin_trap();
    return 0;
}
