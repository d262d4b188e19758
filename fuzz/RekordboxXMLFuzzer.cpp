// Hostile documents through the rekordbox XML reader (and JUCE's XML parser
// behind its checks): no crash, no time-out, and whatever it reads, the writer
// writes as a document that reads back without error into as many tracks.
#include "library/TextDecoding.h"
#include "mix/Interop.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace Interop = orvantis::Interop;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto result = Interop::parseRekordboxXML (orvantis::textFromUTF8Replacing (data, size));
    if (result.error.isNotEmpty())
        return 0;

    for (const auto& t : result.tracks)
    {
        if (t.grid)
        {
            if (! std::isfinite (t.grid->firstBeat) || ! (t.grid->bpm > 0.0))
                __builtin_trap();
            for (const auto& a : t.grid->anchors)
                if (! std::isfinite (a.beat) || ! std::isfinite (a.time))
                    __builtin_trap();
        }
        for (const auto& c : t.cues)
            if (c.num < -1 || c.num > 7)
                __builtin_trap();
    }

    // The writer nests a folder per "/" in a name; past the reader's depth limit
    // its document is refused on purpose.
    for (const auto& p : result.playlists)
        if (p.name.length() - p.name.removeCharacters ("/").length() > 200)
            return 0;

    const auto again = Interop::parseRekordboxXML (Interop::rekordboxXMLString (result.tracks, result.playlists));
    if (again.error.isNotEmpty() || again.tracks.size() < result.tracks.size())
        __builtin_trap();
    return 0;
}
