#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace orvantis::test
{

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

} // namespace orvantis::test
