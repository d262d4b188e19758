// Downloads against a local HTTPS server: the ".part" life cycle, limits,
// cancel, cut-off bodies, a full disk, unsafe addresses and file names.

#include "support/FakeCatalogue.h"
#include "online/OnlineMusic.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>

using namespace orvantis;
using namespace orvantis::OnlineMusic;
using orvantis::test::FakeCatalogue;
using orvantis::test::HttpsRoute;
using orvantis::test::waitUntil;

namespace
{
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Also runs on the thread of Background, where an exception other than OnlineMusicError would end
// the whole process.
juce::String messageOf (const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const OnlineMusicError& e)
    {
        return e.message();
    }
    return "(no error)";
}

// Distinct bytes, so a shifted or repeated chunk shows.
juce::MemoryBlock pattern (size_t size, int seed = 1)
{
    juce::MemoryBlock block (size);
    // The same size and seed give the same bytes again, so a test can call pattern a second time
    // for the expected content instead of keeping a copy.
    juce::Random r (seed);
    auto* p = static_cast<juce::uint8*> (block.getData());
    for (size_t i = 0; i < size; ++i)
        p[i] = (juce::uint8) r.nextInt (256);
    return block;
}

HttpsRoute binary (const juce::MemoryBlock& body)
{
    HttpsRoute r;
    r.binaryBody = body;
    return r;
}

juce::MemoryBlock contentOf (const juce::File& f)
{
    // A file that cannot be read leaves the block empty, so comparing it with a non-empty pattern
    // fails.
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    return m;
}

juce::File partOf (const juce::File& f)
{
    // The suffix is added after the extension: "song.mp3" becomes "song.mp3.part".
    return f.getSiblingFile (f.getFileName() + ".part");
}

// Runs `work` on a thread and waits for it; the test thread polls meanwhile.
struct Background
{
    std::thread thread;
    std::atomic<bool> done { false };
    juce::String message;

    explicit Background (std::function<void()> work)
        : thread ([this, work] { message = messageOf (work); done = true; }) {}
    // Joins even when a failed assertion leaves the test early, because destroying a std::thread
    // that is still joinable terminates the process. The work holds references to the test's
    // locals, so a Background has to be declared after them.
    ~Background() { if (thread.joinable()) thread.join(); }
};
} // namespace

// Watches a slow download from a second thread to see both files while it runs, then checks the
// final state.
TEST (Downloads, PartFileLifeCycleAndReplacingAnOlderFile)
{
    FakeCatalogue catalogue;
    test::ScopedTempFolder dir;
    const auto body = pattern (200000);
    auto slow = binary (body);
    // 200,000 bytes in pieces of 16,384 make 13 chunks; at 40 ms each the transfer lasts about
    // half a second, long enough to catch the ".part" file growing.
    slow.chunkSize = 16384;
    slow.chunkDelayMs = 40;
    catalogue.server.setRoute ("/media/song.mp3", slow);

    const auto file = dir.folder().getChildFile ("sub/folder/song.mp3");  // folders that do not exist yet
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("older file");

    // A limit of 0 means no limit: the whole body is expected below. No cancel test is passed.
    Background job ([&] { download (catalogue.url ("/media/song.mp3"), file, 0, {}); });
    // While it runs: the ".part" file grows and the older file is untouched.
    EXPECT_TRUE (waitUntil ([&] { return partOf (file).getSize() > 0 || job.done.load(); }, std::chrono::seconds (20)));
    // Shows that the wait ended because of the growing ".part" file. The wait also stops on done,
    // so a download that fails at once does not use up the 20 seconds.
    EXPECT_FALSE (job.done.load());
    EXPECT_EQ (file.loadFileAsString(), "older file");
    EXPECT_TRUE (waitUntil ([&] { return job.done.load(); }, std::chrono::seconds (20)));
    // After the join the worker can no longer touch the message read below.
    job.thread.join();

    EXPECT_EQ (job.message, "(no error)");
    EXPECT_EQ (contentOf (file), body);
    EXPECT_FALSE (partOf (file).exists());

    // Into a folder that does not exist: it is created.
    const auto fresh = dir.folder().getChildFile ("new/deeper/x.mp3");
    catalogue.server.setRoute ("/media/x.mp3", binary (pattern (1000, 2)));
    // Runs on the test's own thread without messageOf, so an error would surface as an exception
    // and fail the test.
    download (catalogue.url ("/media/x.mp3"), fresh, 0, {});
    EXPECT_EQ (contentOf (fresh), pattern (1000, 2));
}

// Each failure must give its own message and leave neither the file nor its ".part", with an older
// file kept where there was one.
TEST (Downloads, FailuresLeaveNothingBehind)
{
    FakeCatalogue catalogue;
    test::ScopedTempFolder dir;
    const auto body = pattern (300000);

    auto truncated = binary (body);
    truncated.truncateAt = 120000;
    auto broken = binary (body);
    broken.chunked = true;
    broken.breakAt = 70000;
    // A route left at its defaults answers successfully with no body, so the message is about
    // emptiness and not about a status.
    HttpsRoute empty;
    HttpsRoute emptyChunked;
    emptyChunked.chunked = true;

    struct Case { const char* name; HttpsRoute route; juce::String message; };
    const std::vector<Case> cases = {
        { "cut short", truncated, "The download was interrupted." },
        { "broken chunked stream", broken, "The download was interrupted." },
        { "empty body", empty, "The download was empty." },
        { "empty chunked body", emptyChunked, "The download was empty." },
        { "404", HttpsRoute::text ("missing", 404), "The catalogue returned an unexpected response (HTTP 404)." },
        { "redirect to http", HttpsRoute::redirectTo ("http://127.0.0.1:{port}/x"),
          "The catalogue returned an unexpected response (redirect to an insecure address)." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        catalogue.server.setRoute ("/media/a.wav", c.route);
        // A folder per case, so that nothing left by one case can affect the checks of the next.
        const auto folder = dir / c.name;
        const auto file = folder.getChildFile ("a.wav");
        EXPECT_EQ (messageOf ([&] { download (catalogue.url ("/media/a.wav"), file, 0, {}); }), c.message);
        EXPECT_FALSE (file.exists());
        EXPECT_FALSE (partOf (file).exists());
    }

    // The destination folder cannot exist: a plain file stands in its way.
    const auto blocker = dir / "blocker";
    blocker.replaceWithText ("a file, not a folder");
    catalogue.server.setRoute ("/media/a.wav", binary (body));
    const auto unwritable = blocker.getChildFile ("a.wav");
    // The message names the folder that cannot be used, not the file.
    EXPECT_EQ (messageOf ([&] { download (catalogue.url ("/media/a.wav"), unwritable, 0, {}); }),
               "Couldn't write to " + blocker.getFullPathName());
    EXPECT_EQ (blocker.loadFileAsString(), "a file, not a folder");

    // A failed download keeps an older file of that name.
    const auto kept = dir / "kept.wav";
    kept.replaceWithText ("older");
    // The route was set to the full body for the blocker check, so the cut-off one has to be put
    // back.
    catalogue.server.setRoute ("/media/a.wav", truncated);
    EXPECT_EQ (messageOf ([&] { download (catalogue.url ("/media/a.wav"), kept, 0, {}); }), "The download was interrupted.");
    EXPECT_EQ (kept.loadFileAsString(), "older");
    EXPECT_FALSE (partOf (kept).exists());
}

// Tries the same addresses through download, fetchData and downloadTrack, since each of them can
// be handed an address from a catalogue.
TEST (Downloads, UnsafeAddressesAreRefusedBeforeAnyRequest)
{
    FakeCatalogue catalogue;
    test::ScopedTempFolder dir;
    const auto port = juce::String (catalogue.server.port());
    // Covers other schemes, plain http, a user name before the host and a missing host. The
    // address with the user name points at the running test server, so a request that got out
    // would be in its log.
    for (const juce::String& url : juce::StringArray { "file:///etc/passwd", "http://127.0.0.1:" + port + "/media/a.mp3", "data:audio/mpeg;base64,AAAA",
                                    "https://user@127.0.0.1:" + port + "/media/a.mp3", "https:///media/a.mp3", "ftp://127.0.0.1/a" })
    {
        SCOPED_TRACE (url);
        const auto file = dir / "a.mp3";
        EXPECT_EQ (messageOf ([&] { download (url, file, 0, {}); }),
                   "The catalogue returned an unexpected response (unsafe address).");
        EXPECT_FALSE (file.exists());
        // fetchData does not throw: the refusal shows as an empty block.
        EXPECT_TRUE (fetchData (url, 2000).isEmpty());

        OnlineTrack t;
        t.artist = "A";
        t.title = "B";
        t.downloadUrl = url;
        EXPECT_EQ (messageOf ([&] { downloadTrack (t, dir.folder(), {}); }),
                   "The catalogue returned an unexpected response (unsafe address).");
    }
    EXPECT_TRUE (catalogue.requests().empty());
    // Counts folders as well as files, so a leftover ".part" would be noticed too.
    EXPECT_EQ (dir.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// A limit ends the download early but successfully, and the beginning of the body is kept as the
// finished file.
TEST (Downloads, LimitKeepsTheFileAfterTheChunkThatReachesIt)
{
    FakeCatalogue catalogue;
    test::ScopedTempFolder dir;
    const auto body = pattern (400000);
    catalogue.server.setRoute ("/media/p.mp3", binary (body));

    const auto file = dir / "p.mp3";
    download (catalogue.url ("/media/p.mp3"), file, 100000, {});
    const auto got = contentOf (file);
    EXPECT_GE (got.getSize(), 100000u);
    // The chunk that crosses the limit is kept whole, so the size may go past 100,000 by less than
    // 65,536 bytes: anything from 100,000 to 165,535 is accepted.
    EXPECT_LT (got.getSize(), 100000u + 65536u);
    // The exact size may vary, so the content is compared with a prefix of the body of the same
    // length.
    EXPECT_EQ (got, juce::MemoryBlock (body.getData(), got.getSize()));
    EXPECT_FALSE (partOf (file).exists());

    // A limit above the body's size keeps the whole body.
    download (catalogue.url ("/media/p.mp3"), file, 8388608, {});
    // Also shows that the shorter file from the first download was replaced, as both use the same
    // path.
    EXPECT_EQ (contentOf (file), body);
}

TEST (Downloads, CancelMidStreamLeavesNothing)
{
    FakeCatalogue catalogue;
    test::ScopedTempFolder dir;
    auto slow = binary (pattern (500000));
    // 500,000 bytes in pieces of 16,384 make 31 chunks; at 50 ms each the body takes about 1.5
    // seconds, which leaves time to cancel in the middle.
    slow.chunkSize = 16384;
    slow.chunkDelayMs = 50;
    catalogue.server.setRoute ("/media/c.mp3", slow);

    const auto file = dir / "c.mp3";
    std::atomic<bool> cancel { false };
    // The cancel test is called on the worker thread while the test thread sets the flag, hence
    // the atomic.
    Background job ([&] { download (catalogue.url ("/media/c.mp3"), file, 0, [&] { return cancel.load(); }); });
    // Waiting for bytes in the ".part" file makes sure that the cancel hits a transfer under way
    // and not the connection set-up, which the next test covers.
    ASSERT_TRUE (waitUntil ([&] { return partOf (file).getSize() > 0 || job.done.load(); }, std::chrono::seconds (20)));
    EXPECT_FALSE (job.done.load());

    const auto cancelledAt = juce::Time::getMillisecondCounter();
    cancel = true;
    ASSERT_TRUE (waitUntil ([&] { return job.done.load(); }, std::chrono::seconds (20)));
    // Well within a second on an idle machine; the bound only rules out waiting for the body.
    EXPECT_LT (juce::Time::getMillisecondCounter() - cancelledAt, 5000u);
    job.thread.join();

    EXPECT_EQ (job.message, "Cancelled");
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (partOf (file).exists());
}

TEST (Downloads, CancelWhileConnecting)
{
    // A listener that never accepts: the TCP connection completes in the kernel's
    // backlog, the TLS handshake never does. Only the cancel test can end it early.
    juce::StreamingSocket listener;
    // Port 0 lets the system choose a free port, which is read back below.
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    const auto port = listener.getBoundPort();
    test::ScopedTempFolder dir;
    const auto file = dir / "never.mp3";

    std::atomic<bool> cancel { false };
    const auto started = juce::Time::getMillisecondCounter();
    Background job ([&] { download ("https://127.0.0.1:" + juce::String (port) + "/a.mp3", file, 0, [&] { return cancel.load(); }); });
    // Gives the job time to connect and start waiting for the handshake. That it is still running
    // afterwards rules out an immediate connection failure.
    juce::Thread::sleep (300);
    EXPECT_FALSE (job.done.load());
    cancel = true;
    ASSERT_TRUE (waitUntil ([&] { return job.done.load(); }, std::chrono::seconds (10)));
    job.thread.join();
    // Measured from before the job started, so it includes the 300 ms pause.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u);  // the time-out is 30 s
    EXPECT_EQ (job.message, "Cancelled");
    EXPECT_FALSE (dir.folder().getChildFile ("never.mp3.part").exists());
}

TEST (Downloads, DiskFullDeletesThePartFile)
{
    FakeCatalogue catalogue;
    test::ScopedTempFolder dir;
    // 300,000 bytes, three times the file-size limit set below, so writing must fail partway
    // through.
    catalogue.server.setRoute ("/media/big.wav", binary (pattern (300000)));
    const auto file = dir / "big.wav";

    // A file-size limit on this test process stands in for a full disk: with
    // SIGXFSZ ignored, a write past it fails with EFBIG. CTest runs each test
    // in a process of its own, so nothing else writes meanwhile.
    rlimit saved {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; ignoring it turns the signal into an
    // ordinary write error.
    auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit again,
    // so lowering that would make the restore below fail.
    small.rlim_cur = 100000;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

    // The message is stored and checked later, so that the limit and the signal handler are back
    // in place before an expectation is evaluated.
    const auto message = messageOf ([&] { download (catalogue.url ("/media/big.wav"), file, 0, {}); });

    ::setrlimit (RLIMIT_FSIZE, &saved);
    // The limit is lifted first, so no write can meet it once the signal has its old handling
    // again.
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (message, "Couldn't save the download (disk full?).");
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (partOf (file).exists());
}

TEST (Downloads, PlantedPartFileOrSymlinkIsNeverWrittenThrough)
{
    FakeCatalogue catalogue;
    test::ScopedTempFolder dir;
    catalogue.server.setRoute ("/media/s.mp3", binary (pattern (5000)));

    const auto victim = dir / "victim.txt";
    victim.replaceWithText ("precious");
    const auto file = dir / "s.mp3";
    // Creates a link at the ".part" path that points to victim.txt. Opening that path for writing
    // as it stands would follow the link and overwrite the other file.
    ASSERT_TRUE (victim.createSymbolicLink (partOf (file), true));

    download (catalogue.url ("/media/s.mp3"), file, 0, {});
    EXPECT_EQ (victim.loadFileAsString(), "precious");
    // The link must not stop the download either: the file has the full content and the ".part"
    // path is gone.
    EXPECT_EQ (contentOf (file), pattern (5000));
    EXPECT_FALSE (partOf (file).exists());
}

TEST (Downloads, FailedFinalMoveKeepsTheOlderDestinationAndThePartFile)
{
    FakeCatalogue catalogue;
    test::ScopedTempFolder dir;
    catalogue.server.setRoute ("/media/m.mp3", binary (pattern (4000)));

    // rename(2) cannot put a file over a non-empty folder.
    const auto file = dir / "m.mp3";
    // Creating the inner file also creates its parent, so "m.mp3" is itself a folder with
    // something in it.
    file.getChildFile ("inside.txt").create();
    EXPECT_EQ (messageOf ([&] { download (catalogue.url ("/media/m.mp3"), file, 0, {}); }), "Couldn't save m.mp3");
    EXPECT_TRUE (file.getChildFile ("inside.txt").existsAsFile());
    // Unlike the failures above, the body arrived complete here, so all 4,000 bytes stay in the
    // ".part" file.
    EXPECT_EQ (contentOf (partOf (file)), pattern (4000));
}

// fetchData returns the body in memory, cuts it at 8 MiB and gives an empty block for each failure
// tried here.
TEST (Downloads, FetchData)
{
    FakeCatalogue catalogue;
    const auto cover = pattern (3000, 7);
    catalogue.server.setRoute ("/img/cover.jpg", binary (cover));
    auto big = binary (pattern (1024 * 1024, 8));
    big.repeat = 10;  // 10 MiB
    catalogue.server.setRoute ("/img/big.jpg", big);
    // With no total size announced, the 8 MiB cap has to come from counting the bytes read.
    auto bigChunked = big;
    bigChunked.chunked = true;
    catalogue.server.setRoute ("/img/big-chunked.jpg", bigChunked);
    auto cut = binary (cover);
    cut.truncateAt = 1000;
    catalogue.server.setRoute ("/img/cut.jpg", cut);
    catalogue.server.setRoute ("/img/moved.jpg", HttpsRoute::redirectTo ("https://127.0.0.1:{port}/img/cover.jpg"));
    auto stalled = binary (cover);
    stalled.chunkSize = 1000;
    // The pause of 3 seconds between chunks is longer than the 1 second time-out used for this
    // address.
    stalled.chunkDelayMs = 3000;
    catalogue.server.setRoute ("/img/stalled.jpg", stalled);

    EXPECT_EQ (fetchData (catalogue.url ("/img/cover.jpg"), 12000), cover);
    EXPECT_EQ (fetchData (catalogue.url ("/img/moved.jpg"), 12000), cover);
    EXPECT_TRUE (fetchData ({}, 12000).isEmpty());
    EXPECT_TRUE (fetchData (catalogue.url ("/img/missing.jpg"), 12000).isEmpty());
    // The 1,000 bytes that did arrive are not returned: a body cut off by the server counts as a
    // failure, while one cut at the cap does not.
    EXPECT_TRUE (fetchData (catalogue.url ("/img/cut.jpg"), 12000).isEmpty());
    EXPECT_TRUE (fetchData (catalogue.url ("/img/stalled.jpg"), 1000).isEmpty());

    for (const char* path : { "/img/big.jpg", "/img/big-chunked.jpg" })
    {
        SCOPED_TRACE (path);
        const auto first = fetchData (catalogue.url (path), 12000);
        // An assertion, because the comparison below reads 8 MiB from the block and would run past
        // a shorter one.
        ASSERT_EQ (first.getSize(), 8u * 1024 * 1024);
        // The served body is this 1 MiB block repeated, so each of the 8 parts received must equal
        // it.
        const auto oneMiB = pattern (1024 * 1024, 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (0, std::memcmp (static_cast<const char*> (first.getData()) + (size_t) i * oneMiB.getSize(),
                                       oneMiB.getData(), oneMiB.getSize()));
    }

    for (const auto& request : catalogue.requests())
        EXPECT_EQ (request.header ("User-Agent"), "Orvantis/0.1 (Windows, Ubuntu and Mac DJ app)");

    catalogue.server.stop();
    EXPECT_TRUE (fetchData (catalogue.url ("/img/cover.jpg"), 12000).isEmpty());
}

TEST (Downloads, DownloadTrackNamesAndSeries)
{
    FakeCatalogue catalogue;
    test::ScopedTempFolder dir;
    catalogue.server.setRoute ("/media/t.mp3", binary (pattern (2000, 3)));

    // The format is left at its default, and the name still ends in ".mp3".
    OnlineTrack t;
    t.artist = "AC/DC";
    t.title = "Back: In Black";
    t.downloadUrl = catalogue.url ("/media/t.mp3");

    const auto first = downloadTrack (t, dir.folder(), {});
    EXPECT_EQ (first, dir / "AC-DC - Back- In Black.mp3");
    EXPECT_EQ (contentOf (first), pattern (2000, 3));

    // " 2" is taken by a download under way (its ".part" file exists).
    (dir / "AC-DC - Back- In Black 2.mp3.part").create();
    // The first name exists as a file and " 2" as a ".part", so the next free number is 3; that
    // file then pushes the following download to 4.
    EXPECT_EQ (downloadTrack (t, dir.folder(), {}), dir / "AC-DC - Back- In Black 3.mp3");
    EXPECT_EQ (downloadTrack (t, dir.folder(), {}), dir / "AC-DC - Back- In Black 4.mp3");
    EXPECT_TRUE ((dir / "AC-DC - Back- In Black 2.mp3.part").existsAsFile());  // someone else's
    // Still empty, so the download did not write into the other one's ".part" file.
    EXPECT_EQ ((dir / "AC-DC - Back- In Black 2.mp3.part").getSize(), 0);

    // A 128-character CJK title: the name fits with its ".part" suffix.
    t.artist = {};
    t.title = juce::String::repeatedString (utf8 ("\xe9\x9f\xb3"), 128);
    t.format = "wav";
    const auto cjk = downloadTrack (t, dir.folder(), {});
    EXPECT_TRUE (cjk.existsAsFile());
    EXPECT_TRUE (cjk.getFileName().startsWith (utf8 ("- \xe9\x9f\xb3")));
    EXPECT_TRUE (cjk.getFileName().endsWith (".wav"));
    // The 5 is the length of ".part", which the name had to carry during the download.
    EXPECT_LE ((int) cjk.getFileName().getNumBytesAsUTF8() + 5, 255);
    // The number fits after the same shortened base name, so room for it was left when the title
    // was cut.
    EXPECT_EQ (downloadTrack (t, dir.folder(), {}).getFileName(), cjk.getFileNameWithoutExtension() + " 2.wav");

    // A result that may not be downloaded sends nothing.
    const auto before = catalogue.requests().size();
    t.downloadUrl = {};
    EXPECT_EQ (messageOf ([&] { downloadTrack (t, dir.folder(), {}); }), "The artist doesn't allow downloads of this track.");
    EXPECT_EQ (catalogue.requests().size(), before);
}
