/*
 * Prepares pad sounds on the message thread and mixes them on the audio thread. setFile() and
 * setBuiltIn() both build a two-channel buffer at `sampleRate` and end in setBuffer(), the one
 * place where a pad's owner and its published pointer are replaced. press() and release() only
 * publish a counter value. Once per block, getNextAudioBlock() loads each pad's pointer and
 * counter, works out what changed since the block before, and starts, fades or stops that pad's
 * voice. The two sides share only atomics, so neither takes a lock here.
 */
#include "engine/SoundPads.h"

#include "library/AudioLoader.h"
#include "library/MonoResampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace tesk
{

namespace
{
    // Frames decoded per read call; a longer file takes several calls, the last one shorter.
    constexpr int readBlockFrames = 65536;

    bool allFinite (const juce::AudioBuffer<float>& buffer) noexcept
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const float* x = buffer.getReadPointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (x[i]))
                    return false;
        }
        return true;
    }
} // namespace

SoundPads::SoundPads (double rate, float initialLevel)
    : sampleRate (rate > 0.0 ? rate : 44100.0),
      level (initialLevel),
      lastLevel (initialLevel)
{
    for (auto& b : buffers)
        b.store (nullptr);
    // Zero matches each voice's initial lastTrigger, so the first block sees no edge and starts
    // nothing.
    for (auto& t : triggers)
        t.store (0);
}

SoundPads::~SoundPads() = default;

//==============================================================================
void SoundPads::press (int pad)
{
    // Ignoring a repeated press keeps `presses` odd while held and even otherwise, which the audio
    // thread relies on to tell the two edges apart.
    if (! validPad (pad) || held[(size_t) pad] || owners[(size_t) pad] == nullptr)
        return;
    const auto p = (size_t) pad;
    ++presses[p];
    // The first press makes presses 1 and stores 3; its release makes presses 2 and stores 4. The
    // next press stores 7.
    triggers[p].store (2 * presses[p] + 1);
    held[p] = true;
}

void SoundPads::release (int pad)
{
    if (! validPad (pad) || ! held[(size_t) pad])
        return;
    const auto p = (size_t) pad;
    held[p] = false;
    ++presses[p];
    triggers[p].store (2 * presses[p]);
}

bool SoundPads::isHeld (int pad) const noexcept
{
    return validPad (pad) && held[(size_t) pad];
}

bool SoundPads::hasSound (int pad) const noexcept
{
    return validPad (pad) && owners[(size_t) pad] != nullptr;
}

// The pointer leads into the sample the pad owns now, so don't keep it past the next install on
// that pad, which may free it.
const juce::AudioBuffer<float>* SoundPads::soundOf (int pad) const noexcept
{
    return hasSound (pad) ? &owners[(size_t) pad]->audio : nullptr;
}

juce::String SoundPads::tooLongText()
{
    return "Pad sounds can be up to " + juce::String ((int) maxFileSeconds) + " seconds long.";
}

//==============================================================================
bool SoundPads::setBuffer (juce::AudioBuffer<float> buffer, int pad)
{
    if (! validPad (pad))
        return false;
    // A NaN or infinity would reach the master, the recorder and the looper.
    if (! allFinite (buffer))
        return false;

    const auto p = (size_t) pad;
    // Releasing first keeps `held` and the counter in step with the sound being stopped; the new
    // one then needs a fresh press.
    release (pad);

    std::shared_ptr<Sample> fresh;
    if (buffer.getNumSamples() > 0 && buffer.getNumChannels() > 0)
    {
        fresh = std::make_shared<Sample>();
        if (buffer.getNumChannels() == 1)
        {
            fresh->audio.setSize (2, buffer.getNumSamples());
            fresh->audio.copyFrom (0, 0, buffer, 0, 0, buffer.getNumSamples());
            fresh->audio.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
        }
        else
        {
            fresh->audio = std::move (buffer);
        }
    }

    // The new pointer is published before the old owner is let go, so a callback that starts later
    // can't pick up the old buffer. The address stays valid when `fresh` is moved, because the
    // Sample itself stays where it is on the heap.
    buffers[p].exchange (fresh != nullptr ? &fresh->audio : nullptr);
    auto old = std::exchange (owners[p], std::move (fresh));
    if (old != nullptr && releaseLater)
        releaseLater (std::move (old));
    // Without a release hook no device runs, so nothing can still read `old`.
    return true;
}

void SoundPads::setBuiltIn (BuiltInSound sound, int pad)
{
    if (! validPad (pad))
        return;

    juce::Random random;
    random.setSeedRandomly();
    const auto samples = synthesiseBuiltIn (sound, sampleRate.load(), random);
    // If synthesis returns no samples, this buffer has zero length and setBuffer() empties the
    // pad.
    juce::AudioBuffer<float> buffer (2, (int) samples.size());
    for (int ch = 0; ch < 2; ++ch)
        std::copy (samples.begin(), samples.end(), buffer.getWritePointer (ch));
    setBuffer (std::move (buffer), pad);
}

// Every check and conversion works on local buffers, and the pad is touched only by setBuffer() at
// the end. That is why an error return leaves the old sound playing.
juce::String SoundPads::setFile (const juce::File& file, int pad)
{
    if (! validPad (pad))
        return {};

    auto reader = orvantis::AudioLoader::createReaderFor (file);
    if (reader == nullptr || reader->numChannels == 0)
        return unreadableText;

    const double fileRate = reader->sampleRate;
    if (! std::isfinite (fileRate) || fileRate <= 0.0)
        return unreadableText;

    // Pad files may be downloads: size everything from what the file can hold.
    const auto length = orvantis::AudioLoader::plausibleLength (*reader, file);
    if (length <= 0)
        return unreadableText;
    // The length is checked in seconds before anything is allocated: 1,440,000 frames at 48 kHz
    // are exactly 30 seconds and pass, one frame more does not.
    if ((double) length / fileRate > maxFileSeconds)
        return tooLongText();
    if (length > std::numeric_limits<int>::max())
        return unreadableText;

    const int frames = (int) length;
    juce::AudioBuffer<float> stereo;
    try
    {
        stereo.setSize (2, frames);
    }
    catch (const std::bad_alloc&)
    {
        return unreadableText;
    }

    // Read in blocks into two channels: JUCE takes a file's first two channels;
    // a mono file's one channel is copied to the second below.
    for (int start = 0; start < frames; start += readBlockFrames)
    {
        const int count = std::min (readBlockFrames, frames - start);
        if (! reader->read (&stereo, start, count, start, true, true))
            return unreadableText;
    }
    if (reader->numChannels == 1)
        stereo.copyFrom (1, 0, stereo, 0, 0, frames);
    reader.reset();

    // Floating-point files can carry NaN or infinity. Finding them here also keeps them out of the
    // resampler.
    if (! allFinite (stereo))
        return unreadableText;

    const double rate = sampleRate.load();
    // Rates less than half a hertz apart count as equal, and the samples are used as decoded.
    if (std::abs (fileRate - rate) >= 0.5)
    {
        // The duration stays the same while the frame count changes: 96,000 frames at 48 kHz
        // become 88,200 at 44.1 kHz.
        const auto outLength = std::llround ((double) frames * rate / fileRate);
        if (outLength <= 0 || outLength > std::numeric_limits<int>::max())
            return unreadableText;

        juce::AudioBuffer<float> resampled (2, (int) outLength);
        for (int ch = 0; ch < 2; ++ch)
        {
            std::vector<float> input (stereo.getReadPointer (ch), stereo.getReadPointer (ch) + frames);
            const auto out = orvantis::resampleMono (std::move (input), fileRate, rate, (std::size_t) outLength);
            std::copy (out.begin(), out.end(), resampled.getWritePointer (ch));
        }
        stereo = std::move (resampled);
    }

    if (! setBuffer (std::move (stereo), pad))
        return unreadableText;
    return {};
}

//==============================================================================
void SoundPads::prepareToPlay (int, double rate)
{
    // The new rate is reported but not stored, because the installed sounds are still made for the
    // old one.
    if (rate > 0.0 && std::abs (rate - sampleRate.load()) > 0.5 && onRateChange)
        onRateChange (rate);
}

void SoundPads::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const int n = info.numSamples;
    auto* buffer = info.buffer;
    if (n <= 0 || buffer == nullptr || buffer->getNumChannels() < 1)
        return;

    const float target = level.load();
    // The gain lost per frame in a linear fade: at 44.1 kHz, 18 ms is 793.8 frames, so a full gain
    // of 1 loses about 0.00126 each frame and is gone after about 794.
    const auto decayStep = (float) (1.0 / (releaseSeconds * sampleRate.load()));
    float* out0 = nullptr;
    float* out1 = nullptr;

    for (size_t p = 0; p < (size_t) numPads; ++p)
    {
        auto& v = voices[p];
        const auto* b = buffers[p].load();
        // The sound is compared before the trigger, so a new sound and a press seen in the same
        // block stop the old voice and then start the new one. The other way round, the press
        // would be cancelled.
        if (b != v.current)
        {
            v.current = b;
            v.active = false;  // a new sound stops the old one at once
        }

        const int trigger = triggers[p].load();
        if (trigger != v.lastTrigger)
        {
            // The counter holds 2 x edges (+1 while held); odd edges are presses.
            // A press and its release inside one block leave an even value two
            // or more edges on: the press still sounds, fading at once.
            const int edgesBefore = v.lastTrigger >> 1;
            const int edgesNow = trigger >> 1;
            // From 0 to 4 is two edges, a press and its release in one block. From 3 to 4 is one
            // edge ending even, a plain release. From 3 to 7 ends odd, so the sound restarts.
            const bool pressed = edgesNow - edgesBefore >= 2 || (edgesNow & 1) != 0;
            v.lastTrigger = trigger;
            if (pressed)
            {
                // lastTrigger is already updated, so this press is used up and won't start a sound
                // installed later.
                if (b == nullptr)
                    continue;  // pressed, but the pad was emptied meanwhile
                v.position = 0;
                v.active = true;
                v.releasing = (trigger & 1) == 0;
                v.gain = 1.0f;
            }
            else if (v.active)
            {
                v.releasing = true;
            }
        }

        if (! v.active || b == nullptr)
            continue;

        const int length = b->getNumSamples();
        if (length <= 0 || b->getNumChannels() < 2)
        {
            v.active = false;
            continue;
        }
        // A freed sound's address can come back for the next one, which the
        // pointer comparison above cannot tell apart: stay inside this buffer.
        if (v.position < 0 || v.position >= length)
            v.position = 0;

        // The write pointers are fetched only once a pad sounds, as getWritePointer() also drops
        // the buffer's cleared flag. A block without sounding pads leaves that flag alone.
        if (out0 == nullptr)
        {
            out0 = buffer->getWritePointer (0, info.startSample);
            out1 = buffer->getNumChannels() >= 2 ? buffer->getWritePointer (1, info.startSample) : nullptr;
        }

        const float* b0 = b->getReadPointer (0);
        const float* b1 = b->getReadPointer (1);
        for (int k = 0; k < n; ++k)
        {
            if (v.releasing)
            {
                v.gain -= decayStep;
                if (v.gain <= 0.0f)
                {
                    v.active = false;
                    v.gain = 0.0f;
                    break;
                }
            }
            // The level glides across the block to avoid a click. Going from 0.8 to 0.4 over four
            // frames gives 0.8, 0.7, 0.6 and 0.5, and the next block starts at 0.4.
            const float g = lastLevel + (target - lastLevel) * (float) k / (float) n;
            out0[k] += v.gain * b0[v.position] * g;
            if (out1 != nullptr)
                out1[k] += b1[v.position] * v.gain * g;
            if (++v.position >= length)
                v.position = 0;  // the sound repeats while held
        }
    }
    // This is set after all pads are mixed, so each of them follows the same ramp, and also when
    // none sounds, so a later press doesn't glide from an outdated level.
    lastLevel = target;

    // The pads add to the region, so this peak includes whatever it already held when the call
    // began.
    const float m = buffer->getMagnitude (0, info.startSample, n);
    if (m > peak.load())
        peak.exchange (m);
}

} // namespace tesk
