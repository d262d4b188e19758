/*
 * Supplies audio with known answers for analysis tests. Encoded files come from a shell script,
 * are kept in one folder and found again by name, and readMonoFile turns such a file into samples.
 * Signals are also computed directly: steadyBeats gives times that clicksAt turns into samples,
 * and cadence renders chords for a chosen key. The computed signals use no random values, so equal
 * arguments give equal samples.
 */
#include "AnalysisFixtures.h"

#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace orvantis::test
{

juce::File analysisFixtureFolder()
{
    // Built before the folder below is chosen, even when the shared one wins, because the fallback
    // path needs it. Being static, it stays until the process ends.
    static ScopedTempFolder privateFolder ("orvantis-fixtures");
    static const juce::File folder = []
    {
        const auto shared = juce::SystemStats::getEnvironmentVariable ("HOME_FOR_TESTS", {});
        if (shared.isNotEmpty() && juce::File::isAbsolutePath (shared))
        {
            const auto f = juce::File (shared).getChildFile ("analysis-fixtures");
            if (f.createDirectory())
                return f;
        }
        return privateFolder.folder();
    }();
    return folder;
}

juce::File analysisFixture (const juce::String& name, const juce::String& kind, const juce::StringArray& args)
{
    // The name alone decides whether a file is reused. Kind and arguments are not compared, so
    // another recipe needs another name. A failed script gives an empty File, which callers can
    // test with existsAsFile.
    const auto file = analysisFixtureFolder().getChildFile (name);
    if (! file.existsAsFile())
    {
        juce::StringArray all { kind, file.getFullPathName() };
        all.addArray (args);
        if (runScript ("make-analysis-fixture.sh", all) != 0)
            return {};
    }
    return file;
}

std::vector<float> readMonoFile (const juce::File& file, double* sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return {};
    const auto n = (int) reader->lengthInSamples;
    const auto channels = (int) reader->numChannels;
    juce::AudioBuffer<float> buffer (channels, n);
    reader->read (&buffer, 0, n, 0, true, true);
    std::vector<float> mono ((size_t) n, 0.0f);
    // Averaging keeps the level in range: 0.5 and -0.25 in stereo become 0.125.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            mono[(size_t) i] += buffer.getSample (c, i) / (float) channels;
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return mono;
}

std::vector<float> clicksAt (const std::vector<double>& times, double seconds, double rate)
{
    std::vector<float> x ((size_t) (seconds * rate), 0.0f);
    const int len = (int) (0.01 * rate);
    for (auto t : times)
    {
        const auto start = (long long) std::llround (t * rate);
        for (int i = 0; i < len; ++i)
        {
            // A click that reaches past either end is cut off there instead of writing outside the
            // vector. Overlapping clicks add up.
            const auto k = start + i;
            if (k < 0 || k >= (long long) x.size())
                continue;
            const double env = 1.0 - (double) i / len;
            x[(size_t) k] += (float) (0.8 * env * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
        }
    }
    return x;
}

std::vector<double> steadyBeats (double bpm, double seconds, double offset)
{
    std::vector<double> t;
    for (int k = 0;; ++k)
    {
        // Computed from k each time, so rounding does not build up. At 120 bpm over 4 s from 0.1,
        // the times run 0.1, 0.6 up to 3.6; 4.1 is past the 3.95 limit.
        const double time = offset + k * 60.0 / bpm;
        if (time >= seconds - 0.05)
            break;
        t.push_back (time);
    }
    return t;
}

std::vector<float> cadence (int tonic, bool minor, double secondsPerChord, double rate)
{
    const int major[4][3] { { 0, 4, 7 }, { 5, 9, 12 }, { 7, 11, 14 }, { 0, 4, 7 } };
    const int minorChords[4][3] { { 0, 3, 7 }, { 5, 8, 12 }, { 7, 11, 14 }, { 0, 3, 7 } };
    const auto perChord = (size_t) (secondsPerChord * rate);
    std::vector<float> x (4 * perChord, 0.0f);
    for (int c = 0; c < 4; ++c)
    {
        for (int v = 0; v < 3; ++v)
        {
            // Semitones above the tonic. Tonic 9 with 0 gives 220 Hz; the highest tone, 11 with
            // 14, gives about 554 Hz.
            const int semis = (minor ? minorChords : major)[c][v];
            // Tonic in octave 3 so that every chord tone stays well inside 55 Hz .. 2 kHz.
            const double hz = 440.0 * std::pow (2.0, (tonic + semis - 9 - 12) / 12.0);
            for (size_t i = 0; i < perChord; ++i)
            {
                const double t = (double) i / rate;
                const double env = std::min (1.0, t * 50.0) * std::exp (-1.5 * t);
                const double w = 2.0 * juce::MathConstants<double>::pi * hz * t;
                x[(size_t) c * perChord + i] += (float) (0.15 * env * (std::sin (w) + 0.3 * std::sin (2.0 * w)));
            }
        }
    }
    return x;
}

} // namespace orvantis::test
