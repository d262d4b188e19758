/*
 * Carries a deck's transport requests from the message thread to the audio thread and reports back
 * where playback stands. Calls such as load, play and seek post a numbered command and then record
 * the answer they expect; drainCommands executes the queue against `audio`, converts seconds to
 * frames once the media is ready, and publishes a snapshot. position() and isPlaying() give the
 * expected answer until `consumed` reaches the recorded count, then the published one. Commands
 * carry raw Media pointers, so `live` and `retired` hold each replaced media until a load queued
 * after it has been executed.
 */
#include "engine/Deck.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Counters are 32-bit and wrap; compare them as distances.
    bool reached (std::uint32_t counter, std::uint32_t mark) noexcept
    {
        // The unsigned difference read as signed survives a wrap: counter 2 against mark
        // 0xFFFFFFFE gives 4, so the mark is reached. The two must stay less than 2^31 apart.
        return (std::int32_t) (counter - mark) >= 0;
    }

    // Gate for using a media's frame count and sample rate on the audio thread; until it passes,
    // seeks and loops stay in seconds.
    bool isReady (const Deck::Media* m) noexcept
    {
        return m != nullptr && m->ready.load();
    }

    // Holds the media weakly, so a job still waiting in the pool does not keep a released media
    // alive and simply finishes. Once running, the locked pointer keeps the buffers alive until
    // decode returns, even if the deck has let go of them.
    class DecodeJob final : public juce::ThreadPoolJob
    {
    public:
        DecodeJob (std::weak_ptr<Deck::Media> m, juce::Array<juce::File> f)
            : juce::ThreadPoolJob ("Deck decode"), media (std::move (m)), files (std::move (f))
        {
        }

        JobStatus runJob() override
        {
            if (auto strong = media.lock())
                strong->decode (files);
            return jobHasFinished;
        }

    private:
        std::weak_ptr<Deck::Media> media;
        juce::Array<juce::File> files;
    };
}

Deck::Deck (int deckIndex, juce::ThreadPool& pool)
    : index (deckIndex), decodePool (pool)
{
    for (auto& g : stemGains)
        g.store (0.0f);
}

Deck::~Deck()
{
    // A running job may outlive the deck because it owns its media for the duration; the flag
    // makes it return early. `live` covers the current media and the replaced ones not yet
    // released.
    for (auto& m : live)
        m->cancelled.store (true);
}

//==============================================================================
void Deck::releaseConsumedRetired()
{
    const auto c = consumed.load();

    auto it = retired.begin();
    while (it != retired.end())
    {
        // A negative sequence means that no accepted load has replaced this media, so the audio
        // thread may still be playing it.
        if (it->sequence >= 0 && reached (c, (std::uint32_t) it->sequence))
        {
            // Taken out of the entry before the erase destroys it, as the pointer is still needed
            // to cancel the decode and to find the media in `live`.
            auto gone = std::move (it->media);
            it = retired.erase (it);
            gone->cancelled.store (true);
            live.erase (std::remove (live.begin(), live.end(), gone), live.end());
        }
        else
        {
            ++it;
        }
    }
}

void Deck::post (const Command& command)
{
    releaseConsumedRetired();

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    commandFifo.prepareToWrite (1, start1, size1, start2, size2);

    // A dropped command leaves `posted` unchanged, so nobody waits for a number the audio thread
    // will never reach.
    if (size1 + size2 < 1)
        return;

    commandSlots[(size_t) (size1 > 0 ? start1 : start2)] = command;
    // Counted before finishedWrite makes the slot visible; otherwise the audio thread could take
    // the command first and push `consumed` past `posted`. If 41 were posted before, this command
    // is number 42 and has been executed once `consumed` reaches 42.
    const auto number = posted.fetch_add (1) + 1;
    commandFifo.finishedWrite (1);

    // A replaced media may be released only once the audio thread has executed a
    // load that took its place. Entries are numbered here, by the first load that
    // was actually queued, so a load dropped by a full queue never lets the media
    // the audio thread still plays be freed.
    if (command.kind == Command::load)
        for (auto& r : retired)
            if (r.sequence < 0)
                r.sequence = (juce::int64) number;
}

// Call after post, since the mark is the current `posted` count. If the queue was full, the count
// did not move and the expected answer lasts only until the earlier commands are taken.
void Deck::recordPending (double seconds, bool playingState)
{
    pendingPositionValid = true;
    pendingPosition = seconds;
    pendingCount = posted.load();
    pendingPlaying = playingState;
}

bool Deck::pendingAnswers() const noexcept
{
    return ! reached (consumed.load(), pendingCount);
}

bool Deck::commandsTaken() const noexcept
{
    return reached (consumed.load(), posted.load());
}

void Deck::recordPendingState (bool playingState)
{
    // A position jump the audio thread has already taken must not answer again
    // while this command waits: the published position has moved on since.
    if (! pendingAnswers())
        pendingPositionValid = false;
    // A jump still waiting keeps its position and gets the later mark: after a seek to 10 s
    // (number 5) and a play (number 6), position() answers 10 until `consumed` reaches 6. The test
    // above must therefore run before pendingCount is overwritten.
    pendingPlaying = playingState;
    pendingCount = posted.load();
}

void Deck::play()
{
    // With media that is not ready yet, play is still queued: the expected answer is true at
    // first, then the published state stays false until the media is ready.
    if (media == nullptr)
        return;
    Command c;
    c.kind = Command::play;
    post (c);
    recordPendingState (true);
}

void Deck::pause()
{
    Command c;
    c.kind = Command::pause;
    post (c);
    recordPendingState (false);
}

void Deck::seek (double seconds)
{
    // The duration is 0 until the media is ready, so an early seek skips the upper clamp here and
    // gets it in resolveSeekAndLoop.
    const auto d = duration();
    if (d > 0 && seconds > d)
        seconds = d;
    // The negated test turns NaN into 0 along with negative targets.
    if (! (seconds > 0))
        seconds = 0;

    // Read before recordPending overwrites the expected state; a seek does not change whether the
    // deck plays.
    const auto playingState = isPlaying();

    Command c;
    c.kind = Command::seek;
    c.a = seconds;
    post (c);
    recordPending (seconds, playingState);
}

void Deck::nudge (double seconds)
{
    // Starts from a jump still waiting, so quick nudges add up: from 10 s, two of +0.5 s answer
    // 10.5 and then 11. The command carries the offset, not this target, because the audio thread
    // adds it to its own, possibly later, position.
    const auto base = (pendingPositionValid && pendingAnswers()) ? pendingPosition : clockPosition.load();
    auto target = base + seconds;
    if (! (target > 0))
        target = 0;

    const auto playingState = isPlaying();

    Command c;
    c.kind = Command::nudge;
    c.a = seconds;
    post (c);
    recordPending (target, playingState);
}

double Deck::position() const
{
    if (pendingPositionValid && pendingAnswers())
        return pendingPosition;
    return clockPosition.load();
}

double Deck::duration() const
{
    if (media == nullptr || ! media->ready.load())
        return 0.0;
    return (double) media->frames.load() / media->sampleRate.load();
}

bool Deck::isLoaded() const
{
    return media != nullptr && media->ready.load() && ! media->failed.load();
}

bool Deck::isPlaying() const
{
    if (pendingAnswers())
        return pendingPlaying;
    return clockPlaying.load();
}

// Exactly one side sounds: with stems the track gain is 0, without them every stem gain is 0. All
// slots are rewritten, which also silences those left over from a load with more stems.
void Deck::applyVoiceGains()
{
    if (hasStems)
    {
        trackGain.store (0.0f);
    }
    else if (voiceGains.empty())
    {
        trackGain.store (1.0f);
    }
    else
    {
        double sum = 0;
        for (auto& [kind, gain] : voiceGains)
            sum += gain;
        // A plain track cannot be split by voice, so it plays at the mean of the voice gains: 1.0
        // and 0.5 give 0.75.
        trackGain.store ((float) (sum / (double) voiceGains.size()));
    }

    for (int j = 0; j < maxStems; ++j)
    {
        float g = 0.0f;

        // Mute wins over solo: a stem that is both stays silent. A negative solo means none is
        // chosen.
        if (hasStems && j < (int) stemKinds.size() && ! mutes[(size_t) j] && (solo < 0 || solo == j))
        {
            const auto found = voiceGains.find (stemKinds[(size_t) j]);
            g = found != voiceGains.end() ? (float) found->second : 1.0f;
        }

        stemGains[(size_t) j].store (g);
    }
}

//==============================================================================
void Deck::load (const juce::File& file,
                 const std::vector<orvantis::StemFile>& stems,
                 const std::optional<orvantis::BeatGrid>& newGrid)
{
    auto m = std::make_shared<Media>();
    stemKinds.clear();

    juce::Array<juce::File> files;

    // A single stem is treated as a plain track: `file` is decoded and stemKinds stays empty,
    // which makes hasStems false below.
    if (stems.size() <= 1)
    {
        files.add (file);
        m->stemCount.store (1);
    }
    else
    {
        for (size_t i = 0; i < stems.size() && i < (size_t) maxStems; ++i)
        {
            files.add (stems[i].file);
            stemKinds.push_back (stems[i].kind);
        }
        m->stemCount.store ((int) stemKinds.size());
    }

    hasStems = ! stemKinds.empty();
    filePath = file.getFullPathName();

    // Retire the old media before the pointer is replaced. It stays at -1 until post queues a
    // load, so it survives even when this load is dropped.
    if (media != nullptr)
        retired.push_back ({ media, -1 });

    media = m;
    live.push_back (m);

    // The pool deletes the job when it has finished. Decoding may complete before or after the
    // load command is executed; the audio thread checks `ready` either way.
    decodePool.addJob (new DecodeJob (m, files), true);

    mutes.fill (false);
    solo = -1;
    voiceGains.clear();
    // Publishes from hasStems, stemKinds, mutes, solo and voiceGains, so all of them must already
    // describe the new media.
    applyVoiceGains();
    transitionEcho.store (0.0f);
    transitionEchoBeats.store (0.75f);

    grid = newGrid;
    bpm.store (grid.has_value() ? grid->bpm : 0.0);

    const auto start = grid.has_value() ? grid->firstBeat : 0.0;

    Command c;
    c.kind = Command::load;
    c.a = start;
    c.media = m.get();
    post (c);

    recordPending (start, false);
}

//==============================================================================
std::optional<Deck::Clock> Deck::renderClock() const
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto before = clockSeq.load();
        // An odd count means publishSnapshot is between its two increments; the try is used up and
        // the loop goes round again.
        if ((before & 1) != 0)
            continue;

        Clock clock;
        clock.position = clockPosition.load();
        clock.sample = clockSample.load();
        clock.rate = clockRate.load();
        const auto isRunning = clockPlaying.load();

        // A changed count means the fields may mix two snapshots, so they are discarded.
        if (clockSeq.load() != before)
            continue;

        if (! isRunning)
            return std::nullopt;

        return clock;
    }

    return std::nullopt;
}

// Changes only `audio` and leaves targets in seconds, because the media may not be ready;
// resolveSeekAndLoop turns them into frames afterwards.
void Deck::execute (const Command& command) noexcept
{
    auto& t = audio;

    switch (command.kind)
    {
        case Command::load:
            t.position = 0;
            t.playing = false;
            t.media = command.media;
            t.loopStart = t.loopEnd = -1;
            t.readCursor = 0;
            t.alignPending = false;
            // The cue point waits as a pending seek, since the new media's sample rate may not be
            // known yet.
            t.seekPending = true;
            t.seekTarget = command.a;
            t.loopStartFrame = t.loopEndFrame = -1;
            t.clearTransitionEcho = true;
            t.reset = true;
            break;

        case Command::play:
            if (t.media != nullptr)
            {
                t.playing = true;
                t.reset = true;
                t.brakeRemaining = 0;
            }
            break;

        case Command::pause:
            t.playing = false;
            t.alignPending = false;
            t.brakeRemaining = 0;
            break;

        case Command::seek:
            t.seekPending = true;
            t.seekTarget = command.a;
            t.reset = true;
            break;

        case Command::nudge:
            // An offset needs the media's sample rate, so a nudge that arrives before the media is
            // ready has no effect.
            if (isReady (t.media))
            {
                t.position += command.a * t.media->sampleRate.load();
                if (! (t.position > 0))
                    t.position = 0;
                t.reset = true;
            }
            break;

        case Command::setLoop:
            t.loopStart = command.a;
            t.loopEnd = command.b;
            // Clearing the frame bounds makes resolveSeekAndLoop recompute them from the new
            // seconds.
            t.loopStartFrame = t.loopEndFrame = -1;
            break;

        case Command::clearLoop:
            t.loopStartFrame = t.loopEndFrame = -1;
            t.loopStart = t.loopEnd = -1;
            break;

        case Command::startAligned:
            t.alignTarget = command.a;
            t.alignStart = command.b;
            t.alignDeck = command.deck;
            t.alignPending = true;
            break;

        case Command::brake:
            // The length is converted to output frames: 0.5 s at 44.1 kHz is 22050. Total and
            // remaining start out equal.
            if (t.playing)
                t.brakeTotal = t.brakeRemaining = command.a * t.deviceRate;
            break;

        default:
            break;
    }
}

void Deck::resolveSeekAndLoop() noexcept
{
    auto& t = audio;
    // Pending values are kept, and the next callback tries again.
    if (! isReady (t.media))
        return;

    const auto sr = t.media->sampleRate.load();
    const auto frames = (double) t.media->frames.load();

    // The seek comes first because the loop below folds the position it has set.
    if (t.seekPending)
    {
        auto target = t.seekTarget * sr;
        if (! (target > 0))
            target = 0;
        if (target > frames)
            target = frames;
        t.position = target;
        t.seekPending = false;
        t.reset = true;
    }

    if (t.loopStart >= 0 && t.loopStartFrame < 0)
    {
        const auto start = std::round (t.loopStart * sr);
        const auto end = std::round (sr * t.loopEnd);

        // Refuses loops that round to nothing, are reversed or are not finite, before the
        // conversion to integers. The bounds stay at -1, so loopEngaged() is false.
        if (! (start < end) || ! std::isfinite (start) || ! std::isfinite (end))
        {
            t.loopStartFrame = t.loopEndFrame = -1;
        }
        else
        {
            t.loopStartFrame = (juce::int64) start;
            t.loopEndFrame = (juce::int64) end;

            if (t.position >= end)
            {
                // Folds a position past the end back into the loop at the same phase: with a loop
                // of 100 to 150, frame 175 becomes 125. A position before the start is left to
                // play into the loop.
                t.position = start + std::fmod (t.position - start, end - start);
                t.reset = true;
            }
        }
    }
}

void Deck::publishSnapshot (juce::int64 engineSampleClock) noexcept
{
    const auto& t = audio;
    const auto ready = isReady (t.media);

    double seconds = 0;
    // While the media is not ready, the waiting seek target is shown instead of 0, so the cue
    // point is visible during decoding.
    if (ready)
        seconds = t.position / t.media->sampleRate.load();
    else if (t.seekPending)
        seconds = t.seekTarget;

    // The first increment makes the count odd and the second makes it even again; renderClock
    // relies on the field writes staying between them.
    clockSeq.fetch_add (1);
    clockPosition.store (seconds);
    clockSample.store (engineSampleClock);
    clockRate.store (rate.load());
    clockPlaying.store (t.playing && ready);
    clockSeq.fetch_add (1);
}

void Deck::drainCommands (juce::int64 engineSampleClock) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The waiting commands may wrap round the end of the ring, hence two spans, executed in
    // posting order.
    commandFifo.prepareToRead (commandFifo.getNumReady(), start1, size1, start2, size2);

    for (int i = 0; i < size1; ++i)
        execute (commandSlots[(size_t) (start1 + i)]);
    for (int i = 0; i < size2; ++i)
        execute (commandSlots[(size_t) (start2 + i)]);

    const auto taken = size1 + size2;
    // Runs even when no command was waiting, so that a seek or loop held back for decoding takes
    // effect once the media is ready.
    resolveSeekAndLoop();
    commandFifo.finishedRead (taken);

    // The snapshot goes out before the commands count as taken: a reader that
    // sees them taken falls back on the published position, which must
    // already be the one they moved to.
    publishSnapshot (engineSampleClock);
    consumed.fetch_add ((std::uint32_t) taken);
}

void Deck::processAlignedStart (const Deck& deckA, const Deck& deckB, int numFrames, double engineRate) noexcept
{
    auto& t = audio;
    if (! t.alignPending || (t.alignDeck != 0 && t.alignDeck != 1))
        return;

    const auto& ref = t.alignDeck == 0 ? deckA : deckB;
    const auto& r = ref.audio;

    if (! isReady (r.media) || ! r.playing)
        return;

    // A reference deck held at rate 0 (or a nonsense rate) never reaches its
    // target moment: keep waiting rather than dividing by it.
    const auto refRate = ref.rate.load();
    const auto rs = r.media->sampleRate.load();
    if (! (refRate > 0) || ! std::isfinite (refRate) || ! (engineRate > 0) || ! (rs > 0))
        return;

    // Output frames until the reference reaches its target: frames still to go divided by frames
    // advanced per output frame. At 44.1 kHz throughout, target 10 s and position 440900 give 100
    // at rate 1 and 50 at rate 2.
    const auto f = (t.alignTarget * rs - r.position) / (rs * refRate / engineRate);

    // The moment lies beyond this sub-block, so the start stays pending and is worked out again
    // next time.
    if (! std::isfinite (f) || f >= numFrames)
        return;

    if (f < 0)
    {
        // The moment has passed, so this deck enters further in by the time missed: f = -441 at
        // 44.1 kHz and rate 1 adds 0.01 s to alignStart.
        const auto start = t.alignStart + (-f / engineRate) * rate.load();
        t.seekTarget = start > 0 ? start : 0;
        t.startOffset = 0;
    }
    else
    {
        t.seekTarget = t.alignStart > 0 ? t.alignStart : 0;
        // Rounded up so the deck does not start before the moment: f = 99.2 gives an offset of
        // 100.
        t.startOffset = f > 0 ? (int) std::ceil (f) : 0;
    }

    t.seekPending = true;
    t.playing = true;
    t.reset = true;
    t.alignPending = false;

    // Resolved here because drainCommands has its next turn only in the following callback. If the
    // media is not ready, the seek stays pending for resolveSeekAndLoop.
    if (isReady (t.media))
    {
        t.position = std::min (t.seekTarget * t.media->sampleRate.load(), (double) t.media->frames.load());
        t.seekPending = false;
    }
}
