#pragma once

#include "engine/ReadAheadSource.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

class DeckEngine;

/** Auditions one library track at a time through the deck engine, streamed
    from its file with read-ahead on its own thread (the audio side never waits
    for the file: a slow drive gives silence, not a stalled master output). It is one of the engine's
    auxiliary sources: master output, or the headphones once a controller sets
    its slot's `toCue`. All operations are for the message thread. */
class PreviewPlayer
{
public:
    /** Called after every play, toggle and stop. */
    std::function<void()> onChange;

    /** Starts the read-ahead thread and adds the transport to the engine. */
    explicit PreviewPlayer (DeckEngine& engine);
    /** Takes the transport out of the engine (waiting for the callback) and releases it. */
    ~PreviewPlayer();

    /** Loads the file unless it is the current track, moves to `fraction` (0 … 1)
        of its length once the device has started, and plays. An unreadable file
        leaves the player empty. */
    void play (const juce::String& trackId, const juce::File& file, double fraction);

    /** Another track: play it from the start. The current one: pause or resume. */
    void toggle (const juce::String& trackId, const juce::File& file);

    /** Stops and forgets the current track. */
    void stop();

    /** The track now loaded, empty when none. */
    const juce::String& getCurrentId() const noexcept { return currentId; }

    /** The source the engine plays (one of its auxiliary sources). */
    juce::AudioSource& audioSource() noexcept { return *playback; }

    /** Play state, position and length live here (the screens read them). */
    juce::AudioTransportSource& getTransport() noexcept { return playback->transport; }

private:
    /** Everything the audio thread can reach. It is the engine's auxiliary source,
        so the engine can keep it until no callback is inside it any more. */
    struct Playback : juce::AudioSource
    {
        juce::TimeSliceThread readAheadThread { "Orvantis preview" };
        std::unique_ptr<orvantis::ReadAheadSource> readerSource;
        juce::AudioTransportSource transport;

        ~Playback() override;
        void prepareToPlay (int block, double rate) override { transport.prepareToPlay (block, rate); }
        void releaseResources() override { transport.releaseResources(); }
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override { transport.getNextAudioBlock (info); }
    };

    void unload();

    DeckEngine& engine;
    std::shared_ptr<Playback> playback;
    juce::String currentId;

    JUCE_DECLARE_NON_COPYABLE (PreviewPlayer)
};
