// Runs the built application as a user would: its own data folder, a folder
// to import at start, then an interrupt. It must save the library and exit 0
// with nothing unclean on its standard error.

#include "AppProcess.h"
#include "support/HttpsTestServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Both tests start the built program through spawnApp, wait for a sign that its start-up work is
// done, send SIGINT and collect the wait status with waitForExit. The first takes that sign from
// the library file in the data folder, the second from the requests a local HTTPS server receives.
// A child that outlasts the wait is killed and reaped before the assertions on its results,
// because a failed ASSERT leaves the test at once and would leave the process running.
extern char** environ;

using orvantis::test::ScopedTempFolder;

namespace
{
// Its standard error goes to `errors`, for the clean-exit checks.
pid_t spawnApp (const juce::File& data, const juce::File& import, const juce::File& errors,
                const std::vector<std::string>& extraEnv = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string s (*e);
        // Settings inherited from the tester's shell must not steer the run. Searching back from
        // position 0 matches a prefix only, so "MY_ORVANTIS_X" would be kept.
        if (s.rfind ("ORVANTIS_", 0) != 0)
            env.push_back (s);
    }
    env.push_back ("ORVANTIS_DATA=" + data.getFullPathName().toStdString());
    env.push_back ("ORVANTIS_IMPORT=" + import.getFullPathName().toStdString());
    env.insert (env.end(), extraEnv.begin(), extraEnv.end());

    // These pointers lead into the strings of env, so env must be complete by now: a later
    // push_back could move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back (s.data());
    envp.push_back (nullptr);

    std::string path (ORVANTIS_APP_PATH);
    char* argv[] = { path.data(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Opened as descriptor 2 in the child alone; the test's own standard error stays where it was.
    posix_spawn_file_actions_addopen (&actions, 2, errors.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns an error number and may leave pid undefined on failure, so -1 is set
    // again for the callers' check.
    if (posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

// Waits for the child to exit; returns its wait status or -1 on time-out.
int waitForExit (pid_t pid, int timeoutMs)
{
    // WNOHANG makes waitpid return 0 while the child runs, so 60000 ms means up to 3000 polls. A
    // returned status also reaps the child, after which its pid must not be waited for again.
    for (int waited = 0; waited < timeoutMs; waited += 20)
    {
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
            return status;
        juce::Thread::sleep (20);
    }
    return -1;
}
} // namespace

TEST (AppRun, ImportsAtStartAndQuitsCleanlyOnInterrupt)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // The log has its own folder, so it is never among the files to import.
    ScopedTempFolder data, music, logs;
    const auto errors = logs.folder().getChildFile ("stderr.txt");
    // One name has the "Artist - Title" form and one has not, which covers both results expected
    // at the end.
    for (const juce::String name : { "Artist - First.wav", "Second.wav" })
        ASSERT_EQ (orvantis::test::runProgram ({ "sox", "-n", "-r", "44100", "-c", "2",
                                                 music.folder().getChildFile (name).getFullPathName(),
                                                 "synth", "0.5", "sine", "440" }), 0);

    const pid_t pid = spawnApp (data.folder(), music.folder(), errors);
    ASSERT_GT (pid, 0);

    const auto libraryFile = data.folder().getChildFile ("library.json");
    juce::var root;
    const bool imported = orvantis::test::pumpMessagesUntil ([&]
    {
        // A missing or half-written file parses to a void value, whose "tracks" is no array, so
        // polling goes on. The last parse stays in root for the title check below.
        root = juce::JSON::parse (libraryFile);
        const auto* tracks = root["tracks"].getArray();
        return tracks != nullptr && tracks->size() == 2;
    }, std::chrono::seconds (60));

    ::kill (pid, SIGINT);
    const int status = waitForExit (pid, 60000);
    if (status == -1)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    ASSERT_TRUE (imported) << libraryFile.loadFileAsString();
    ASSERT_NE (status, -1) << "the app did not quit within 60 s of SIGINT";
    ASSERT_TRUE (WIFEXITED (status)) << "killed by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    EXPECT_EQ (WEXITSTATUS (status), 0) << errors.loadFileAsString();
    EXPECT_EQ (orvantis::test::uncleanExitLine (errors.loadFileAsString()), "") << errors.loadFileAsString();

    juce::StringArray titles;
    // The pointer is not null here: imported is true only if the last parse held an array of two
    // tracks.
    for (const auto& t : *root["tracks"].getArray())
        titles.add (t["artist"].toString() + "|" + t["title"].toString());
    // Sorted so that the order of tracks in the library does not matter.
    titles.sort (false);
    EXPECT_EQ (titles, juce::StringArray ({ "Artist|First", "Unknown artist|Second" }));
}

// The application's statistics life cycle: "app_open" once the window is up,
// "app_quit" on the way out. Quitting drops statistics that have not started
// sending, so "app_quit" arrives only when its job started in time.
TEST (AppRun, SendsAppOpenAtStartAndAppQuitAtQuit)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    using orvantis::test::HttpsRoute;
    using orvantis::test::HttpsTestServer;
    HttpsTestServer server;
    ASSERT_TRUE (server.isRunning());
    server.setRoute ("*", HttpsRoute::text ("", 204));

    ScopedTempFolder data, music, logs;
    const auto errors = logs.folder().getChildFile ("stderr.txt");
    const pid_t pid = spawnApp (data.folder(), music.folder(), errors, {
        "ORVANTIS_ANALYTICS=1",
        "ORVANTIS_ANALYTICS_ID=G-APPRUN00001",
        "ORVANTIS_ANALYTICS_SECRET=AppRunSecret0123456789",
        "ORVANTIS_ANALYTICS_ENDPOINT=" + server.url ("/").toStdString(),
        "ORVANTIS_EXTRA_CA=" + orvantis::test::TestCertificates::get().ca.getFullPathName().toStdString() });
    ASSERT_GT (pid, 0);

    auto names = [&]
    {
        juce::StringArray result;
        for (const auto& r : server.requests())
            result.add (juce::JSON::parse (r.bodyText())["events"][0]["name"].toString());
        return result;
    };

    // The interrupt waits for the first request, so quitting cannot drop "app_open".
    const bool opened = server.waitForRequests (1, 60000);
    ::kill (pid, SIGINT);
    const int status = waitForExit (pid, 60000);
    if (status == -1)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    ASSERT_TRUE (opened);
    ASSERT_NE (status, -1);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << errors.loadFileAsString();
    EXPECT_EQ (orvantis::test::uncleanExitLine (errors.loadFileAsString()), "") << errors.loadFileAsString();
    const auto sent = names();
    ASSERT_GE (sent.size(), 1);
    EXPECT_LE (sent.size(), 2);
    EXPECT_EQ (sent[0], "app_open");
    if (sent.size() == 2)
    {
        EXPECT_EQ (sent[1], "app_quit");
    }
    // The ID and secret handed over in the environment must come back in the query of each
    // request.
    for (const auto& r : server.requests())
        EXPECT_EQ (r.target, "/mp/collect?measurement_id=G-APPRUN00001&api_secret=AppRunSecret0123456789");
}
