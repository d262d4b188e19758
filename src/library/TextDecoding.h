#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace orvantis
{

/** Byte decoders for text read from files written by other programs (tags,
    crates, playlists, URLs). None of them lets an invalid character into a
    juce::String. Any thread. */

/** UTF-16 code units as text: surrogate pairs joined, a lone surrogate becomes
    U+FFFD, an odd last byte is ignored. Decoding stops at the first zero unit;
    `sawZero`, when given, tells whether there was one. */
juce::String textFromUTF16 (const std::uint8_t* data, std::size_t size, bool bigEndian,
                            bool* sawZero = nullptr);

/** True when the bytes are UTF-8 in the strict sense: no overlong forms, no
    surrogates, nothing above U+10FFFF, no truncated sequence. */
bool isStrictUTF8 (const std::uint8_t* data, std::size_t size) noexcept;

/** UTF-8 bytes as text; every byte that does not start a valid sequence becomes
    U+FFFD. Stops at a zero byte. */
juce::String textFromUTF8Replacing (const std::uint8_t* data, std::size_t size);

/** Every byte as one ISO 8859-1 character. Stops at a zero byte. */
juce::String textFromLatin1 (const std::uint8_t* data, std::size_t size);

} // namespace orvantis
