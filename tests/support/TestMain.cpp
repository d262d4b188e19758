// One main for every test executable: JUCE is started on this thread, which
// then serves as the message thread for the tests.
//
// JUCE's assertions (jassert, the message-thread checks) are logged in every
// build (JUCE_LOG_ASSERTIONS). The logger below turns one into a failure of the
// test that was running when it fired, on whichever thread it fired; one that
// fires while JUCE shuts down after the tests, or during static destruction
// (the leak detector of a Debug build), fails the executable.

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <iostream>

namespace
{
enum class Phase { runningTests, afterTests, afterMain };

class AssertionsFailTests final : public juce::Logger
{
public:
    std::atomic<Phase> phase { Phase::runningTests };
    std::atomic<int> assertionsAfterTests { 0 };

private:
    void logMessage (const juce::String& message) override
    {
        std::cerr << message << std::endl;

        if (! message.startsWith ("JUCE Assertion failure"))
            return;
        if (orvantis::test::isKnownJuceAssertion (message))
        {
            std::cerr << "(a known fault inside JUCE, see the test that names it)" << std::endl;
            return;
        }

        switch (phase.load())
        {
            case Phase::runningTests:
                // Thread-safe in GoogleTest; outside a test it fails the whole run.
                ADD_FAILURE() << message;
                break;
            case Phase::afterTests:
                ++assertionsAfterTests;
                break;
            case Phase::afterMain:
                // Static destruction: nothing else can report it any more.
                std::cerr << "Failing the test executable: an assertion fired after main returned" << std::endl;
                std::_Exit (1);
        }
    }
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Under the private JACK server (scripts/jack-dummy.sh), ALSA's JACK plug-in
    // loads the JACK client library and unloads it again when JUCE frees ALSA's
    // configuration at shutdown. The library keeps a few blocks for the life of the
    // process, reachable only from its own globals: once it is unmapped,
    // LeakSanitizer reports them as leaks from a module it can no longer name (so
    // no suppression can match them). Kept mapped to the end, they stay reachable.
    if (std::getenv ("ORVANTIS_JACK_DUMMY") != nullptr)
        dlopen ("libjack.so.0", RTLD_LAZY | RTLD_NODELETE);

    // JUCE installs its forgiving X error handler only in a JUCEApplication. A test
    // program has none, so Xlib's default handler would end the process on the
    // first harmless error (a query about a window that has just gone, an atom a
    // missing window manager never made): install what the application has.
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* set = reinterpret_cast<void* (*) (int (*) (void*, void*))> (dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });

    // Never freed: JUCE's leak detector may still log through it after main returns.
    static auto* const logger = new AssertionsFailTests();
    juce::Logger::setCurrentLogger (logger);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        logger->phase = Phase::afterTests;

        // A drop ends in a fade-out of the drag image on a window of its own. JUCE
        // tears the desktop down after the display is gone, so a fade still running
        // then would free its window on a closed display: end them while it is open.
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
    }

    if (logger->assertionsAfterTests > 0)
    {
        std::cerr << "Failing the test executable: " << logger->assertionsAfterTests.load()
                  << " assertion(s) fired while JUCE shut down" << std::endl;
        result = 1;
    }

    logger->phase = Phase::afterMain;
    return result;
}
