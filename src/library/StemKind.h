#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvantis
{

/** The stems a separation produces. The raw names are used in file names,
    library.json and settings; the short names on screen. */
enum class StemKind : int { vocals = 0, drums = 1, bass = 2, other = 3, guitar = 4, piano = 5 };

/** "vocals", "drums", ...; anything outside the enumeration gives "other". */
std::string stemRawValue (StemKind kind);

/** "Vox", "Drums", ...; anything outside the enumeration gives "Other". */
std::string stemShortName (StemKind kind);

/** The kind whose raw name equals `raw` exactly (case matters). */
std::optional<StemKind> stemFromRaw (const std::string& raw);

/** The kinds of a separation into `stemCount` stems, in display order, `other` last. */
std::vector<StemKind> stemList (int stemCount);

} // namespace orvantis
