#include "stems/StemWriters.h"

#include "stems/DemucsSeparator.h"

#include <stdexcept>

namespace orvantis
{

StemWriters::~StemWriters()
{
    close();
}

bool StemWriters::open (const juce::File& target, int sourceCount)
{
    close();
    folder = target;

    juce::FlacAudioFormat flac;
    if (! flac.getPossibleBitDepths().contains (24) || sourceCount < 1 || sourceCount > (int) DemucsSeparator::sources.size())
        return false;

    for (int k = 0; k < sourceCount; ++k)
    {
        auto file = folder.getChildFile (juce::String (stemRawValue (DemucsSeparator::sources[(size_t) k])) + ".flac");
        file.deleteFile();  // the stream appends to an existing file
        auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
        if (stream->failedToOpen())
        {
            writers.clear();
            return false;
        }

        // With a supported bit depth the writer owns the stream whether or not it starts.
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.release(), DemucsSeparator::sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
        {
            writers.clear();
            return false;
        }
        writers.push_back (std::move (writer));
    }
    return true;
}

void StemWriters::write (int source, const float* left, const float* right, int count)
{
    if (source < 0 || source >= (int) writers.size())
        throw std::runtime_error ("The stem model gave more sources than there are stem files.");

    const float* channels[] = { left, right };
    if (! writers[(size_t) source]->writeFromFloatArrays (channels, 2, count))
        throw std::runtime_error (("Couldn't write stem files in " + folder.getFullPathName() + ".").toStdString());
}

void StemWriters::close()
{
    writers.clear();  // each writer finishes its file and flushes its stream when destroyed
}

} // namespace orvantis
