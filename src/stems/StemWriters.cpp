#include "stems/StemWriters.h"

#include "stems/DemucsSeparator.h"

#include <algorithm>
#include <stdexcept>

namespace orvantis
{

namespace
{
    // About two segments of every source: the separation runs ahead of the
    // encoder by at most this.
    constexpr std::size_t maxQueuedFrames = (std::size_t) 2 * 6 * DemucsSeparator::segmentLength;
    // About as many chunks as the queue holds at its fullest (one per source and segment).
    constexpr std::size_t maxSpareChunks = 2 * 6 + 2;

    /** A buffered file stream that remembers any failed write, seek or flush,
        including the ones JUCE's FLAC writer makes while it finishes and then
        ignores. It buffers itself: JUCE's own buffered stream drops the result of
        writing out its buffer on a flush or seek, so a disk that fills then goes
        unnoticed; unbuffered, it reports every short write. */
    class CheckedFileStream : public juce::OutputStream
    {
    public:
        CheckedFileStream (const juce::File& file, std::shared_ptr<std::atomic<bool>> failedFlag)
            : inner (file, 0), failed (std::move (failedFlag))
        {
            pending.reserve (bufferBytes);
            if (inner.failedToOpen())
                failed->store (true);
        }

        ~CheckedFileStream() override { drain(); }

        bool openedOk() const { return inner.openedOk(); }

        void flush() override
        {
            drain();
            inner.flush();
            if (inner.getStatus().failed())
                failed->store (true);
        }

        bool setPosition (juce::int64 position) override
        {
            drain();
            return check (inner.setPosition (position));
        }

        juce::int64 getPosition() override { return inner.getPosition() + (juce::int64) pending.size(); }

        bool write (const void* data, size_t numBytes) override
        {
            const auto* bytes = static_cast<const char*> (data);
            pending.insert (pending.end(), bytes, bytes + numBytes);
            return pending.size() < bufferBytes || drain();
        }

    private:
        static constexpr size_t bufferBytes = 16384;

        bool drain()
        {
            if (pending.empty())
                return ! failed->load();
            const bool ok = inner.write (pending.data(), pending.size());
            pending.clear();
            return check (ok);
        }

        bool check (bool ok)
        {
            if (! ok || inner.getStatus().failed())
                failed->store (true);
            return ok;
        }

        juce::FileOutputStream inner;
        std::vector<char> pending;
        std::shared_ptr<std::atomic<bool>> failed;
    };
}

StemWriters::~StemWriters()
{
    close();
}

std::unique_ptr<juce::AudioFormatWriter> StemWriters::createFlacWriter (std::unique_ptr<juce::OutputStream> stream,
                                                                        double sampleRate, int channels, int bits)
{
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));
    if (writer != nullptr)
        stream.release();  // the writer owns it now
    return writer;         // otherwise `stream` goes here
}

bool StemWriters::open (const juce::File& target, int sourceCount)
{
    close();
    folder = target;
    streamFailed = std::make_shared<std::atomic<bool>> (false);

    juce::FlacAudioFormat flac;
    if (! flac.getPossibleBitDepths().contains (24) || sourceCount < 1 || sourceCount > (int) DemucsSeparator::sources.size())
        return false;

    for (int k = 0; k < sourceCount; ++k)
    {
        auto file = folder.getChildFile (juce::String (stemRawValue (DemucsSeparator::sources[(size_t) k])) + ".flac");
        file.deleteFile();  // the stream appends to an existing file
        auto stream = std::make_unique<CheckedFileStream> (file, streamFailed);
        if (! stream->openedOk())
        {
            close();
            return false;
        }

        auto writer = createFlacWriter (std::move (stream), DemucsSeparator::sampleRate, 2, 24);
        if (writer == nullptr)
        {
            close();
            return false;
        }
        writers.push_back (std::move (writer));
        files.push_back (file);
        framesWritten.push_back (0);
    }

    queue.clear();
    queuedFrames = 0;
    stopping = false;
    encodeFailed = false;
    encoder = std::thread ([this] { encode(); });
    return true;
}

void StemWriters::write (int source, const float* left, const float* right, int count)
{
    if (source < 0 || source >= (int) writers.size())
        throw std::runtime_error ("The stem model gave more sources than there are stem files.");
    if (count <= 0)
        return;

    // A chunk the encoder is done with keeps its buffers: copying into them
    // costs no allocation and, on a virtual machine, no fresh pages to fault in.
    Chunk chunk;
    {
        std::lock_guard<std::mutex> l (lock);
        if (! spare.empty())
        {
            chunk = std::move (spare.back());
            spare.pop_back();
        }
    }
    chunk.source = source;
    chunk.left.assign (left, left + count);
    chunk.right.assign (right, right + count);

    std::unique_lock<std::mutex> l (lock);
    changed.wait (l, [this] { return encodeFailed || queue.empty() || queuedFrames < maxQueuedFrames; });
    if (encodeFailed || streamFailed->load())
        throw std::runtime_error (("Couldn't write stem files in " + folder.getFullPathName() + ".").toStdString());
    queuedFrames += (size_t) count;
    framesWritten[(size_t) source] += count;
    queue.push_back (std::move (chunk));
    changed.notify_all();
}

void StemWriters::encode()
{
    for (;;)
    {
        Chunk chunk;
        {
            std::unique_lock<std::mutex> l (lock);
            changed.wait (l, [this] { return stopping || ! queue.empty(); });
            if (queue.empty())
                return;  // stopping, and everything queued is written
            chunk = std::move (queue.front());
            queue.pop_front();
            if (encodeFailed)
            {
                queuedFrames -= std::min (queuedFrames, chunk.left.size());
                changed.notify_all();
                continue;  // the files are lost anyway: drop the rest
            }
        }

        const float* channels[] = { chunk.left.data(), chunk.right.data() };
        const bool ok = writers[(size_t) chunk.source]->writeFromFloatArrays (channels, 2, (int) chunk.left.size())
                     && ! streamFailed->load();

        std::lock_guard<std::mutex> l (lock);
        queuedFrames -= std::min (queuedFrames, chunk.left.size());
        encodeFailed = encodeFailed || ! ok;
        if (spare.size() < maxSpareChunks)
            spare.push_back (std::move (chunk));
        changed.notify_all();
    }
}

void StemWriters::stopEncoding (bool dropQueued)
{
    if (! encoder.joinable())
        return;
    {
        std::lock_guard<std::mutex> l (lock);
        stopping = true;
        if (dropQueued)
        {
            queue.clear();
            queuedFrames = 0;
        }
        changed.notify_all();
    }
    encoder.join();
}

bool StemWriters::finish()
{
    if (writers.empty())
        return false;

    stopEncoding (false);

    // Each writer finishes its encoder and flushes its stream when destroyed;
    // JUCE ignores the result, the checked streams do not.
    writers.clear();
    bool ok = ! encodeFailed && streamFailed != nullptr && ! streamFailed->load();

    // Then read every file back, as the export does with its output.
    juce::FlacAudioFormat flac;
    for (size_t k = 0; k < files.size() && ok; ++k)
    {
        auto in = files[k].createInputStream();
        std::unique_ptr<juce::AudioFormatReader> reader (in != nullptr ? flac.createReaderFor (in.release(), true) : nullptr);
        ok = reader != nullptr && reader->numChannels == 2 && reader->sampleRate == DemucsSeparator::sampleRate
          && reader->lengthInSamples == framesWritten[k];
    }

    files.clear();
    framesWritten.clear();
    return ok;
}

void StemWriters::close()
{
    stopEncoding (true);
    writers.clear();  // each writer finishes its file and flushes its stream when destroyed
    files.clear();
    framesWritten.clear();
}

} // namespace orvantis
