#pragma once

#include "engine/BuiltInSounds.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace tesk
{

/** Six hold-to-play sound pads: an auxiliary source of the deck engine.

    A held pad plays its sound and repeats it from the start at its end; a
    released pad fades out over 18 ms. Each pad holds a short stereo sound (a
    file of up to 30 seconds or a built-in sound) made at `sampleRate`.

    Threads: the message thread installs sounds and turns presses into edge
    counters (`triggers`, odd while held), which the audio thread compares
    with what it saw last, so a press and release within one block still
    sound. Sounds are swapped in as whole buffers through atomic pointers;
    the replaced one goes to `releaseLater`, which frees it only once no
    audio callback can still be reading it. The audio thread keeps its voice
    state to itself and allocates nothing. */
class SoundPads : public juce::AudioSource
{
public:
    static constexpr int numPads = 6;
    static constexpr double maxFileSeconds = 30.0;
    static constexpr double releaseSeconds = 0.018;

    /** Hands over something the audio thread may still be reading; the owner
        frees it once two audio callbacks have completed (the engine's late
        release), or at once when no device runs. */
    using ReleaseLater = std::function<void (std::shared_ptr<void>)>;

    /** One pad sound; `audio` has two channels at the pads' rate. */
    struct Sample
    {
        juce::AudioBuffer<float> audio;
    };

    /** Pads for sounds at `rate` (the device's, 44100 without one). Message thread. */
    explicit SoundPads (double rate, float initialLevel = 0.8f);
    ~SoundPads() override;

    // Hooks: set by the owner before the pads are added to the engine. -------
    /** Called from `prepareToPlay` (device thread) with a device rate that
        differs from `sampleRate`; it should only post to the message thread. */
    std::function<void (double)> onRateChange;
    /** Frees replaced sounds; empty frees them at once (no device). */
    ReleaseLater releaseLater;

    // message thread ----------------------------------------------------------
    /** Starts a pad that is not held and has a sound. */
    void press (int pad);
    /** Lets a held pad go: its sound fades out over 18 ms. */
    void release (int pad);
    bool isHeld (int pad) const noexcept;
    /** The pad has a sound. */
    bool hasSound (int pad) const noexcept;
    /** The installed sound of a pad (two channels), null when empty. */
    const juce::AudioBuffer<float>* soundOf (int pad) const noexcept;

    /** Installs a sound (one channel is played on both); an empty buffer empties
        the pad. A buffer holding NaN or infinity is refused (false) and the pad
        keeps what it had. A held pad is released and its old sound stops at once. */
    bool setBuffer (juce::AudioBuffer<float> buffer, int pad);

    /** Loads an audio file of at most 30 seconds as the pad's sound, resampled to
        `sampleRate`. Returns the error text to show, empty on success; on failure
        the pad keeps what it had. */
    juce::String setFile (const juce::File& file, int pad);

    /** Synthesises a built-in sound at `sampleRate` (fresh noise on every call)
        and installs it; any other value empties the pad. */
    void setBuiltIn (BuiltInSound sound, int pad);

    static constexpr const char* unreadableText = "That file couldn't be read as audio.";
    /** "Pad sounds can be up to 30 seconds long." */
    static juce::String tooLongText();

    // device thread -------------------------------------------------------------
    void prepareToPlay (int samplesPerBlockExpected, double rate) override;
    void releaseResources() override {}

    // audio thread --------------------------------------------------------------
    /** Adds the sounding pads to the region; never clears it. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    //==========================================================================
    // Published values (any thread writes, the audio thread reads per block).
    std::atomic<double> sampleRate;        // rate the sounds are made for
    std::atomic<float> level;              // output gain of all pads, 0 … 1
    std::atomic<float> peak { 0.0f };      // largest |output channel 0| since reset to 0

private:
    struct Voice
    {
        const juce::AudioBuffer<float>* current = nullptr;
        int lastTrigger = 0;
        bool active = false;
        bool releasing = false;
        int position = 0;
        float gain = 0.0f;
    };

    static bool validPad (int pad) noexcept { return pad >= 0 && pad < numPads; }

    // message thread
    std::array<std::shared_ptr<Sample>, numPads> owners;
    std::array<bool, numPads> held {};
    std::array<int, numPads> presses {};

    // message thread writes, audio thread reads
    std::array<std::atomic<juce::AudioBuffer<float>*>, numPads> buffers {};
    std::array<std::atomic<int>, numPads> triggers {};

    // audio thread only
    std::array<Voice, numPads> voices {};
    float lastLevel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundPads)
};

} // namespace tesk
