/*
 * Runs an HTTPS server as a child process for as long as one object lives. The constructor's order
 * matters: certificates, then the routes file, then the server that reads both, then the wait for
 * the port it reports. A failed step returns early and leaves port at 0, which is how a caller
 * sees that there is no server.
 */
#include "support/BenchServer.h"

#include <cstdlib>

namespace orvantis::bench
{
namespace
{
juce::String python()
{
    // Debian's interpreter: the first python3 on PATH may be another installation.
    return juce::File ("/usr/bin/python3").existsAsFile() ? "/usr/bin/python3" : "python3";
}

// Gives -1 when the program can't be started, so callers need only test for 0. Flags of 0 leave
// its output uncaptured.
int run (const juce::StringArray& argv)
{
    juce::ChildProcess child;
    if (! child.start (argv, 0))
        return -1;
    child.waitForProcessToFinish (60000);
    return (int) child.getExitCode();
}
} // namespace

LocalHttpsServer::LocalHttpsServer (const juce::File& where, const juce::var& routes)
    : folder (where)
{
    const juce::String scripts = juce::String (ORVANTIS_SOURCE_DIR) + "/tests/scripts/";
    if (! folder.createDirectory() || run ({ "bash", scripts + "make-test-certs.sh", folder.getFullPathName() }) != 0)
        return;
    folder.getChildFile ("routes.json").replaceWithText (juce::JSON::toString (routes));

    const auto portFile = folder.getChildFile ("port");
    if (! process.start ({ python(), scripts + "https_test_server.py",
                           "--cert", folder.getChildFile ("server.pem").getFullPathName(),
                           "--key", folder.getChildFile ("server.key").getFullPathName(),
                           "--routes", folder.getChildFile ("routes.json").getFullPathName(),
                           "--log", folder.getChildFile ("log.jsonl").getFullPathName(),
                           "--port-file", portFile.getFullPathName() }, 0))
        return;
    // Waits at most 2000 x 10 ms = 20 s. Without the file the text is empty and port becomes 0.
    for (int i = 0; i < 2000 && ! portFile.existsAsFile(); ++i)
        juce::Thread::sleep (10);
    port = portFile.loadFileAsString().trim().getIntValue();
    ::setenv ("ORVANTIS_EXTRA_CA", folder.getChildFile ("ca.pem").getFullPathName().toRawUTF8(), 1);
}

LocalHttpsServer::~LocalHttpsServer()
{
    process.kill();
    process.waitForProcessToFinish (5000);
}

} // namespace orvantis::bench
