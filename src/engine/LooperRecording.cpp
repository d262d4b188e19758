/*
 * Chooses the deck to follow and converts its next beat from track time to an engine sample. The
 * overload for live decks only copies their state and delegates, so the arithmetic works on plain
 * values.
 */
#include "engine/LooperRecording.h"

#include <cmath>

namespace tesk
{

std::optional<LooperRecording> planLooperRecording (const std::array<LooperDeckState, 2>& decks,
                                                    double crossfader, double deviceRate, int bars)
{
    const auto qualifies = [&] (int d) { return decks[(size_t) d].playing && decks[(size_t) d].grid.has_value(); };
    int chosen = -1;
    if (qualifies (0) && qualifies (1))
        chosen = crossfader > 0.0 ? 1 : 0;
    else if (qualifies (0))
        chosen = 0;
    else if (qualifies (1))
        chosen = 1;
    if (chosen < 0)
        return std::nullopt;

    const auto& deck = decks[(size_t) chosen];
    // There is no fallback to the other deck when the chosen one lacks a clock.
    if (! deck.clock.has_value())
        return std::nullopt;

    const auto& grid = *deck.grid;
    const double t = deck.clock->position;   // track seconds
    const double r = deck.clock->rate;       // tempo ratio
    const double rate = deviceRate > 0.0 ? deviceRate : 44100.0;
    // Written as a negation so that a NaN ratio is rejected too.
    if (! (r > 0.0) || ! std::isfinite (t))
        return std::nullopt;

    // The grid's tempo scaled by the playback ratio: 0.5 s per beat at 1.05 gives 126.
    const double bpm = 60.0 / grid.secondsPerBeatAt (t) * r;
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return std::nullopt;

    // The next beat after a twentieth of a beat: a press just before a beat
    // would otherwise start before the looper could be armed.
    const double nextBeat = std::ceil (grid.beatAt (t) + 0.05);
    const double dt = std::max (0.0, grid.beatTime (nextBeat) - t);

    LooperRecording plan;
    plan.deck = chosen;
    plan.bars = bars;
    // `dt` is in track seconds, and dividing by the ratio gives real time: 0.42 s at 1.05 lasts
    // 0.4 s, or 19200 samples at 48000.
    plan.startSample = deck.clock->sample + std::llround (rate * dt / r);
    plan.bpm = bpm;
    // Assumes four beats to a bar, so 4 bars at 126 last about 7.62 s.
    plan.loopSeconds = bars * 4 * 60.0 / bpm;
    return plan;
}

std::optional<LooperRecording> planLooperRecording (const Deck& deckA, const Deck& deckB,
                                                    double crossfader, double deviceRate, int bars)
{
    std::array<LooperDeckState, 2> states;
    const Deck* decks[2] = { &deckA, &deckB };
    for (size_t d = 0; d < 2; ++d)
    {
        states[d].playing = decks[d]->isPlaying();
        states[d].grid = decks[d]->grid;
        // The planner reads the clock only of a deck that plays and has a grid, so others stay
        // empty.
        if (states[d].playing && states[d].grid)
            states[d].clock = decks[d]->renderClock();
    }
    return planLooperRecording (states, crossfader, deviceRate, bars);
}

} // namespace tesk
