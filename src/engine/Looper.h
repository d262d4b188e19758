#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace tesk
{

/** The master looper: records a whole number of bars of the master output, in
    time with the playing deck, and plays the recording back as a seamless loop
    mixed into the master. An auxiliary source of the deck engine.

    It never reads the master itself: the engine's master tap calls `tap` after
    every master block (decks and all sources mixed), which fills the capture
    and keeps `renderPos`, the engine sample of the next block, current.

    Threads: the message thread arms, updates, stops, resumes and clears;
    the audio thread (`getNextAudioBlock`, `tap`) reaches the looper's data only
    through the atomic pointers `tapTarget` and `playing`, the atomics
    `loopStart` and `level` and a capture's atomic progress fields. A capture or
    loop that was detached from those pointers goes to `releaseLater`, which
    frees it only once no callback can hold it. After `playing` is cleared the
    audio thread still fades the old loop out over one block; the engine's late
    release waits for two callbacks, which covers that. */
class Looper : public juce::AudioSource
{
public:
    enum class State : std::int32_t
    {
        idle = 0,       // no capture and no loop
        armed = 1,      // a capture waits for its start sample
        recording = 2,  // the engine clock has passed the start sample
        playing = 3,    // a loop is mixed into the master
        stopped = 4     // a loop exists but is not played
    };

    /** Bar counts the looper strip offers; the hub's default is 4. */
    static constexpr std::array<int, 4> barChoices { 1, 2, 4, 8 };

    /** One recording in progress. The audio thread writes `buffer` and the
        progress fields; `complete` is stored last, so a message-thread reader
        that sees it set also sees the samples and `endSample`. */
    struct Capture
    {
        juce::AudioBuffer<float> buffer;           // 2 x length, cleared when made
        juce::int64 startSample = 0;               // engine sample at which capturing begins
        int length = 1;                            // samples to capture
        std::atomic<juce::int64> endSample { 0 };  // engine sample just after the last captured one
        std::atomic<int> written { 0 };
        std::atomic<bool> complete { false };
    };

    using Clock = std::function<juce::int64()>;
    using ReleaseLater = std::function<void (std::shared_ptr<void>)>;

    /** A looper for a device rate (44100 without a device). `clock` returns the
        engine's sample clock; `releaseLater` is the engine's late release (empty:
        free at once, no device). Message thread. */
    Looper (double rate, Clock clock, ReleaseLater releaseLater);
    ~Looper() override;

    // Hooks (message thread). -------------------------------------------------
    Clock clock;
    ReleaseLater releaseLater;
    /** Called each time a capture is detached from the tap; optional. */
    std::function<void()> removeTap;

    // message thread ------------------------------------------------------------
    /** Sets up a capture of loopSeconds starting at engine sample `start` and
        arms. An existing loop stays, unplayed, until the recording replaces it.
        False, changing nothing, when the length is not a finite number of
        samples that fits in memory. */
    bool arm (int bars, juce::int64 start, double loopSeconds);
    /** Every 33 ms: armed turns into recording once the clock reaches the start
        sample; a complete capture becomes the playing loop. */
    void update();
    /** While playing: the loop fades out over one block and is kept. */
    void stop();
    /** While stopped: the loop plays again, in phase with the engine clock. */
    void resume();
    /** Forgets capture and loop; back to idle. */
    void clear();
    /** 0 … 1 for the strip: capture progress while armed or recording, the loop
        phase while playing, 0 otherwise. */
    double progress() const;

    State getState() const noexcept { return state; }
    int getBars() const noexcept { return bars; }
    double getLoopSeconds() const noexcept { return loopSeconds; }
    juce::int64 getStartSample() const noexcept { return startSample; }
    double getSampleRate() const noexcept { return sampleRate.load(); }
    /** The recorded loop (two channels), null when there is none. */
    const juce::AudioBuffer<float>* getLoop() const noexcept { return loop.get(); }
    /** Engine sample index of the loop's first sample. */
    juce::int64 getLoopStart() const noexcept { return loopStart.load(); }

    /** Playback gain clamped to 0 … 1; the audio thread ramps to it over a block. Any thread. */
    void setLevel (float newLevel) noexcept;
    float getLevel() const noexcept { return level.load(); }

    /** The function the hub installs as the engine's master tap. */
    std::function<void (const juce::AudioBuffer<float>&, juce::int64)> tapFunction();

    // device thread -------------------------------------------------------------
    void prepareToPlay (int samplesPerBlockExpected, double rate) override;
    void releaseResources() override {}

    // audio thread --------------------------------------------------------------
    /** Adds the loop to the region; never clears it. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    /** The master tap: copies a master block whose first sample is engine
        sample `pos` into the armed capture and records the render position. */
    void tap (const juce::AudioBuffer<float>& block, juce::int64 pos) noexcept;

private:
    void renderLoop (const juce::AudioBuffer<float>& source, const juce::AudioSourceChannelInfo& info,
                     juce::int64 pos, float target) noexcept;
    void detachCapture();

    std::atomic<double> sampleRate;

    // message thread
    std::unique_ptr<Capture> capture;
    State state = State::idle;
    int bars = 4;
    double loopSeconds = 0.0;
    juce::int64 startSample = 0;
    std::shared_ptr<juce::AudioBuffer<float>> loop;

    // message thread writes, audio thread reads
    std::atomic<Capture*> tapTarget { nullptr };
    std::atomic<juce::AudioBuffer<float>*> playing { nullptr };
    std::atomic<juce::int64> loopStart { 0 };
    std::atomic<float> level { 0.9f };

    // audio thread only (the tap and the source run on the same callback)
    juce::int64 renderPos = -1;
    float lastGain = 0.0f;
    const juce::AudioBuffer<float>* lastPlaying = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Looper)
};

} // namespace tesk
