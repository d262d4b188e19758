#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace orvantis
{

/** The effect parameters an entry can automate with a drawn lane; the raw names
    are stored in library.json. */
enum class AutoParam : std::int32_t
{
    volume = 0,
    pan = 1,
    filter = 2,
    echo = 3,
    reverb = 4,
    crush = 5
};

inline constexpr std::array<AutoParam, 6> allParams {
    AutoParam::volume, AutoParam::pan, AutoParam::filter, AutoParam::echo, AutoParam::reverb, AutoParam::crush
};

/** "volume", "pan", ...; a value outside the enumeration gives "volume". */
std::string paramRawValue (AutoParam param);

/** The parameter whose raw name equals `raw` exactly (case matters). */
std::optional<AutoParam> paramFromRaw (const std::string& raw);

} // namespace orvantis
