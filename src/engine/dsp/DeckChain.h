#pragma once

#include "engine/dsp/DeckEffects.h"
#include "engine/dsp/DeckEq.h"
#include "engine/dsp/DeckFilter.h"

namespace deckdsp
{

/** What the chain needs of a deck's published values, read once per block. */
struct ChainSettings
{
    float eqLowDb = 0.0f, eqMidDb = 0.0f, eqHighDb = 0.0f;
    float filter = 0.0f;                 // -1 … 1
    float transitionEchoPercent = 0.0f;  // 0 … 100
    float transitionEchoBeats = 0.75f;
    bool echoOn = false, reverbOn = false, crushOn = false;
    float echoAmount = 0.5f, reverbAmount = 0.5f, crushAmount = 0.5f;
    float echoBeats = 0.75f;
    double bpmNow = 0.0;                 // rate × the track's BPM, 0 without a grid
};

/** A deck's whole processing after its playback source: EQ, filter,
    transition echo, crush, echo and reverb. All state belongs to the audio
    thread; `prepare` runs when the device starts (the callback is not running). */
class DeckChain
{
public:
    /** Resizes delay lines, scratch and reverb for the rate; zeroes every
        biquad and forces new EQ coefficients. Allocates. */
    void prepare (double sampleRate, int maxFrames = 512);

    /** The whole chain on a block. `fx` is the effects path (stems routed by
        `effectsMask`); with a mask of 0 it is ignored and may be null. Leaves
        the result in `dry`. */
    void process (float* dryL, float* dryR, float* fxL, float* fxR, int n,
                  int effectsMask, const ChainSettings& s) noexcept;

    void processEQ (float* l, float* r, int n, const ChainSettings& s) noexcept;
    void processFilterAndFx (float* l, float* r, int n, int effectsMask, const ChainSettings& s) noexcept;
    void processTransitionEcho (float* l, float* r, int n, const ChainSettings& s) noexcept;

    /** A new track was loaded: the transition echo must not carry the old one. */
    void clearTransitionEcho() noexcept { transition.clear(); }

    const DeckEq& eq() const noexcept { return equaliser; }
    const DeckFilter& oneKnobFilter() const noexcept { return filter; }
    const TransitionEcho& transitionEcho() const noexcept { return transition; }
    const Echo& echo() const noexcept { return echoFx; }
    const Crusher& crusher() const noexcept { return crush; }
    const DeckReverb& reverb() const noexcept { return reverbFx; }

private:
    DeckEq equaliser;
    DeckFilter filter;
    TransitionEcho transition;
    Echo echoFx;
    Crusher crush;
    DeckReverb reverbFx;
};

} // namespace deckdsp
