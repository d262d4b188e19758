#pragma once

#include "library/Library.h"
#include "stems/DemucsSeparator.h"
#include "stems/StemModel.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

/** The application's one stem-separation service: a queue of library tracks split
    one at a time into 4 or 6 stems on the low-priority worker "Orvantis stems",
    every track's stem state kept in step with the stem cache, cancellation, error
    reports, and vocal-presence measurement on the "Orvantis vocals" pool.

    Message thread unless a function says otherwise. */
class StemService : public juce::Thread, private juce::ChangeListener
{
public:
    /** How the service reaches the application: usage statistics and dialogs live
        above the stem area, so the application state hands them in. Either may be
        empty (tests, tools), which drops the event or the dialog. */
    struct AppHooks
    {
        /** Records a usage event ("stems_split", "app_error"). Worker thread. */
        std::function<void (const juce::String& name, const juce::NamedValueSet& parameters)> usageEvent;

        /** Shows an error report to the user when no `reporter` is set. Message thread. */
        std::function<void (const juce::String& message)> showError;
    };

    /** Reconciles every track's stem state with the cache, installs the library's
        tracks-removed hook and starts the worker. The hooks are fixed for the
        service's life, so the worker reads them without a lock. */
    explicit StemService (orvantis::Library& library, AppHooks hooks = {});  // message thread

    /** Stops the running split (its work folder is deleted) and the worker. */
    ~StemService() override;  // message thread

    /** Receives error reports instead of the hooks' `showError` when set. */
    std::function<void (const juce::String&)> reporter;

    /** The text of the last report. */
    juce::String lastError;

    /** Once the application's settings file is open: migrates the legacy
        "stems.settings" file and reads "stems.device" and "stems.count". */
    void setSettings (juce::PropertiesFile* settings);  // message thread

    /** Queues tracks with the default stem count (4 when only that model is installed). */
    void split (const juce::StringArray& ids);  // message thread

    /** Queues tracks for `stems` (4 or 6) stems; ready tracks only when `force`. */
    void enqueue (const juce::StringArray& ids, int stems, bool force);  // message thread

    /** Drops waiting jobs, stops the running one and settles the tracks' state. */
    void cancel (const juce::StringArray& ids);  // message thread

    /** True while the track waits or is being split. */
    bool isQueued (const juce::String& id) const;  // any thread

    /** The stem count the track is queued or split with, else 0. */
    int splitStemCount (const juce::String& id) const;  // any thread

    /** The id of the track being split now, empty when idle. */
    juce::String currentJobId() const;  // any thread

    /** The number of tracks waiting to be split, the running one not counted. */
    int queueLength() const;  // any thread

    /** The model file for a stem count (ORVANTIS_STEM_MODEL[_6S], the data folder's
        "Models", the "Models" folder beside the program). */
    static juce::File modelFile (int stems);  // any thread

    /** The stem count a split uses: the default count, or 4 when it is 6 and only
        the 4-stem model is installed. */
    int splitCount() const;  // message thread

    /** Empty when the model for `stems` is installed, else what to do about it. */
    static juce::String unavailableReason (int stems);  // any thread

    /** Hands an error to `reporter`, else to the hooks' `showError`. */
    void report (const juce::String& message);  // message thread

    /** Measures vocal presence of split tracks that have none yet. */
    void measureVocals (const juce::StringArray& ids);  // message thread

    /** Runs `fn` on the message thread unless the service is gone by then. */
    void post (std::function<void()> fn);  // any thread

    /** Starts the split self-test (ORVANTIS_DEMO_SPLIT) once the library is idle. */
    void runDemo();  // message thread

    /** Default stem count, 4 or 6; the settings page writes it while the worker
        reads it for jobs queued without a count. Any thread. */
    std::atomic<int> defaultCount { 6 };

    /** The compute device new splits use: 0 CPU, 1 accelerated. Any thread. */
    int device() const noexcept { return computeDevice.load(); }
    /** Chooses the compute device (anything but 1 is the CPU); the running split keeps its own. Any thread. */
    void setDevice (int index) noexcept { computeDevice = index == 1 ? 1 : 0; }

    /** The application's settings file once it is open. */
    juce::PropertiesFile* settingsFile = nullptr;

private:
    void run() override;
    static void logStillStopping();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void process (const juce::String& id, const juce::File& file, int count);
    void postStatus (const juce::String& id, orvantis::StemStatus status, double progress, bool save);
    void postSettledStatus (const juce::String& id);
    void tracksRemoved (const juce::StringArray& ids);
    void settle (const juce::String& id);
    bool isWaiting (const juce::String& id) const;  // queued and not yet started; any thread
    void printDemoReport (const juce::String& id, const orvantis::StereoAudio& audio, const juce::File& file,
                          double t0, double t1);

    const AppHooks hooks;
    juce::StringArray vocalJobs;
    orvantis::Library& library;
    juce::CriticalSection jobLock;
    std::deque<juce::String> jobQueue;
    std::map<juce::String, juce::File> queuedFiles;
    std::map<juce::String, int> queuedCounts;
    juce::String currentId;
    int currentCount = 0;
    bool currentFinished = false;   // the running job has posted its final status
    std::atomic<bool> cancelRequested { false };
    juce::WaitableEvent wakeEvent;
    std::unique_ptr<StemModel> stemModel;
    std::atomic<int> computeDevice { 0 };   // written by setSettings, read by the worker
    std::atomic<int> demoCount { 0 };
    bool demoStarted = false;
    std::shared_ptr<std::atomic<bool>> aliveToken = std::make_shared<std::atomic<bool>> (true);
    std::set<juce::String> removedWhileSplitting;
    std::atomic<bool> stopping { false };

    // Last, so it goes first: its jobs use the members above.
    juce::ThreadPool vocalsPool;

    JUCE_DECLARE_NON_COPYABLE (StemService)
};
