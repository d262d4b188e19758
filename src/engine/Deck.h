#pragma once

#include "engine/TimeStretcher.h"
#include "library/BeatGrid.h"
#include "library/StemFile.h"
#include "library/StemKind.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

/** One playback deck of the engine (index 0 is deck A, 1 is deck B).

    Three groups of state keep the audio thread free of locks:
    - message-thread state (what the controller set and believes);
    - published atomics (parameters the message thread writes and the audio thread
      reads each block, plus what the audio thread publishes back);
    - the audio-thread transport in `audio`, touched only by the audio thread.

    The message thread changes the transport only through commands posted into a
    single-producer, single-consumer queue; the audio thread drains it at the start
    of every callback and publishes a sequence-counted snapshot of the transport. */
class Deck
{
public:
    static constexpr int maxStems = 6;
    static constexpr int maxBlockFrames = 512;
    static constexpr int stretchInputFrames = 65536;
    /** Length of the fade when stems move onto or off the effects path under key
        lock (about 11 ms at 44.1 kHz). */
    static constexpr int routingFadeFrames = 512;

    //==========================================================================
    /** Decoded audio of one load: a plain track (one slot) or up to six stems,
        16-bit interleaved stereo, filled block by block while it may already play. */
    struct Media
    {
        std::atomic<int> stemCount { 1 };
        std::atomic<bool> ready { false };
        std::atomic<bool> failed { false };
        std::atomic<bool> cancelled { false };
        std::atomic<juce::int64> frames { 0 };
        std::atomic<double> sampleRate { 44100.0 };
        std::array<std::vector<std::int16_t>, maxStems> stems;
        std::atomic<juce::int64> decodedFrames { 0 };

        static constexpr int blockFrames = 32768;

        /** Opens one file per stem slot and decodes them (decode pool thread).
            Returns early, keeping what it has, once `cancelled` is set. */
        void decode (const juce::Array<juce::File>& files);
    };

    /** The deck effects; their per-effect state is indexed by value - 1. */
    enum Effect : int { none = 0, echo = 1, reverb = 2, crush = 3 };

    struct Command
    {
        enum Kind : std::int32_t
        {
            load = 0, play = 1, pause = 2, seek = 3, nudge = 4,
            setLoop = 5, clearLoop = 6, startAligned = 7, brake = 8
        };

        std::int32_t kind = play;
        double a = 0.0;
        double b = 0.0;
        std::int32_t deck = 0;
        Media* media = nullptr;
    };

    /** A replaced media and the `posted` count at which the command replacing it
        was queued; -1 while no accepted load command has replaced it yet. */
    struct Retired
    {
        std::shared_ptr<Media> media;
        juce::int64 sequence = -1;
    };

    struct Clock
    {
        double position = 0.0;     // seconds
        juce::int64 sample = 0;    // engine sample clock at the start of the publishing callback
        double rate = 1.0;
    };

    /** The transport as the audio thread runs it. Audio thread only. */
    struct AudioTransport
    {
        Media* media = nullptr;          // audioMedia
        bool playing = false;
        bool stretching = true;
        bool reset = true;               // the stretchers must be primed before their next output
        bool direct = false;             // key lock at rate 1 plays the source past the stretchers
        double position = 0.0;           // media frames
        juce::int64 readCursor = 0;      // media frames
        double inputCarry = 0.0;
        double seekTarget = 0.0;         // seconds
        bool seekPending = false;
        double loopStart = -1.0, loopEnd = -1.0;               // seconds
        juce::int64 loopStartFrame = -1, loopEndFrame = -1;    // media frames
        int alignDeck = 0;
        double alignTarget = 0.0;        // seconds on the reference deck
        double alignStart = 0.0;         // seconds on this deck
        bool alignPending = false;
        int startOffset = 0;             // frames
        double deviceRate = 44100.0;
        double brakeTotal = 0.0, brakeRemaining = 0.0;         // output frames
        int fxMask = 0;
        /** The stems whose signal is in fxBus this block: fxMask, plus the routing
            a routing fade is still fading out. The signal chain routes by this. */
        int fxBusMask = 0;
        /** A routing fade: what the stretchers played under the previous routing,
            rendered on past the switch into routingFadeBus, fades out while the
            re-primed stretchers fade in. */
        int routingFadeDone = 0, routingFadeLeft = 0;    // output frames
        int routingFadeMask = 0;                           // the routing fading out
        bool routingReprime = false;                       // the pending prime is the fade's own
        std::array<float, 1 + maxStems> currentGains {};
        juce::int64 decodedLimit = 0;
        /** Set by every executed load: the signal chain clears its transition
            echo (delay line and low-pass state) and then clears this flag. */
        bool clearTransitionEcho = false;
    };

    //==========================================================================
    /** The deck decodes on `decodePool` (the engine's "Orvantis deck decode" pool). */
    Deck (int index, juce::ThreadPool& decodePool);
    ~Deck();

    // message thread -----------------------------------------------------------
    /** Replaces the media with a track, or with its stems when at least two are
        given (the first six, in order); cues to the grid's first beat. Never fails:
        an unreadable file shows up later as failed media (isLoaded() false). */
    void load (const juce::File& file,
               const std::vector<orvantis::StemFile>& stems = {},
               const std::optional<orvantis::BeatGrid>& newGrid = std::nullopt);

    /** Releases media the audio thread can no longer reach, then queues the
        command; a full queue (127 waiting) drops it silently. */
    void post (const Command& command);

    /** Posts play when the deck has media; isPlaying() answers true at once. */
    void play();
    void pause();
    /** Seeks to a target in seconds, clamped to the ready media's length and 0. */
    void seek (double seconds);
    /** Moves the position by a signed offset in seconds. */
    void nudge (double seconds);

    /** Seconds: the anticipated position of the last posted jump until the audio
        thread has executed it, the published one afterwards. */
    double position() const;
    double duration() const;
    bool isLoaded() const;
    bool isPlaying() const;

    /** True once the audio thread has executed every command posted so far, so
        the render clock already shows their effect (a seek, a nudge, a rate). */
    bool commandsTaken() const noexcept;

    /** Publishes trackGain and stemGains from hasStems, stemKinds, mutes, solo and voiceGains. */
    void applyVoiceGains();

    /** Sizes the playback buffers and configures the stretchers for a device rate.
        Device start (audio callback not running). Allocates. */
    void prepareToPlay (double deviceSampleRate);

    // any thread ---------------------------------------------------------------
    /** The last published transport snapshot; empty while stopped or when no
        consistent read succeeded in eight tries. */
    std::optional<Clock> renderClock() const;

    // audio thread -------------------------------------------------------------
    /** Executes the queued commands, resolves seeks and loops and publishes the
        snapshot stamped with the engine clock at the start of this callback. */
    void drainCommands (juce::int64 engineSampleClock) noexcept;

    /** Starts a waiting aligned start whose moment falls in this sub-block of
        numFrames (or has passed); deckA and deckB are the engine's decks, the
        reference is chosen among them. */
    void processAlignedStart (const Deck& deckA, const Deck& deckB, int numFrames, double engineRate) noexcept;

    /** The source step: clears deckBus (n frames) and fills it with the dry signal,
        and fxBus with the effects-path signal when stems are routed there. */
    void renderSource (juce::AudioBuffer<float>& deckBus, int numFrames) noexcept;

    /** One sample of a stem slot with loop wrap-around; 0 outside the decoded part. */
    float sampleAt (int slot, int channel, juce::int64 frame) const noexcept;

    /** Mixes up to numFrames input frames from the read cursor into dryIn (and fxIn). */
    void readInput (int numFrames, int mask) noexcept;

    //==========================================================================
    // message-thread state
    const int index;
    juce::String filePath;
    std::shared_ptr<Media> media;
    std::vector<std::shared_ptr<Media>> live;
    std::vector<Retired> retired;
    std::optional<orvantis::BeatGrid> grid;
    double tempo = 1.0;
    bool keyLockSetting = true;
    bool hasStems = false;
    std::vector<orvantis::StemKind> stemKinds;
    std::array<bool, maxStems> mutes {};
    int solo = -1;
    std::map<orvantis::StemKind, double> voiceGains;
    double pendingPosition = 0.0;
    bool pendingPositionValid = false;
    std::uint32_t pendingCount = 0;
    bool pendingPlaying = false;

    std::atomic<std::uint32_t> posted { 0 };
    std::atomic<std::uint32_t> consumed { 0 };

    // published by the message thread
    std::atomic<double> rate { 1.0 };
    std::atomic<double> bpm { 0.0 };
    std::atomic<bool> keyLock { true };
    std::atomic<float> trackGain { 1.0f };
    std::array<std::atomic<float>, maxStems> stemGains {};
    std::atomic<float> eqLow { 0.0f }, eqMid { 0.0f }, eqHigh { 0.0f };
    std::atomic<float> filter { 0.0f };
    std::atomic<float> volume { 0.85f };
    std::atomic<float> crossfaderGain { 1.0f };
    std::atomic<float> trim { 1.0f };
    std::atomic<float> transitionEcho { 0.0f };
    std::atomic<float> transitionEchoBeats { 0.75f };
    std::atomic<bool> echoOn { false }, reverbOn { false }, crushOn { false };
    std::atomic<float> echoAmount { 0.5f }, reverbAmount { 0.5f }, crushAmount { 0.5f };
    std::atomic<float> echoBeats { 0.75f };
    std::atomic<int> fxStems { 0 };

    // published by the audio thread
    std::atomic<float> meter { 0.0f };
    std::atomic<int> loopWraps { 0 };
    std::atomic<std::int32_t> clockSeq { 0 };
    std::atomic<double> clockPosition { 0.0 };
    std::atomic<double> clockRate { 1.0 };
    std::atomic<juce::int64> clockSample { 0 };
    std::atomic<bool> clockPlaying { false };

    // audio-thread state
    AudioTransport audio;
    std::array<orvantis::TimeStretcher, 2> stretchers;   // [0] dry path, [1] effects path
    juce::AudioBuffer<float> dryIn, fxIn;
    juce::AudioBuffer<float> fxBus;
    juce::AudioBuffer<float> directBus;                   // a fade's direct side: dry pair, effects pair
    juce::AudioBuffer<float> routingFadeBus, routingAheadBus;   // a routing fade's old side: dry pair, effects pair

private:
    void execute (const Command& command) noexcept;
    void resolveSeekAndLoop() noexcept;
    void publishSnapshot (juce::int64 engineSampleClock) noexcept;
    void releaseConsumedRetired();
    void recordPending (double seconds, bool playingState);
    void recordPendingState (bool playingState);
    bool pendingAnswers() const noexcept;

    void renderResampled (juce::AudioBuffer<float>& deckBus, int firstFrame, int numFrames, double step) noexcept;
    void renderStretched (juce::AudioBuffer<float>& deckBus, int firstFrame, int numFrames, double step) noexcept;
    void stretchBlock (juce::AudioBuffer<float>& deckBus, int firstFrame, int numFrames, double step) noexcept;
    static bool playsDirect (double step, double transposition) noexcept;
    void readDirect (double startPosition, double step, float* const* dry, float* const* fx, int numFrames) noexcept;
    void crossfadeDirect (juce::AudioBuffer<float>& deckBus, int firstFrame, int numFrames, bool towardsDirect) noexcept;
    void advancePosition (double mediaFrames) noexcept;
    void beginRoutingFade (int newMask, double step) noexcept;
    void applyRoutingFade (juce::AudioBuffer<float>& deckBus, int firstFrame, int numFrames) noexcept;
    void targetGains (std::array<float, 1 + maxStems>& targets) const noexcept;
    bool loopEngaged() const noexcept { return audio.loopStartFrame >= 0 && audio.loopStartFrame < audio.loopEndFrame; }

    juce::ThreadPool& decodePool;
    juce::AbstractFifo commandFifo { 128 };
    std::array<Command, 128> commandSlots {};

    JUCE_DECLARE_NON_COPYABLE (Deck)
};
