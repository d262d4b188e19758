#pragma once

#include "engine/dsp/Delay.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace deckdsp
{

/** The beat-synced echo automatic transitions send a deck into. Its memory is
    cleared only when a new track is loaded, so a tail keeps ringing across
    pauses. */
class TransitionEcho
{
public:
    static constexpr double dampingHz = 6000.0;
    static constexpr float feedback = 0.55f;

    /** Sizes the delay line for the rate. Allocates. */
    void prepare (double sampleRate);

    /** Runs n frames in place: send in percent, delay in beats, tempo in BPM
        (0 keeps the previous delay). */
    void process (float* l, float* r, int n, float sendPercent, float beats, double bpmNow) noexcept;

    /** Forgets everything still in the line (a new track was loaded). */
    void clear() noexcept { delay.clear(); }

    float wetLevel() const noexcept { return transitionWet; }
    const Delay& line() const noexcept { return delay; }

private:
    Delay delay;
    float transitionWet = 0.0f;
    double rate = 44100.0;
};

/** Sample-and-hold bit crusher: 24 levels, held at about 7350 Hz. */
class Crusher
{
public:
    void prepare (double sampleRate) noexcept;

    /** The deck's crush: off, or `amount` (0 … 1) mapped to a mix of 0.2 … 1. */
    void process (float* l, float* r, int n, bool on, float amount) noexcept;

    /** The crushed signal mixed in at `mix` (0 … 1) of the output. */
    void process (float* l, float* r, int n, float mix) noexcept;

    /** Frames each value is held at the prepared rate. */
    int holdFrames() const noexcept { return hold; }

private:
    float crushHeld[2] {};
    long long crushCounter = 0;
    int hold = 6;
};

/** The deck's performance echo: beat-synced, darkening repeats, fading over
    one block when switched; starting from silence clears its memory. */
class Echo
{
public:
    static constexpr double dampingHz = 9000.0;

    void prepare (double sampleRate);
    void process (float* l, float* r, int n, bool on, float amount, float beats, double bpmNow) noexcept;

    float wetLevel() const noexcept { return echoWet; }
    const Delay& line() const noexcept { return delay; }

    /** The delay in seconds the echo aims for at a tempo (120 BPM without one). */
    static double delaySeconds (float beats, double bpmNow) noexcept;

private:
    Delay delay;
    float echoWet = 0.0f;
    double rate = 44100.0;
};

/** The deck's reverb: JUCE's Freeverb-style reverb run wet-only on a copy of
    the block and blended in with a per-block ramp. */
class DeckReverb
{
public:
    /** The room: large, fairly bright, wet only at a third. The offline renderer shares it. */
    static juce::Reverb::Parameters parameters() noexcept;

    /** Sets rate and room; sizes the scratch copy for blocks of `maxFrames`. Allocates. */
    void prepare (double sampleRate, int maxFrames = 512);
    void process (float* l, float* r, int n, bool on, float amount) noexcept;

    float wetLevel() const noexcept { return reverbWet; }

private:
    juce::Reverb reverb;
    juce::AudioBuffer<float> reverbScratch;
    float reverbWet = 0.0f;
};

} // namespace deckdsp
