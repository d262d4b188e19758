#pragma once

#include "stems/LargeBuffers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvantis
{

/** The FLAC files of one split: one stereo 24-bit 44.1 kHz file per model source,
    named after the source's stem kind ("drums.flac", ...), in a work folder.

    Encoding runs on a thread of its own, so the separation never waits for it:
    write() copies the samples into a queue (waiting only when about two segments
    of audio are queued) and returns. A failure the encoder meets is thrown by the
    next write() or makes finish() false. Used by one thread (the stem worker) at
    a time. */
class StemWriters
{
public:
    StemWriters() = default;
    ~StemWriters();

    /** Creates one writer per source in `folder` and starts encoding; false (and
        nothing open) when any file or encoder can't be created. */
    bool open (const juce::File& folder, int sourceCount);

    /** Queues samples for source `source`; floats are clamped to [-1, 1].
        Throws std::runtime_error when a file could not be written (disk full). */
    void write (int source, const float* left, const float* right, int count);

    /** Waits until everything queued is encoded, then finishes every file and
        checks it: every write, the encoder's last frames
        and the final flush reached the disk, and each file reads back as stereo
        44.1 kHz audio of exactly the frames written. False when any did not (a
        disk that filled at the end); the files are then not to be used. */
    bool finish();

    /** Stops at once: drops what is still queued and closes every file without
        checking (a split that was stopped or failed; its files are deleted next).
        The destructor does the same. */
    void close();

    /** A FLAC writer on `stream`, or null. JUCE leaves the stream with the caller
        when its encoder fails to start; here it is freed in every failure. */
    static std::unique_ptr<juce::AudioFormatWriter> createFlacWriter (std::unique_ptr<juce::OutputStream> stream,
                                                                      double sampleRate, int channels, int bits);

private:
    struct Chunk
    {
        int source = 0;
        LargeVector<float> left, right;
    };

    void encode();
    void stopEncoding (bool dropQueued);

    juce::File folder;
    std::vector<std::unique_ptr<juce::AudioFormatWriter>> writers;
    std::vector<juce::File> files;
    std::vector<juce::int64> framesWritten;
    std::shared_ptr<std::atomic<bool>> streamFailed;

    std::thread encoder;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Chunk> queue;      // guarded by `lock`
    std::vector<Chunk> spare;     // guarded by `lock`: encoded chunks, their buffers reused by write()
    std::size_t queuedFrames = 0; // guarded by `lock`
    bool stopping = false;        // guarded by `lock`
    bool encodeFailed = false;    // guarded by `lock`: a write of the encoding thread failed

    JUCE_DECLARE_NON_COPYABLE (StemWriters)
};

} // namespace orvantis
