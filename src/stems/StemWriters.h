#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

namespace orvantis
{

/** The FLAC files of one split: one stereo 24-bit 44.1 kHz file per model source,
    named after the source's stem kind ("drums.flac", ...), in a work folder.
    Used on the stem worker only. */
class StemWriters
{
public:
    StemWriters() = default;
    ~StemWriters();

    /** Creates one writer per source in `folder`; false (and nothing open) when
        any file or encoder can't be created. */
    bool open (const juce::File& folder, int sourceCount);

    /** Appends samples to source `source`; floats are clamped to [-1, 1].
        Throws std::runtime_error when the file can't be written (disk full). */
    void write (int source, const float* left, const float* right, int count);

    /** Finishes every file and checks it: every write, the encoder's last frames
        and the final flush reached the disk, and each file reads back as stereo
        44.1 kHz audio of exactly the frames written. False when any did not (a
        disk that filled at the end); the files are then not to be used. */
    bool finish();

    /** Closes every file without checking (a split that was stopped). */
    void close();

    /** A FLAC writer on `stream`, or null. JUCE leaves the stream with the caller
        when its encoder fails to start; here it is freed in every failure. */
    static std::unique_ptr<juce::AudioFormatWriter> createFlacWriter (std::unique_ptr<juce::OutputStream> stream,
                                                                      double sampleRate, int channels, int bits);

private:
    juce::File folder;
    std::vector<std::unique_ptr<juce::AudioFormatWriter>> writers;
    std::vector<juce::File> files;
    std::vector<juce::int64> framesWritten;
    std::shared_ptr<std::atomic<bool>> streamFailed;

    JUCE_DECLARE_NON_COPYABLE (StemWriters)
};

} // namespace orvantis
