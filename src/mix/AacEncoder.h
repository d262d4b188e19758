#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Encodes an exported mix to AAC in an MP4 container with the external ffmpeg
    program (Debian's, with its native aac encoder). */
class AacEncoder
{
public:
    /** Full path of the ffmpeg program on PATH, or empty. Only absolute PATH entries
        are searched, so a relative entry cannot pick up a program from whatever
        folder the process happens to run in. Any thread. */
    static juce::String ffmpeg();

    /** Whether ffmpeg() found the program; worked out once per process. Any thread. */
    static bool isAvailable();

    /** Encodes `input` (a WAV file) into `output` (whose extension is m4a) with
        ffmpeg at `program`. Returns an empty string on success, else the error text
        ("Cancelled", "Couldn't run ffmpeg", "ffmpeg couldn't encode AAC: ..."). The
        child is killed at once when `cancelled` answers true; `output` is removed on
        every failure. Blocking; caller's thread. */
    static juce::String encode (const juce::String& program,
                                const juce::File& input,
                                const juce::File& output,
                                const std::function<bool()>& cancelled);

    /** The ffmpeg argument list (without the program) for one encode. */
    static juce::StringArray arguments (const juce::File& input, const juce::File& output);
};
