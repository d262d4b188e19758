// Cost and accuracy of the track analysis job over generated tracks of known
// tempo and key: CPU seconds per minute of audio for the whole job (tags,
// decoding, detectors, waveform file) and per detector, peak memory of one job,
// and how often tempo and key come out right.
#include "support/BenchSupport.h"

#include "library/AnalysisJob.h"
#include "library/AudioLoader.h"
#include "library/BeatDetector.h"
#include "library/KeyDetector.h"
#include "library/Library.h"
#include "library/Structure.h"
#include "library/TagReader.h"
#include "library/TempoDrift.h"
#include "library/TrackFeatures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>

using namespace orvantis;

namespace
{
    // The files are written at this rate and the decode step asks for the same one, so the frame
    // positions in writeTrack and the times the detectors work with share one scale.
    constexpr double rate = 44100.0;
    constexpr double pi = 3.14159265358979323846;

    // Ground truth for one generated track. writeTrack turns it into sound, and main holds the
    // detected tempo and key against it. tonic counts semitones above C, so 0 is C, 2 is D and 9
    // is A.
    struct Spec
    {
        double bpm;
        int tonic;
        bool minor;
        double seconds;
    };

    // Kick on every beat, hats on the off-beats, a chord pad and a bass note per
    // bar walking I-IV-V-I (minor: i-iv-V-i). Written in one-second blocks so the
    // generator itself needs little memory.
    bool writeTrack (const juce::File& file, const Spec& s, unsigned seed)
    {
        // JUCE opens an existing file for appending, so an old file has to go first or the new
        // track would land behind its data.
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
        if (out == nullptr)
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, 2, 16, {}, 0));
        if (writer == nullptr)
            return false;
        // The writer owns the stream from here on. Releasing only after the null check matters:
        // when no writer could be made, the unique_ptr still frees the stream.
        out.release();

        // Semitones above the tonic, one row per bar. The V row is 7, 11, 14 in both tables, so
        // minor tracks also get a major dominant with the raised seventh.
        const int majorChords[4][3] { { 0, 4, 7 }, { 5, 9, 12 }, { 7, 11, 14 }, { 0, 4, 7 } };
        const int minorChords[4][3] { { 0, 3, 7 }, { 5, 8, 12 }, { 7, 11, 14 }, { 0, 3, 7 } };
        const double beat = 60.0 / s.bpm;
        const auto total = (juce::int64) (s.seconds * rate);
        // A fixed seed per track gives the same noise on every run, so accuracy figures from two
        // runs can be compared.
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        // Lives outside the block loop so that the noise difference carries on across the
        // one-second block borders.
        float lastNoise = 0.0f;

        juce::AudioBuffer<float> block (2, (int) rate);
        for (juce::int64 start = 0; start < total; start += block.getNumSamples())
        {
            // The last block may be shorter. Taking the minimum in 64 bits first keeps the cast to
            // int in range.
            const int n = (int) std::min<juce::int64> (block.getNumSamples(), total - start);
            for (int i = 0; i < n; ++i)
            {
                // Time comes from the absolute frame number and not from the position in the
                // block, so every sine runs on without a phase jump between blocks.
                const double t = (double) (start + i) / rate;
                const double inBeat = std::fmod (t, beat);
                const auto beatIndex = (juce::int64) (t / beat);
                // The integer division by 4 turns beats into bars, and the remainder repeats the
                // four-bar pattern. At 120 BPM, t = 5.0 s is beat 10, bar 2, so chord 2, the V.
                const int chord = (int) ((beatIndex / 4) % 4);

                double x = 0.0;
                // Kick: a falling sine, 150 ms.
                if (inBeat < 0.15)
                {
                    // f falls from 150 to about 46 by the cut-off at 150 ms. The level has dropped
                    // from 0.7 to about 0.035 by then, so the end of the kick leaves hardly a
                    // step.
                    const double f = 45.0 + 105.0 * std::exp (-inBeat * 30.0);
                    x += 0.7 * std::exp (-inBeat * 20.0) * std::sin (2.0 * pi * f * inBeat);
                }
                // Hat on the off-beat: differentiated noise, 30 ms.
                const double off = inBeat - beat / 2.0;
                // Drawn for every sample, also outside the hat, so that w and lastNoise are
                // neighbours in the sequence when a hat begins.
                const float w = noise (rng);
                // off is negative in the first half of the beat. Even at 175 BPM half a beat is
                // 171 ms, so the hat starts after the 150 ms kick is over.
                if (off >= 0.0 && off < 0.03)
                    x += 0.15 * std::exp (-off * 120.0) * (w - lastNoise);
                lastNoise = w;
                // Pad and bass of the bar's chord.
                const double inBar = std::fmod (t, 4.0 * beat);
                // Rises from 0 to full in the first 50 ms of each bar, then sinks towards 0.6. The
                // new chord therefore has an onset of its own on the first beat of the bar.
                const double env = std::min (1.0, inBar * 20.0) * (0.6 + 0.4 * std::exp (-inBar));
                for (int v = 0; v < 3; ++v)
                {
                    const int semis = (s.minor ? minorChords : majorChords)[chord][v];
                    // 440 Hz is A4 and a tonic of 9 is A, so the -9 lines the two up and the -12
                    // goes an octave down. A tonic of 9 with 0 semitones gives 220 Hz; a tonic of
                    // 0 gives about 130.8 Hz, a C.
                    const double hz = 440.0 * std::pow (2.0, (s.tonic + semis - 9 - 12) / 12.0);
                    x += 0.08 * env * (std::sin (2.0 * pi * hz * t) + 0.3 * std::sin (4.0 * pi * hz * t));
                }
                const int root = (s.minor ? minorChords : majorChords)[chord][0];
                // The chord's root one octave below the pad: 110 Hz where the pad's root has 220
                // Hz.
                const double bassHz = 440.0 * std::pow (2.0, (s.tonic + root - 9 - 24) / 12.0);
                x += 0.12 * env * std::sin (2.0 * pi * bassHz * t);

                // Both channels get the same sample, so averaging them to mono gives this signal
                // back.
                block.setSample (0, i, (float) x);
                block.setSample (1, i, (float) x);
            }
            if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                return false;
        }
        // The WAV header gets its final length when the writer is destroyed on return, so the file
        // is complete once the caller continues.
        return true;
    }

    // Accepts a tempo within 1 % of the truth, with the tolerance scaled by the factor. For 120
    // BPM that is 118.8 to 121.2, and with allowOctaves also 237.6 to 242.4 and 59.4 to 60.6.
    bool tempoRight (double found, double truth, bool allowOctaves)
    {
        for (double factor : { 1.0, 2.0, 0.5 })
        {
            if (! allowOctaves && factor != 1.0)
                continue;
            if (std::abs (found - truth * factor) <= 0.01 * truth * factor)
                return true;
        }
        return false;
    }

    // Counts the usual near misses as close: the relative key and a fifth either way, where 5
    // semitones up is a fifth down modulo 12. For C major (0, 0) these are A minor (9, 1), G major
    // (7, 0) and F major (5, 0). The parallel key, C minor, does not count.
    bool keyRelated (const MusicalKey& found, const MusicalKey& truth)
    {
        if (found == truth)
            return true;
        const MusicalKey relative = truth.minor != 0 ? MusicalKey { (truth.tonic + 3) % 12, 0 } : MusicalKey { (truth.tonic + 9) % 12, 1 };
        if (found == relative)
            return true;
        // A fifth up or down in the same mode.
        return found.minor == truth.minor && (found.tonic == (truth.tonic + 7) % 12 || found.tonic == (truth.tonic + 5) % 12);
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    // The time in milliseconds keeps the folders of separate runs apart.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvantis-analysis-bench-" + juce::String (juce::Time::currentTimeMillis()));
    folder.createDirectory();
    const auto data = folder.getChildFile ("data");
    data.createDirectory();
    // Must be set before the Library below is built, so that its data goes to the temporary folder
    // and not to the user's own library.
    setenv ("ORVANTIS_DATA", data.getFullPathName().toRawUTF8(), 1);

    // 24 tracks of 45 s across 80..175 BPM and all 24 keys, plus one of 5 minutes.
    std::vector<Spec> specs;
    // Tempo rises in even steps of 95/23, about 4.13 BPM, from 80 at i = 0 to 175 at i = 23.
    for (int i = 0; i < 24; ++i)
        specs.push_back ({ 80.0 + i * (95.0 / 23.0), (i * 7) % 12, i % 2 == 1, 45.0 });
    const Spec longTrack { 126.0, 2, true, 300.0 };

    std::vector<juce::File> files;
    for (size_t i = 0; i < specs.size(); ++i)
    {
        files.push_back (folder.getChildFile ("track" + juce::String ((int) i) + ".wav"));
        // Seeds 1 to 24 here and 99 for the long track, so no two files share their noise.
        writeTrack (files.back(), specs[i], (unsigned) i + 1);
    }
    const auto longFile = folder.getChildFile ("long.wav");
    writeTrack (longFile, longTrack, 99);

    {
        Library library;  // only the waveform path and the result's owner

        // The 5-minute track first, alone: wall time and the job's peak memory.
        const double memBefore = bench::peakMemoryMB();
        // The wall clock brackets the CPU clock. Wall time also contains waiting, such as for the
        // disk, which CPU time leaves out.
        const double wall0 = bench::wallSeconds();
        const double cpu0 = bench::threadCpuSeconds();
        const auto longResult = AnalysisJob::run (&library, "LONG", longFile, library.waveformFile ("LONG"), library.aliveToken);
        const double longCpu = bench::threadCpuSeconds() - cpu0;
        const double longWall = bench::wallSeconds() - wall0;
        bench::report ("5-minute track, whole job, wall", longWall, "s");
        bench::report ("5-minute track, whole job, CPU", longCpu, "s");
        // A process peak can only grow, so this has to be measured before the other jobs run: a
        // later job that stays below an earlier peak would show a growth of 0.
        bench::report ("peak memory of one 5-minute job (growth of the process peak)", bench::peakMemoryMB() - memBefore, "MB");
        bench::report ("peak memory of the process", bench::peakMemoryMB(), "MB");
        if (longResult.analysis && longResult.analysis->grid)
            bench::report ("5-minute track tempo (126 expected)", longResult.analysis->grid->bpm, "BPM");

        // The whole job over the set, one core.
        std::map<std::string, double> cpu;
        // Adds up to 18 minutes for 24 tracks of 45 s, the divisor of every figure per minute
        // below.
        double minutes = 0.0;
        int tempoExact = 0, tempoOctave = 0, keyExact = 0, keyClose = 0;
        for (size_t i = 0; i < specs.size(); ++i)
        {
            const auto& s = specs[i];
            minutes += s.seconds / 60.0;
            const auto id = "T" + juce::String ((int) i);

            double c = bench::threadCpuSeconds();
            const auto r = AnalysisJob::run (&library, id, files[i], library.waveformFile (id), library.aliveToken);
            // The map starts a missing entry at 0, so the first += needs no set-up.
            cpu["whole job"] += bench::threadCpuSeconds() - c;

            // The steps one by one, on the same input.
            auto step = [&cpu] (const char* name, auto&& fn)
            {
                const double t0 = bench::threadCpuSeconds();
                fn();
                cpu[name] += bench::threadCpuSeconds() - t0;
            };
            // Results live outside the steps because later steps feed on them: decode fills mono,
            // the envelope comes from mono, the grid from the envelope, and the cues need
            // waveform, grid and anchors. The steps cannot be reordered freely.
            std::optional<MonoAudio> mono;
            std::vector<float> envelope;
            std::optional<BeatGrid> grid;
            Waveform waveform;
            std::vector<BeatGrid::Anchor> anchors;
            // The return value is dropped here, and for key and energy too: only the time counts.
            // Accuracy is judged on the result of the whole job.
            step ("tags", [&] { TagReader::read (files[i]); });
            step ("decode", [&] { mono = AudioLoader::loadMono (files[i], rate); });
            step ("onset envelope", [&] { envelope = BeatDetector::onsetEnvelope (mono->samples); });
            step ("tempo and phase", [&] { grid = BeatDetector::detectGrid (envelope, rate); });
            step ("key", [&] { KeyDetector::detect (mono->samples, rate); });
            step ("waveform", [&] { waveform = TrackFeatures::waveform (mono->samples, rate); });
            step ("energy", [&] { TrackFeatures::energy (mono->samples); });
            step ("drift anchors", [&] { if (grid) anchors = TempoDrift::anchors (envelope, rate, *grid); });
            // autoCues gets a copy of the grid that carries the anchors, so the grid itself stays
            // as detected. Without a grid this step and the one before do next to nothing but are
            // still counted.
            step ("automatic cues", [&] { if (grid) { auto g = *grid; g.anchors = anchors; Structure::autoCues (waveform, g, 4); } });

            // A track without a grid adds to neither counter but stays in the divisor n, so a
            // missing result counts as wrong. The same goes for the key below.
            if (r.analysis && r.analysis->grid)
            {
                tempoExact += tempoRight (r.analysis->grid->bpm, s.bpm, false) ? 1 : 0;
                tempoOctave += tempoRight (r.analysis->grid->bpm, s.bpm, true) ? 1 : 0;
            }
            const MusicalKey truth { s.tonic, s.minor ? 1 : 0 };
            if (r.analysis && r.analysis->key)
            {
                keyExact += *r.analysis->key == truth ? 1 : 0;
                keyClose += keyRelated (*r.analysis->key, truth) ? 1 : 0;
            }
        }

        // A double, so the percentages below are not cut by integer division. One track is worth
        // about 4.2 points.
        const auto n = (double) specs.size();
        bench::report ("tracks", n, "");
        bench::report ("audio", minutes, "min");
        bench::report ("whole job (tags, decode, detectors, waveform file) per minute of audio", cpu["whole job"] / minutes, "CPU s/min",
                       bench::Goal::atMost, 0.25);
        // These names must match the labels given to step letter for letter. A misspelt one would
        // silently create a new entry and report 0.
        for (const char* name : { "tags", "decode", "onset envelope", "tempo and phase", "key", "waveform", "energy", "drift anchors", "automatic cues" })
            bench::report ((juce::String (name) + " per minute of audio").toRawUTF8(), cpu[name] / minutes, "CPU s/min");
        bench::report ("tempo right within 1 %", 100.0 * tempoExact / n, "%");
        bench::report ("tempo right within 1 % allowing double/half", 100.0 * tempoOctave / n, "%");
        bench::report ("key exact", 100.0 * keyExact / n, "%");
        bench::report ("key exact, relative or fifth", 100.0 * keyClose / n, "%");
    }

    // The library went out of scope with the block above, so it no longer uses the folder.
    folder.deleteRecursively();
    return 0;
}
