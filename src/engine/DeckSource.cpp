#include "engine/Deck.h"

#include <algorithm>
#include <cmath>

void Deck::prepareToPlay (double deviceSampleRate)
{
    audio.deviceRate = deviceSampleRate > 0 ? deviceSampleRate : 44100.0;

    for (auto& s : stretchers)
        s.configure (2, audio.deviceRate, stretchInputFrames);

    if (dryIn.getNumChannels() != 2 || dryIn.getNumSamples() != stretchInputFrames)
        dryIn.setSize (2, stretchInputFrames);
    if (fxIn.getNumChannels() != 2 || fxIn.getNumSamples() != stretchInputFrames)
        fxIn.setSize (2, stretchInputFrames);
    if (fxBus.getNumChannels() != 2 || fxBus.getNumSamples() != maxBlockFrames)
        fxBus.setSize (2, maxBlockFrames);
    if (directBus.getNumChannels() != 4 || directBus.getNumSamples() != maxBlockFrames)
        directBus.setSize (4, maxBlockFrames);
    for (auto* b : { &routingFadeBus, &routingAheadBus })
        if (b->getNumChannels() != 4 || b->getNumSamples() != routingFadeFrames)
            b->setSize (4, routingFadeFrames);
    audio.routingFadeLeft = 0;

    audio.reset = true;
}

bool Deck::playsDirect (double step, double transposition) noexcept
{
    // Rate 1: the step through the media is the rate conversion alone.
    return step == transposition;
}

void Deck::targetGains (std::array<float, 1 + maxStems>& targets) const noexcept
{
    targets[0] = trackGain.load();
    for (int k = 0; k < maxStems; ++k)
        targets[(size_t) (1 + k)] = stemGains[(size_t) k].load();
}

float Deck::sampleAt (int slot, int channel, juce::int64 frame) const noexcept
{
    const auto& t = audio;

    if (loopEngaged() && frame >= t.loopEndFrame)
        frame = t.loopStartFrame + (frame - t.loopStartFrame) % (t.loopEndFrame - t.loopStartFrame);

    if (frame < 0 || frame >= t.decodedLimit || t.media == nullptr)
        return 0.0f;

    return (float) t.media->stems[(size_t) slot][(size_t) (frame * 2 + channel)] / 32767.0f;
}

void Deck::readInput (int numFrames, int mask) noexcept
{
    auto& t = audio;
    const auto c = std::min (numFrames, dryIn.getNumSamples());
    if (c <= 0 || t.media == nullptr)
        return;

    auto* dryL = dryIn.getWritePointer (0);
    auto* dryR = dryIn.getWritePointer (1);
    float* fxL = nullptr;
    float* fxR = nullptr;
    if (mask != 0)
    {
        fxL = fxIn.getWritePointer (0);
        fxR = fxIn.getWritePointer (1);
    }

    std::array<float, 1 + maxStems> targets {};
    targetGains (targets);

    const auto slots = std::min (t.media->stemCount.load(), maxStems);
    const bool plain = slots <= 1;
    const auto limit = t.media->decodedFrames.load (std::memory_order_acquire);
    const auto engaged = loopEngaged();

    for (int i = 0; i < c; ++i)
    {
        const auto j = (float) (i + 1);
        float dl = 0, dr = 0, fl = 0, fr = 0;

        if (t.readCursor >= 0 && t.readCursor < limit)
        {
            for (int k = 0; k < (plain ? 1 : slots); ++k)
            {
                const auto gi = (size_t) (plain ? 0 : 1 + k);
                const auto g = t.currentGains[gi] + (targets[gi] - t.currentGains[gi]) * j / (float) c;
                const auto* s = t.media->stems[(size_t) k].data() + t.readCursor * 2;
                const auto l = (float) s[0] * g;
                const auto r = (float) s[1] * g;

                if (((mask >> k) & 1) != 0)
                {
                    fl += l;
                    fr += r;
                }
                else
                {
                    dl += l;
                    dr += r;
                }
            }
        }

        constexpr float scale = 1.0f / 32767.0f;
        dryL[i] = dl * scale;
        dryR[i] = dr * scale;
        if (mask != 0)
        {
            fxL[i] = fl * scale;
            fxR[i] = fr * scale;
        }

        if (engaged && t.readCursor + 1 >= t.loopEndFrame)
            t.readCursor = t.loopStartFrame;
        else
            ++t.readCursor;
    }

    t.currentGains = targets;
}

void Deck::renderSource (juce::AudioBuffer<float>& deckBus, int n) noexcept
{
    auto& t = audio;
    n = std::min (n, deckBus.getNumSamples());
    if (n <= 0)
        return;

    deckBus.clear (0, 0, n);
    deckBus.clear (1, 0, n);

    auto* m = t.media;
    const bool loaded = m != nullptr && m->ready.load() && ! m->failed.load();

    const auto s = t.startOffset;
    t.startOffset = 0;

    // Outside the stretcher's range (a slow deck on a fast device, say) the deck
    // plays through the resampler: feeding the stretcher at a rate it is clamped
    // away from would drop input or starve its output.
    const auto step = loaded ? rate.load() * m->sampleRate.load() / t.deviceRate : 1.0;
    const bool wantStretch = keyLock.load() && t.brakeRemaining <= 0
                          && (! loaded || orvantis::TimeStretcher::canStretch (step, m->sampleRate.load() / t.deviceRate));
    if (t.stretching != wantStretch)
    {
        t.stretching = wantStretch;
        t.reset = true;
    }

    // A jump or a fresh start leaves nothing to fade from.
    if (t.reset)
        t.routingFadeLeft = 0;

    int mask = 0;
    if (m != nullptr && m->stemCount.load() > 1)
        mask = fxStems.load() & ((1 << std::min (m->stemCount.load(), maxStems)) - 1);
    if (mask != t.fxMask)
    {
        // Stretched output is only continuous within one stretcher run, so moving
        // stems between the paths re-primes both stretchers and fades over from
        // what they were playing. Unstretched output is the source itself on
        // either path: the sum of the two stays continuous as it is.
        const bool running = loaded && t.playing && wantStretch && ! t.reset && ! t.direct;
        const bool toSource = loaded && playsDirect (step, m->sampleRate.load() / t.deviceRate);
        if (running && ! toSource)
        {
            beginRoutingFade (mask, step);
        }
        else if (! running)
        {
            t.routingFadeLeft = 0;
            t.fxMask = mask;
            t.reset = true;
        }
        // else: this block fades from the stretchers to the source under the old
        // routing, and the next one, on the source, takes the new routing.
    }

    t.fxBusMask = t.fxMask | (t.routingFadeLeft > 0 ? t.routingFadeMask : 0);

    if (t.fxBusMask != 0 && fxBus.getNumSamples() >= n)
    {
        fxBus.clear (0, 0, n);
        fxBus.clear (1, 0, n);
    }

    if (! loaded || ! t.playing)
        return;

    const auto silent = std::clamp (s, 0, n);
    const auto count = n - silent;
    t.decodedLimit = m->decodedFrames.load (std::memory_order_acquire);

    if (wantStretch)
        renderStretched (deckBus, silent, count, step);
    else
        renderResampled (deckBus, silent, count, step);

    const auto frames = (double) m->frames.load();
    if (t.position >= frames)
    {
        t.playing = false;
        t.position = frames;
    }
}

void Deck::renderResampled (juce::AudioBuffer<float>& deckBus, int first, int count, double step) noexcept
{
    auto& t = audio;
    t.reset = true;
    t.direct = false;

    std::array<float, 1 + maxStems> targets {};
    targetGains (targets);

    const auto slots = std::min (t.media->stemCount.load(), maxStems);
    const bool plain = slots <= 1;
    const auto useFx = t.fxMask != 0 && fxBus.getNumSamples() >= first + count;

    auto* outL = deckBus.getWritePointer (0);
    auto* outR = deckBus.getWritePointer (1);
    auto* fxL = useFx ? fxBus.getWritePointer (0) : nullptr;
    auto* fxR = useFx ? fxBus.getWritePointer (1) : nullptr;

    const auto end = first + count;
    for (int i = first; i < end; ++i)
    {
        const auto j = (float) (i - first + 1);
        const auto base = (juce::int64) std::floor (t.position);
        const auto frac = (float) (t.position - (double) base);

        float dl = 0, dr = 0, fl = 0, fr = 0;

        for (int k = 0; k < (plain ? 1 : slots); ++k)
        {
            const auto gi = (size_t) (plain ? 0 : 1 + k);
            const auto g = t.currentGains[gi] + (targets[gi] - t.currentGains[gi]) * j / (float) count;
            if (g == 0.0f)
                continue;

            float v[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto ym1 = sampleAt (k, ch, base - 1);
                const auto y0 = sampleAt (k, ch, base);
                const auto y1 = sampleAt (k, ch, base + 1);
                const auto y2 = sampleAt (k, ch, base + 2);
                const auto c1 = 0.5f * (y1 - ym1);
                const auto c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
                const auto c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
                v[ch] = (((c3 * frac + c2) * frac + c1) * frac + y0) * g;
            }

            if (((t.fxMask >> k) & 1) != 0)
            {
                fl += v[0];
                fr += v[1];
            }
            else
            {
                dl += v[0];
                dr += v[1];
            }
        }

        outL[i] = dl;
        outR[i] = dr;
        if (useFx)
        {
            fxL[i] = fl;
            fxR[i] = fr;
        }

        if (t.brakeRemaining > 0)
        {
            t.brakeRemaining -= 1;
            const auto f = std::max (0.0, t.brakeRemaining / t.brakeTotal);
            t.position += step * f * f;

            if (t.brakeRemaining <= 0)
            {
                t.playing = false;
                const auto rest = end - (i + 1);
                if (rest > 0)
                {
                    std::fill (outL + i + 1, outL + end, 0.0f);
                    std::fill (outR + i + 1, outR + end, 0.0f);
                    if (useFx)
                    {
                        std::fill (fxL + i + 1, fxL + end, 0.0f);
                        std::fill (fxR + i + 1, fxR + end, 0.0f);
                    }
                }
                break;
            }
        }
        else
        {
            t.position += step;
            if (loopEngaged() && t.position >= (double) t.loopEndFrame)
            {
                t.position -= (double) (t.loopEndFrame - t.loopStartFrame);
                loopWraps.fetch_add (1);
            }
        }
    }

    t.currentGains = targets;
}

void Deck::renderStretched (juce::AudioBuffer<float>& deckBus, int first, int count, double step) noexcept
{
    auto& t = audio;
    const auto transposition = t.media->sampleRate.load() / t.deviceRate;

    // At rate 1 there is nothing to stretch: the source plays as it is, or, at
    // another rate than the device's, converted as it is without key lock (the
    // stretcher would only add its own colour and cost). The stretcher stays
    // unprimed meanwhile; moving in or out of this state fades between the two
    // over one block, both aligned on the same position.
    const bool direct = playsDirect (step, transposition);

    if (direct && (t.direct || t.reset))
    {
        // Steady, or nothing primed to fade from (a load, seek or start).
        t.direct = true;
        t.reset = true;
        if (count <= 0)
            return;
        float* dry[2] = { deckBus.getWritePointer (0) + first, deckBus.getWritePointer (1) + first };
        const bool useFx = t.fxMask != 0 && fxBus.getNumSamples() >= first + count;
        float* fx[2] = { useFx ? fxBus.getWritePointer (0) + first : nullptr, useFx ? fxBus.getWritePointer (1) + first : nullptr };
        readDirect (t.position, step, dry, fx, count);
        advancePosition (count * step);
        return;
    }

    if (count <= 0)
    {
        stretchBlock (deckBus, first, count, step);  // primes after a jump
        return;
    }

    const auto startPosition = t.position;
    const bool leavingDirect = t.direct;
    float* directDry[2] = { directBus.getWritePointer (0), directBus.getWritePointer (1) };
    float* directFx[2] = { directBus.getWritePointer (2), directBus.getWritePointer (3) };

    if (leavingDirect)
    {
        // The direct side first, at the rate it played at: the stretcher's
        // priming then reads on from the same position.
        readDirect (startPosition, transposition, directDry, directFx, count);
        t.direct = false;
        t.reset = true;
    }

    stretchBlock (deckBus, first, count, step);

    if (leavingDirect)
    {
        crossfadeDirect (deckBus, first, count, false);
    }
    else if (direct)
    {
        readDirect (startPosition, step, directDry, directFx, count);
        crossfadeDirect (deckBus, first, count, true);
        t.direct = true;
        t.reset = true;
    }
}

void Deck::readDirect (double startPosition, double step, float* const* dry, float* const* fx, int count) noexcept
{
    auto& t = audio;
    const auto base = (juce::int64) std::floor (startPosition);
    const auto offset = startPosition - (double) base;
    const bool withFx = t.fxMask != 0 && fx[0] != nullptr;

    if (step == 1.0)
    {
        // Frame for frame: a fraction of a frame left in the position by an
        // earlier rate stays out of the sound (the stretcher's priming drops it
        // the same way).
        t.readCursor = base;
        readInput (count, t.fxMask);

        juce::FloatVectorOperations::copy (dry[0], dryIn.getReadPointer (0), count);
        juce::FloatVectorOperations::copy (dry[1], dryIn.getReadPointer (1), count);
        if (withFx)
        {
            juce::FloatVectorOperations::copy (fx[0], fxIn.getReadPointer (0), count);
            juce::FloatVectorOperations::copy (fx[1], fxIn.getReadPointer (1), count);
        }
        return;
    }

    // Media at another rate than the device's: the four-point interpolation the
    // deck plays with when key lock is off, over the mixed input the block
    // spans (one frame before it, two after). Read as one run, so a loop's
    // wrap inside the block is seamless.
    const auto span = std::min ((int) std::floor (offset + (count - 1) * step) + 4, dryIn.getNumSamples());
    t.readCursor = base - 1;
    readInput (span, t.fxMask);

    const auto interpolate = [&] (const float* in, float* out)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto u = offset + i * step;
            const auto b = std::min ((int) u, span - 4);
            const auto frac = (float) (u - b);
            const auto ym1 = in[b], y0 = in[b + 1], y1 = in[b + 2], y2 = in[b + 3];
            const auto c1 = 0.5f * (y1 - ym1);
            const auto c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
            const auto c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
            out[i] = ((c3 * frac + c2) * frac + c1) * frac + y0;
        }
    };

    interpolate (dryIn.getReadPointer (0), dry[0]);
    interpolate (dryIn.getReadPointer (1), dry[1]);
    if (withFx)
    {
        interpolate (fxIn.getReadPointer (0), fx[0]);
        interpolate (fxIn.getReadPointer (1), fx[1]);
    }
}

void Deck::crossfadeDirect (juce::AudioBuffer<float>& deckBus, int first, int count, bool towardsDirect) noexcept
{
    // Linear: both sides are the same audio at the same position, so their sum
    // keeps its level through the fade.
    const auto fade = [&] (float* stretched, const float* direct)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto w = (float) (i + 1) / (float) count;
            const auto d = towardsDirect ? w : 1.0f - w;
            stretched[i] += (direct[i] - stretched[i]) * d;
        }
    };

    fade (deckBus.getWritePointer (0) + first, directBus.getReadPointer (0));
    fade (deckBus.getWritePointer (1) + first, directBus.getReadPointer (1));
    if (audio.fxMask != 0 && fxBus.getNumSamples() >= first + count)
    {
        fade (fxBus.getWritePointer (0) + first, directBus.getReadPointer (2));
        fade (fxBus.getWritePointer (1) + first, directBus.getReadPointer (3));
    }
}

void Deck::advancePosition (double mediaFrames) noexcept
{
    auto& t = audio;
    t.position += mediaFrames;
    while (loopEngaged() && t.position >= (double) t.loopEndFrame)
    {
        t.position -= (double) (t.loopEndFrame - t.loopStartFrame);
        loopWraps.fetch_add (1);
    }
}

void Deck::stretchBlock (juce::AudioBuffer<float>& deckBus, int first, int count, double step) noexcept
{
    auto& t = audio;
    auto* m = t.media;
    const auto transposition = m->sampleRate.load() / t.deviceRate;

    if (t.reset)
    {
        t.reset = false;
        if (! t.routingReprime)
            t.routingFadeLeft = 0;
        t.routingReprime = false;

        if (m->ready.load() && keyLock.load())
        {
            stretchers[0].setTransposition (transposition);
            const auto p = std::clamp (rate.load() * m->sampleRate.load() / t.deviceRate, 0.25, 4.0);
            const auto length = std::min (stretchers[0].seekLength (p), stretchInputFrames);

            t.readCursor = (juce::int64) t.position;
            readInput (length, t.fxMask);

            const float* dry[2] = { dryIn.getReadPointer (0), dryIn.getReadPointer (1) };
            stretchers[0].prime (dry, length, p);

            if (t.fxMask != 0)
            {
                stretchers[1].setTransposition (transposition);
                const float* fx[2] = { fxIn.getReadPointer (0), fxIn.getReadPointer (1) };
                stretchers[1].prime (fx, length, p);
            }

            t.inputCarry = 0;
        }
    }

    if (count <= 0)
        return;

    stretchers[0].setTransposition (transposition);
    stretchers[0].setPlaybackRate (step);

    const auto wanted = count * step + t.inputCarry;
    int k = 0;
    if (wanted > 0)
    {
        k = (int) std::min (wanted, (double) stretchInputFrames);
        t.inputCarry = wanted - k;
    }
    else
    {
        t.inputCarry = 0;
    }

    readInput (k, t.fxMask);

    const float* dry[2] = { dryIn.getReadPointer (0), dryIn.getReadPointer (1) };
    float* out[2] = { deckBus.getWritePointer (0) + first, deckBus.getWritePointer (1) + first };
    stretchers[0].process (dry, k, out, count);

    if (t.fxMask != 0 && fxBus.getNumSamples() >= first + count)
    {
        stretchers[1].setTransposition (transposition);
        stretchers[1].setPlaybackRate (step);
        const float* fx[2] = { fxIn.getReadPointer (0), fxIn.getReadPointer (1) };
        float* fxOut[2] = { fxBus.getWritePointer (0) + first, fxBus.getWritePointer (1) + first };
        stretchers[1].process (fx, k, fxOut, count);
    }

    if (t.routingFadeLeft > 0)
        applyRoutingFade (deckBus, first, count);

    advancePosition (count * step);
}

void Deck::beginRoutingFade (int newMask, double step) noexcept
{
    auto& t = audio;
    auto* m = t.media;
    const auto transposition = m->sampleRate.load() / t.deviceRate;
    const auto total = routingFadeFrames;

    // What the stretchers play under the old routing, rendered on past this
    // block without moving the position; the read cursor and carry are the
    // prime's to set again, the gains are put back for the re-primed read.
    const auto gains = t.currentGains;
    const auto k = (int) std::min (std::max (0.0, total * step + t.inputCarry), (double) stretchInputFrames);
    readInput (k, t.fxMask);
    t.currentGains = gains;

    routingAheadBus.clear();
    const float* dry[2] = { dryIn.getReadPointer (0), dryIn.getReadPointer (1) };
    float* aheadDry[2] = { routingAheadBus.getWritePointer (0), routingAheadBus.getWritePointer (1) };
    stretchers[0].setTransposition (transposition);
    stretchers[0].setPlaybackRate (step);
    stretchers[0].process (dry, k, aheadDry, total);

    if (t.fxMask != 0)
    {
        const float* fx[2] = { fxIn.getReadPointer (0), fxIn.getReadPointer (1) };
        float* aheadFx[2] = { routingAheadBus.getWritePointer (2), routingAheadBus.getWritePointer (3) };
        stretchers[1].setTransposition (transposition);
        stretchers[1].setPlaybackRate (step);
        stretchers[1].process (fx, k, aheadFx, total);
    }

    // A fade still running is what is heard now: fold its remaining old side in.
    auto mask = t.fxMask;
    if (t.routingFadeLeft > 0)
    {
        for (int c = 0; c < 4; ++c)
        {
            const auto* old = routingFadeBus.getReadPointer (c) + t.routingFadeDone;
            auto* ahead = routingAheadBus.getWritePointer (c);
            for (int i = 0; i < t.routingFadeLeft; ++i)
            {
                const auto w = (float) (t.routingFadeDone + i + 1) / (float) total;
                ahead[i] = old[i] + (ahead[i] - old[i]) * w;
            }
        }
        mask |= t.routingFadeMask;
    }

    for (int c = 0; c < 4; ++c)
        routingFadeBus.copyFrom (c, 0, routingAheadBus, c, 0, total);

    t.routingFadeMask = mask;
    t.routingFadeDone = 0;
    t.routingFadeLeft = total;
    t.fxMask = newMask;
    t.reset = true;
    t.routingReprime = true;
}

void Deck::applyRoutingFade (juce::AudioBuffer<float>& deckBus, int first, int count) noexcept
{
    auto& t = audio;
    const auto m = std::min (count, t.routingFadeLeft);
    const bool fxLive = t.fxBusMask != 0 && fxBus.getNumSamples() >= first + count;

    // Linear, like the rate-1 fade: both sides are the same audio at the same
    // position, split differently between the paths.
    for (int c = 0; c < 4; ++c)
    {
        if (c >= 2 && ! fxLive)
            break;
        auto* out = c < 2 ? deckBus.getWritePointer (c) + first : fxBus.getWritePointer (c - 2) + first;
        const auto* old = routingFadeBus.getReadPointer (c) + t.routingFadeDone;
        for (int i = 0; i < m; ++i)
        {
            const auto w = (float) (t.routingFadeDone + i + 1) / (float) routingFadeFrames;
            out[i] = old[i] + (out[i] - old[i]) * w;
        }
    }

    t.routingFadeDone += m;
    t.routingFadeLeft -= m;
}
