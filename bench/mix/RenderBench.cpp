// Mix render speed: a plain two-track transition and two 6-stem lanes in
// transition, at 44.1 and 48 kHz (times real time on one core), and the time a
// 60-minute mix takes to export to FLAC (extrapolated from a shorter export).

#include "mix/MixExporter.h"
#include "mix/MixRenderer.h"
#include "support/BenchSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>

using namespace orvantis;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** A track-like signal: a kick on every beat over a chord that moves each bar. */
    void writeTrack (const juce::File& file, double bpm, double seconds, double rate, int seed)
    {
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        // The writer now owns the stream and deletes it, so the unique_ptr has to let go or the
        // stream would be deleted twice.
        stream.release();
        const int frames = (int) (seconds * rate);
        juce::AudioBuffer<float> buffer (2, 8192);
        juce::Random random (seed);

        for (int done = 0; done < frames;)
        {
            // The last block is shorter: 90 s at 44.1 kHz is 3,969,000 frames, which is 484 full
            // blocks and one of 4,072.
            const int n = std::min (8192, frames - done);
            for (int i = 0; i < n; ++i)
            {
                const double t = (done + i) / rate;
                // This is the time in seconds since the last beat, not a beat number. At 120 BPM
                // it restarts every 0.5 s, which retriggers the kick's decay.
                const double beat = std::fmod (t, 60.0 / bpm);
                // A bar is four beats, hence 240 rather than 60. The root then steps five
                // semitones per bar within one octave above 110 Hz: with seed 1 the offsets run 1,
                // 6, 11, 4.
                const int bar = (int) (t * bpm / 240.0);
                const double root = 110.0 * std::pow (2.0, ((bar * 5 + seed) % 12) / 12.0);
                // The levels add up to at most 0.5 + 0.24 + 0.01 = 0.75, so the 16-bit file cannot
                // clip.
                double v = 0.5 * std::exp (-beat * 30.0) * std::sin (2 * pi * 55.0 * beat)
                         + 0.08 * (std::sin (2 * pi * root * t) + std::sin (2 * pi * root * 1.26 * t) + std::sin (2 * pi * root * 1.5 * t))
                         + 0.02 * (random.nextFloat() - 0.5f);
                buffer.setSample (0, i, (float) v);
                buffer.setSample (1, i, (float) (0.9 * v));
            }
            writer->writeFromAudioSampleBuffer (buffer, 0, n);
            done += n;
        }
    }

    // Builds a two-entry timeline whose transition is set on the first entry. The mix tempo of 126
    // lies between the tracks' 124 and 128 BPM, so neither matches it. The entry ids have to equal
    // the keys of the `files` map that `main` passes along with the timeline.
    MixTimeline transitionTimeline (double seconds, int transitionBars)
    {
        MixTimeline::Entry a, b;
        a.entryId = "A";
        a.duration = seconds;
        a.bpm = 124.0;
        a.transition = TransitionSpec (TransitionPreset::bassSwap, transitionBars);
        b.entryId = "B";
        b.duration = seconds;
        b.bpm = 128.0;
        return MixTimeline ({ a, b }, 126.0, true);
    }

    /** Renders the whole transition region; returns times real time on this thread's CPU. */
    double renderTransition (const MixTimeline& timeline, const std::map<std::string, juce::File>& files, double rate)
    {
        // Construction and the seek stay outside the measured span. `MixRenderer::stemLookup` is
        // shared static state, so the caller sets it before calling this function.
        MixRenderer renderer (timeline, files, rate);
        const auto& region = timeline.regions[0];
        const double from = timeline.seconds (region.startBar);
        const double to = timeline.seconds (region.startBar + region.bars);
        renderer.setPosition (from);

        juce::AudioBuffer<float> buffer (2, 2048);
        const double cpuStart = bench::threadCpuSeconds();
        // A render that returns no frames ends the loop, because the position might then never
        // reach the end of the region.
        while (renderer.position() < to)
            if (renderer.render (buffer, 0, 2048) == 0)
                break;
        const double cpu = bench::threadCpuSeconds() - cpuStart;
        // The lower bound avoids a division by zero if the CPU clock did not advance. A 30 s
        // region rendered in 3 s of CPU time gives 10.
        return (to - from) / std::max (cpu, 1e-9);
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::createTempFile ("orvantis-render-bench");
    folder.createDirectory();

    const double trackSeconds = 90.0;
    const auto a = folder.getChildFile ("a.wav");
    const auto b = folder.getChildFile ("b.wav");
    writeTrack (a, 124.0, trackSeconds, 44100.0, 1);
    writeTrack (b, 128.0, trackSeconds, 44100.0, 2);

    // Six stem files per track: the same material at different levels is enough
    // for the cost (the stretcher's work does not depend on the content).
    std::map<juce::File, std::vector<StemFile>> stems;
    const StemKind kinds[] = { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::guitar, StemKind::piano, StemKind::other };
    for (const auto& [track, seed] : { std::pair<juce::File, int> { a, 10 }, { b, 20 } })
    {
        for (int k = 0; k < 6; ++k)
        {
            const auto f = folder.getChildFile (track.getFileNameWithoutExtension() + "-stem" + juce::String (k) + ".wav");
            // Each stem keeps its track's tempo but gets its own seed, 10 to 15 for the first
            // track and 20 to 25 for the second, so the twelve files differ in chord and noise.
            writeTrack (f, track == a ? 124.0 : 128.0, trackSeconds, 44100.0, seed + k);
            stems[track].push_back ({ kinds[k], f });
        }
    }

    // One timeline serves both output rates. The source files are all 44.1 kHz, so the 48 kHz pass
    // renders at a rate other than theirs.
    const auto timeline = transitionTimeline (trackSeconds, 16);
    const std::map<std::string, juce::File> files { { "A", a }, { "B", b } };

    for (double rate : { 44100.0, 48000.0 })
    {
        const juce::String suffix = rate == 44100.0 ? " 44.1 kHz" : " 48 kHz";

        // Cleared on each pass, since the previous rate left the stem lookup installed and the
        // plain figure would otherwise include stems.
        MixRenderer::stemLookup = nullptr;
        bench::report (("plain two-track transition render" + suffix).toRawUTF8(),
                       renderTransition (timeline, files, rate), "x real time", bench::Goal::atLeast, 10.0);

        // The lambda holds a reference to the local `stems` map, so the map has to outlive its
        // use. The static is set back to null before the export and before `main` returns.
        MixRenderer::stemLookup = [&] (const juce::File& f) -> std::optional<std::vector<StemFile>>
        {
            auto it = stems.find (f);
            if (it == stems.end())
                return std::nullopt;
            return it->second;
        };
        bench::report (("two 6-stem lanes in transition render" + suffix).toRawUTF8(),
                       renderTransition (timeline, files, rate), "x real time", bench::Goal::atLeast, 2.5);
    }

    // Export: a mix of the two plain tracks to FLAC, scaled to 60 minutes.
    MixRenderer::stemLookup = nullptr;
    MixExporter::Options options { MixExporter::Format::FLAC, 44100.0, true, -14.0 };
    juce::String error;
    const double wallStart = bench::wallSeconds();
    // Timed by the wall clock, so waiting for the disk counts as well as computing.
    const auto result = MixExporter::run (timeline, files, folder.getChildFile ("mix.flac"), options, {}, {}, error);
    const double wall = bench::wallSeconds() - wallStart;

    if (result.has_value())
    {
        std::printf ("[bench] note: the 60-minute figure is extrapolated linearly from a %.0f s export\n", result->seconds);
        bench::report ("FLAC export of a short mix", wall, "s");
        // If a 150 s mix took 5 s to export, this would report 5 * 3600 / 150 = 120 s.
        bench::report ("FLAC export of a 60-minute mix (extrapolated)", wall * 3600.0 / result->seconds, "s (goal < 180)");
    }
    else
    {
        std::printf ("[bench] export failed: %s\n", error.toRawUTF8());
    }

    folder.deleteRecursively();
    return 0;
}
