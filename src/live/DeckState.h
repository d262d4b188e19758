#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>

/** A temporary pitch bend of a playing deck by the jog wheel: the deck plays at
    a bent rate until `releaseAt`, then the controller's tick restores `baseRate`. */
struct JogBend
{
    double baseRate = 1.0;          // the deck's playback rate before the bend
    std::uint32_t releaseAt = 0;    // controller milliseconds (wrapping)
    bool active = false;
};

/** Where a track would be had it never looped: taken when a loop starts in slip
    mode, read when the loop is left. */
struct SlipAnchor
{
    double position = 0.0;      // seconds on the track when anchored
    double timeMs = 0.0;        // high-resolution milliseconds when anchored
    double rate = 1.0;          // the deck's playback rate when anchored
    bool active = false;

    /** Seconds on the track at high-resolution time `nowMs`. */
    double runningPosition (double nowMs) const noexcept { return position + (nowMs - timeMs) / 1000.0 * rate; }
};

/** Everything the live controller keeps about one deck: what the player sees
    and changes. Message thread only; the deck's grid copy and stem mutes live in
    the engine's Deck and are kept in step by the controller. */
struct DeckState
{
    static constexpr int numPads = 4;
    static constexpr int numStemSlots = 6;

    struct Loop
    {
        double start = 0.0, end = 0.0;   // seconds
    };

    int index = 0;                       // 0 deck A, 1 deck B
    juce::String trackId;                // empty: no track
    bool playing = false;                // as last read back or set
    double position = 0.0;               // seconds, read back every tick
    double platterAngle = 0.0;           // degrees, not wrapped
    float meter = 0.0f;                  // deck output level, read back every tick
    bool synced = false;                 // the last sync matched within the pitch range
    bool syncLock = false;               // follows the other deck's tempo
    double trim = 0.0;                   // -1 .. 1 = -12 .. +12 dB
    bool playArmed = false;              // a start aligned to the other deck is pending
    bool playArmedBar = false;           // ... on a downbeat rather than a beat
    bool keyLock = true;
    double pitchRange = 8.0;             // percent: 8, 16 or 50
    double pitch = 0.0;                  // percent, unclamped; the rate is 1 + pitch / 100
    double eqHigh = 0.0, eqMid = 0.0, eqLow = 0.0;   // -1 .. 1, 0 flat
    double filter = 0.0;                 // -1 .. 1, 0 off
    double fader = 0.85;                 // 0 .. 1
    std::array<std::optional<double>, numPads> hotCues {};       // seconds
    std::array<bool, numStemSlots> stemMutes {};
    int soloStem = -1;
    std::optional<int> loopBeats;        // length of the active loop, when known
    std::optional<double> loopStart;     // seconds; present exactly while a loop is active
    std::optional<double> loopEnd;       // seconds; absent for beat loops
    std::optional<double> loopInPoint;   // seconds; a Loop-in waiting for Loop out
    std::optional<Loop> lastLoop;        // for reloop
    std::array<std::optional<double>, numPads> hotCueLoops {};   // beats stored with each pad
    bool slip = false;
    SlipAnchor slipAnchor;
    int beatJumpBeats = 4;
    std::uint32_t fxStems = 0;           // stem slots the filter and effects act on; 0 = all
    std::optional<std::array<double, numStemSlots>> mixStemGains;
    juce::String status;
    std::uint32_t statusTime = 0;        // controller milliseconds when the status was set
    std::array<bool, 3> fxOn {};         // echo, reverb, crush
    std::array<double, 3> fxAmount { 0.5, 0.5, 0.5 };
    double echoBeats = 0.75;
};
