#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <memory>

namespace orvantis
{

/** Streams an audio file ahead of playback: a worker thread reads and decodes
    into a single-producer, single-consumer FIFO, and the audio side takes what
    is there. The audio side never waits on the reader: where the FIFO runs dry
    (a slow or sleeping drive) it plays silence and carries on from the same
    frame once the reader catches up.

    A seek is a request the audio side picks up at its next block; it then
    discards what the FIFO holds, and the reader starts over from the new frame
    only after that discard, so no stale frame is ever played. Output is stereo:
    a mono file comes out on both channels. */
class ReadAheadSource : public juce::PositionableAudioSource,
                        private juce::TimeSliceClient
{
public:
    /** Takes the reader and starts reading on `thread` (which the caller runs)
        from frame 0. `fifoFrames` is the read-ahead. Message thread. */
    ReadAheadSource (std::unique_ptr<juce::AudioFormatReader> reader, juce::TimeSliceThread& thread,
                     int fifoFrames = 32768);
    /** Leaves the thread, waiting for a read under way to end. Message thread. */
    ~ReadAheadSource() override;

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}

    /** Audio thread: what the FIFO holds, silence for the rest. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Any thread: asks for playback to go on from `frame`. */
    void setNextReadPosition (juce::int64 frame) override;
    /** Any thread: the next frame to be played (a pending seek's target). */
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override { return totalFrames; }
    bool isLooping() const override { return false; }

    /** Frames of silence played because the reader was behind (any thread). */
    juce::int64 underrunFrames() const noexcept { return underruns.load(); }

private:
    int useTimeSlice() override;

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::TimeSliceThread& thread;
    const juce::int64 totalFrames;

    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> fifoBuffer;   // two channels, ring of fifo.getTotalSize() frames
    // Both threads copy through these, never through `fifoBuffer` itself:
    // AudioBuffer's copy functions read and write its "is clear" flag, which
    // would then be shared unsynchronised. The FIFO's indices order the data.
    std::array<float*, 2> fifoChannels {};

    // Seek hand-over. Each seek gets a generation number; it passes from the
    // requesting thread to the audio side (which notes where it now plays from),
    // to the reader (which seeks and then writes nothing), back to the audio side
    // (which flushes the FIFO), and only then does the reader fill it again.
    std::atomic<juce::int64> requestedFrame { 0 };
    std::atomic<juce::uint32> requestedGeneration { 0 };
    std::atomic<juce::int64> audioStartFrame { 0 };
    std::atomic<juce::uint32> audioGeneration { 0 };    // audio side took this request
    std::atomic<juce::uint32> readerGeneration { 0 };   // reader sought for it
    std::atomic<juce::uint32> flushedGeneration { 0 };  // audio side flushed after that
    std::atomic<juce::uint32> endGeneration { ~0u };    // reader reached the end in it

    // audio thread
    juce::uint32 audioGenerationLocal = 0;
    juce::int64 playFrame = 0;
    std::atomic<juce::int64> playFramePublished { 0 };
    std::atomic<juce::int64> underruns { 0 };

    // reader thread
    juce::uint32 readerGenerationLocal = 0;
    juce::int64 readFrame = 0;
    juce::AudioBuffer<float> chunk;

    JUCE_DECLARE_NON_COPYABLE (ReadAheadSource)
};

} // namespace orvantis
