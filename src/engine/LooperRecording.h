#pragma once

#include "engine/Deck.h"

#include <array>
#include <optional>

namespace tesk
{

/** What the looper strip's record action needs to know of one deck. */
struct LooperDeckState
{
    bool playing = false;
    std::optional<orvantis::BeatGrid> grid;
    std::optional<Deck::Clock> clock;   // the deck's render clock, empty when none was read
};

/** A recording to arm: the deck it follows, the engine sample of its first
    beat, the deck's effective tempo and the loop length. */
struct LooperRecording
{
    int deck = 0;
    int bars = 4;
    juce::int64 startSample = 0;
    double bpm = 0.0;
    double loopSeconds = 0.0;
};

/** Shown by the hub when no deck qualifies. */
inline constexpr const char* looperNoDeckText = "Play a deck first. The looper records in time with the playing deck.";

/** Plans a recording of `bars` bars in time with the playing deck: of the decks
    that play and have a beat grid, deck B when both do and the crossfader is
    right of centre, else the one that does (deck A when both). The recording
    starts on the next beat after 0.05 beat from the deck's render clock. Empty
    when no deck qualifies, its clock is missing or its tempo is not positive.
    `deviceRate` is the audio device's rate (44100 without a device). */
std::optional<LooperRecording> planLooperRecording (const std::array<LooperDeckState, 2>& decks,
                                                    double crossfader, double deviceRate, int bars);

/** The same from the engine's two decks (message thread). */
std::optional<LooperRecording> planLooperRecording (const Deck& deckA, const Deck& deckB,
                                                    double crossfader, double deviceRate, int bars);

} // namespace tesk
