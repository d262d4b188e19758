/*
 * Runs a deck's audio in place through equaliser, filter and effects, in one of two orders.
 * Without routed stems everything acts on the dry buffer, equaliser first. With them, filter,
 * crush, echo and reverb act on the effects path, which is then added to the dry one before the
 * equaliser and the transition echo.
 */
#include "engine/dsp/DeckChain.h"

namespace deckdsp
{

void DeckChain::prepare (double sampleRate, int maxFrames)
{
    equaliser.prepare (sampleRate);
    filter.prepare (sampleRate);
    transition.prepare (sampleRate);
    echoFx.prepare (sampleRate);
    crush.prepare (sampleRate);
    reverbFx.prepare (sampleRate, maxFrames);
}

void DeckChain::processEQ (float* l, float* r, int n, const ChainSettings& s) noexcept
{
    equaliser.process (l, r, n, s.eqLowDb, s.eqMidDb, s.eqHighDb);
}

void DeckChain::processTransitionEcho (float* l, float* r, int n, const ChainSettings& s) noexcept
{
    transition.process (l, r, n, s.transitionEchoPercent, s.transitionEchoBeats, s.bpmNow);
}

void DeckChain::processFilterAndFx (float* l, float* r, int n, int effectsMask, const ChainSettings& s) noexcept
{
    filter.process (l, r, n, s.filter);
    // With a mask set, process runs the transition echo after the sum; running it here too would
    // put two passes per block through the same delay line.
    if (effectsMask == 0)
        processTransitionEcho (l, r, n, s);
    crush.process (l, r, n, s.crushOn, s.crushAmount);
    echoFx.process (l, r, n, s.echoOn, s.echoAmount, s.echoBeats, s.bpmNow);
    reverbFx.process (l, r, n, s.reverbOn, s.reverbAmount);
}

void DeckChain::process (float* dryL, float* dryR, float* fxL, float* fxR, int n,
                         int effectsMask, const ChainSettings& s) noexcept
{
    if (effectsMask == 0 || fxL == nullptr || fxR == nullptr)
    {
        processEQ (dryL, dryR, n, s);
        // Passes 0 rather than the mask, so that the transition echo still runs when stems are
        // routed but an effects buffer is null.
        processFilterAndFx (dryL, dryR, n, 0, s);
        return;
    }

    // Only the routed stems get the filter and effects; the EQ and the
    // transition echo act on the whole deck, as a mixer channel would.
    processFilterAndFx (fxL, fxR, n, effectsMask, s);
    for (int i = 0; i < n; ++i)
    {
        dryL[i] += fxL[i];
        dryR[i] += fxR[i];
    }
    processEQ (dryL, dryR, n, s);
    processTransitionEcho (dryL, dryR, n, s);
}

} // namespace deckdsp
