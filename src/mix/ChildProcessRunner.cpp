/*
 * Runs a child process and collects its output while staying responsive to cancellation. run()
 * spawns the child with both output streams on one pipe, then loops: check for a cancel, drain the
 * pipe, test for exit, and wait briefly if nothing arrived. After the exit one last drain picks up
 * what was written in between. Early returns rely on the defaults of Result, which already say
 * that the child could not start.
 */
#include "mix/ChildProcessRunner.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace orvantis
{

namespace
{
    void appendBounded (std::string& out, const char* data, size_t size, size_t maxBytes)
    {
        out.append (data, size);

        if (out.size() > maxBytes)
        {
            // With a limit of 3, the five bytes of "xé12" give a cut of 2, which falls on the
            // second byte of é; the cut moves to 3 and "12" remains.
            size_t cut = out.size() - maxBytes;

            // Do not start the kept text inside a UTF-8 sequence.
            while (cut < out.size() && (((unsigned char) out[cut]) & 0xc0) == 0x80)
                ++cut;

            out.erase (0, cut);
        }
    }

    /** Reads what is available now; returns false at end of file. */
    bool drain (int fd, std::string& out, size_t maxBytes, bool& gotSomething)
    {
        char buffer[1024];
        gotSomething = false;

        for (;;)
        {
            const auto n = ::read (fd, buffer, sizeof (buffer));

            if (n > 0)
            {
                appendBounded (out, buffer, (size_t) n, maxBytes);
                gotSomething = true;
                continue;
            }

            if (n == 0)
                return false;

            if (errno == EINTR)
                continue;

            // An empty pipe counts as still open; any other read error is treated like end of
            // file.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }
}

ChildProcessRunner::Result ChildProcessRunner::run (const juce::StringArray& argv,
                                                    const std::function<bool()>& cancelled,
                                                    size_t maxOutputBytes)
{
    Result result;

    if (argv.isEmpty() || ! juce::File::isAbsolutePath (argv[0]))
        return result;

    // Close-on-exec keeps both pipe ends out of the new program; the duplicates made for
    // descriptors 1 and 2 do not inherit that flag.
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return result;

    std::vector<std::string> args;
    for (auto& a : argv)
        args.push_back (a.toStdString());

    // These pointers refer into the strings of args, so args must be complete before this loop and
    // stay unchanged until the spawn.
    std::vector<char*> cargs;
    for (auto& a : args)
        cargs.push_back (a.data());
    cargs.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 2);

    // Its own process group, so a cancel also takes down anything it started.
    posix_spawnattr_setpgroup (&attributes, 0);

    // Ignored signals and the signal mask pass through exec, so both are reset here rather than
    // taken over from this process.
    sigset_t defaultSignals;
    sigemptyset (&defaultSignals);
    sigaddset (&defaultSignals, SIGPIPE);
    posix_spawnattr_setsigdefault (&attributes, &defaultSignals);

    sigset_t noMask;
    sigemptyset (&noMask);
    posix_spawnattr_setsigmask (&attributes, &noMask);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int spawnError = ::posix_spawn (&pid, cargs[0], &actions, &attributes, cargs.data(), environ);

    // The parent's write end is closed along with these, since drain() could never see end of file
    // while it stayed open.
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (fds[1]);

    if (spawnError != 0)
    {
        ::close (fds[0]);
        return result;
    }

    const int readFd = fds[0];
    ::fcntl (readFd, F_SETFL, ::fcntl (readFd, F_GETFL) | O_NONBLOCK);

    bool pipeOpen = true;
    int status = 0;

    for (;;)
    {
        // The group is killed first, then the child itself, and the wait reaps it so that no
        // zombie remains. Output gathered so far stays in the result.
        if (cancelled && cancelled())
        {
            ::kill (-pid, SIGKILL);
            ::kill (pid, SIGKILL);
            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
            ::close (readFd);
            result.outcome = Outcome::cancelled;
            return result;
        }

        bool gotSomething = false;
        if (pipeOpen)
            pipeOpen = drain (readFd, result.output, maxOutputBytes, gotSomething);

        const auto waited = ::waitpid (pid, &status, WNOHANG);

        if (waited == pid)
            break;

        // The exit status cannot be learned here, so -1 marks it as unknown and the exit code
        // stays -1.
        if (waited < 0 && errno != EINTR)
        {
            status = -1;
            break;
        }

        if (! gotSomething)
        {
            // Output ends the poll early, while the timeout bounds how late a cancel or exit is
            // noticed. Once the pipe has closed, poll would return at once and spin, hence the
            // plain sleep.
            if (pipeOpen)
            {
                pollfd p { readFd, POLLIN, 0 };
                ::poll (&p, 1, 20);
            }
            else
            {
                ::usleep (20000);
            }
        }
    }

    // The rest of what it wrote; a grandchild still holding the pipe must not hold us.
    bool ignored = false;
    if (pipeOpen)
        drain (readFd, result.output, maxOutputBytes, ignored);

    ::close (readFd);

    result.outcome = Outcome::exited;
    // A child ended by a signal also reports -1 with the outcome "exited", so callers must check
    // the exit code as well.
    result.exitCode = (status != -1 && WIFEXITED (status)) ? WEXITSTATUS (status) : -1;
    return result;
}

} // namespace orvantis
