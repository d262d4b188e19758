#pragma once

namespace deckdsp
{

/** A level moving linearly from `from` to `to` across a block of n frames: the
    value at frame j (0-based), reaching `to` on the last frame. Every per-block
    ramp of the deck chain and the offline renderer steps this way. */
inline float rampAt (float from, float to, int j, int n) noexcept
{
    return from + (to - from) * (float) (j + 1) / (float) n;
}

/** Multiplies n samples by a gain ramping from `from` to `to`. */
inline void ramp (float* samples, int n, float from, float to) noexcept
{
    for (int j = 0; j < n; ++j)
        samples[j] *= rampAt (from, to, j, n);
}

/** Adds n samples of `source` times a gain ramping from `from` to `to`. */
inline void addRamped (float* destination, const float* source, int n, float from, float to) noexcept
{
    for (int j = 0; j < n; ++j)
        destination[j] += source[j] * rampAt (from, to, j, n);
}

/** Blends a wet copy into a stereo block, its level ramping from `from` to `to`
    (the dry part falling as the wet one rises). */
inline void crossfade (float* l, float* r, const float* wetL, const float* wetR, int n, float from, float to) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        const float w = rampAt (from, to, j, n);
        l[j] = l[j] * (1.0f - w) + wetL[j] * w;
        r[j] = r[j] * (1.0f - w) + wetR[j] * w;
    }
}

} // namespace deckdsp
