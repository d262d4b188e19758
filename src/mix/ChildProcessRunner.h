#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace orvantis
{

/** Runs a program from an argument list (no shell), its standard output and error
    captured through one non-blocking pipe, and can kill it at any moment. JUCE's
    ChildProcess blocks in its reader until the child writes, so a cancel could wait
    for as long as the child stays quiet; this one polls. */
class ChildProcessRunner
{
public:
    enum class Outcome { exited, cancelled, couldNotStart };

    struct Result
    {
        Outcome outcome = Outcome::couldNotStart;
        int exitCode = -1;
        std::string output; ///< the last `maxOutputBytes` bytes the child wrote
    };

    /** Starts argv[0] (an absolute path) with the rest as arguments, standard input
        from /dev/null, and waits for it, polling `cancelled` about every 20 ms.
        On cancel the child's whole process group is killed (SIGKILL) and reaped. */
    static Result run (const juce::StringArray& argv,
                       const std::function<bool()>& cancelled,
                       size_t maxOutputBytes = 65536);
};

} // namespace orvantis
