/*
 * Runs the stem service from end to end with test models and a temporary data folder. The service
 * works on its own thread and hands results back through the message loop, so tests queue a job,
 * pump messages until a condition holds, then check the track, the cache folders and the reports.
 * A track's state lives both in its library fields and in its cache folder, and building a service
 * brings the first in line with the second; tests that plant stems therefore do so before
 * makeService(). The last tests use a child process to read what the self-test prints.
 */
#include "library/AudioLoader.h"
#include "library/Library.h"
#include "library/TrackId.h"
#include "stems/StemCache.h"
#include "stems/StemService.h"
#include "stems/StemTestSupport.h"
#include "stems/StemWriters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

using namespace orvantis;
using namespace orvantis::test;

namespace
{
    // Members are built in order, so the environment names the test models before the library or a
    // service exists. The reports outlive services made inside a test body.
    struct ServiceFixture : DataFolderTest
    {
        ScopedEnv model4 { "ORVANTIS_STEM_MODEL", stemModelFolder().getChildFile ("passthrough4.onnx").getFullPathName() };
        ScopedEnv model6 { "ORVANTIS_STEM_MODEL_6S", stemModelFolder().getChildFile ("passthrough6.onnx").getFullPathName() };
        ScopedEnv noDemo { "ORVANTIS_DEMO_SPLIT", "" };
        Library library;
        juce::StringArray reports;

        // Adds a track whose title also names its WAV file and returns the new id, which tests
        // hand to track() when they need the entry. The default 1.5 s gives 66150 samples per
        // channel. With writeAudio false the path points at no file, which suits tests that need
        // only cached stems or want the read to fail.
        juce::String addTrack (const juce::String& title, double seconds = 1.5, bool writeAudio = true)
        {
            Track t;
            t.id = newTrackId();
            t.title = title;
            t.path = (data / (title + ".wav")).getFullPathName();
            t.analysis = AnalysisState::done;
            if (writeAudio)
            {
                const int n = (int) (seconds * 44100.0);
                EXPECT_TRUE (writeWav (juce::File (t.path), 44100.0, { testSignal (n, 1), testSignal (n, 2) }));
            }
            library.tracks.push_back (t);
            return t.id;
        }

        std::unique_ptr<StemService> makeService()
        {
            auto s = std::make_unique<StemService> (library);
            // Set after construction, so a report made by the constructor would not land in
            // `reports`. The lambda holds the fixture, which must outlive the service.
            s->reporter = [this] (const juce::String& m) { reports.add (m); };
            return s;
        }

        // Dereferences the lookup directly, so the id must still be in the library; it can't be
        // used once the track has been removed.
        Track& track (const juce::String& id) { return *library.track (id); }

        bool waitFor (const std::function<bool()>& done, int seconds = 60)
        {
            // Pumping instead of sleeping matters: what the worker posts to the message thread
            // takes effect only while messages are dispatched. Returns false when the time runs
            // out.
            return pumpMessagesUntil (done, std::chrono::seconds (seconds));
        }

        /** The model gives source s the share stemShare (S, s, c) of channel c, so
            the stem file of each kind must hold its own source's share: a source
            written under another kind's name, or a channel swapped, shows here. */
        void expectEachStemHoldsItsSource (const juce::String& id, int sources)
        {
            const auto input = DemucsSeparator::loadStereo (juce::File (track (id).path));
            ASSERT_TRUE (input.has_value());
            // The separation works on the track less its mean and hands each source
            // an equal part of the mean back.
            double mean = 0.0;
            // One mean is taken over both channels together. With a mean of 0.06 and six sources,
            // each stem gets 0.01 of it back, whatever its share of the rest.
            for (size_t i = 0; i < input->left.size(); ++i)
                mean += 0.5 * ((double) input->left[i] + input->right[i]);
            mean /= (double) input->left.size();
            for (int s = 0; s < sources; ++s)
            {
                const auto kind = DemucsSeparator::sources[(size_t) s];
                SCOPED_TRACE (stemRawValue (kind));
                const auto stem = DemucsSeparator::loadStereo (StemCache::file (id, kind));
                ASSERT_TRUE (stem.has_value());
                // Stops here on a mismatch, because the loops below index both signals by the
                // input's length.
                ASSERT_EQ (stem->left.size(), input->left.size());
                for (int c = 0; c < 2; ++c)
                {
                    const auto& x = c == 0 ? input->left : input->right;
                    const auto& y = c == 0 ? stem->left : stem->right;
                    const double g = stemShare (sources, s, c);
                    double error = 0.0, signal = 0.0;
                    // Leaves out 4096 samples at each end, so 57958 of 66150 are compared. Adding
                    // to i instead of subtracting from the unsigned size keeps a short input from
                    // wrapping round; such an input would compare nothing and fail, as log10 of 0
                    // is minus infinity.
                    for (size_t i = 4096; i + 4096 < x.size(); ++i)
                    {
                        const double expected = g * (x[i] - mean) + mean / sources;
                        error += std::pow ((double) y[i] - expected, 2.0);
                        signal += expected * expected;
                    }
                    // 40 dB means that the error energy may be at most a ten-thousandth of the
                    // signal's. The floor of 1e-30 avoids dividing by zero on an exact match.
                    EXPECT_GE (10.0 * std::log10 (signal / std::max (error, 1e-30)), 40.0) << "channel " << c;
                }
            }
        }

        // Plants a stem set that the cache accepts by file names. The files hold no audio, so this
        // suits tests of status and folders, not those that decode stems.
        void touchStems (const juce::String& id, int count)
        {
            auto dir = StemCache::folder (id);
            dir.createDirectory();
            for (auto k : stemList (count))
                StemCache::file (id, k).replaceWithText ("x");
        }
    };
}

TEST_F (ServiceFixture, StartUpFollowsTheCache)
{
    // `stored` is the status the track had before, `cached` the number of stems on disk (0 for no
    // folder), and the rest is what the track must show once a service exists. The disk wins
    // whenever it holds a full set; without one, a stored failure is kept and the other states
    // become none.
    struct Case { StemStatus stored; int cached; StemStatus expected; double progress; int count; };
    const Case cases[] = {
        { StemStatus::ready, 0, StemStatus::none, 0.0, 0 },       // folder gone or incomplete
        { StemStatus::splitting, 0, StemStatus::none, 0.0, 0 },   // interrupted split
        { StemStatus::failed, 0, StemStatus::failed, 0.0, 0 },    // failures survive restarts
        { StemStatus::none, 0, StemStatus::none, 0.0, 0 },
        { StemStatus::none, 4, StemStatus::ready, 1.0, 4 },
        { StemStatus::failed, 6, StemStatus::ready, 1.0, 6 },
        { StemStatus::splitting, 4, StemStatus::ready, 1.0, 4 },
    };

    std::vector<juce::String> ids;
    for (const auto& c : cases)
    {
        ids.push_back (addTrack ("t" + juce::String ((int) ids.size()), 0.1, false));
        track (ids.back()).stemStatus = c.stored;
        if (c.cached > 0)
            touchStems (ids.back(), c.cached);
    }
    // "other" missing: no stems at all.
    auto broken = addTrack ("broken", 0.1, false);
    track (broken).stemStatus = StemStatus::ready;
    touchStems (broken, 4);
    StemCache::file (broken, StemKind::other).deleteFile();

    // Built after the files are planted, because the constructor does the comparing: the checks
    // below follow with no messages pumped.
    auto service = makeService();
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const auto& t = track (ids[i]);
        EXPECT_EQ (t.stemStatus, cases[i].expected) << "case " << i;
        EXPECT_EQ (t.stemProgress, cases[i].progress) << "case " << i;
        EXPECT_EQ (t.stemCount, cases[i].count) << "case " << i;
    }
    EXPECT_EQ (track (broken).stemStatus, StemStatus::none);
    // Row 4 is the first with cached stems. Its audio file was never written, so the lookup goes
    // by path alone.
    EXPECT_TRUE (StemCache::lookup (juce::File (track (ids[4]).path)).has_value()) << "the source table is built at start";
}

TEST_F (ServiceFixture, SplitsIntoFourThenSixStems)
{
    auto id = addTrack ("Song");
    auto service = makeService();

    // Unlike enqueue(), split() takes no count, so the service's default of six applies. The track
    // is already marked as splitting when the call returns.
    service->split ({ id });
    EXPECT_TRUE (service->isQueued (id));
    EXPECT_EQ (service->splitStemCount (id), 6);
    EXPECT_EQ (track (id).stemStatus, StemStatus::splitting);
    // Ready is posted before the vocals are measured, so waiting for the status alone would be too
    // early for the checks below.
    ASSERT_TRUE (waitFor ([&] { return track (id).stemStatus == StemStatus::ready && track (id).vocalPresence.has_value(); }))
        << reports.joinIntoString ("\n");

    EXPECT_EQ (track (id).stemCount, 6);
    EXPECT_EQ (track (id).stemProgress, 1.0);
    expectEachStemHoldsItsSource (id, 6);
    EXPECT_FALSE (StemCache::partialFolder (id).exists());
    EXPECT_FALSE (service->isQueued (id));
    // Every stem is a quarter... a sixth of the mix here, so vocals are always audible.
    EXPECT_DOUBLE_EQ (*track (id).vocalPresence, 1.0);
    // Shows that the new status reached the library file and is not only held in memory.
    EXPECT_TRUE (Library::libraryFile().loadFileAsString().contains ("\"stemStatus\""));

    // A ready track is not split again unless forced.
    service->split ({ id });
    EXPECT_FALSE (service->isQueued (id));

    service->enqueue ({ id }, 4, true);
    EXPECT_EQ (service->splitStemCount (id), 4);
    // The track was ready before this job as well, so the status alone would be a thin sign. The
    // empty queue and the four kinds on disk show that the second split is done.
    ASSERT_TRUE (waitFor ([&] { return ! service->isQueued (id) && track (id).stemStatus == StemStatus::ready
                                       && StemCache::stemsFor (id).size() == 4; }));
    EXPECT_EQ (track (id).stemCount, 4);
    EXPECT_FALSE (StemCache::file (id, StemKind::guitar).exists()) << "the old folder was replaced, not merged";
    EXPECT_TRUE (reports.isEmpty()) << reports.joinIntoString ("\n");
    expectEachStemHoldsItsSource (id, 4);
}

TEST_F (ServiceFixture, FailuresReachTheReporter)
{
    auto missingAudio = addTrack ("Gone", 0.1, false);
    auto service = makeService();

    service->enqueue ({ missingAudio }, 4, false);
    // Report and status are awaited separately, so the test doesn't depend on which arrives first.
    ASSERT_TRUE (waitFor ([&] { return reports.size() == 1; }));
    EXPECT_EQ (reports[0], "Couldn't split Gone: Couldn't read Gone.wav.");
    ASSERT_TRUE (waitFor ([&] { return track (missingAudio).stemStatus == StemStatus::failed; }));

    struct Case { const char* model4; juce::String expected; bool prefix; };
    // Each row puts a wrong file where the four-stem model should be and fails at a different
    // stage: loading, the source count check and the run itself.
    const Case cases[] = {
        { "not_a_model.onnx", "Couldn't split Song: Couldn't load the stem model: ", true },
        { "passthrough6.onnx", "Couldn't split Song: passthrough6.onnx separates 6 stems, not 4.", false },
        { "wrong_names.onnx", "Couldn't split Song: The stem model failed: ", true },
    };
    auto id = addTrack ("Song");
    for (const auto& c : cases)
    {
        reports.clear();
        // Has to be set before the split that loads the model, and is scoped to one pass of the
        // loop.
        ScopedEnv model ("ORVANTIS_STEM_MODEL", stemModelFolder().getChildFile (c.model4).getFullPathName());
        service = makeService();  // a session, once loaded, is kept: start without one
        service->enqueue ({ id }, 4, true);
        ASSERT_TRUE (waitFor ([&] { return reports.size() == 1; })) << c.model4;
        if (c.prefix)
            EXPECT_TRUE (reports[0].startsWith (c.expected)) << reports[0];
        else
            EXPECT_EQ (reports[0], c.expected);
        ASSERT_TRUE (waitFor ([&] { return track (id).stemStatus == StemStatus::failed; }));
        // The work folder must be gone whichever of the three stages failed.
        EXPECT_FALSE (StemCache::partialFolder (id).exists());
    }

    // No model at all: reported when queuing, nothing queued.
    reports.clear();
    ScopedEnv none ("ORVANTIS_STEM_MODEL_6S", data.folder().getChildFile ("nowhere/htdemucs_6s.onnx").getFullPathName());
    service->enqueue ({ id }, 6, true);
    // Checked without pumping, since enqueue() makes this report before it returns.
    ASSERT_EQ (reports.size(), 1);
    EXPECT_TRUE (reports[0].startsWith ("The 6-stem separation model isn't installed."));
    EXPECT_TRUE (reports[0].endsWith ("Or choose 4 stems in Settings > General > Stem separation."));
    EXPECT_FALSE (service->isQueued (id));
}

// Usage events and the error dialog belong to the application: the service hands
// them to the hooks it was built with (the worker thread for events), and a set
// `reporter` still takes reports before the dialog hook.
TEST_F (ServiceFixture, HooksReceiveUsageEventsAndErrors)
{
    struct Event { juce::String name; juce::NamedValueSet parameters; };
    // The hook holds shared pointers because it runs on the worker thread: the list and its lock
    // must exist for as long as the service can call it.
    auto events = std::make_shared<std::vector<Event>>();
    auto eventLock = std::make_shared<std::mutex>();
    juce::StringArray shown;

    StemService::AppHooks hooks;
    hooks.usageEvent = [events, eventLock] (const juce::String& name, const juce::NamedValueSet& parameters)
    {
        const std::lock_guard<std::mutex> l (*eventLock);
        events->push_back ({ name, parameters });
    };
    // Captured by reference, which holds because `shown` is declared before the service and so is
    // destroyed after it.
    hooks.showError = [&shown] (const juce::String& m) { shown.add (m); };
    const auto eventCount = [&] { const std::lock_guard<std::mutex> l (*eventLock); return events->size(); };

    auto gone = addTrack ("Gone", 0.1, false);
    auto song = addTrack ("Song", 0.5);
    auto service = std::make_unique<StemService> (library, hooks);

    service->enqueue ({ gone }, 4, false);
    // The dialog text and the usage event travel separately, so both are awaited before either is
    // read.
    ASSERT_TRUE (waitFor ([&] { return shown.size() == 1 && eventCount() == 1; }));
    EXPECT_EQ (shown[0], "Couldn't split Gone: Couldn't read Gone.wav.");
    {
        const std::lock_guard<std::mutex> l (*eventLock);
        EXPECT_EQ (events->at (0).name, "app_error");
        EXPECT_EQ (events->at (0).parameters["code"].toString(), "split_failed");
        EXPECT_EQ ((int) events->at (0).parameters["stems"], 4);
    }

    // A successful split sends its own event, which lands at index 1 behind the one for the
    // failure.
    service->enqueue ({ song }, 6, false);
    ASSERT_TRUE (waitFor ([&] { return eventCount() == 2 && track (song).stemStatus == StemStatus::ready; }));
    {
        const std::lock_guard<std::mutex> l (*eventLock);
        EXPECT_EQ (events->at (1).name, "stems_split");
        EXPECT_EQ ((int) events->at (1).parameters["stems"], 6);
        EXPECT_TRUE (events->at (1).parameters.contains ("seconds"));
    }

    // With a reporter set, the dialog hook stays quiet.
    service->reporter = [this] (const juce::String& m) { reports.add (m); };
    service->enqueue ({ gone }, 4, true);
    ASSERT_TRUE (waitFor ([&] { return reports.size() == 1; }));
    // Still the single message from the first failure. The new one went to the reporter, and
    // lastError holds the same text.
    EXPECT_EQ (shown.size(), 1);
    EXPECT_EQ (service->lastError, reports[0]);
}

// Fault caught: a split request for the track whose job had already posted its
// final status, but not yet ended (vocal measuring, usage event), was dropped
// silently: the track stayed with its old stems. It is now queued.
TEST_F (ServiceFixture, ResplitAfterTheFinalStatusIsQueued)
{
    // `true` makes the event manual-reset, so it stays signalled. The wait below polls it with
    // wait (0) again and again, and an automatic event would be used up by the first successful
    // poll even if the track weren't ready yet.
    auto inHook = std::make_shared<juce::WaitableEvent> (true);
    auto release = std::make_shared<juce::WaitableEvent> (true);
    auto splits = std::make_shared<std::atomic<int>> (0);
    StemService::AppHooks hooks;
    hooks.usageEvent = [inHook, release, splits] (const juce::String& name, const juce::NamedValueSet&)
    {
        if (name != "stems_split")
            return;
        // fetch_add returns the value before adding, so only the first finished split is held; the
        // second goes straight through.
        if (splits->fetch_add (1) == 0)
        {
            inHook->signal();
            // Bounded at 20 s, so the worker gets free again even if the release never comes.
            release->wait (20000);   // the job holds here, its final status already posted
        }
    };

    auto id = addTrack ("Song", 0.5);
    auto service = std::make_unique<StemService> (library, hooks);
    service->reporter = [this] (const juce::String& m) { reports.add (m); };
    // Frees the held job if an ASSERT returns early. Declared after the service, it is destroyed
    // first; the other way round, the service's destructor would be waiting for a worker still
    // held in the hook.
    const struct Release { std::shared_ptr<juce::WaitableEvent> e; ~Release() { e->signal(); } } releaseOnExit { release };

    service->enqueue ({ id }, 6, false);
    ASSERT_TRUE (waitFor ([&] { return inHook->wait (0) && track (id).stemStatus == StemStatus::ready; }));
    EXPECT_EQ (StemCache::stemsFor (id).size(), 6u);

    // One id now has two jobs: the six-stem one held in the hook and this four-stem one behind it.
    service->enqueue ({ id }, 4, true);
    EXPECT_TRUE (service->isQueued (id));
    EXPECT_EQ (service->splitStemCount (id), 6) << "the running job's count until it ends";
    EXPECT_EQ (track (id).stemStatus, StemStatus::splitting);

    release->signal();
    // Two finished splits are required, because a count of one would only prove that the held job
    // had ended.
    ASSERT_TRUE (waitFor ([&] { return splits->load() == 2 && ! service->isQueued (id)
                                       && track (id).stemStatus == StemStatus::ready; }));
    EXPECT_EQ (StemCache::stemsFor (id).size(), 4u);
    EXPECT_EQ (track (id).stemCount, 4);
    EXPECT_TRUE (reports.isEmpty()) << reports.joinIntoString ("\n");
}

// Cancelling must stop a split promptly and leave nothing behind: a waiting job
// goes back to its cache state at once, a running one stops inside the inference.
TEST_F (ServiceFixture, CancelWhileQueuedAndWhileRunning)
{
    ScopedEnv slow ("ORVANTIS_STEM_MODEL", stemModelFolder().getChildFile ("slow.onnx").getFullPathName());
    // Twenty seconds of audio with the slow model keep the split running long enough to be
    // cancelled midway.
    auto running = addTrack ("Long", 20.0);
    auto waiting = addTrack ("Next");
    touchStems (waiting, 4);  // it had stems before: cancelling keeps them
    track (waiting).stemStatus = StemStatus::ready;

    auto service = makeService();
    EXPECT_EQ (service->currentJobId(), juce::String());
    EXPECT_EQ (service->queueLength(), 0);
    service->enqueue ({ running }, 4, false);
    // Forced, since the track is already ready. It has to wait behind the long one.
    service->enqueue ({ waiting }, 4, true);
    // The work folder appearing is the sign that the worker has really started on the job.
    ASSERT_TRUE (waitFor ([&] { return StemCache::partialFolder (running).isDirectory(); }));
    // The running split is not part of the queue.
    EXPECT_EQ (service->currentJobId(), running);
    EXPECT_EQ (service->queueLength(), 1);

    service->cancel ({ waiting });
    // No messages are pumped before these checks: cancelling a waiting job takes effect within the
    // call, and the four stems on disk make the track ready again.
    EXPECT_EQ (service->queueLength(), 0);
    EXPECT_FALSE (service->isQueued (waiting));
    EXPECT_EQ (track (waiting).stemStatus, StemStatus::ready);
    EXPECT_EQ (track (waiting).stemProgress, 1.0);

    service->cancel ({ running });
    // The running job ends on the worker, so this one takes waiting. The track had no stems
    // before, so it goes back to none instead of failed, and the cancel is not reported as an
    // error.
    ASSERT_TRUE (waitFor ([&] { return ! service->isQueued (running) && track (running).stemStatus == StemStatus::none; }, 30));
    EXPECT_EQ (service->currentJobId(), juce::String());
    EXPECT_FALSE (StemCache::partialFolder (running).exists());
    EXPECT_FALSE (StemCache::folder (running).exists());
    EXPECT_TRUE (reports.isEmpty()) << reports.joinIntoString ("\n");
}

TEST_F (ServiceFixture, RemovingTheTrackBeingSplitLeavesNoFolders)
{
    ScopedEnv slow ("ORVANTIS_STEM_MODEL", stemModelFolder().getChildFile ("slow.onnx").getFullPathName());
    auto running = addTrack ("Long", 20.0);
    auto idle = addTrack ("Idle", 0.1, false);
    touchStems (idle, 4);

    auto service = makeService();
    service->enqueue ({ running }, 4, true);
    ASSERT_TRUE (waitFor ([&] { return StemCache::partialFolder (running).isDirectory(); }));

    // Nothing here calls the service directly: removing the tracks from the library is enough to
    // clear the idle folder and stop the running split.
    library.remove ({ running, idle });
    EXPECT_FALSE (StemCache::folder (idle).exists()) << "an idle track's stems go at once";
    // Asks the queue only, since track() has no entry left to return for this id.
    ASSERT_TRUE (waitFor ([&] { return ! service->isQueued (running); }, 30));
    EXPECT_FALSE (StemCache::partialFolder (running).exists());
    EXPECT_FALSE (StemCache::folder (running).exists());
    EXPECT_TRUE (reports.isEmpty()) << reports.joinIntoString ("\n");
}

TEST_F (ServiceFixture, ShutdownDuringASplitLeavesNoWorkFolder)
{
    ScopedEnv slow ("ORVANTIS_STEM_MODEL", stemModelFolder().getChildFile ("slow.onnx").getFullPathName());
    auto running = addTrack ("Long", 20.0);
    auto service = makeService();
    service->enqueue ({ running }, 4, true);
    ASSERT_TRUE (waitFor ([&] { return StemCache::partialFolder (running).isDirectory(); }));

    // The destructor stops the split and clears up before it returns, so the next line can check
    // at once.
    service.reset();
    EXPECT_FALSE (StemCache::partialFolder (running).exists());
}

namespace
{
    /** Files starting "SLOWSTEM" (named .flac, so they stand in for stems and
        tracks) read as three minutes of silence at 50 ms a block, as from a slow
        or sleeping drive: decoding one takes about six seconds. */
    class SlowStemFormat final : public juce::AudioFormat
    {
    public:
        SlowStemFormat() : juce::AudioFormat ("Slow stem (test)", ".flac") {}

        juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
        juce::Array<int> getPossibleBitDepths() override   { return { 16 }; }
        bool canDoStereo() override                         { return true; }
        bool canDoMono() override                           { return true; }

        // Claims a stream only if its first eight bytes are the marker, so real FLAC files are
        // left to the other formats. On success the reader takes over the stream; on refusal it is
        // deleted only when asked, because otherwise the caller still owns it.
        juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
        {
            char magic[8] {};
            if (in->read (magic, 8) == 8 && std::memcmp (magic, "SLOWSTEM", 8) == 0)
                return new Reader (in);
            if (deleteStreamIfOpeningFails)
                delete in;
            return nullptr;
        }

        // Returns no writer, as the format is for reading only; the marker files come from
        // write().
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override
        {
            return nullptr;
        }

        // Counts the blocks read by all readers together. Atomic because the worker decodes while
        // the test polls the count.
        static inline std::atomic<int> reads { 0 };

        static void registerOnce()
        {
            // The format list is shared and takes ownership of the format, so a function-local
            // static adds it once however many times this is called. The counter, in contrast,
            // starts afresh on each call.
            static const bool registered = []
            {
                AudioLoader::formats()->registerFormat (new SlowStemFormat(), false);
                return true;
            }();
            juce::ignoreUnused (registered);
            reads = 0;
        }

        static void write (const juce::File& file)
        {
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithText ("SLOWSTEM"));
        }

    private:
        struct Reader final : juce::AudioFormatReader
        {
            explicit Reader (juce::InputStream* in) : juce::AudioFormatReader (in, "Slow stem (test)")
            {
                sampleRate = 44100.0;
                bitsPerSample = 16;
                numChannels = 2;
                // 180 s at 44100 Hz make 7,938,000 samples, none of them stored: the file holds
                // just the marker.
                lengthInSamples = 180 * 44100;
            }

            // Ignores the start position, as each block is the same silence. A channel pointer may
            // be null when that channel isn't wanted, and is then skipped.
            bool readSamples (int* const* dest, int numDest, int offset, juce::int64, int count) override
            {
                ++reads;
                juce::Thread::sleep (50);
                for (int c = 0; c < numDest; ++c)
                    if (dest[c] != nullptr)
                        std::fill (dest[c] + offset, dest[c] + offset + count, 0);
                return true;
            }
        };
    };
}

// Fault caught: a stem service going away while a track was being decoded (for
// a split or for measuring its vocals) waited for the whole decode. JUCE gives
// a worker 10 s before killing it, and a vocals job still running then posted
// through a liveness flag already destroyed. Decoding now checks for exit
// between blocks: the service goes within a block or two.
TEST_F (ServiceFixture, ShutdownDuringALongDecodeStopsWithinABlock)
{
    for (const bool splitting : { true, false })
    {
        SCOPED_TRACE (splitting ? "decoding the track for a split" : "decoding the stems to measure vocals");
        SlowStemFormat::registerOnce();
        const auto id = addTrack (splitting ? "Slow split" : "Slow vocals", 0.1, false);
        std::unique_ptr<StemService> service;
        if (splitting)
        {
            // addTrack() gave a .wav path, while the slow format is registered for .flac, so the
            // path is changed before the file is written and the job queued.
            track (id).path = (data / "Slow split.flac").getFullPathName();
            SlowStemFormat::write (juce::File (track (id).path));
            service = makeService();
            service->enqueue ({ id }, 4, true);
        }
        else
        {
            // Four files in the cache make the track ready when the service starts, and vocals are
            // measured from these stems. The track's own audio file isn't written.
            for (auto kind : stemList (4))
                SlowStemFormat::write (StemCache::file (id, kind));
            service = makeService();  // reconciles: the track's stems are ready
            service->measureVocals ({ id });
        }
        // Two reads show that decoding is under way, so the shutdown lands in the middle of it.
        ASSERT_TRUE (waitFor ([] { return SlowStemFormat::reads >= 2; }));

        const auto started = juce::Time::getMillisecondCounterHiRes();
        service.reset();
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
        // A whole decode takes over 18 s (50 ms a block); the bound leaves room for
        // a loaded machine and a sanitizer build while still catching that.
        EXPECT_LT (tookMs, 8000.0);
        // Integer arithmetic gives 363 reads, about 18 s at 50 ms each. Unlike the time limit,
        // this count doesn't grow with a slow machine.
        EXPECT_LT (SlowStemFormat::reads.load(), 3 * 180 * 44100 / 65536);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);  // whatever it posted finds it gone
        // A value here would mean that an unfinished decode had still been turned into a result.
        EXPECT_FALSE (track (id).vocalPresence.has_value());
    }
}

TEST_F (ServiceFixture, SettingsAndLegacyFile)
{
    auto legacy = Library::dataFolder().getChildFile ("stems.settings");
    // The old file has both keys, but the new settings will already hold the device. So "4" is
    // taken over for the count, while "accelerated" gives way to "cpu".
    legacy.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                            "  <VALUE name=\"count\" val=\"4\"/>\n  <VALUE name=\"device\" val=\"accelerated\"/>\n</PROPERTIES>\n");

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile settings (Library::dataFolder().getChildFile ("settings.xml"), options);
    settings.setValue ("stems.device", "cpu");  // keys already there win

    auto service = makeService();
    service->setSettings (&settings);
    EXPECT_EQ (service->defaultCount.load(), 4);
    EXPECT_EQ (settings.getValue ("stems.count"), "4");
    EXPECT_EQ (settings.getValue ("stems.device"), "cpu");
    EXPECT_FALSE (legacy.exists());
    // Reads the file from disk, because the settings object would show the key even if it had not
    // been saved.
    EXPECT_TRUE (Library::dataFolder().getChildFile ("settings.xml").loadFileAsString().contains ("stems.count"))
        << "the keys were saved before the old file went";
}

//==============================================================================
namespace
{
    /** `seconds` of a tone of RMS level `rms`, silent before `from` seconds. */
    std::vector<float> toneFrom (double seconds, double hz, double rms, double from = 0.0)
    {
        // Rounds to the nearest sample, as a product such as 1.6 * 44100 may fall just below a
        // whole number and truncation would then lose a sample.
        std::vector<float> x ((size_t) std::llround (seconds * 44100.0), 0.0f);
        // A sine's peak is √2 times its RMS, so a level of 0.2 gives a peak of about 0.283. A
        // level of 0 gives silence.
        for (size_t i = (size_t) (from * 44100.0); i < x.size(); ++i)
            x[i] = (float) (rms * std::sqrt (2.0) * std::sin (2.0 * M_PI * hz * (double) i / 44100.0));
        return x;
    }

    void writeStem (const juce::File& file, const std::vector<float>& mono)
    {
        file.getParentDirectory().createDirectory();
        juce::FlacAudioFormat flac;
        // JUCE opens an existing file for writing at its end, so an old file has to go first or
        // the new data would be appended to it.
        file.deleteFile();
        // release() hands the stream to the writer, which then owns it. The file is completed when
        // `w` goes out of scope, so it can be read once this function returns.
        std::unique_ptr<juce::AudioFormatWriter> w (flac.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (w, nullptr);
        const float* ch[] = { mono.data(), mono.data() };
        w->writeFromFloatArrays (ch, 2, (int) mono.size());
    }
}

TEST_F (ServiceFixture, VocalPresenceCases)
{
    // Vocals and drums make up the mix. `expected` is the share of the counted one-second windows
    // in which the vocals are loud enough against that mix.
    struct Case { const char* what; std::vector<float> vocals, drums; double expected; };
    // Tones of different frequency add by power, so for vocals at 0.11 the mix is 0.02 / 0.11 =
    // 0.182 and the drums √(0.182² - 0.02²) = 0.181. The 0.11 and 0.09 rows lie on either side of
    // the limit. In the 1.6 s row the first second has drums only and the other 0.6 s has both at
    // 0.2, so one window of two counts: 0.5. At 1.4 s the last 0.4 s is dropped, leaving none of
    // one.
    const Case cases[] = {
        { "silent vocals", toneFrom (3.0, 440, 0.0), toneFrom (3.0, 1000, 0.2), 0.0 },
        { "only singing", toneFrom (3.0, 440, 0.2), toneFrom (3.0, 1000, 0.0), 1.0 },
        { "vocals at 0.11 of the mix", toneFrom (2.0, 440, 0.02), toneFrom (2.0, 1000, std::sqrt (std::pow (0.02 / 0.11, 2) - 0.0004)), 1.0 },
        { "vocals at 0.09 of the mix", toneFrom (2.0, 440, 0.02), toneFrom (2.0, 1000, std::sqrt (std::pow (0.02 / 0.09, 2) - 0.0004)), 0.0 },
        { "a silent first second is not counted", toneFrom (2.0, 440, 0.2, 1.0), toneFrom (2.0, 1000, 0.0), 1.0 },
        { "1.6 s: the last 0.6 s is a window", toneFrom (1.6, 440, 0.2, 1.0), toneFrom (1.6, 1000, 0.2), 0.5 },
        { "1.4 s: the last 0.4 s is not", toneFrom (1.4, 440, 0.2, 1.0), toneFrom (1.4, 1000, 0.2), 0.0 },
    };

    std::vector<juce::String> ids;
    for (const auto& c : cases)
    {
        ids.push_back (addTrack (c.what, 0.1, false));
        // Silent files for bass and other complete the four-stem set without adding to the mix.
        const auto silence = std::vector<float> (c.vocals.size(), 0.0f);
        writeStem (StemCache::file (ids.back(), StemKind::vocals), c.vocals);
        writeStem (StemCache::file (ids.back(), StemKind::drums), c.drums);
        writeStem (StemCache::file (ids.back(), StemKind::bass), silence);
        writeStem (StemCache::file (ids.back(), StemKind::other), silence);
    }
    auto noStems = addTrack ("no stems", 0.1, false);

    auto service = makeService();  // reconciles: every track with stems is ready
    juce::StringArray all;
    for (auto& id : ids)
        all.add (id);
    // Asked for along with the rest to show that a track without stems is passed over. The wait
    // below covers `ids` only, since no figure is expected for this one.
    all.add (noStems);
    service->measureVocals (all);

    ASSERT_TRUE (waitFor ([&] {
        return std::all_of (ids.begin(), ids.end(), [&] (auto& id) { return track (id).vocalPresence.has_value(); });
    }));
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_NEAR (*track (ids[i]).vocalPresence, cases[i].expected, 1e-9) << cases[i].what;
    EXPECT_FALSE (track (noStems).vocalPresence.has_value());
}

//==============================================================================
// The split self-test prints its figures to standard output: run it in a child
// process and read them.
TEST (SplitSelfTest, PrintsItsLines)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ScopedDataFolder data;
    // Set in this process and inherited by the child, which gets its whole setup through the
    // environment.
    ScopedEnv model ("ORVANTIS_STEM_MODEL", stemModelFolder().getChildFile ("passthrough4.onnx").getFullPathName());
    ScopedEnv demo ("ORVANTIS_DEMO_SPLIT", "1");
    ScopedEnv stems ("ORVANTIS_DEMO_SPLIT_STEMS", "4");
    ScopedEnv remove ("ORVANTIS_DEMO_SPLIT_REMOVE", "");

    juce::String output;
    runProgram ({ self, "--gtest_filter=SplitSelfTestChild.DISABLED_Run", "--gtest_also_run_disabled_tests" }, &output);

    // Only the fixed parts of each line are compared. Levels, times and the SNR are left open, as
    // they depend on the signal and the machine.
    EXPECT_TRUE (output.contains ("ORVANTIS_DEMO_SPLIT: splitting 1 track(s) into 4 stems on CPU")) << output;
    for (auto* stem : { "vocals", "drums", "bass", "other" })
        EXPECT_TRUE (output.contains ("ORVANTIS_DEMO_SPLIT: demo.wav: " + juce::String (stem) + ".flac 2.0 s, RMS ")) << output;
    EXPECT_TRUE (output.contains ("ORVANTIS_DEMO_SPLIT: demo.wav: 4 stems (vocals, drums, bass, other); original RMS ")) << output;
    EXPECT_TRUE (output.contains ("ORVANTIS_DEMO_SPLIT: demo.wav: 2.0 s of audio split in ")) << output;
    EXPECT_TRUE (output.contains ("on CPU; stems sum to the original with SNR ")) << output;
}

// The body of the child process, skipped in ordinary runs. It asks for no split itself: building
// the service with the self-test's variables set is enough to start one.
TEST (SplitSelfTestChild, DISABLED_Run)
{
    Library library;
    Track t;
    t.id = newTrackId();
    t.title = "demo";
    t.path = Library::dataFolder().getChildFile ("demo.wav").getFullPathName();
    t.analysis = AnalysisState::done;
    // 88200 samples at 44100 Hz are the 2.0 s that the parent looks for. File and track must be in
    // place before the service is made.
    ASSERT_TRUE (writeWav (juce::File (t.path), 44100.0, { testSignal (88200, 1), testSignal (88200, 2) }));
    library.tracks.push_back (t);

    StemService service (library);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return library.tracks[0].stemStatus == StemStatus::ready; }, std::chrono::seconds (60)));
    // The condition is never true, so this pumps for the full 300 ms and gives the self-test time
    // to print its figures after the track turns ready. The result is ignored.
    pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (300));
}
