/*
 * Analyses an audio file on a worker thread and folds the findings into the library on the message
 * thread. Library::startAnalysis marks the track and queues a Job, whose runJob calls run to read
 * tags, decode and detect, then posts merge with the finished result. The track entries are
 * touched only in startAnalysis and merge, both on the message thread. Two shared flags travel
 * with the result: one tells whether the library still exists, the other whether the track has
 * been removed.
 */
#include "library/AnalysisJob.h"

#include "library/AudioLoader.h"
#include "library/BeatDetector.h"
#include "library/KeyDetector.h"
#include "library/Library.h"
#include "library/TagReader.h"
#include "library/TrackId.h"
#include "library/TempoDrift.h"
#include "library/TrackFeatures.h"
#include "library/WaveformFile.h"

namespace orvantis
{

namespace
{
    constexpr double analysisRate = 44100.0;
    constexpr int maxAutoHotCues = 4;

    class Job final : public juce::ThreadPoolJob
    {
    public:
        Job (Library* l, juce::String id, juce::File audio, juce::File waveform, std::shared_ptr<std::atomic<bool>> token,
             std::shared_ptr<std::atomic<bool>> removed)
            : juce::ThreadPoolJob ("Orvantis analysis"), library (l), trackId (std::move (id)),
              audioFile (std::move (audio)), waveformFile (std::move (waveform)), aliveToken (std::move (token)),
              trackRemoved (std::move (removed))
        {
        }

        JobStatus runJob() override
        {
            // A library being destroyed asks its jobs to exit: its result would be dropped anyway.
            if (shouldExit() || ! aliveToken->load())
                return jobHasFinished;

            // Shared ownership keeps the result alive in the queued message after this job has
            // ended. The lambda must not capture the job itself, which the pool deletes.
            auto result = std::make_shared<AnalysisResult> (
                AnalysisJob::run (library, trackId, audioFile, waveformFile, aliveToken, trackRemoved));
            juce::MessageManager::callAsync ([result] { AnalysisJob::merge (*result); });
            return jobHasFinished;
        }

    private:
        Library* const library;
        const juce::String trackId;
        const juce::File audioFile, waveformFile;
        const std::shared_ptr<std::atomic<bool>> aliveToken, trackRemoved;
    };
}

TrackAnalysis AnalysisJob::analyse (const std::vector<float>& mono,
                                    std::vector<BeatGrid::Anchor>& driftAnchors,
                                    std::vector<Structure::Cue>& autoCues)
{
    TrackAnalysis a;
    // For example, 441000 samples at 44100 Hz give 10 seconds.
    a.duration = (double) mono.size() / analysisRate;

    // The envelope is a pure function of the samples: the drift anchors reuse it.
    const auto envelope = BeatDetector::onsetEnvelope (mono);
    // An envelope of 64 values or fewer gets no grid, and therefore no drift anchors or automatic
    // cues either.
    if (envelope.size() > 64)
        a.grid = BeatDetector::detectGrid (envelope, analysisRate);

    a.key = KeyDetector::detect (mono, analysisRate);
    a.waveform = TrackFeatures::waveform (mono, analysisRate);
    a.energy = TrackFeatures::energy (mono);

    // Cleared before the grid test, so vectors a caller reuses hold nothing from an earlier track
    // when no grid is found.
    driftAnchors.clear();
    autoCues.clear();
    if (a.grid)
    {
        driftAnchors = TempoDrift::anchors (envelope, analysisRate, *a.grid);
        // The anchors go on a copy: the cues then follow the drifting tempo, while a.grid keeps
        // only tempo and first beat.
        auto bent = *a.grid;
        bent.anchors = driftAnchors;
        autoCues = Structure::autoCues (a.waveform, bent, maxAutoHotCues);
    }
    return a;
}

AnalysisResult AnalysisJob::run (Library* library, const juce::String& trackId, const juce::File& audioFile,
                                 const juce::File& waveformFile, std::shared_ptr<std::atomic<bool>> aliveToken,
                                 std::shared_ptr<std::atomic<bool>> trackRemoved)
{
    AnalysisResult result;
    result.library = library;
    result.trackId = trackId;
    result.aliveToken = std::move (aliveToken);
    result.trackRemoved = std::move (trackRemoved);
    // Reads the flag through result, because the parameter has been moved from. It is asked again
    // before each file is written, since the track can be removed at any point during the job; a
    // missing flag counts as not removed.
    const auto removed = [&] { return result.trackRemoved != nullptr && result.trackRemoved->load(); };

    result.tags = TagReader::read (audioFile);
    if (! result.tags.artwork.isEmpty() && ! removed())
        Library::saveArtwork (trackId, result.tags.artwork, true);
    // The cover is dropped whether or not it was stored, so its bytes don't wait in the message
    // queue with the result.
    result.tags.artwork.reset();

    // When decoding fails, analysis stays empty and merge marks the track as failed, but the tags
    // read above still reach it.
    if (auto mono = AudioLoader::loadMono (audioFile, analysisRate))
    {
        result.analysis = analyse (mono->samples, result.driftAnchors, result.autoCues);
        mono.reset();  // the samples are the job's largest allocation

        if (waveformFile != juce::File() && ! removed())
            WaveformFile::write (waveformFile, result.analysis->waveform);
    }
    return result;
}

void AnalysisJob::merge (const AnalysisResult& r)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (r.aliveToken == nullptr || ! r.aliveToken->load() || r.library == nullptr)
        return;

    auto& library = *r.library;
    // Balances the increment in startAnalysis. It comes before the track lookup so that a job
    // whose track was removed is counted off too.
    --library.analysesInFlight;

    auto* t = library.track (r.trackId);
    if (t == nullptr)
    {
        // Removed while the job ran: nothing to save, and whatever the job wrote
        // just before the removal reached it goes too.
        if (isSafeTrackId (r.trackId) && r.trackRemoved != nullptr && r.trackRemoved->load())
        {
            library.waveformFile (r.trackId).deleteFile();
            Library::artworkFile (r.trackId).deleteFile();
        }
        return;
    }

    const auto& tags = r.tags;
    if (tags.title.isNotEmpty())
        t->title = tags.title;  // replaces the title the import made from the file name
    // The placeholder counts as empty here; any other artist already on the track is kept, unlike
    // the title.
    if (tags.artist.isNotEmpty() && (t->artist.isEmpty() || t->artist == "Unknown artist"))
        t->artist = tags.artist;
    // Fills gaps only, so a value the track already has survives a repeated analysis.
    auto fill = [] (juce::String& field, const juce::String& value)
    {
        if (field.isEmpty() && value.isNotEmpty())
            field = value;
    };
    fill (t->album, tags.album);
    fill (t->albumArtist, tags.albumArtist);
    fill (t->label, tags.label);
    fill (t->isrc, tags.isrc);
    fill (t->genre, tags.genre);
    fill (t->composer, tags.composer);
    fill (t->comment, tags.comment);
    if (t->year == 0 && tags.year != 0)
        t->year = tags.year;

    if (! r.analysis)
    {
        // Only the state changes here: duration, grid and key stay as they were before the job.
        t->analysis = AnalysisState::failed;
    }
    else
    {
        const auto& a = *r.analysis;
        t->duration = a.duration;

        // An imported grid keeps its tempo, first beat and anchors. The detected first beat and
        // anchors are stored beside it below in either case.
        if (! t->importedGrid)
        {
            t->bpm = a.grid ? std::optional<double> (a.grid->bpm) : std::nullopt;
            t->firstBeat = a.grid ? a.grid->firstBeat : 0.0;
            t->gridAnchors = r.driftAnchors;
        }
        t->detectedFirstBeat = a.grid ? std::optional<double> (a.grid->firstBeat) : std::nullopt;
        t->detectedAnchors = r.driftAnchors;

        // A single hot cue already set blocks all the automatic ones, so the two kinds are never
        // mixed by this step.
        const bool noHotCues = std::none_of (t->hotCues.begin(), t->hotCues.end(),
                                             [] (const std::optional<double>& c) { return c.has_value(); });
        if (noHotCues && Library::autoCuesFlag() && ! t->importedGrid && ! r.autoCues.empty())
        {
            // Bounds the writes into the track's cue slots: six cues would fill slots 0 to 3, two
            // would fill 0 and 1.
            const auto count = std::min ((size_t) maxAutoHotCues, r.autoCues.size());
            for (size_t i = 0; i < count; ++i)
            {
                t->hotCues[i] = r.autoCues[i].first;
                t->hotCueNames[i] = juce::String::fromUTF8 (r.autoCues[i].second.c_str());
            }
        }

        // No detected key clears the text, so a key from an earlier analysis doesn't linger.
        t->keyText = a.key ? juce::String (a.key->camelot()) : juce::String();
        library.waveformCache[r.trackId] = a.waveform;
        t->energy = a.energy;
        t->analysis = AnalysisState::done;
    }

    // Also reached after a failed decode, because the tags and the state may have changed.
    library.changed();
}

// Called on the message thread by the import, the start-up load and the library screen.
void Library::startAnalysis (const juce::String& trackId)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* t = track (trackId);
    if (t == nullptr)
        return;

    t->analysis = AnalysisState::analysing;
    ++analysesInFlight;
    // An absolute path is used as it is; a relative one is resolved against the working directory.
    const auto audioFile = juce::File::getCurrentWorkingDirectory().getChildFile (t->path);
    // Repeated analyses of a track share the flag held in this entry, so setting it once reaches
    // each job that was given it.
    auto& removed = analysisRemovedFlags[trackId];
    if (removed == nullptr)
        removed = std::make_shared<std::atomic<bool>> (false);
    // The last argument hands the job to the pool, which deletes it when it has finished.
    analysisPool.addJob (new Job (this, trackId, audioFile, waveformFile (trackId), aliveToken, removed), true);
}

} // namespace orvantis
