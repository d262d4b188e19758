/*
 * Decodes Ogg Opus from a JUCE stream through opusfile. createReaderFor opens the stream with
 * three callbacks that forward reads, seeks and position queries to it, then hands both the stream
 * and the decoder to an OpusReader. The reader keeps its own decode position, so consecutive reads
 * run on without a seek. Interleaved float output goes through a reused buffer into JUCE's
 * separate channel buffers.
 */
#include "library/OpusAudioFormat.h"

#include <opusfile.h>

#include <cstdio>
#include <vector>

namespace orvantis
{

namespace
{
    int readCallback (void* stream, unsigned char* ptr, int numBytes)
    {
        return static_cast<juce::InputStream*> (stream)->read (ptr, numBytes);
    }

    // Turns the three C seek origins into an absolute position; opusfile expects 0 for success and
    // -1 for failure.
    int seekCallback (void* stream, opus_int64 offset, int whence)
    {
        auto* in = static_cast<juce::InputStream*> (stream);
        juce::int64 target = offset;

        if (whence == SEEK_CUR)      target += in->getPosition();
        else if (whence == SEEK_END) target += in->getTotalLength();

        if (target < 0 || ! in->setPosition (target))
            return -1;
        return 0;
    }

    opus_int64 tellCallback (void* stream)
    {
        return static_cast<juce::InputStream*> (stream)->getPosition();
    }

    class OpusReader : public juce::AudioFormatReader
    {
    public:
        OpusReader (juce::InputStream* in, OggOpusFile* f)
            : juce::AudioFormatReader (in, "Opus file"), file (f)
        {
            sampleRate = 48000.0;
            numChannels = (unsigned int) juce::jmax (1, op_channel_count (file, -1));
            const auto total = op_pcm_total (file, -1);
            // op_pcm_total gives a negative code on failure, which becomes a length of 0, so reads
            // then return silence.
            lengthInSamples = total > 0 ? total : 0;
            bitsPerSample = 32;
            usesFloatingPointData = true;
        }

        ~OpusReader() override
        {
            // Runs before the base class destructor deletes the input stream, so the decoder is
            // gone before the stream it reads from.
            op_free (file);
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            if (startSampleInFile >= lengthInSamples)
            {
                clear (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
                return true;
            }

            // Seeking in Opus is costly because the decoder has to settle again, so it happens
            // only when the request does not continue where the last one ended.
            if (startSampleInFile != position)
            {
                if (op_pcm_seek (file, startSampleInFile) != 0)
                {
                    clear (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
                    return false;
                }
                position = startSampleInFile;
            }

            int done = 0;
            while (done < numSamples)
            {
                // opusfile returns at most bufferSize / channels frames of one link,
                // so size the buffer for the link being read.
                const int wanted = juce::jmin (numSamples - done, 5760);
                const int current = juce::jmax (1, op_channel_count (file, op_current_link (file)));
                buffer.resize ((size_t) (wanted * current));
                int link = 0;
                const int got = op_read_float (file, buffer.data(), wanted * current, &link);

                // A hole is a gap in the packet data, not the end of the stream, so decoding goes
                // on with what follows.
                if (got == OP_HOLE)
                    continue;
                // 0 is the end of the stream and a negative value an error; in both cases the part
                // not yet filled is zeroed below.
                if (got <= 0)
                    break;

                // The samples are interleaved by the channel count of the link they came from,
                // which in a chained file can differ from numChannels.
                const int linkChannels = juce::jmax (1, op_channel_count (file, link));

                for (int ch = 0; ch < numDestChannels; ++ch)
                {
                    if (destChannels[ch] == nullptr)
                        continue;
                    // With usesFloatingPointData set, JUCE's int pointers really address float
                    // samples.
                    auto* dest = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + done;
                    // Destination channels beyond the source repeat its last channel, so a mono
                    // link fills both sides of a stereo buffer.
                    const int srcCh = juce::jmin (ch, linkChannels - 1);
                    for (int i = 0; i < got; ++i)
                        dest[i] = buffer[(size_t) (i * linkChannels + srcCh)];
                }

                done += got;
                position += got;
            }

            if (done < numSamples)
                clear (destChannels, numDestChannels, startOffsetInDestBuffer + done, numSamples - done);
            return true;
        }

    private:
        static void clear (int* const* dest, int numDest, int offset, int num)
        {
            // All-zero bits are also 0.0f, so clearing the buffers as ints gives silent float
            // samples.
            for (int ch = 0; ch < numDest; ++ch)
                if (dest[ch] != nullptr)
                    juce::zeromem (dest[ch] + offset, sizeof (int) * (size_t) num);
        }

        OggOpusFile* file;
        juce::int64 position = 0;
        std::vector<float> buffer;
    };
}

OpusAudioFormat::OpusAudioFormat()
    : juce::AudioFormat ("Opus file", juce::StringArray { ".opus" })
{
}

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return nullptr;

    // The null close callback leaves the stream open when the decoder is freed; its lifetime
    // belongs to the reader, or to the caller when opening fails.
    OpusFileCallbacks callbacks { readCallback, seekCallback, tellCallback, nullptr };
    int error = 0;
    auto* file = op_open_callbacks (stream, &callbacks, nullptr, 0, &error);

    if (file == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete stream;
        return nullptr;
    }
    return new OpusReader (stream, file);
}

} // namespace orvantis
