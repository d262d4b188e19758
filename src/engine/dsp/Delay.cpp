/*
 * Mixes a stereo signal with a delayed, low-passed copy of itself and feeds that copy back into
 * two ring buffers. Both channels share one write position and one gliding delay, so their echoes
 * stay aligned. A change to targetDelay takes effect in process, which limits it and approaches it
 * sample by sample.
 */
#include "engine/dsp/Delay.h"

#include "engine/dsp/Ramp.h"

#include <algorithm>
#include <cmath>

namespace deckdsp
{

void Delay::prepare (double sampleRate, double dampingHz)
{
    const auto size = (size_t) (2.1 * sampleRate) + 4;
    left.assign (size, 0.0f);
    right.assign (size, 0.0f);
    writeIndex = 0;
    damping = (float) (1.0 - std::exp (-2.0 * M_PI * dampingHz / sampleRate));
}

void Delay::clear() noexcept
{
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    lowLeft = lowRight = 0.0f;
    currentDelay = targetDelay;
}

void Delay::process (float* l, float* r, int n, float wetFrom, float wetTo, float feedback) noexcept
{
    const int size = (int) left.size();
    if (size <= 3 || (int) right.size() != size)
        return;

    // A minimum of one sample keeps the tap on samples already written, not on the slot about to
    // be overwritten.
    targetDelay = targetDelay < 1.0 ? 1.0 : std::min (targetDelay, (double) (size - 3));

    for (int j = 1; j <= n; ++j)
    {
        // This closes about 63% of the gap in 2000 samples; jumping to the target would click.
        currentDelay += (targetDelay - currentDelay) * 0.0005;
        // With writeIndex 10, a delay of 12.25 and size 100, read becomes 97.75: a quarter of slot
        // 97 plus three quarters of slot 98.
        double read = writeIndex - currentDelay;
        if (read < 0.0)
            read += size;
        int i = (int) read;
        if (i >= size)  // a delay of a hair above zero can round up to the end
            i -= size;
        const float frac = (float) (read - (double) (int) read);
        const int next = i + 1 == size ? 0 : i + 1;
        const int k = j - 1;
        const float wet = rampAt (wetFrom, wetTo, k, n);

        const float tapL = left[(size_t) i] + (left[(size_t) next] - left[(size_t) i]) * frac;
        lowLeft += (tapL - lowLeft) * damping;
        const float inL = l[k];
        left[(size_t) writeIndex] = inL + feedback * lowLeft;
        l[k] = lowLeft * wet + inL * (1.0f - wet);

        const float tapR = right[(size_t) i] + (right[(size_t) next] - right[(size_t) i]) * frac;
        lowRight += (tapR - lowRight) * damping;
        const float inR = r[k];
        right[(size_t) writeIndex] = inR + feedback * lowRight;
        r[k] = lowRight * wet + inR * (1.0f - wet);

        writeIndex = (writeIndex + 1) % size;
    }
}

} // namespace deckdsp
