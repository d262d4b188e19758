// The live controller's hot cues, loops with slip mode, beat jumps, deck
// effects and browse selection.

#include "live/LiveDecks.h"

#include "app/Analytics.h"
#include "engine/DeckEngine.h"

#include <cmath>

using namespace orvantis;

namespace
{
    // Without a beat grid, one beat counts as half a second.
    constexpr double secondsPerBeatWithoutGrid = 0.5;

    /** The time `beats` beats after `seconds`, on the grid or at 120 BPM without one. */
    double beatsLater (const std::optional<BeatGrid>& grid, double seconds, double beats)
    {
        // Counted on the grid's beat numbers; negative beats go back. Without a grid, 4 beats
        // after 10 s is 12 s.
        return grid ? grid->beatTime (grid->beatAt (seconds) + beats) : seconds + beats * secondsPerBeatWithoutGrid;
    }

    double nearestBeat (const BeatGrid& grid, double seconds)
    {
        return grid.beatTime (std::round (grid.beatAt (seconds)));
    }

    void postLoop (Deck& deck, double startSeconds, double endSeconds)
    {
        Deck::Command c;
        c.kind = Deck::Command::setLoop;
        c.a = startSeconds;
        c.b = endSeconds;
        deck.post (c);
    }

    int stemCount (const Deck& deck)
    {
        // A deck without stems counts 0, so any stored stem choice reads as none.
        return deck.hasStems ? (int) deck.stemKinds.size() : 0;
    }

    /** The lowest selected slot below `count`, or -1. */
    int lowestSlot (std::uint32_t mask, int count)
    {
        // The limit of 32 keeps the shift within the width of the mask.
        for (int j = 0; j < count && j < 32; ++j)
            if ((mask >> j) & 1u)
                return j;
        return -1;
    }

    // The two tables go together by index, and stepEchoBeats() relies on their having five
    // entries.
    constexpr double echoLengths[] = { 0.25, 0.5, 0.75, 1.0, 2.0 };
    constexpr const char* echoLabels[] = { "1/4", "1/2", "3/4", "1", "2" };
}

void LiveDecks::anchorSlip (int d, double positionSeconds)
{
    // Records where the track is, when, and how fast it runs. Anchored at 30 s with rate 1.05, it
    // would be at 30 + 4 * 1.05 = 34.2 s four seconds later. Callers do this only while no anchor
    // is active, so changing from loop to loop still leads back to the first departure.
    auto& s = decks[(size_t) d];
    s.slipAnchor.position = positionSeconds;
    s.slipAnchor.timeMs = clock.hiResMillis();
    s.slipAnchor.rate = engine.deck (d).tempo;
    s.slipAnchor.active = true;
}

void LiveDecks::writeBackPads (int d)
{
    // Cues are stored with the library's track, so they are there at its next load; without a
    // track nothing is written.
    auto* t = trackOf (d);
    if (t == nullptr)
        return;
    const auto& s = decks[(size_t) d];
    for (size_t i = 0; i < (size_t) DeckState::numPads; ++i)
    {
        t->hotCues[i] = s.hotCues[i];
        t->hotCueLoops[i] = s.hotCueLoops[i];
    }
    app.library.changed();
}

//==============================================================================
void LiveDecks::hotCue (int d, int pad)
{
    // A pad that is set jumps to its cue and starts the loop stored with it. An empty pad stores
    // the active loop if there is one, otherwise the current position.
    auto* t = trackOf (d);
    if (t == nullptr || pad < 0 || pad >= DeckState::numPads)
        return;
    auto& s = decks[(size_t) d];
    auto& D = engine.deck (d);
    const auto grid = usableGrid (*t);
    const auto p = (size_t) pad;

    if (s.hotCues[p])
    {
        const double cuePosition = *s.hotCues[p];
        double target = cuePosition;
        if (quantize && grid && D.isPlaying())
        {
            // Land on the cue's beat at the phase the deck has now, so the beat goes on.
            const double beat = grid->beatAt (D.position());
            // With the cue on beat 32 and the deck at beat 100.3, the jump goes to beat 32.3.
            target = grid->beatTime (std::round (grid->beatAt (cuePosition)) + (beat - std::floor (beat)));
        }
        D.seek (juce::jmax (target, 0.0));

        if (s.hotCueLoops[p])
        {
            const double beats = *s.hotCueLoops[p];
            // The loop begins at the cue itself, not at the shifted target of the jump.
            const double start = cuePosition;
            const double end = beatsLater (grid, start, beats);
            if (s.slip && ! s.slipAnchor.active)
                anchorSlip (d, D.position());
            s.loopStart = start;
            s.loopEnd = end;
            // The whole number serves as the loop's length in beats; the exact end is in loopEnd,
            // which takes precedence wherever the end is needed.
            s.loopBeats = (int) std::round (beats);
            s.lastLoop = DeckState::Loop { start, end };
            postLoop (D, start, end);
        }
        return;
    }

    std::optional<double> loopEnd;
    if (s.loopStart)
    {
        if (s.loopEnd)
            loopEnd = s.loopEnd;
        else if (s.loopBeats)
            loopEnd = beatsLater (grid, *s.loopStart, *s.loopBeats);
    }

    if (loopEnd)
    {
        const double start = *s.loopStart;
        s.hotCues[p] = start;
        // The length is kept in beats, to the nearest quarter on a grid: 7.9 beats becomes
        // round(31.6) / 4 = 8. Without a grid, a loop of 3 s is stored as 6 beats.
        s.hotCueLoops[p] = grid ? std::round (4.0 * (grid->beatAt (*loopEnd) - grid->beatAt (start))) / 4.0
                                : (*loopEnd - start) / secondsPerBeatWithoutGrid;
        setStatus (d, "Loop saved on pad " + juce::String (pad + 1));
    }
    else
    {
        const double position = D.position();
        s.hotCues[p] = (quantize && grid) ? nearestBeat (*grid, position) : position;
        s.hotCueLoops[p].reset();
    }
    writeBackPads (d);
}

void LiveDecks::clearCue (int d, int pad)
{
    if (pad < 0 || pad >= DeckState::numPads)
        return;
    auto& s = decks[(size_t) d];
    s.hotCues[(size_t) pad].reset();
    s.hotCueLoops[(size_t) pad].reset();
    writeBackPads (d);
}

void LiveDecks::toggleLoop (int d, int beats)
{
    auto* t = trackOf (d);
    if (t == nullptr)
        return;
    auto& s = decks[(size_t) d];
    auto& D = engine.deck (d);

    // Pressing the length of the running beat loop leaves it. A loop with an explicit end, from
    // Loop out, a pad or reloop, is replaced instead, even at the same length.
    if (s.loopStart && s.loopBeats == beats && ! s.loopEnd)
    {
        leaveLoop (d);
        return;
    }

    const double p = D.position();
    const auto grid = usableGrid (*t);
    double start = p, end = 0.0;
    if (grid)
    {
        // The beat just reached, forgiving a press up to 0.02 beat early.
        if (quantize)
            start = grid->beatTime (std::floor (grid->beatAt (p) + 0.02));
        // Counted from the snapped start rather than the position, so the loop has exactly the
        // length asked for.
        end = grid->beatTime (grid->beatAt (start) + beats);
    }
    else
    {
        end = p + beats * secondsPerBeatWithoutGrid;
    }

    // A paused deck would not have moved on, so there is nothing to return to and no anchor is
    // taken.
    if (s.slip && ! s.slipAnchor.active && D.isPlaying())
        anchorSlip (d, p);

    s.loopStart = start;
    // An empty loopEnd marks this as a beat loop, which the test at the top relies on; lastLoop
    // keeps the end for reloop.
    s.loopEnd.reset();
    s.loopBeats = beats;
    s.lastLoop = DeckState::Loop { start, end };
    postLoop (D, start, end);
}

void LiveDecks::loopIn (int d)
{
    auto* t = trackOf (d);
    if (t == nullptr)
        return;
    const auto grid = usableGrid (*t);
    double point = engine.deck (d).position();
    if (quantize && grid)
        point = nearestBeat (*grid, point);
    // Only remembered here: a loop already running goes on until Loop out replaces it.
    decks[(size_t) d].loopInPoint = point;
    setStatus (d, "Loop in: press Loop out to close the loop");
}

void LiveDecks::loopOut (int d)
{
    auto& s = decks[(size_t) d];
    auto* t = trackOf (d);
    if (t == nullptr || ! s.loopInPoint)
    {
        // With no Loop in waiting, the button acts as the exit of a running loop.
        if (s.loopStart)
            leaveLoop (d);
        return;
    }

    auto& D = engine.deck (d);
    const auto grid = usableGrid (*t);
    const double in = *s.loopInPoint;
    const double position = D.position();
    double out = position;
    if (grid && quantize)
    {
        out = nearestBeat (*grid, out);
        // Snapping can put both ends on one beat: in at beat 8 and a press at 8.3 gives 8 again,
        // so the loop ends at beat 9.
        if (out <= in + 0.001)
            out = grid->beatTime (grid->beatAt (in) + 1.0);  // at least one beat
    }

    // Catches a press at or before the in point when nothing was snapped. The in point stays, so
    // Loop out can be pressed again later.
    if (out <= in + 0.01)
    {
        setStatus (d, "Loop out has to come after Loop in");
        return;
    }

    // Anchored at the deck's real position, since the snapped end may lie a little before or after
    // it.
    if (s.slip && ! s.slipAnchor.active && D.isPlaying())
        anchorSlip (d, position);

    s.loopStart = in;
    s.loopEnd = out;
    if (grid)
        s.loopBeats = (int) std::round (grid->beatAt (out) - grid->beatAt (in));
    else
        s.loopBeats.reset();
    s.lastLoop = DeckState::Loop { in, out };
    // Used up, so that the next Loop out leaves this loop instead of closing another.
    s.loopInPoint.reset();
    postLoop (D, in, out);
    Analytics::event ("manual_loop", {});
}

void LiveDecks::reloop (int d)
{
    auto& s = decks[(size_t) d];
    // Works as a toggle: leaves a running loop, or else starts the last one again from its
    // beginning.
    if (s.loopStart)
    {
        leaveLoop (d);
        return;
    }
    auto* t = trackOf (d);
    if (! s.lastLoop || t == nullptr)
        return;

    const auto grid = usableGrid (*t);
    const auto loop = *s.lastLoop;
    s.loopStart = loop.start;
    s.loopEnd = loop.end;
    if (grid)
        s.loopBeats = (int) std::round (grid->beatAt (loop.end) - grid->beatAt (loop.start));
    else
        s.loopBeats.reset();
    auto& D = engine.deck (d);
    postLoop (D, loop.start, loop.end);
    D.seek (loop.start);
}

void LiveDecks::leaveLoop (int d)
{
    auto& s = decks[(size_t) d];
    auto& D = engine.deck (d);

    // The loop is cleared before the slip jump below, whose target usually lies outside it.
    // lastLoop is kept for reloop.
    Deck::Command c;
    c.kind = Deck::Command::clearLoop;
    D.post (c);
    s.loopBeats.reset();
    s.loopStart.reset();
    s.loopEnd.reset();

    if (s.slipAnchor.active)
    {
        double target = s.slipAnchor.runningPosition (clock.hiResMillis());
        // Stay clear of the very end; while the length is still unknown (the media
        // is decoding) there is no limit rather than a jump back to the start.
        const double duration = D.duration();
        if (duration > 0.0)
            target = juce::jmin (target, juce::jmax (0.0, duration - 0.05));
        D.seek (target);
        // The anchor serves for one return; the next loop takes a new one.
        s.slipAnchor.active = false;
    }
}

void LiveDecks::toggleSlip (int d)
{
    auto& s = decks[(size_t) d];
    s.slip = ! s.slip;
    // Switching on takes no anchor, so a loop that is already running is left without a jump.
    // Switching off drops the anchor, and the track then plays on from inside the loop.
    if (s.slip)
    {
        setStatus (d, "Slip on: leaving a loop returns to where the track would be");
    }
    else
    {
        s.slipAnchor.active = false;
        setStatus (d, "Slip off");
    }
}

void LiveDecks::beatJump (int d, int beats)
{
    auto* t = trackOf (d);
    if (t == nullptr)
        return;
    auto& s = decks[(size_t) d];
    auto& D = engine.deck (d);
    const auto grid = usableGrid (*t);

    const double p = D.position();
    const double target = beatsLater (grid, p, beats);
    // A jump past either end is refused rather than cut short, which would lose the beat. It is
    // also refused forwards while the length still reads 0.
    if (target < 0.0 || target > D.duration())
        return;

    // An active loop moves along by the same number of beats: a jump of 4 turns beats 16 to 20
    // into 20 to 24. Left in place, it would no longer surround the playing position.
    if (s.loopStart)
    {
        const double start = *s.loopStart;
        const double end = s.loopEnd ? *s.loopEnd : beatsLater (grid, start, s.loopBeats.value_or (4));
        const double newStart = beatsLater (grid, start, beats);
        const double newEnd = beatsLater (grid, end, beats);
        s.loopStart = newStart;
        // Stays empty for a beat loop, so toggleLoop() still recognises it as one.
        if (s.loopEnd)
            s.loopEnd = newEnd;
        postLoop (D, newStart, newEnd);
    }

    D.seek (target);
    // Set at once, so the shown position does not lag until the next tick reads it back.
    s.position = target;
    Analytics::event ("beat_jump", {});
}

//==============================================================================
void LiveDecks::toggleEffect (int d, Deck::Effect effect)
{
    // The effects count from 1 and the arrays from 0: echo, reverb and crush are slots 0, 1 and 2.
    // Other values are ignored.
    const int i = (int) effect - 1;
    if (i < 0 || i > 2)
        return;
    auto& on = decks[(size_t) d].fxOn[(size_t) i];
    on = ! on;
    if (on)
    {
        static const char* const names[] = { "echo", "reverb", "crush" };
        juce::NamedValueSet params;
        params.set ("effect", names[i]);
        Analytics::event ("deck_effect", params);
    }
    publishEffects (d);
}

void LiveDecks::setEffectAmount (int d, Deck::Effect effect, double amount)
{
    const int i = (int) effect - 1;
    // A NaN would pass through the limits below, so it is refused first.
    if (i < 0 || i > 2 || ! std::isfinite (amount))
        return;
    decks[(size_t) d].fxAmount[(size_t) i] = juce::jlimit (0.0, 1.0, amount);
    publishEffects (d);
}

void LiveDecks::stepEchoBeats (int d, int step)
{
    auto& s = decks[(size_t) d];
    int index = 2;  // 3/4 beat when the length is none of the table's
    for (int i = 0; i < 5; ++i)
        if (std::abs (echoLengths[i] - s.echoBeats) <= 1e-6)
            index = i;

    // Stops at both ends instead of wrapping. From 0.6 beat, which is not in the table, one step
    // up goes from 3/4 to 1 beat.
    index = juce::jlimit (0, 4, index + step);
    s.echoBeats = echoLengths[index];
    publishEffects (d);
    setStatus (d, juce::String ("Echo ") + echoLabels[index] + (echoLengths[index] <= 1.0 ? " beat" : " beats"));
}

void LiveDecks::setEchoBeats (int d, double beats)
{
    if (! std::isfinite (beats))
        return;
    // Takes lengths outside the table too; stepEchoBeats() returns to the table from there.
    decks[(size_t) d].echoBeats = beats;
    publishEffects (d);
}

void LiveDecks::cycleFxStems (int d)
{
    auto& s = decks[(size_t) d];
    auto& D = engine.deck (d);
    const int n = stemCount (D);
    if (n == 0)
    {
        setStatus (d, "Effects on one stem need the track's stems");
        return;
    }

    // Goes from all stems through each slot and back to all: with four stems the mask runs 0, 1,
    // 2, 4, 8, 0. A stored slot that this track does not have also leads back to all.
    std::uint32_t mask = 0;
    if (s.fxStems == 0)
    {
        mask = 1;
    }
    else
    {
        const int j = lowestSlot (s.fxStems, n);
        mask = (j >= 0 && j + 1 < n) ? (1u << (j + 1)) : 0u;
    }

    s.fxStems = mask;
    D.fxStems.store ((int) mask);
    setStatus (d, "Filter and effects on: " + fxStemsLabel (d));
}

juce::String LiveDecks::fxStemsLabel (int d) const
{
    const auto& D = engine.deck (d);
    // A mask without a slot on this track reads "All", which also keeps the index into stemKinds
    // in range.
    const int j = lowestSlot (decks[(size_t) d].fxStems, stemCount (D));
    if (j < 0)
        return "All";
    return juce::String (stemShortName (D.stemKinds[(size_t) j]));
}

void LiveDecks::moveBrowse (int step)
{
    // The browse list comes first; the whole library stands in when it is empty.
    juce::StringArray list = browseIds;
    if (list.isEmpty())
        for (const auto& t : app.library.tracks)
            list.add (t.id);
    if (list.isEmpty())
        return;

    const int last = list.size() - 1;
    const int i = list.indexOf (browseSelection);
    // A selection that is not in the list starts at the first entry going down and at the last
    // going up; otherwise the step stops at the ends.
    const int next = i < 0 ? (step > 0 ? 0 : last) : juce::jlimit (0, last, i + step);
    browseSelection = list[next];
    app.setScreen (Screen::LiveDecks);
}
