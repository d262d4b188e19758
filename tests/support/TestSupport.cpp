/*
 * Gives tests scoped changes to process-wide state (temporary folders, environment variables,
 * standard output, a list of tolerated assertions) and helpers that wait or run child processes.
 * Scope objects undo their change by the time they are destroyed, so nested ones on the same
 * variable must end in reverse order, as locals do. The environment and standard output belong to
 * the whole process, so tests that run at once in one process would disturb each other.
 */
#include "support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace orvantis::test
{

ScopedTempFolder::ScopedTempFolder (const juce::String& prefix)
{
    dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
              .getNonexistentChildFile (prefix + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), {}, false);
    dir.createDirectory();
}

ScopedTempFolder::~ScopedTempFolder()
{
    dir.deleteRecursively();
}

ScopedEnv::ScopedEnv (const char* n, const juce::String& value) : name (n)
{
    if (const char* old = std::getenv (n))
    {
        // The old value is copied before setenv, which may invalidate the pointer from getenv. The
        // flag tells a variable set to an empty value from one that was unset.
        hadValue = true;
        previous = old;
    }
    ::setenv (n, value.toRawUTF8(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (hadValue)
        ::setenv (name.c_str(), previous.c_str(), 1);
    else
        ::unsetenv (name.c_str());
}

// Members are built in declaration order: the folder exists before the variable points at it, and
// the variable is restored before the folder is deleted.
ScopedDataFolder::ScopedDataFolder() : env ("ORVANTIS_DATA", temp.folder().getFullPathName())
{
}

bool pumpMessagesUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeout.count();

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return done();
        mm->runDispatchLoopUntil (5);
    }
    return true;
}

bool waitUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! done())
    {
        // Another thread may have made the predicate true since the loop asked, so it is asked
        // once more before the wait counts as failed.
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

int runProgram (const juce::StringArray& argv, juce::String* output)
{
    juce::ChildProcess child;
    if (! child.start (argv, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
    // Read to the end before waiting: a child that fills the pipe blocks until someone reads it
    // and would never exit.
    auto text = child.readAllProcessOutput();
    child.waitForProcessToFinish (-1);
    if (output != nullptr)
        *output = text;
    return (int) child.getExitCode();
}

int runScript (const juce::String& scriptName, const juce::StringArray& args)
{
    juce::StringArray argv { "bash", juce::String (ORVANTIS_TEST_SCRIPTS) + "/" + scriptName };
    argv.addArray (args);
    juce::String out;
    const int code = runProgram (argv, &out);
    if (code != 0)
        std::fprintf (stderr, "%s", out.toRawUTF8());
    return code;
}

CapturedOutput::CapturedOutput()
{
    std::fflush (stdout);
    saved = dup (fileno (stdout));
    if (std::freopen (file.getFile().getFullPathName().toRawUTF8(), "w", stdout) == nullptr)
        ADD_FAILURE() << "cannot capture standard output";
}

CapturedOutput::~CapturedOutput() { restore(); }

juce::StringArray CapturedOutput::linesSoFar()
{
    std::fflush (stdout);
    juce::StringArray out;
    out.addLines (file.getFile().loadFileAsString());
    out.removeEmptyStrings();
    return out;
}

juce::StringArray CapturedOutput::lines()
{
    restore();
    return linesSoFar();
}

void CapturedOutput::restore()
{
    // Already restored: the destructor comes here again after lines().
    if (saved < 0)
        return;
    // Buffered text must reach the file while the descriptor still points there.
    std::fflush (stdout);
    dup2 (saved, fileno (stdout));
    close (saved);
    saved = -1;
}

namespace
{
    std::mutex knownAssertionsLock;
    juce::StringArray knownAssertions;  // under knownAssertionsLock
}

ScopedKnownJuceAssertion::ScopedKnownJuceAssertion (const char* fileAndLine)
    : where (fileAndLine)
{
    const std::lock_guard<std::mutex> lock (knownAssertionsLock);
    knownAssertions.add (where);
}

ScopedKnownJuceAssertion::~ScopedKnownJuceAssertion()
{
    const std::lock_guard<std::mutex> lock (knownAssertionsLock);
    // The list may hold duplicates. This takes out one entry, so another object with the same
    // location still counts.
    knownAssertions.remove (knownAssertions.indexOf (where));
}

bool isKnownJuceAssertion (const juce::String& message)
{
    const auto where = message.fromLastOccurrenceOf ("JUCE Assertion failure in ", false, false).trim();
    const std::lock_guard<std::mutex> lock (knownAssertionsLock);
    return where.isNotEmpty() && knownAssertions.contains (where);
}

} // namespace orvantis::test
