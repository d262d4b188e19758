#include "library/TrackId.h"

namespace orvantis
{

juce::String newTrackId()
{
    return juce::Uuid().toDashedString().toUpperCase();
}

bool isSafeTrackId (const juce::String& id)
{
    if (id.isEmpty() || id == "." || id == "..")
        return false;

    // The stem cache's work folders are "<id>.partial" and "<id>.previous": an id
    // ending so would share a folder with another track's work.
    if (id.endsWithIgnoreCase (".partial") || id.endsWithIgnoreCase (".previous"))
        return false;

    for (auto p = id.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

} // namespace orvantis
