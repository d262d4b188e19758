#pragma once

#include "mix/MixRenderer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DeckEngine;

/** Plays a mix in the mix editor through the deck engine, as one of its auxiliary
    sources. A thread named "Orvantis mix render" renders ahead with a MixRenderer,
    runs a 1.5 ms look-ahead peak limiter at -1 dBFS and fills a 65,536-frame FIFO;
    the audio callback only copies from the FIFO: it never renders, allocates or
    waits. What the callback reads lives in an object the engine shares, so a
    stalled device can never be left inside freed memory. The mix editor owns one
    player for its whole life. */
class MixPlayer : private juce::Thread
{
public:
    /** Look-ahead peak limiter: the gain starts falling L + 1 frames before a peak
        reaches the output, so nothing leaves above the ceiling. Render thread. */
    class Limiter
    {
    public:
        /** Sizes the look-ahead (1.5 ms) and the release (120 ms) for a rate. Allocates. */
        void prepare (double sampleRate);

        /** Limits a stereo block in place; output is the input of L + 1 frames earlier. */
        void process (float* left, float* right, int numFrames) noexcept;

        /** Lowest gain since the last call, and starts over at 1. */
        float takeBlockMinimum() noexcept;

        int lookAheadFrames() const noexcept { return lookAhead; }
        float ceiling() const noexcept { return ceilingGain; }

    private:
        float ceilingGain = 0.891f;
        float attack = 0.5f, release = 0.001f;
        float envelope = 1.0f, blockMinimum = 1.0f;
        int lookAhead = 0, delayLength = 0, delayIndex = 0;
        int head = 0, tail = 0, count = 0;
        juce::int64 frameCounter = 0;
        std::vector<float> delayLeft, delayRight;
        std::vector<juce::int64> ringFrames;
        std::vector<float> ringGains;
    };

    static constexpr int fifoFrames = 65536;
    static constexpr int renderBlockFrames = 2048;

    /** Registers the player's output with the engine as an auxiliary source. Message thread. */
    explicit MixPlayer (DeckEngine& engine);

    /** Stops the render thread and takes the output out of the engine (which frees
        it once no callback can be inside it). Message thread. */
    ~MixPlayer() override;

    /** Discards whatever played and starts the mix at `seconds` (negative: 0).
        False when the render thread did not stop in time: the player then stays
        stopped and keeps its renderer, which that thread may still be using.
        Message thread. */
    bool start (const orvantis::MixTimeline& timeline, const std::map<std::string, juce::File>& trackFiles,
                double seconds);

    /** Stops; position() stays where playback stopped. False when the render
        thread did not stop in time (the output is silent all the same). Message thread. */
    bool pause();

    /** Mix position of the audio delivered so far, in seconds. Message thread. */
    double position() const noexcept;

    /** The lowest limiter gain since the last call, then 1 again. Any thread. */
    float takeMinimumGain() noexcept { return minimumGain.exchange (1.0f); }

    /** Playing from the FIFO. Any thread. */
    bool isPlaying() const noexcept { return output->playing.load(); }

    /** The last frame of the mix has been played. Any thread. */
    bool hasEnded() const noexcept { return output->ended.load(); }

    /** Rendered frames waiting for the audio callback. Any thread. */
    int bufferedFrames() const noexcept { return output->fifo.getNumReady(); }

    /** The renderer's lane status (empty lanes before any start). Message thread. */
    std::array<MixRenderer::LaneStatus, 2> laneStatus() const;

    /** The renderer of the last successful start (null before). Message thread. */
    const MixRenderer* currentRenderer() const noexcept { return renderer.get(); }

    /** The rate the current playback renders at. Message thread. */
    double renderSampleRate() const noexcept { return renderRate; }

    /** How long start, pause and the destructor wait for the render thread
        (4 s unless a test shortens it). Message thread. */
    void setStopTimeout (int milliseconds) noexcept { stopTimeoutMs = milliseconds; }

    /** Test seam: called by the render thread before every render step. Set it
        while the player is stopped. */
    void setRenderStepHook (std::function<void()> hook) { renderStepHook = std::move (hook); }

    /** The source the engine plays: copies from the FIFO. */
    juce::AudioSource& audioSource() noexcept { return *output; }

    /** What the engine calls on the player's source (tests pull blocks directly). Audio thread. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) { output->getNextAudioBlock (info); }

private:
    /** The audio side: the FIFO and the flags the callback reads and writes. */
    struct Output : juce::AudioSource
    {
        void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override; // message thread
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;   // audio thread

        juce::AbstractFifo fifo { fifoFrames };
        juce::AudioBuffer<float> fifoBuffer { 2, fifoFrames };
        // Both threads copy through these, never through `fifoBuffer` itself:
        // AudioBuffer's copy functions read and write its "is clear" flag, which
        // would then be shared unsynchronised. The FIFO's indices order the data.
        std::array<float*, 2> fifoChannels { fifoBuffer.getWritePointer (0), fifoBuffer.getWritePointer (1) };
        juce::SpinLock audioLock;
        std::atomic<bool> playing { false };
        std::atomic<bool> renderDone { false };
        std::atomic<bool> ended { false };
        std::atomic<juce::int64> framesDelivered { 0 };
        std::atomic<double> deviceRate { 44100.0 };
    };

    void run() override;
    bool stopRenderThread();
    bool writeToFifo (const juce::AudioBuffer<float>& block, int numFrames);
    void publishMinimum (float blockMinimum) noexcept;

    DeckEngine& engine;
    std::shared_ptr<Output> output;
    std::unique_ptr<MixRenderer> renderer;
    double startPosition = 0.0;
    double renderRate = 44100.0;
    Limiter limiter;
    std::atomic<float> minimumGain { 1.0f };
    int stopTimeoutMs = 4000;
    std::function<void()> renderStepHook;

    JUCE_DECLARE_NON_COPYABLE (MixPlayer)
};
