#pragma once

#include "library/Track.h"

#include <juce_core/juce_core.h>

#include <string>

namespace orvantis
{

/** Writes JSON text byte for byte as juce::JSON::toString does with its default
    options (multi-line, two-space indent, CRLF, non-ASCII as \u escapes), but
    into one growing buffer and, for tracks, without building a juce::var first:
    saving a large library is dominated by this. */
class JsonWriter
{
public:
    explicit JsonWriter (size_t expectedBytes = 0) { out.reserve (expectedBytes); }

    /** A writer that passes its text on to `sink` in blocks (call `flush` at the
        end), so a large file never needs one buffer of its whole size. */
    explicit JsonWriter (juce::OutputStream& sink) : sink (&sink) { out.reserve (blockBytes + 65536); }

    /** Passes buffered text to the sink when enough has gathered (or always, with
        `force`). Returns false once the sink has failed. */
    bool flush (bool force = false);

    /** Any value, as juce::JSON would write it at this indent. */
    void value (const juce::var& v, int indent);

    /** One track object: the same bytes as value (toJson (track), indent). */
    void track (const Track& t, int indent);

    /** Raw text, written as it is. */
    void raw (const char* text)  { out.append (text); }

    const std::string& text() const noexcept { return out; }

    /** Hands the text over, leaving the writer empty. */
    std::string take() noexcept { return std::move (out); }

private:
    void string (const juce::String& s);
    void string (const char* asciiText);
    void number (double d);
    void spaces (int n)          { out.append ((size_t) n, ' '); }
    void newLine()               { out.append ("\r\n"); }

    // Object key bookkeeping for `track`: the separator goes before each key.
    void key (const char* name, int indent, bool& first);

    static constexpr size_t blockBytes = 256 * 1024;
    juce::OutputStream* sink = nullptr;
    bool sinkFailed = false;
    std::string out;
};

} // namespace orvantis
