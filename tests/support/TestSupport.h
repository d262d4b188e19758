#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace orvantis::test
{

/** Sanitizer builds run several times slower than the others: a bound on how
    soon something must happen (not a speed goal; those live in the benchmarks)
    is multiplied by this. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr unsigned slowBuildFactor = 4;
#else
inline constexpr unsigned slowBuildFactor = 1;
#endif

/** A folder under the system temp folder that is deleted when the object goes.
    Tests that touch the data folder point ORVANTIS_DATA at one of these. */
class ScopedTempFolder
{
public:
    explicit ScopedTempFolder (const juce::String& prefix = "orvantis-test");
    ~ScopedTempFolder();

    const juce::File& folder() const noexcept { return dir; }
    juce::File operator/ (const juce::String& name) const { return dir.getChildFile (name); }

private:
    juce::File dir;
    JUCE_DECLARE_NON_COPYABLE (ScopedTempFolder)
};

/** Sets an environment variable for the lifetime of the object and restores
    the previous value (or unsets it) afterwards. */
class ScopedEnv
{
public:
    ScopedEnv (const char* name, const juce::String& value);
    ~ScopedEnv();

private:
    std::string name;
    bool hadValue = false;
    std::string previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedEnv)
};

/** A private data folder: a fresh temporary folder that ORVANTIS_DATA points at
    while the object lives; the variable is restored and the folder deleted after. */
class ScopedDataFolder
{
public:
    ScopedDataFolder();

    const juce::File& folder() const noexcept { return temp.folder(); }
    juce::File operator/ (const juce::String& name) const { return temp / name; }

private:
    ScopedTempFolder temp { "orvantis-data" };
    ScopedEnv env;
    JUCE_DECLARE_NON_COPYABLE (ScopedDataFolder)
};

/** Fixture for tests that use the data folder: each test gets its own `data`. */
struct DataFolderTest : ::testing::Test
{
    ScopedDataFolder data;
};

/** Runs the message loop until the predicate holds or the time-out passes.
    Returns whether the predicate held. Call on the message thread. */
bool pumpMessagesUntil (const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = std::chrono::seconds (10));

/** Polls the predicate every millisecond or so until it holds or the time-out
    passes, without running the message loop (for waits on audio or worker
    threads). Returns whether the predicate held. */
bool waitUntil (const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds (10));

/** Runs a shell script from tests/scripts with arguments; returns its exit code. */
int runScript (const juce::String& scriptName, const juce::StringArray& args);

/** Runs a program with arguments (no shell); returns its exit code, output in `output`. */
int runProgram (const juce::StringArray& argv, juce::String* output = nullptr);

/** Standard output redirected into a file for the life of the object, so a
    test can read what a component printed. */
class CapturedOutput
{
public:
    CapturedOutput();
    ~CapturedOutput();

    /** What was printed so far; standard output stays captured. */
    juce::StringArray linesSoFar();
    /** Restores standard output and returns everything printed. */
    juce::StringArray lines();

private:
    void restore();

    juce::TemporaryFile file { ".txt" };
    int saved = -1;
};

/** A fault inside JUCE itself that its assertions report and that none of our
    code can avoid: while one of these lives, the assertion at `fileAndLine` (as
    JUCE logs it, e.g. "juce_linux_Messaging.cpp:165") is still printed but fails
    no test. Give the reason where it is used. */
class ScopedKnownJuceAssertion
{
public:
    explicit ScopedKnownJuceAssertion (const char* fileAndLine);
    ~ScopedKnownJuceAssertion();

private:
    juce::String where;
    JUCE_DECLARE_NON_COPYABLE (ScopedKnownJuceAssertion)
};

/** True for a logged "JUCE Assertion failure in file:line" that a live
    ScopedKnownJuceAssertion names (the test main asks, on any thread). */
bool isKnownJuceAssertion (const juce::String& message);

} // namespace orvantis::test
