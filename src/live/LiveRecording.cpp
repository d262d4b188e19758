// Set recording: the master output into a 24-bit WAV in the user's music folder,
// and a tracklist of what was heard beside it.

#include "live/LiveDecks.h"

#include "app/Analytics.h"
#include "engine/DeckEngine.h"

#include <cmath>
#include <cstdio>

using namespace orvantis;

namespace
{
    constexpr int streamBufferBytes = 32768;
    constexpr int writerBufferFrames = 262144;   // about 5.9 s at 44.1 kHz between the audio thread and the disk

    /** Where a recording is written until it is finished: beside its final name, so
        the finishing rename stays on one file system. */
    juce::File partFileFor (const juce::File& file)
    {
        return file.getSiblingFile (file.getFileName() + ".partial");
    }

    /** A name in `folder` that neither a finished nor a running recording uses. */
    juce::File freshRecordingFile (const juce::File& folder, const juce::String& name)
    {
        auto file = folder.getNonexistentChildFile (name, ".wav", false);
        for (int n = 2; partFileFor (file).exists() && n < 1000; ++n)
            file = folder.getNonexistentChildFile (name + "_" + juce::String (n), ".wav", false);
        return file;
    }

    /** "61:05" from seconds: at least two digits of minutes, the fraction dropped. */
    juce::String minutesSeconds (double seconds)
    {
        const auto whole = (juce::int64) std::floor (juce::jmax (0.0, seconds));
        return juce::String (whole / 60).paddedLeft ('0', 2) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }

    /** The crossfader gains of deck A and B, by the engine's constant-power law. */
    std::pair<double, double> crossfaderGains (double x)
    {
        if (x < -1.0)
            return { 1.0, 0.0 };
        if (x > 1.0)
            return { 0.0, 1.0 };
        const double theta = (x + 1.0) * 0.5 * juce::MathConstants<double>::halfPi;
        return { std::min (1.0, std::sqrt (2.0) * std::cos (theta)), std::min (1.0, std::sqrt (2.0) * std::sin (theta)) };
    }
}

bool LiveDecks::isRecording() const noexcept
{
    return engine.recorder.load() != nullptr;
}

void LiveDecks::toggleRecording()
{
    if (isRecording())
    {
        engine.stopRecording();
        finishRecordingFile();

        const double lengthSeconds = (clock.hiResMillis() - recordingStart) / 1000.0;

        juce::String text;
        for (const auto& entry : recordedTracks)
            if (const auto* t = app.library.track (entry.trackId))
                text << minutesSeconds (entry.seconds) << " " << t->artist << juce::String::fromUTF8 (" \xe2\x80\x93 ")
                     << t->title << "\n";
        if (text.isNotEmpty())
            recordingFile.withFileExtension ("txt").replaceWithText (text, false, false, "\r\n");

        juce::NamedValueSet params;
        params.set ("minutes", juce::String ((juce::int64) std::llround (lengthSeconds / 60.0)));
        params.set ("tracks", juce::String ((int) recordedTracks.size()));
        Analytics::event ("record_set", params);

        if (onRecordingChanged)
            onRecordingChanged();
        return;
    }

    const auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Orvantis Recordings");
    const auto file = freshRecordingFile (folder, "Orvantis set " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S"));
    const auto part = partFileFor (file);
    const auto failed = [&file] { AppState::showError ("Couldn't start recording to " + file.getFullPathName()); };

    engine.stopRecording();
    file.getParentDirectory().createDirectory();

    auto stream = std::make_unique<juce::FileOutputStream> (part, streamBufferBytes);
    if (stream->failedToOpen())
    {
        stream.reset();
        failed();
        return;
    }

    double rate = 44100.0;
    if (auto* device = engine.getDeviceManager().getCurrentAudioDevice())
        if (device->getCurrentSampleRate() > 0.0)
            rate = device->getCurrentSampleRate();
    engine.recordingRate = rate;

    // JUCE 7 leaves the stream with the caller when it cannot make a writer.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        part.deleteFile();
        failed();
        return;
    }
    stream.release();   // the writer owns it now

    if (! engine.recorderThread.isThreadRunning())
        engine.recorderThread.startThread (juce::Thread::Priority::normal);
    engine.recordedFrames.store (0);
    auto threaded = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (writer.release(), engine.recorderThread,
                                                                               writerBufferFrames);
    // The WAV header is rewritten about once a second, so a crash leaves a
    // readable file with everything up to the last second.
    threaded->setFlushInterval ((int) rate);
    engine.recorderOwner = std::move (threaded);
    engine.recorder.store (engine.recorderOwner.get());

    recordingFile = file;
    recordingPartFile = part;
    recordedTracks.clear();
    recordingStart = clock.hiResMillis();

    if (engine.deck (0).isPlaying())
        logRecordedTrack();
    if (engine.deck (1).isPlaying())
        logRecordedTrack();
}

void LiveDecks::finishRecordingFile()
{
    if (recordingPartFile == juce::File() || ! recordingPartFile.existsAsFile())
        return;

    // The writer may still be open when a stalled device kept it; a rename on
    // Linux leaves its descriptor writing into the renamed file.
    auto target = recordingFile;
    if (target.exists())
        target = target.getNonexistentSibling (false);
    if (recordingPartFile.moveFileTo (target))
    {
        recordingFile = target;
    }
    else
    {
        std::printf ("[decks] couldn't rename the recording %s\n", recordingPartFile.getFullPathName().toRawUTF8());
        recordingFile = recordingPartFile;
    }
    recordingPartFile = juce::File();
}

void LiveDecks::logRecordedTrack()
{
    if (! isRecording())
        return;

    const auto [gainA, gainB] = crossfaderGains (crossfader);
    const auto level = [&] (int d, double gain) -> std::optional<double>
    {
        const auto& s = decks[(size_t) d];
        if (! engine.deck (d).isPlaying() || s.trackId.isEmpty())
            return std::nullopt;
        const double l = gain * s.fader;
        return l > 0.05 ? std::optional<double> (l) : std::nullopt;
    };
    const auto a = level (0, gainA);
    const auto b = level (1, gainB);

    int audible = -1;
    if (a)
        audible = (b && *b > *a) ? 1 : 0;
    else if (b)
        audible = 1;
    if (audible < 0)
        return;

    const auto& id = decks[(size_t) audible].trackId;
    for (const auto& entry : recordedTracks)
        if (entry.trackId == id)
            return;

    recordedTracks.push_back ({ id, (clock.hiResMillis() - recordingStart) / 1000.0 });
}
