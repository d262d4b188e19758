#pragma once

#include "engine/dsp/DeckChain.h"
#include "library/TempoMatcher.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Deck;

/** The application's one audio engine: two decks, up to 16 auxiliary sources
    and two insert plug-ins rendered into a master output and a headphone-cue
    output on chosen device channels, feeding a recorder and a master tap.

    The audio callback takes no lock, allocates nothing and never waits. What it
    reaches through a pointer (sources, inserts, master tap, recorder) is
    published with an atomic store and freed by the message thread only after
    `waitForCallback` has seen two more callbacks. Parameters the controllers set
    are individual atomics they store directly. */
class DeckEngine : public juce::AudioIODeviceCallback,
                   private juce::ChangeListener
{
public:
    static constexpr int maxBlockFrames = 512;
    static constexpr int maxSources = 16;
    static constexpr int maxDeviceChannels = 64;

    using MasterTap = std::function<void (const juce::AudioBuffer<float>&, juce::int64)>;

    /** A deck's insert plug-in as the render runs it; built and owned by the
        plug-in host through `inserts` / `insertOwners`. */
    struct InsertSlot
    {
        juce::AudioProcessor* processor = nullptr;   // not owned
        juce::AudioBuffer<float> buffer;             // sized by prepare()
        juce::MidiBuffer midi;
        int capacityFrames = 0;                      // frames `buffer` holds room for (0: its length when first run)

        /** Sizes the buffer for `numChannels` (at least 2) channels of a whole block
            and the MIDI buffer, before the slot is published. The render then cuts
            the buffer to each block's length inside this allocation: a view built
            per block would allocate its channel list from 32 channels on. */
        void prepare (int numChannels)
        {
            buffer.setSize (std::max (2, numChannels), maxBlockFrames);
            buffer.clear();
            midi.ensureSize (256);
            capacityFrames = maxBlockFrames;
        }
    };

    /** One auxiliary source slot; empty while `source` is null. */
    struct SourceSlot
    {
        std::atomic<juce::AudioSource*> source { nullptr };
        std::atomic<bool> toCue { false };           // headphone bus instead of master
    };

    /** Where the engine's audio devices come from. */
    enum class AudioDevices
    {
        system,         // the platform's device types; the saved device (else the default one) is opened
        callerSupplied  // none until the caller adds a type to the device manager; nothing is opened
    };

    /** Opens the audio device saved in audio-device.xml (else the default one), or
        with `callerSupplied` leaves the device manager empty, so a test that adds its
        own device type never makes the system's devices be listed or opened.
        Message thread, once. */
    explicit DeckEngine (AudioDevices devices = AudioDevices::system);
    /** Stops recording, the device and the decoders, then frees everything. */
    ~DeckEngine() override;

    // message thread ---------------------------------------------------------
    Deck& deck (int index) noexcept { return *decks[(size_t) (index & 1)]; }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    juce::ThreadPool& getDecodePool() noexcept { return decodePool; }

    /** Sets the crossfader (-1 deck A only … 1 deck B only) with a constant-power law. */
    void setCrossfader (double x);
    double getCrossfader() const noexcept { return crossfader; }

    /** Adds an auxiliary source to the first free slot, on the master bus, prepared
        at once while the device runs. The engine shares ownership of it until
        `removeSource`, so a callback can never be left inside a freed source. A null
        or already added source is ignored, and so is a 17th (false then). */
    bool addSource (std::shared_ptr<juce::AudioSource> source);

    /** Takes an auxiliary source out of its slot. The engine keeps its reference until
        no callback can still be inside the source (see `release`), then calls its
        `releaseResources` and lets go; the owner may drop its own reference at once.
        A source that was not added is ignored. */
    void removeSource (juce::AudioSource* source);

    /** Routes an added source to the headphone bus (true) or the master bus (false). */
    void setSourceToCue (const juce::AudioSource* source, bool toCue);

    /** True when an added source plays on the headphone bus. */
    bool isSourceToCue (const juce::AudioSource* source) const noexcept;

    /** The source in slot `index` (0 … 15), null for an empty slot. */
    juce::AudioSource* sourceInSlot (int index) const noexcept;

    /** The number of sources added and not removed. */
    int numSources() const noexcept { return (int) prepared.size(); }

    /** Lets go of `object`, something the audio thread could reach until its pointer
        was cleared or swapped just before this call, once no callback can still hold
        it: at once when the device is stopped or `waitForCallback` saw two callbacks;
        when the device is stalled the engine keeps it until the callback counter has
        moved on by two and frees it at a later call of any engine operation that
        swaps or removes something (or when the engine goes). */
    void release (std::shared_ptr<void> object);

    /** Objects `release` is still keeping because the device was stalled. */
    int pendingReleases() const noexcept { return (int) deferred.size(); }

    /** Installs, or with an empty function removes, the tap that sees every master block. */
    void setMasterTap (MasterTap tap);

    /** Ends a set recording; the writer flushes and closes its file. */
    void stopRecording();

    /** Waits until the audio thread has completed two more callbacks (1 ms polls,
        at most about 300 ms). True when two callbacks completed or the device
        stopped; false when the 300 ms ran out, in which case a callback may still
        hold what was swapped out: hand such objects to `release`. */
    bool waitForCallback() const;

    /** Writes the device manager's explicit set-up to audio-device.xml. */
    void saveDeviceState();

    /** The headphone pair chosen by `cueChannel` is active on the current device. */
    bool cueRunning();

    /** Matches deck d's tempo to deck ref within ±maxPercent and, when both play,
        nudges d onto ref's beat phase. Empty when either deck has no grid. */
    std::optional<orvantis::TempoMatcher::Result> sync (int d, int ref, double maxPercent);

    // audio thread -----------------------------------------------------------
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;

    /** One block of at most 512 frames written at `offset` of every output channel. */
    void render (float* const* outputs, int numOutputs, int offset, int numFrames) noexcept;

    // device start and stop (the callback is not running) ---------------------
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String&) override {}

    //==========================================================================
    // Controller-set values (any thread writes, the audio thread reads per block).
    std::array<std::atomic<bool>, 2> cue {};          // deck sent to the headphones
    std::atomic<float> cueMix { 0.0f };               // 0 cue bus only … 1 master only
    std::atomic<float> cueVolume { 0.8f };
    std::atomic<float> masterGain { 1.0f };
    std::atomic<int> cueChannel { -1 };               // first device channel of the pair, -1 none

    // The pointers the plug-in host and recorder swap.
    std::array<std::atomic<InsertSlot*>, 2> inserts {};
    std::array<std::unique_ptr<InsertSlot>, 2> insertOwners;
    std::atomic<juce::AudioFormatWriter::ThreadedWriter*> recorder { nullptr };
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> recorderOwner;
    juce::TimeSliceThread recorderThread { "Orvantis recorder" };
    std::atomic<juce::int64> recordedFrames { 0 };
    double recordingRate = 44100.0;                   // message thread

    // Published by the engine (read from any thread).
    std::atomic<juce::int64> sampleClock { 0 };
    std::atomic<juce::int64> callbackCount { 0 };
    std::atomic<double> deviceRate { 44100.0 };
    std::atomic<bool> running { false };

    /** Master and headphone outputs are muted (ORVANTIS_SILENT=1); rendering goes on. */
    bool isSilent() const noexcept { return silent; }

    /** Index in the callback's output array of a device output channel, -1 when inactive. */
    int outputIndexOf (int deviceChannel) const noexcept
    {
        return deviceChannel >= 0 && deviceChannel < maxDeviceChannels ? channelIndex[(size_t) deviceChannel] : -1;
    }

private:
    /** What the engine keeps per deck after the playback source: its signal
        chain and the ramps and meter of its channel strip. Audio thread. */
    struct Strip
    {
        deckdsp::DeckChain chain;
        float previousTrim = 1.0f;
        float previousFader = 0.0f;
        float level = 0.0f;
    };

    /** Something the audio thread could still reach, kept until the callback
        counter passes `releaseAfterCallback` (a stalled device timed out the wait). */
    struct Deferred
    {
        juce::int64 releaseAfterCallback = 0;
        std::shared_ptr<void> object;
    };

    void collectDeferred();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void renderDeck (int d, int numFrames) noexcept;

    juce::AudioDeviceManager deviceManager;
    std::array<std::unique_ptr<Deck>, 2> decks;
    double crossfader = 0.0;
    juce::ThreadPool decodePool { 2, 0, juce::Thread::Priority::normal };
    std::array<SourceSlot, maxSources> sources;
    std::vector<std::shared_ptr<juce::AudioSource>> prepared;   // message thread: every source added
    std::unique_ptr<MasterTap> masterTapOwner;
    std::atomic<MasterTap*> masterTap { nullptr };
    bool silent = false;

    juce::AudioBuffer<float> deckBus, masterBus, cueBus, auxCueBus, auxBus;
    std::array<Strip, 2> strips;
    std::array<int, maxDeviceChannels> channelIndex {};
    juce::int64 blockClock = 0;                       // audio thread: sampleClock at callback start
    std::vector<Deferred> deferred;                   // message thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckEngine)
};
