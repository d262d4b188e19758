/*
 * Queues tracks for stem separation and works through them one at a time on a background thread,
 * while a one-job pool measures how much of a track has vocals. Requests and cancellations arrive
 * on the message thread and share the queue, the running job's id and the model pointer with the
 * worker under `jobLock`. The worker leaves library tracks alone: it posts each status back to the
 * message thread, where a liveness token drops callbacks that outlast the service. New stems are
 * built in a partial folder and installed only when complete, so a cancelled or failed split
 * leaves the earlier ones in place. What the cache holds on disk decides the state a track falls
 * back to.
 */
#include "stems/StemService.h"

#include "library/AudioLoader.h"
#include "library/TrackId.h"
#include "platform/ThreadPools.h"
#include "stems/StemCache.h"
#include "stems/StemWriters.h"

#include <cmath>
#include <cstdio>

using namespace orvantis;

namespace
{
    // The stem decoded to mono at 44100 Hz: the two channels averaged.
    std::optional<std::vector<float>> loadMonoStem (const juce::File& file, const std::function<bool()>& shouldStop)
    {
        // Empty both when the file can't be decoded and when `shouldStop` ended the decode;
        // callers here treat the two alike.
        auto stereo = DemucsSeparator::loadStereo (file, shouldStop);
        if (! stereo)
            return std::nullopt;

        std::vector<float> mono (stereo->left.size());
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = 0.5f * (stereo->left[i] + stereo->right[i]);
        return mono;
    }

    // Root mean square over the half-open range [from, to), clamped to the data. With 50000
    // samples, the window 44100 to 88200 is measured over its 5900 real samples, and a window
    // wholly past the end gives 0 rather than a division by zero.
    double rms (const std::vector<float>& x, size_t from, size_t to)
    {
        to = std::min (to, x.size());
        if (from >= to)
            return 0.0;
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += (double) x[i] * x[i];
        return std::sqrt (sum / (double) (to - from));
    }

    // Fraction of one-second windows in which the vocals stem is clearly audible
    // against the whole mix; nothing without stems, an unreadable stem or no vocals.
    std::optional<double> vocalPresenceOf (const juce::String& id, const std::function<bool()>& shouldStop)
    {
        const auto kinds = StemCache::stemsFor (id);
        if (kinds.empty())
            return std::nullopt;

        // The mix is rebuilt by summing the stems, so the measurement needs nothing but the cache
        // and still works if the original file has gone.
        std::vector<float> mix, vocals;
        bool haveVocals = false;
        const double vocalsRate = 44100.0;

        for (auto kind : kinds)
        {
            auto stem = loadMonoStem (StemCache::file (id, kind), shouldStop);
            // One missing stem spoils the whole measurement: a mix without it would be too quiet
            // and make the vocals look more prominent than they are.
            if (! stem)
                return std::nullopt;

            // Stems may differ in length; the mix grows with silence to fit the longest.
            if (mix.size() < stem->size())
                mix.resize (stem->size(), 0.0f);
            for (size_t i = 0; i < stem->size(); ++i)
                mix[i] += (*stem)[i];

            if (kind == StemKind::vocals)
            {
                // Moved only after its samples were added to the mix above, because the move
                // empties `stem`.
                vocals = std::move (*stem);
                haveVocals = true;
            }
        }

        if (! haveVocals)
            return std::nullopt;

        // Window length in samples: 44100, one second at the rate `loadMonoStem` delivers.
        const auto d = (size_t) std::max (1.0, std::round (vocalsRate));
        if (vocals.empty())
            return 0.0;

        const size_t h = std::max (vocals.size(), mix.size());
        int counted = 0, vocal = 0;

        for (size_t start = 0;; start += d)
        {
            const double v = rms (vocals, start, start + d);
            if (start < mix.size())
            {
                const double m = rms (mix, start, start + d);
                // Near-silent windows (mix RMS under 0.001, or -60 dBFS) are left out of the
                // total, so long pauses don't lower the fraction.
                if (m >= 0.001)
                {
                    ++counted;
                    // Vocals must pass an absolute floor and reach a tenth of the mix. With a mix
                    // at 0.2, vocals at 0.015 pass the floor but miss the 0.02 needed, so bleed
                    // under loud music isn't counted.
                    if (v > 0.01 && v >= 0.1 * m)
                        ++vocal;
                }
            }

            // A tail shorter than half a window is ignored. With 100000 samples, 11800 remain
            // after two windows and are dropped; with 120000, the remaining 31800 get a third
            // window. The first window is measured however short the audio is.
            const size_t end = start + d;
            if (end >= h || h - end < d / 2)
                break;
        }

        // An entirely silent mix gives 0, a real result that gets stored, unlike the empty value
        // that means the measurement couldn't be made.
        return counted > 0 ? (double) vocal / (double) counted : 0.0;
    }

    // An unset or non-numeric variable reads as 0, which the demo code takes as "off" or "no
    // preference".
    int envInt (const char* name)
    {
        return juce::SystemStats::getEnvironmentVariable (name, {}).getIntValue();
    }
}

//==============================================================================
StemService::StemService (Library& lib, AppHooks appHooks)
    : juce::Thread ("Orvantis stems"),
      hooks (std::move (appHooks)),
      library (lib),
      vocalsPool (1)
{
    // Bring every track's stem state in line with the cache before anything is queued.
    StemCache::recoverInterruptedInstalls();
    // Compared track by track so that the library is told of a change only if some stem state
    // really moved.
    bool changedAny = false;
    for (auto& t : library.tracks)
    {
        const int n = (int) StemCache::stemsFor (t.id).size();
        const auto before = std::make_tuple (t.stemCount, t.stemStatus, t.stemProgress);
        t.stemCount = n;
        if (n > 0)
        {
            t.stemStatus = StemStatus::ready;
            t.stemProgress = 1.0;
        }
        else
        {
            // No job exists yet, so a saved "splitting" is left over from an earlier session, and
            // "ready" without files is stale. A "failed" state is kept.
            if (t.stemStatus == StemStatus::splitting || t.stemStatus == StemStatus::ready)
                t.stemStatus = StemStatus::none;
            t.stemProgress = 0.0;
        }
        changedAny = changedAny || before != std::make_tuple (t.stemCount, t.stemStatus, t.stemProgress);
    }

    StemCache::registerTracks (library);
    if (changedAny)
        library.changed();

    library.addChangeListener (this);
    library.onTracksRemoved = [this] (const juce::StringArray& ids) { tracksRemoved (ids); };

    demoCount = envInt ("ORVANTIS_DEMO_SPLIT");
    // Posted rather than called, so it runs from the message loop. Without it, a library that is
    // already loaded might send no change to start the demo.
    if (demoCount > 0)
        post ([this] { changeListenerCallback (&library); });

    // Started last, because `run` uses the members set up above.
    startThread (juce::Thread::Priority::low);
}

// Shuts down in a fixed order: silence the posted callbacks, detach from the library, stop the
// current work, then wait for both workers.
StemService::~StemService()
{
    // Both workers stop before anything they use goes: decoding and measuring
    // check `stopping` between blocks, so neither outlives its wait (JUCE would
    // kill a thread that did, and a vocals job still running would post through
    // a liveness flag already destroyed).
    *aliveToken = false;
    stopping = true;

    library.removeChangeListener (this);
    library.onTracksRemoved = nullptr;

    signalThreadShouldExit();
    {
        // With the queue empty, `run` can't take another job and reset `cancelRequested`. That
        // flag also covers a model still being built, which isn't in `stemModel` yet: `process`
        // checks it as soon as the new model is in place.
        const juce::ScopedLock sl (jobLock);
        jobQueue.clear();
        queuedFiles.clear();
        queuedCounts.clear();
        cancelRequested = true;
        if (stemModel != nullptr)
            stemModel->setTerminate();
    }
    // An idle worker would otherwise sleep out the rest of its one-second wait.
    wakeEvent.signal();

    // Never a wait that gives up: JUCE's stopThread cancels a thread past its
    // time-out, and one still inside the model's run or a decode would then use
    // the members freed below. The model was told to terminate and the jobs
    // check `stopping`, so on a starved machine this is slow, never endless.
    stopAllJobs (vocalsPool, "stems");
    // Each ten-second time-out only logs and waits again.
    while (! waitForThreadToExit (10000))
        logStillStopping();
}

void StemService::logStillStopping()
{
    std::fputs ("[stems] still waiting for the split to stop\n", stderr);
    std::fflush (stderr);
}

//==============================================================================
void StemService::setSettings (juce::PropertiesFile* settings)
{
    // A null pointer is stored too, but leaves the device and the default count as they were.
    settingsFile = settings;
    if (settings == nullptr)
        return;

    auto legacy = Library::dataFolder().getChildFile ("stems.settings");
    if (legacy.existsAsFile())
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // Keeps the old file read-only, so that closing this object can't write it back.
        options.doNotSave = true;
        juce::PropertiesFile old (legacy, options);

        const auto& values = old.getAllProperties();
        for (int i = 0; i < values.size(); ++i)
        {
            // Old keys gain the "stems." prefix, so "count" becomes "stems.count". A value already
            // in the new settings wins over the imported one.
            const auto key = "stems." + values.getAllKeys()[i];
            if (! settings->containsKey (key))
                settings->setValue (key, values.getAllValues()[i]);
        }

        // The old file goes only once its keys are safely in the settings file.
        if (settings->saveIfNeeded())
            legacy.deleteFile();
        else
            std::printf ("[stems] couldn't save the settings; kept %s\n", legacy.getFullPathName().toRawUTF8());
    }

    // "stems.device" may still say "accelerated" from an earlier version; separation
    // now always runs on the CPU either way.
    computeDevice = 0;
    // Snaps any stored number to a supported count: missing gives 6, 5 gives 4, 8 gives 6.
    defaultCount = settings->getIntValue ("stems.count", 6) < 6 ? 4 : 6;
}

// Looks in the environment variable, then the data folder, then beside the program. The result may
// not exist, so callers must check it.
juce::File StemService::modelFile (int stems)
{
    const bool six = stems > 5;
    const juce::String name = six ? "htdemucs_6s.onnx" : "htdemucs.onnx";

    auto fromEnv = juce::SystemStats::getEnvironmentVariable (six ? "ORVANTIS_STEM_MODEL_6S" : "ORVANTIS_STEM_MODEL", {});
    // The override wins even if it names a missing file, so a mistyped path shows up as an error
    // instead of quietly using another model. Relative paths start at the working directory.
    if (fromEnv.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (fromEnv);

    auto inData = Library::dataFolder().getChildFile ("Models").getChildFile (name);
    if (inData.existsAsFile())
        return inData;

    auto besideProgram = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                             .getParentDirectory().getChildFile ("Models").getChildFile (name);
    if (besideProgram.existsAsFile())
        return besideProgram;

    // Nothing was found: return the data folder path, which `unavailableReason` uses to tell the
    // user where the model belongs.
    return inData;
}

// An empty string means the split can go ahead. Only the file's existence is checked here; whether
// it is a usable model comes out when the worker builds the `StemModel`.
juce::String StemService::unavailableReason (int stems)
{
    auto file = modelFile (stems);
    if (file.existsAsFile())
        return {};

    const auto folder = file.getParentDirectory().getFullPathName();
    if (stems > 5)
        return "The 6-stem separation model isn't installed. Developers: run tools/convert_htdemucs_onnx --model htdemucs_6s --install, or put htdemucs_6s.onnx in "
               + folder + ". Or choose 4 stems in Settings > General > Stem separation.";
    return "The stem separation model isn't installed. Developers: run tools/convert_htdemucs_onnx --install, or put htdemucs.onnx in "
           + folder + ".";
}

//==============================================================================
int StemService::splitCount() const
{
    // Falls back to 4 stems only when that model is installed. With neither present the count
    // stays 6, and the error is about the model the user chose.
    const int count = defaultCount.load();
    if (count == 6 && ! modelFile (6).existsAsFile() && modelFile (4).existsAsFile())
        return 4;
    return count;
}

void StemService::split (const juce::StringArray& ids)
{
    enqueue (ids, splitCount(), false);
}

// Queues each eligible track with its file and stem count. `force` also accepts tracks that
// already have stems. The model is checked first, so without one no track is left marked as
// splitting.
void StemService::enqueue (const juce::StringArray& ids, int stems, bool force)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto reason = unavailableReason (stems);
    if (reason.isNotEmpty())
    {
        report (reason);
        return;
    }

    bool queuedAny = false;
    {
        // Held for the whole loop so the worker can't pop an id before its file and count are
        // recorded.
        const juce::ScopedLock sl (jobLock);
        for (const auto& id : ids)
        {
            auto* t = library.track (id);
            // An id that can't name a folder never gets stem paths built from it.
            if (t == nullptr || ! isSafeTrackId (id))
                continue;
            if (! force && t->stemStatus == StemStatus::ready)
                continue;
            // The running job is done with a track once it has posted its final
            // status: a request after that is a new split, queued like any other.
            if ((id == currentId && ! currentFinished) || queuedFiles.count (id) > 0)
                continue;

            jobQueue.push_back (id);
            // The path is resolved now, on the message thread, so the worker never has to look at
            // the track.
            queuedFiles[id] = juce::File::getCurrentWorkingDirectory().getChildFile (t->path);
            // Fixed at the time of the request: changing the default later doesn't alter jobs
            // already waiting.
            queuedCounts[id] = stems;
            t->stemStatus = StemStatus::splitting;
            t->stemProgress = 0.0;
            queuedAny = true;
        }
    }

    if (queuedAny)
    {
        library.sendChangeMessage();
        wakeEvent.signal();
    }
}

// Puts a track that is no longer being split back to what the cache holds. Cancelling a repeat
// split of a finished track therefore returns it to ready with its old stems. Tracks not marked as
// splitting are left alone.
void StemService::settle (const juce::String& id)
{
    auto* t = library.track (id);
    if (t == nullptr || t->stemStatus != StemStatus::splitting)
        return;

    t->stemCount = (int) StemCache::stemsFor (id).size();
    const bool has = t->stemCount >= 1;
    t->stemStatus = has ? StemStatus::ready : StemStatus::none;
    t->stemProgress = has ? 1.0 : 0.0;
}

void StemService::cancel (const juce::StringArray& ids)
{
    JUCE_ASSERT_MESSAGE_THREAD
    {
        const juce::ScopedLock sl (jobLock);
        for (const auto& id : ids)
        {
            // Checked before the running job, because a track can be both: its finished job is
            // still winding up while a new request waits. Only the new request is dropped then.
            if (queuedFiles.count (id) > 0)
            {
                queuedFiles.erase (id);
                queuedCounts.erase (id);
                jobQueue.erase (std::remove (jobQueue.begin(), jobQueue.end(), id), jobQueue.end());
            }
            else if (id == currentId && id.isNotEmpty())
            {
                // Two signals are needed: the flag is polled while decoding and between progress
                // steps, while the terminate call breaks off an inference already under way.
                cancelRequested = true;
                if (stemModel != nullptr)
                    stemModel->setTerminate();
                continue;  // the worker settles the running job
            }
            settle (id);
        }
    }
    library.sendChangeMessage();
}

bool StemService::isQueued (const juce::String& id) const
{
    const juce::ScopedLock sl (jobLock);
    // `currentId` is empty while the worker is idle, so without the second test an empty id would
    // seem to be running.
    return (id == currentId && id.isNotEmpty()) || queuedFiles.count (id) > 0;
}

juce::String StemService::currentJobId() const
{
    const juce::ScopedLock sl (jobLock);
    return currentId;
}

int StemService::queueLength() const
{
    const juce::ScopedLock sl (jobLock);
    // Waiting jobs only; the running one has already left the queue.
    return (int) jobQueue.size();
}

bool StemService::isWaiting (const juce::String& id) const
{
    const juce::ScopedLock sl (jobLock);
    return queuedFiles.count (id) > 0;
}

// Gives the count the job was queued with, or 0 when the track is neither running nor waiting.
int StemService::splitStemCount (const juce::String& id) const
{
    const juce::ScopedLock sl (jobLock);
    if (id == currentId && id.isNotEmpty())
        return currentCount;
    if (auto it = queuedCounts.find (id); it != queuedCounts.end())
        return it->second;
    if (queuedFiles.count (id) > 0)
        return defaultCount.load();
    return 0;
}

void StemService::report (const juce::String& message)
{
    // Remembered whichever handler shows it. `reporter` takes precedence, and `hooks.showError` is
    // used only without one.
    lastError = message;
    if (reporter)
        reporter (message);
    else if (hooks.showError)
        hooks.showError (message);
}

// Runs `fn` later on the message thread. The callback owns a copy of the token, so it can still
// check it after the service has gone, before `fn` touches a dangling `this`.
void StemService::post (std::function<void()> fn)
{
    auto token = aliveToken;
    juce::MessageManager::callAsync ([token, fn = std::move (fn)]
    {
        if (*token)
            fn();
    });
}

void StemService::measureVocals (const juce::StringArray& ids)
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (const auto& id : ids)
    {
        auto* t = library.track (id);
        // Skips tracks already measured, without stems, or with a measurement pending. `vocalJobs`
        // is touched on the message thread alone, so it needs no lock.
        if (t == nullptr || t->vocalPresence.has_value() || t->stemStatus != StemStatus::ready || vocalJobs.contains (id))
            continue;

        vocalJobs.add (id);
        vocalsPool.addJob ([this, id]
        {
            const auto v = vocalPresenceOf (id, [this] { return stopping.load(); });
            post ([this, id, v]
            {
                // Cleared even when nothing was measured, so a later call can try again.
                vocalJobs.removeString (id);
                auto* track = library.track (id);
                if (track != nullptr && v.has_value())
                {
                    track->vocalPresence = v;
                    library.save();
                    library.sendChangeMessage();
                }
            });
        });
    }
}

//==============================================================================
void StemService::tracksRemoved (const juce::StringArray& ids)
{
    // Cancelling comes first, so that no waiting job can start and recreate the folders deleted
    // below.
    cancel (ids);
    {
        const juce::ScopedLock sl (jobLock);
        for (const auto& id : ids)
        {
            if (id == currentId && id.isNotEmpty())
            {
                // The worker may still be writing to these folders, so it deletes them itself when
                // the job ends. `run` clears `currentId` and checks this set under the same lock,
                // so exactly one side does the deleting.
                removedWhileSplitting.insert (id);
                continue;
            }
            StemCache::deleteInside (StemCache::folder (id));
            StemCache::deleteInside (StemCache::partialFolder (id));
        }
    }
    StemCache::registerTracks (library);
}

// Passes a status from the worker to the track. Progress updates only notify; a final status also
// recounts the stems on disk and registers the tracks again.
void StemService::postStatus (const juce::String& id, StemStatus status, double progress, bool save)
{
    if (status != StemStatus::splitting)
    {
        // Set before the post, so a new request arriving ahead of the callback is queued instead
        // of being taken for a duplicate of this job.
        const juce::ScopedLock sl (jobLock);
        if (id == currentId)
            currentFinished = true;
    }

    post ([this, id, status, progress, save]
    {
        if (auto* t = library.track (id))
        {
            t->stemStatus = status;
            t->stemProgress = progress;
            if (status != StemStatus::splitting && isWaiting (id))
            {
                // Split again on a request that came after this result: still splitting.
                t->stemStatus = StemStatus::splitting;
                t->stemProgress = 0.0;
            }
            if (status == StemStatus::splitting)
            {
                if (save)
                    library.save();
                library.sendChangeMessage();
                return;
            }
            t->stemCount = (int) StemCache::stemsFor (id).size();
        }
        else if (status == StemStatus::splitting)
        {
            // The track has been removed, so its progress no longer matters; a final status still
            // goes on to refresh the cache's registration.
            return;
        }

        StemCache::registerTracks (library);
        if (save)
            library.save();
        library.sendChangeMessage();
    });
}

// The worker's counterpart to `settle`, for a job that stopped early: the track becomes ready if
// earlier stems survive, otherwise it has none.
void StemService::postSettledStatus (const juce::String& id)
{
    const bool has = ! StemCache::stemsFor (id).empty();
    postStatus (id, has ? StemStatus::ready : StemStatus::none, has ? 1.0 : 0.0, true);
}

//==============================================================================
void StemService::run()
{
    while (! threadShouldExit())
    {
        juce::String id;
        juce::File file;
        int count = 0;
        {
            // Leaving the queue and becoming the current job happen in one locked step, so
            // `isQueued` never sees a gap. Resetting `cancelRequested` here is safe for the same
            // reason: an earlier cancel would have taken the id out of the queue.
            const juce::ScopedLock sl (jobLock);
            if (! jobQueue.empty())
            {
                id = jobQueue.front();
                jobQueue.pop_front();
                if (auto it = queuedFiles.find (id); it != queuedFiles.end())
                {
                    file = it->second;
                    queuedFiles.erase (it);
                }
                count = defaultCount.load();
                if (auto it = queuedCounts.find (id); it != queuedCounts.end())
                {
                    count = it->second;
                    queuedCounts.erase (it);
                }
                currentId = id;
                currentCount = count;
                currentFinished = false;
                cancelRequested = false;
            }
        }

        if (id.isEmpty())
        {
            // Woken by `enqueue` and the destructor; the time-out makes the loop look again
            // regardless.
            wakeEvent.wait (1000);
            continue;
        }

        process (id, file, count);

        const juce::ScopedLock sl (jobLock);
        currentId = {};
        // The job may have installed its stems before the removal reached it, so the finished
        // folder goes as well as the partial one.
        if (removedWhileSplitting.erase (id) > 0)
        {
            StemCache::deleteInside (StemCache::folder (id));
            StemCache::deleteInside (StemCache::partialFolder (id));
            std::printf ("[stems] cancelled the split of a removed track and deleted its stems\n");
            std::fflush (stdout);
        }
    }
}

// Runs one job from model to installed stems. Cancellation settles the track quietly; any other
// problem is thrown and handled in the catch block, which marks it as failed.
void StemService::process (const juce::String& id, const juce::File& file, int count)
{
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    const auto partial = StemCache::partialFolder (id);
    const auto target = StemCache::folder (id);

    try
    {
        if (partial == juce::File() || target == juce::File())
            throw std::runtime_error ("The track's id can't name a stem folder.");

        // The session is kept between jobs and rebuilt only when the device or the stem count
        // changes, or when an earlier build failed and left none.
        if (stemModel == nullptr || stemModel->accelerated != (computeDevice.load() != 0) || stemModel->sources != count)
        {
            // Taken out under the lock so `cancel` can't signal a model being destroyed.
            // Destroying and building happen outside it, so the message thread isn't held up, and
            // the old session goes first so that two are never in memory together.
            std::unique_ptr<StemModel> old;
            {
                const juce::ScopedLock sl (jobLock);
                old = std::move (stemModel);
            }
            old.reset();
            auto fresh = std::make_unique<StemModel> (modelFile (count), count);
            const juce::ScopedLock sl (jobLock);
            stemModel = std::move (fresh);
        }

        {
            // Clears a terminate left from the previous job, then sets it again if this job was
            // cancelled while the model was loading; otherwise that cancel would not reach the
            // model.
            const juce::ScopedLock sl (jobLock);
            stemModel->clearTerminate();
            if (cancelRequested)
                stemModel->setTerminate();
        }
        const double t1 = juce::Time::getMillisecondCounterHiRes();

        auto audio = DemucsSeparator::loadStereo (file, [this] { return cancelRequested.load() || threadShouldExit(); });
        // An empty result means either stopped or unreadable; this test tells them apart, so a
        // cancel isn't reported as a bad file.
        if (! audio && (cancelRequested || threadShouldExit()))
        {
            postSettledStatus (id);
            return;
        }
        if (! audio)
            throw std::runtime_error (("Couldn't read " + file.getFileName() + ".").toStdString());

        // Removes leftovers of an interrupted split, so that old files can't be installed with the
        // new ones.
        StemCache::deleteInside (partial);
        if (! partial.createDirectory())
            throw std::runtime_error (("Couldn't create " + partial.getFullPathName() + ".").toStdString());

        StemWriters writers;
        if (! writers.open (partial, count))
            throw std::runtime_error (("Couldn't write stem files in " + partial.getFullPathName() + ".").toStdString());

        // Used without the lock during the split: only this thread replaces the model, and
        // `setTerminate` may be called while it runs.
        auto* model = stemModel.get();
        const bool completed = DemucsSeparator::separate (
            *audio,
            [model] (const float* mix, const float* spec, float* specOut, float* waveOut) { model->run (mix, spec, specOut, waveOut); },
            [&writers] (int source, const float* l, const float* r, int n) { writers.write (source, l, r, n); },
            [this, id] (double fraction)
            {
                if (cancelRequested || threadShouldExit())
                    return false;
                postStatus (id, StemStatus::splitting, fraction, false);
                return true;
            },
            count);

        if (! completed)
        {
            // Closed before the delete, since Windows refuses to delete open files.
            writers.close();
            StemCache::deleteInside (partial);
            postSettledStatus (id);
            return;
        }

        // A disk that fills while the files are finished must fail the split
        // here, before the new stems replace the previous ones.
        if (! writers.finish())
            throw std::runtime_error (("Couldn't write stem files in " + partial.getFullPathName() + ".").toStdString());

        if (! StemCache::install (partial, target))
            throw std::runtime_error (("Couldn't move the stems to " + target.getFullPathName() + ".").toStdString());

        // Posted before the vocals are measured, so the stems can be used at once. From here a
        // cancel no longer matters; the measurement stops only when the thread exits.
        postStatus (id, StemStatus::ready, 1.0, true);

        if (auto v = vocalPresenceOf (id, [this] { return threadShouldExit(); }))
        {
            post ([this, id, v]
            {
                if (auto* t = library.track (id))
                {
                    // Replaces any earlier value, because it was measured on stems that have just
                    // been replaced.
                    t->vocalPresence = v;
                    library.save();
                    library.sendChangeMessage();
                }
            });
        }

        juce::NamedValueSet event;
        event.set ("stems", count);
        // Whole seconds, rounded down, including model loading and the vocals measurement.
        event.set ("seconds", (int) ((juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0));
        if (hooks.usageEvent)
            hooks.usageEvent ("stems_split", event);

        if (demoCount > 0)
            printDemoReport (id, *audio, file, t0, t1);
    }
    catch (const std::exception& e)
    {
        StemCache::deleteInside (partial);
        const juce::String message (e.what());

        // A terminated inference also arrives as an exception, so cancellation has to be ruled out
        // before the split counts as failed.
        if (cancelRequested || threadShouldExit())
        {
            postSettledStatus (id);
            return;
        }

        postStatus (id, StemStatus::failed, 0.0, true);

        juce::NamedValueSet event;
        event.set ("code", "split_failed");
        event.set ("stems", count);
        if (hooks.usageEvent)
            hooks.usageEvent ("app_error", event);

        // The title is looked up on the message thread, where the library may be read; the file
        // name stands in for a removed or untitled track.
        post ([this, id, file, message]
        {
            auto* t = library.track (id);
            const auto title = t != nullptr && t->title.isNotEmpty() ? t->title : file.getFileNameWithoutExtension();
            report ("Couldn't split " + title + ": " + message);
        });

        std::printf ("%s\n", ("Stem separation failed for " + file.getFileName() + ": " + message).toRawUTF8());
        std::fflush (stdout);
    }
}

//==============================================================================
void StemService::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (demoCount <= 0 || demoStarted)
        return;
    // The demo waits until tracks exist and no analysis is running.
    if (library.tracks.empty() || library.analysesInFlight != 0)
        return;  // a later library change tries again
    runDemo();
}

void StemService::runDemo()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (demoStarted)
        return;
    demoStarted = true;

    const int requested = envInt ("ORVANTIS_DEMO_SPLIT_STEMS");
    // Above 5 means 6 stems and exactly 4 means 4; anything else, including unset or 5, uses the
    // default count.
    const int stems = requested > 5 ? 6 : requested == 4 ? 4 : defaultCount.load();

    juce::StringArray ids;
    for (const auto& t : library.tracks)
    {
        if (ids.size() >= demoCount)
            break;
        // Tracks already split into this many stems don't use up the demo's quota.
        if (t.stemStatus == StemStatus::ready && (int) StemCache::stemsFor (t.id).size() == stems)
            continue;
        ids.add (t.id);
    }

    std::printf ("ORVANTIS_DEMO_SPLIT: splitting %d track(s) into %d stems on %s\n", ids.size(), stems, "CPU");
    std::fflush (stdout);
    // Forced, because a chosen track may be ready with the other stem count.
    enqueue (ids, stems, true);

    const double removeAfter = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_DEMO_SPLIT_REMOVE", {}).getDoubleValue();
    if (removeAfter > 0.0)
    {
        auto token = aliveToken;
        juce::Timer::callAfterDelay ((int) (removeAfter * 1000.0), [this, token]
        {
            if (! *token)
                return;

            juce::String id;
            {
                const juce::ScopedLock sl (jobLock);
                id = currentId;
            }
            if (id.isEmpty())
            {
                std::printf ("[stems] nothing is being split\n");
                std::fflush (stdout);
                return;
            }

            std::printf ("[stems] removing %s from the library while it's being split\n", id.toRawUTF8());
            std::fflush (stdout);
            library.remove ({ id });

            // Copied into the callback below, which therefore needs neither the service nor its
            // token three seconds later.
            const auto stemFolder = StemCache::folder (id);
            const auto partial = StemCache::partialFolder (id);
            juce::Timer::callAfterDelay (3000, [stemFolder, partial]
            {
                std::printf ("[stems] 3 s later: stem folder %s, partial folder %s\n",
                             stemFolder.exists() ? "still there" : "deleted",
                             partial.exists() ? "still there" : "deleted");
                std::fflush (stdout);
            });
        });
    }
}

// Reads the installed stems back from disk, adds them up and compares the sum with the decoded
// original, which tests the whole path including the written files.
void StemService::printDemoReport (const juce::String& id, const StereoAudio& audio, const juce::File& file,
                                   double t0, double t1)
{
    const auto name = file.getFileName();
    const size_t n = audio.left.size();
    std::vector<double> sumL (n, 0.0), sumR (n, 0.0);
    juce::StringArray names;

    const auto kinds = StemCache::stemsFor (id);
    for (auto kind : kinds)
    {
        auto stem = DemucsSeparator::loadStereo (StemCache::file (id, kind));
        if (! stem)
            continue;

        names.add (stemRawValue (kind));
        const size_t m = std::min (n, stem->left.size());
        double energy = 0.0;
        for (size_t i = 0; i < m; ++i)
        {
            sumL[i] += stem->left[i];
            sumR[i] += stem->right[i];
            energy += (double) stem->left[i] * stem->left[i] + (double) stem->right[i] * stem->right[i];
        }
        // Divided by twice the length because the energy covers both channels.
        const double r = stem->left.empty() ? 0.0 : std::sqrt (energy / (2.0 * (double) stem->left.size()));
        // The 1e-9 floor keeps the logarithm finite: a silent stem prints as -180 dBFS.
        std::printf ("ORVANTIS_DEMO_SPLIT: %s: %s.flac %.1f s, RMS %.4f (%.1f dBFS)\n", name.toRawUTF8(),
                     stemRawValue (kind).c_str(), (double) stem->left.size() / 44100.0, r, 20.0 * std::log10 (std::max (r, 1e-9)));
    }

    double energy0 = 0.0, signal = 0.0, noise = 0.0, maxDiff = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double l = audio.left[i], r = audio.right[i];
        energy0 += l * l + r * r;
        // What the stems fail to add back up to; its energy is the noise in the ratio below.
        const double dl = sumL[i] - l, dr = sumR[i] - r;
        noise += dl * dl + dr * dr;
        maxDiff = std::max ({ maxDiff, std::abs (dl), std::abs (dr) });
    }
    signal = energy0;
    const double rms0 = n > 0 ? std::sqrt (energy0 / (2.0 * (double) n)) : 0.0;
    std::printf ("ORVANTIS_DEMO_SPLIT: %s: %d stems (%s); original RMS %.4f (%.1f dBFS)\n", name.toRawUTF8(), names.size(),
                 names.joinIntoString (", ").toRawUTF8(), rms0, 20.0 * std::log10 (std::max (rms0, 1e-9)));

    // Signal energy 100 against noise 0.01 gives 40 dB. The floor avoids dividing by zero when the
    // sum matches exactly.
    const double snr = 10.0 * std::log10 (signal / std::max (noise, 1e-20));
    const double t2 = juce::Time::getMillisecondCounterHiRes();
    const double seconds = (double) n / 44100.0;
    // Speed leaves out model loading by counting from `t1`: 180 s of audio in 60 s prints as
    // 3.00x.
    std::printf ("ORVANTIS_DEMO_SPLIT: %s: %.1f s of audio split in %.1f s (model load %.1f s, %.2fx real time) on %s; "
                 "stems sum to the original with SNR %.1f dB, max difference %.4f\n",
                 name.toRawUTF8(), seconds, (t2 - t0) / 1000.0, (t1 - t0) / 1000.0, seconds / ((t2 - t1) / 1000.0),
                 stemModel != nullptr ? stemModel->provider.c_str() : "CPU", snr, maxDiff);
    std::fflush (stdout);
}
