/*
 * Stores a waveform as a small binary file and reads it back. The layout is an 8-byte double for
 * the column rate, a 4-byte column count, then the low, mid and high bands as 32-bit floats, all
 * little-endian. `write` and `read` handle the file, `serialise` and `parse` the bytes, and those
 * two must agree on the layout.
 */
#include "library/WaveformFile.h"

#include <cstring>

namespace orvantis::WaveformFile
{

namespace
{
    void appendFloats (juce::MemoryOutputStream& out, const std::vector<float>& values, std::size_t count)
    {
        // A band shorter than `low` is padded with zeros and a longer one cut, because the file
        // has a single count for all three.
        for (std::size_t i = 0; i < count; ++i)
            out.writeFloat (i < values.size() ? values[i] : 0.0f);
    }

    std::vector<float> readFloats (const juce::uint8* p, std::size_t count)
    {
        std::vector<float> v (count);
        for (std::size_t i = 0; i < count; ++i)
        {
            const auto bits = juce::ByteOrder::littleEndianInt (p + 4 * i);
            std::memcpy (&v[i], &bits, sizeof (float));
        }
        return v;
    }
}

juce::MemoryBlock serialise (const Waveform& w)
{
    const auto count = w.low.size();
    juce::MemoryOutputStream out (12 + 12 * count);
    out.writeDouble (w.pointsPerSecond);  // MemoryOutputStream writes little-endian
    out.writeInt ((int) count);
    appendFloats (out, w.low, count);
    appendFloats (out, w.mid, count);
    appendFloats (out, w.high, count);
    return out.getMemoryBlock();
}

Waveform parse (const void* data, std::size_t size)
{
    Waveform w;
    // Too short for the header: the result has no columns, so its empty() is true.
    if (data == nullptr || size < 12)
        return w;

    const auto* p = static_cast<const juce::uint8*> (data);
    const auto ppsBits = juce::ByteOrder::littleEndianInt64 (p);
    std::memcpy (&w.pointsPerSecond, &ppsBits, sizeof (double));
    const auto count = (juce::int32) juce::ByteOrder::littleEndianInt (p + 8);

    // 64-bit arithmetic: a hostile count must not wrap the size check.
    if (count <= 0 || (juce::uint64) size < 12u + 12u * (juce::uint64) count)
        return w;

    // With 100 columns the bands start at bytes 12, 412 and 812 and end at 1212; bytes after that
    // are ignored.
    const auto n = (std::size_t) count;
    w.low = readFloats (p + 12, n);
    w.mid = readFloats (p + 12 + 4 * n, n);
    w.high = readFloats (p + 12 + 8 * n, n);
    return w;
}

Waveform read (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return {};
    return parse (bytes.getData(), bytes.getSize());
}

bool write (const juce::File& file, const Waveform& w)
{
    // Both analysis threads may create the folder at once; the one that loses
    // that race sees mkdir fail although the folder is there, so test the result.
    const auto folder = file.getParentDirectory();
    folder.createDirectory();
    if (! folder.isDirectory())
        return false;
    const auto bytes = serialise (w);
    // JUCE writes a temporary file and then swaps it in, so a failed write leaves the previous
    // waveform in place.
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

} // namespace orvantis::WaveformFile
