/*
 * Converts between AutoParam values and their raw names through one table indexed by the
 * enumerator's number, so table order must match the enumeration.
 */
#include "library/AutoParam.h"

namespace orvantis
{

namespace
{
    constexpr const char* paramNames[] = { "volume", "pan", "filter", "echo", "reverb", "crush" };
}

std::string paramRawValue (AutoParam param)
{
    const auto i = (int) param;
    return paramNames[(i >= 0 && i < 6) ? i : 0];
}

std::optional<AutoParam> paramFromRaw (const std::string& raw)
{
    for (auto p : allParams)
        if (raw == paramNames[(int) p])
            return p;
    return std::nullopt;
}

} // namespace orvantis
