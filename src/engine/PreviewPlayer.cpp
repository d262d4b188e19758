#include "engine/PreviewPlayer.h"

#include "engine/DeckEngine.h"
#include "engine/EngineFiles.h"

PreviewPlayer::PreviewPlayer (DeckEngine& e)
    : engine (e)
{
    readAheadThread.startThread (juce::Thread::Priority::normal);
    engine.addSource (&transport);
}

PreviewPlayer::~PreviewPlayer()
{
    if (engine.prepared.contains (&transport))
    {
        for (auto& slot : engine.sources)
        {
            juce::AudioSource* expected = &transport;
            slot.source.compare_exchange_strong (expected, nullptr);
        }
        engine.prepared.removeFirstMatchingValue (&transport);
        if (engine.running.load() && ! engine.waitForCallback())
        {
            // A stalled device may still be inside the transport; give it the
            // rest of a generous grace period before tearing the source down.
            for (int i = 0; i < 10 && engine.running.load() && ! engine.waitForCallback(); ++i) {}
        }
        transport.releaseResources();
    }

    transport.setSource (nullptr);
    readAheadThread.stopThread (1000);
}

void PreviewPlayer::unload()
{
    if (transport.isPlaying())
        transport.stop();
    transport.setSource (nullptr);
    readerSource.reset();
    currentId = {};
}

void PreviewPlayer::play (const juce::String& trackId, const juce::File& file, double fraction)
{
    if (trackId != currentId || readerSource == nullptr)
    {
        unload();
        std::unique_ptr<juce::AudioFormatReader> reader (
            file.existsAsFile() ? orvantis::engine::audioFormats().createReaderFor (file) : nullptr);
        if (reader == nullptr)
        {
            if (onChange)
                onChange();
            return;
        }
        const double fileRate = reader->sampleRate;
        readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
        transport.setSource (readerSource.get(), 32768, &readAheadThread, fileRate);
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
    if (trackId != currentId || readerSource == nullptr)
    {
        play (trackId, file, 0.0);
        return;
    }

    if (transport.isPlaying())
        transport.stop();
    else if (readerSource != nullptr)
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
