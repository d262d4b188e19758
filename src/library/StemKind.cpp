/*
 * Maps stem kinds to their names and back through one table, and lists the kinds for a given stem
 * count.
 */
#include "library/StemKind.h"

namespace orvantis
{

namespace
{
    struct StemNames { const char* raw; const char* shortName; };
    // The rows must follow the numeric values of StemKind, because the enum value is the index in
    // both directions. A new kind also needs the bound 6 raised in namesOf and stemFromRaw.
    constexpr StemNames names[] = {
        { "vocals", "Vox" }, { "drums", "Drums" }, { "bass", "Bass" },
        { "other", "Other" }, { "guitar", "Guitar" }, { "piano", "Piano" },
    };

    const StemNames& namesOf (StemKind kind) noexcept
    {
        const auto i = (int) kind;
        return (i >= 0 && i < 6) ? names[i] : names[(int) StemKind::other];
    }
}

std::string stemRawValue (StemKind kind)  { return namesOf (kind).raw; }
std::string stemShortName (StemKind kind) { return namesOf (kind).shortName; }

std::optional<StemKind> stemFromRaw (const std::string& raw)
{
    for (int i = 0; i < 6; ++i)
        if (raw == names[i].raw)
            return (StemKind) i;
    return std::nullopt;
}

std::vector<StemKind> stemList (int stemCount)
{
    // Any count below 6, even 0, gives the four-stem list.
    if (stemCount < 6)
        return { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };
    return { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::guitar, StemKind::piano, StemKind::other };
}

} // namespace orvantis
