#include "engine/ReadAheadSource.h"

#include <algorithm>

namespace orvantis
{

namespace
{
    // Frames one read takes from the file: small enough that the FIFO refills in
    // steps, large enough that a compressed file decodes efficiently.
    constexpr int chunkFrames = 4096;
}

ReadAheadSource::ReadAheadSource (std::unique_ptr<juce::AudioFormatReader> r, juce::TimeSliceThread& t, int fifoFrames)
    : reader (std::move (r)),
      thread (t),
      totalFrames (reader != nullptr ? std::max ((juce::int64) 0, reader->lengthInSamples) : 0),
      fifo (std::max (fifoFrames, 2 * chunkFrames))
{
    fifoBuffer.setSize (2, fifo.getTotalSize());
    fifoChannels = { fifoBuffer.getWritePointer (0), fifoBuffer.getWritePointer (1) };
    chunk.setSize (2, chunkFrames);
    if (reader != nullptr)
        thread.addTimeSliceClient (this);
}

ReadAheadSource::~ReadAheadSource()
{
    thread.removeTimeSliceClient (this);
}

void ReadAheadSource::setNextReadPosition (juce::int64 frame)
{
    requestedFrame.store (std::clamp (frame, (juce::int64) 0, totalFrames));
    requestedGeneration.fetch_add (1, std::memory_order_acq_rel);
}

juce::int64 ReadAheadSource::getNextReadPosition() const
{
    if (requestedGeneration.load (std::memory_order_acquire) != audioGeneration.load (std::memory_order_acquire))
        return requestedFrame.load();
    return playFramePublished.load();
}

void ReadAheadSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const int n = info.numSamples;
    auto& out = *info.buffer;

    const auto requested = requestedGeneration.load (std::memory_order_acquire);
    if (requested != audioGenerationLocal)
    {
        audioGenerationLocal = requested;
        playFrame = requestedFrame.load();
        audioStartFrame.store (playFrame);
        playFramePublished.store (playFrame);
        audioGeneration.store (requested, std::memory_order_release);
    }

    int got = 0;
    if (flushedGeneration.load (std::memory_order_relaxed) != audioGenerationLocal
        && readerGeneration.load (std::memory_order_acquire) == audioGenerationLocal)
    {
        // The reader has sought and writes nothing until this flush: whatever the
        // FIFO holds now belongs to the old position.
        fifo.finishedRead (fifo.getNumReady());
        flushedGeneration.store (audioGenerationLocal, std::memory_order_release);
    }

    if (flushedGeneration.load (std::memory_order_relaxed) == audioGenerationLocal)
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (n, start1, size1, start2, size2);
        got = size1 + size2;
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
        {
            const float* ring = fifoChannels[(size_t) std::min (ch, 1)];
            if (size1 > 0)
                juce::FloatVectorOperations::copy (out.getWritePointer (ch, info.startSample), ring + start1, size1);
            if (size2 > 0)
                juce::FloatVectorOperations::copy (out.getWritePointer (ch, info.startSample + size1), ring + start2, size2);
        }
        fifo.finishedRead (got);
    }

    if (got < n)
    {
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.clear (ch, info.startSample + got, n - got);
    }

    playFrame += got;
    if (got < n)
    {
        // Past the end the position runs on through silence (so a transport sees
        // the end); before it, playback holds its frame until the reader catches up.
        const bool atEnd = endGeneration.load (std::memory_order_acquire) == audioGenerationLocal
                        && flushedGeneration.load (std::memory_order_relaxed) == audioGenerationLocal
                        && fifo.getNumReady() == 0;
        if (atEnd)
            playFrame += n - got;
        else
            underruns.fetch_add (n - got);
    }
    playFramePublished.store (playFrame);
}

int ReadAheadSource::useTimeSlice()
{
    // A new position the audio side has taken: seek, then wait for its flush.
    const auto generation = audioGeneration.load (std::memory_order_acquire);
    if (generation != readerGenerationLocal)
    {
        const auto start = audioStartFrame.load();
        if (audioGeneration.load (std::memory_order_acquire) != generation)
            return 1;   // taken over meanwhile: the newer one comes next time
        readerGenerationLocal = generation;
        readFrame = start;
        readerGeneration.store (generation, std::memory_order_release);
        return 1;
    }

    if (flushedGeneration.load (std::memory_order_acquire) != readerGenerationLocal)
        return 2;

    if (readFrame >= totalFrames)
    {
        endGeneration.store (readerGenerationLocal, std::memory_order_release);
        return 20;
    }

    const int free = fifo.getFreeSpace();
    if (free < chunkFrames / 2)
        return 5;

    const int n = (int) std::min ({ (juce::int64) std::min (free, chunkFrames), totalFrames - readFrame });
    reader->read (&chunk, 0, n, readFrame, true, true);

    // A seek taken while the file was read makes this chunk stale: drop it.
    if (audioGeneration.load (std::memory_order_acquire) != readerGenerationLocal)
        return 0;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (n, start1, size1, start2, size2);
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* from = chunk.getReadPointer (ch);
        if (size1 > 0)
            juce::FloatVectorOperations::copy (fifoChannels[(size_t) ch] + start1, from, size1);
        if (size2 > 0)
            juce::FloatVectorOperations::copy (fifoChannels[(size_t) ch] + start2, from + size1, size2);
    }
    fifo.finishedWrite (size1 + size2);
    readFrame += size1 + size2;
    return 0;
}

} // namespace orvantis
