/*
 * Processes a stereo block in place with the deck's transition echo, crusher, echo and reverb. The
 * echoes and the reverb remember the wet level of the last block and move from it to the new one,
 * so switching off takes one more block to fade out; after that they return early and leave the
 * audio alone. The crusher keeps no wet level and switches at once. prepare must come before
 * process, since delay lengths and hold time depend on the rate.
 */
#include "engine/dsp/DeckEffects.h"

#include "engine/dsp/Ramp.h"

#include <algorithm>
#include <cmath>

namespace deckdsp
{

//==============================================================================
void TransitionEcho::prepare (double sampleRate)
{
    rate = sampleRate;
    delay.prepare (sampleRate, dampingHz);
}

void TransitionEcho::process (float* l, float* r, int n, float sendPercent, float beats, double bpmNow) noexcept
{
    const float send = sendPercent / 100.0f;
    const auto retarget = [&]
    {
        // 0.75 beats at 120 BPM is 0.375 s, or 16537.5 frames at 44.1 kHz; 2 s is the longest.
        // Without a tempo the last target stays.
        if (bpmNow > 0.0)
            delay.targetDelay = std::min ((double) beats * 60.0 / bpmNow, 2.0) * rate;
    };

    if (send > 0.0f)
    {
        retarget();
    }
    else
    {
        if (! (transitionWet > 0.0f))
        {
            transitionWet = send;
            return;
        }
        retarget();  // the tail fades out at the current tempo
    }

    // Coming from a level of zero, start at the target length rather than the one left by the last
    // use. The line is not cleared here, unlike in Echo.
    if (transitionWet == 0.0f)
        delay.currentDelay = delay.targetDelay;

    delay.process (l, r, n, transitionWet, send, feedback);
    transitionWet = send;
}

//==============================================================================
void Crusher::prepare (double sampleRate) noexcept
{
    // 44100 Hz gives 6 frames and 48000 Hz gives 7; at least 1, as process divides by it.
    hold = std::max (1, (int) std::lround (sampleRate / 7350.0));
}

void Crusher::process (float* l, float* r, int n, bool on, float amount) noexcept
{
    if (on)
        process (l, r, n, 0.8f * amount + 0.2f);
}

void Crusher::process (float* l, float* r, int n, float w) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // The counter runs on across blocks, so a hold can span a block border. Values are rounded
        // to steps of 1/24: 0.1 becomes 2/24, about 0.083.
        if (crushCounter % hold == 0)
        {
            crushHeld[0] = std::round (24.0f * l[i]) / 24.0f;
            crushHeld[1] = std::round (24.0f * r[i]) / 24.0f;
        }
        ++crushCounter;
        l[i] = l[i] * (1.0f - w) + crushHeld[0] * w;
        r[i] = r[i] * (1.0f - w) + crushHeld[1] * w;
    }
}

//==============================================================================
void Echo::prepare (double sampleRate)
{
    rate = sampleRate;
    delay.prepare (sampleRate, dampingHz);
}

double Echo::delaySeconds (float beats, double bpmNow) noexcept
{
    const double bpm = bpmNow > 0.0 ? bpmNow : 120.0;
    return std::clamp ((double) beats * 60.0 / bpm, 0.01, 2.0);
}

void Echo::process (float* l, float* r, int n, bool on, float amount, float beats, double bpmNow) noexcept
{
    // An amount of 0 to 1 gives a wet level of 0.15 to 0.6 and a feedback of 0.25 to 0.7, below 1
    // so that repeats die away.
    const float e = on ? 0.45f * amount + 0.15f : 0.0f;
    const float fb = 0.45f * amount + 0.25f;
    const double target = delaySeconds (beats, bpmNow) * rate;

    if (e > 0.0f && echoWet == 0.0f)
    {
        // Starting from silence: whatever the line still holds is from another
        // moment of the set and must not reappear.
        delay.targetDelay = target;
        delay.clear();
    }
    else if (e > 0.0f || echoWet > 0.0f)
    {
        delay.targetDelay = target;
    }
    else
    {
        return;
    }

    delay.process (l, r, n, echoWet, e, fb);
    echoWet = e;
}

//==============================================================================
juce::Reverb::Parameters DeckReverb::parameters() noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = 0.88f;
    p.damping = 0.35f;
    p.wetLevel = 1.0f / 3.0f;
    // No dry signal here, because process blends the untouched input in itself.
    p.dryLevel = 0.0f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    return p;
}

void DeckReverb::prepare (double sampleRate, int maxFrames)
{
    reverb.setSampleRate (sampleRate);
    reverb.setParameters (parameters());
    if (reverbScratch.getNumChannels() != 2 || reverbScratch.getNumSamples() != maxFrames)
        reverbScratch.setSize (2, maxFrames);
}

void DeckReverb::process (float* l, float* r, int n, bool on, float amount) noexcept
{
    const float h = on ? 0.7f * amount + 0.1f : 0.0f;

    if (h > 0.0f && reverbWet == 0.0f)
        reverb.reset();
    else if (! (h > 0.0f) && ! (reverbWet > 0.0f))
        return;

    n = std::min (n, reverbScratch.getNumSamples());
    // An empty block returns before reverbWet changes, so a pending fade is still done by the next
    // one.
    if (n <= 0)
        return;

    float* wl = reverbScratch.getWritePointer (0);
    float* wr = reverbScratch.getWritePointer (1);
    std::copy (l, l + n, wl);
    std::copy (r, r + n, wr);
    reverb.processStereo (wl, wr, n);

    crossfade (l, r, wl, wr, n, reverbWet, h);
    reverbWet = h;
}

} // namespace deckdsp
