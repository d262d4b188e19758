#pragma once

#include <cstdint>

/** Arithmetic on the controller's 32-bit millisecond counter, which wraps after
    49.7 days: moments are compared by their signed distance, never by value. */
namespace orvantis::livetime
{
    /** True when `now` is at or after `when` (within half the counter's range). */
    inline bool reached (std::uint32_t now, std::uint32_t when) noexcept
    {
        return (std::int32_t) (now - when) >= 0;
    }

    /** Milliseconds from `since` to `now`. */
    inline std::uint32_t elapsed (std::uint32_t now, std::uint32_t since) noexcept
    {
        return now - since;
    }

    /** A moment for a member where 0 means "none" and 1 "at once": a moment that
        lands on either after the wrap is moved to 2, a millisecond or two late. */
    inline std::uint32_t scheduled (std::uint32_t now, std::uint32_t delayMs) noexcept
    {
        const std::uint32_t t = now + delayMs;
        return t <= 1 ? 2u : t;
    }
}
