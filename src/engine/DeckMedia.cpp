/*
 * Decodes a deck's files into interleaved 16-bit stereo, one buffer per stem, while playback may
 * already be reading them. All files are opened first, then buffers are sized to the longest and
 * ready is set. Decoding fills them block by block, with decodedFrames marking how far playback
 * may read.
 */
#include "engine/Deck.h"
#include "library/AudioLoader.h"

#include <algorithm>
#include <new>

namespace
{
    std::int16_t toStored (float x) noexcept
    {
        auto v = x * 32767.0f;
        // NaN fails both range tests and so reaches the last branch, becoming silence; 0.5 scales
        // to 16383.5 and is stored as 16383.
        if (v > 32767.0f)
            v = 32767.0f;
        else if (v < -32767.0f)
            v = -32767.0f;
        else if (v != v)
            v = 0.0f;
        return (std::int16_t) v;   // truncates toward zero
    }
}

void Deck::Media::decode (const juce::Array<juce::File>& files)
{
    std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;

    for (auto& f : files)
    {
        auto reader = orvantis::AudioLoader::createReaderFor (f);
        if (reader == nullptr)
        {
            failed.store (true);
            return;
        }
        readers.push_back (std::move (reader));
    }

    if (readers.empty())
    {
        failed.store (true);
        return;
    }

    const auto firstRate = readers.front()->sampleRate;
    juce::int64 length = 0;
    for (auto& r : readers)
        length = std::max (length, r->lengthInSamples);

    const auto slots = std::min ((int) readers.size(), std::min (stemCount.load(), maxStems));

    // A corrupt header can claim an absurd length; running out of memory for it
    // is a file that cannot be played, not a reason to take the program down.
    try
    {
        // Sized in full before ready is set, so filling does not reallocate under a reader;
        // shorter stems stay zero past their end.
        for (int h = 0; h < slots; ++h)
            stems[(size_t) h].assign ((size_t) std::max<juce::int64> (length, 0) * 2, 0);
    }
    catch (const std::bad_alloc&)
    {
        for (auto& s : stems)
            std::vector<std::int16_t>().swap (s);
        failed.store (true);
        return;
    }

    sampleRate.store (firstRate > 0 ? firstRate : 44100.0);
    frames.store (length);
    // Set after rate and length, because renderSource reads those once it sees ready.
    ready.store (true);

    juce::AudioBuffer<float> block (2, blockFrames);

    for (juce::int64 k = 0; k < length; k += blockFrames)
    {
        if (cancelled.load())
            return;

        const auto n = (int) std::min<juce::int64> (length - k, blockFrames);

        for (int h = 0; h < slots; ++h)
        {
            auto& reader = *readers[(size_t) h];
            block.clear();
            reader.read (&block, 0, n, k, true, true);

            if (reader.numChannels == 1)
                block.copyFrom (1, 0, block, 0, 0, n);

            const auto* left = block.getReadPointer (0);
            const auto* right = block.getReadPointer (1);
            auto* out = stems[(size_t) h].data() + k * 2;

            for (int i = 0; i < n; ++i)
            {
                out[i * 2] = toStored (left[i]);
                out[i * 2 + 1] = toStored (right[i]);
            }
        }

        // Stored once all slots hold this block; the release pairs with the acquire loads in
        // readInput and renderSource, making the samples below it visible there.
        decodedFrames.store (k + n, std::memory_order_release);
    }
}
