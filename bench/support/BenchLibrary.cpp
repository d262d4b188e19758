/*
 * Builds the files a benchmark's application state loads: a data folder named by the environment,
 * sine tones, and a JSON library whose records point at them. A caller gets the folder first,
 * writes tones into it, wraps each in a record and passes the records on to be saved. Nothing is
 * kept in memory between calls, so the library has to be on disk before the state that reads it is
 * built.
 */
#include "support/BenchLibrary.h"

#include <cmath>
#include <cstdio>

namespace orvantis::bench
{

juce::File dataFolder (const char* what)
{
    const juce::File data (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_DATA", {}));
    // An unset variable gives an empty path, which is not absolute, so it is refused before any
    // folder is made.
    if (! juce::File::isAbsolutePath (data.getFullPathName()) || ! data.createDirectory())
    {
        std::printf ("[bench] %s: ORVANTIS_DATA must name a folder\n", what);
        return {};
    }
    return data;
}

bool writeTone (const juce::File& file, double seconds, float freq, juce::AudioFormat* format)
{
    juce::WavAudioFormat wav;
    auto& chosen = format != nullptr ? *format : static_cast<juce::AudioFormat&> (wav);
    // An output stream on an existing file appends to it, so the old file goes first.
    file.deleteFile();
    std::unique_ptr<juce::FileOutputStream> out (file.createOutputStream());
    if (out == nullptr)
        return false;
    // On failure the writer does not take the stream, and out still frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (chosen.createWriterFor (out.get(), 44100, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    out.release();  // the writer owns the stream now

    const int frames = (int) (44100 * seconds);
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = 0.3f * (float) std::sin (2 * juce::MathConstants<double>::pi * freq * i / 44100.0);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

juce::var trackRecord (const juce::String& id, const juce::File& file, double bpm, const juce::String& stemStatus)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("title", "Track " + id);
    o->setProperty ("artist", "Artist");
    o->setProperty ("path", file.getFullPathName());
    o->setProperty ("duration", 60.0);
    o->setProperty ("bpm", bpm);
    o->setProperty ("firstBeat", 0.0);
    o->setProperty ("analysis", "done");
    o->setProperty ("stemStatus", stemStatus);
    // The var holds a counted reference, so the object is freed with its last holder.
    return juce::var (o);
}

bool writeLibrary (const juce::File& data, const juce::Array<juce::var>& tracks)
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("tracks", tracks);
    root->setProperty ("mixes", juce::Array<juce::var>());
    return data.getChildFile ("library.json").replaceWithText (juce::JSON::toString (juce::var (root), true));
}

} // namespace orvantis::bench
