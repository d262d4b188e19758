#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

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

    /** Finishes and flushes every file. */
    void close();

private:
    juce::File folder;
    std::vector<std::unique_ptr<juce::AudioFormatWriter>> writers;

    JUCE_DECLARE_NON_COPYABLE (StemWriters)
};

} // namespace orvantis
