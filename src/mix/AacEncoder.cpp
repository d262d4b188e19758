/*
 * Turns an audio file into AAC by running ffmpeg as a child process. The caller passes the program
 * path to encode(), which does no search itself: it builds the command line with arguments(),
 * hands it to ChildProcessRunner and maps the outcome to an error text.
 */
#include "mix/AacEncoder.h"

#include "mix/ChildProcessRunner.h"

#include <unistd.h>

juce::String AacEncoder::ffmpeg()
{
    const char* path = std::getenv ("PATH");
    const juce::String searchPath = path != nullptr ? juce::String::fromUTF8 (path)
                                                    : juce::String ("/usr/local/bin:/usr/bin:/bin");

    for (auto& entry : juce::StringArray::fromTokens (searchPath, ":", {}))
    {
        // A relative entry ("" or ".") would run whatever "ffmpeg" sits in the current
        // folder, which for a desktop program is anyone's guess: skip it.
        if (entry.isEmpty() || ! juce::File::isAbsolutePath (entry))
            continue;

        const auto candidate = juce::File (entry).getChildFile ("ffmpeg");
        const auto full = candidate.getFullPathName();

        if (candidate.existsAsFile() && ::access (full.toRawUTF8(), X_OK) == 0)
            return full;
    }

    return {};
}

bool AacEncoder::isAvailable()
{
    // The static is initialised once even when several threads call, so an ffmpeg installed later
    // goes unnoticed until the process restarts.
    static const bool available = ffmpeg().isNotEmpty();
    return available;
}

juce::StringArray AacEncoder::arguments (const juce::File& input, const juce::File& output)
{
    // Each path is its own list element and no shell is involved, so spaces need no quoting. The
    // -y option lets ffmpeg overwrite without asking, and faststart moves the index to the front
    // of the file.
    return { "-nostdin", "-y", "-loglevel", "error",
             "-i", input.getFullPathName(),
             "-c:a", "aac", "-b:a", juce::String (256) + "k",
             "-movflags", "+faststart",
             output.getFullPathName() };
}

juce::String AacEncoder::encode (const juce::String& program,
                                 const juce::File& input,
                                 const juce::File& output,
                                 const std::function<bool()>& cancelled)
{
    // Without this, a file left by an earlier run could satisfy the existence test after the child
    // exits.
    output.deleteFile();

    juce::StringArray argv { program };
    argv.addArray (arguments (input, output));

    const auto run = orvantis::ChildProcessRunner::run (argv, cancelled);

    switch (run.outcome)
    {
        case orvantis::ChildProcessRunner::Outcome::couldNotStart:
            output.deleteFile();
            return "Couldn't run ffmpeg";

        case orvantis::ChildProcessRunner::Outcome::cancelled:
            output.deleteFile();
            return "Cancelled";

        case orvantis::ChildProcessRunner::Outcome::exited:
            break;
    }

    if (run.exitCode != 0 || ! output.existsAsFile())
    {
        output.deleteFile();
        // The second trim removes whitespace that the cut to 200 characters may leave at the
        // start.
        const auto text = juce::String::fromUTF8 (run.output.data(), (int) run.output.size()).trim();
        return "ffmpeg couldn't encode AAC: " + text.getLastCharacters (200).trim();
    }

    return {};
}
