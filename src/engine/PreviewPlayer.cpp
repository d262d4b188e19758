#include "engine/PreviewPlayer.h"

#include "engine/DeckEngine.h"
#include "library/AudioLoader.h"

PreviewPlayer::Playback::~Playback()
{
    transport.setSource (nullptr);
    readerSource.reset();
    // The thread leaves as soon as it is told to; the long wait only covers a starved
    // machine, where a short one would kill it by force with its locks held.
    readAheadThread.stopThread (10000);
}

PreviewPlayer::PreviewPlayer (DeckEngine& e)
    : engine (e), playback (std::make_shared<Playback>())
{
    playback->readAheadThread.startThread (juce::Thread::Priority::normal);
    engine.addSource (playback);
}

PreviewPlayer::~PreviewPlayer()
{
    // The engine frees the playback once no callback can be inside it.
    engine.removeSource (playback.get());
}

void PreviewPlayer::unload()
{
    auto& transport = playback->transport;
    if (transport.isPlaying())
        transport.stop();
    transport.setSource (nullptr);
    playback->readerSource.reset();
    currentId = {};
}

void PreviewPlayer::play (const juce::String& trackId, const juce::File& file, double fraction)
{
    auto& transport = playback->transport;
    auto& readerSource = playback->readerSource;
    if (trackId != currentId || readerSource == nullptr)
    {
        unload();
        auto reader = orvantis::AudioLoader::createReaderFor (file);
        if (reader == nullptr)
        {
            if (onChange)
                onChange();
            return;
        }
        const double fileRate = reader->sampleRate;
        readerSource = std::make_unique<orvantis::ReadAheadSource> (std::move (reader), playback->readAheadThread);
        transport.setSource (readerSource.get(), 0, nullptr, fileRate);
        currentId = trackId;
    }

    // Before the device has started the transport cannot seek: it starts at the top.
    if (transport.getLengthInSeconds() > 0.0 && engine.running.load())
        transport.setPosition (juce::jlimit (0.0, 1.0, fraction) * transport.getLengthInSeconds());

    if (! transport.isPlaying() && readerSource != nullptr)
        transport.start();

    if (onChange)
        onChange();
}

void PreviewPlayer::toggle (const juce::String& trackId, const juce::File& file)
{
    auto& transport = playback->transport;
    if (trackId != currentId || playback->readerSource == nullptr)
    {
        play (trackId, file, 0.0);
        return;
    }

    if (transport.isPlaying())
        transport.stop();
    else if (playback->readerSource != nullptr)
        transport.start();

    if (onChange)
        onChange();
}

void PreviewPlayer::stop()
{
    unload();
    if (onChange)
        onChange();
}
