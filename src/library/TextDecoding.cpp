/*
 * Turns raw bytes into JUCE strings. Each decoder collects whole code points in a UTF-32 vector,
 * putting U+FFFD where its input is malformed, and `fromChars` converts the vector in one go. Both
 * UTF-8 functions share `validSequenceLength`, so they agree on what counts as valid.
 */
#include "library/TextDecoding.h"

#include <vector>

namespace orvantis
{

namespace
{
    constexpr juce::juce_wchar replacement = 0xFFFD;

    // Length of the valid UTF-8 sequence at `p` (1..4), or 0 when it is not one.
    // Follows the table of well-formed byte sequences of the Unicode standard.
    std::size_t validSequenceLength (const std::uint8_t* p, std::size_t remaining, juce::juce_wchar& out) noexcept
    {
        const auto b0 = p[0];
        if (b0 < 0x80)
        {
            out = b0;
            return 1;
        }

        std::size_t length = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF)      { length = 2; }
        else if (b0 == 0xE0)               { length = 3; lo = 0xA0; }           // no overlong forms
        else if (b0 >= 0xE1 && b0 <= 0xEC) { length = 3; }
        else if (b0 == 0xED)               { length = 3; hi = 0x9F; }           // no surrogates
        else if (b0 >= 0xEE && b0 <= 0xEF) { length = 3; }
        else if (b0 == 0xF0)               { length = 4; lo = 0x90; }           // no overlong forms
        else if (b0 >= 0xF1 && b0 <= 0xF3) { length = 4; }
        else if (b0 == 0xF4)               { length = 4; hi = 0x8F; }           // nothing above U+10FFFF
        else
            return 0;

        // The length is tested first so that no byte past the end is read. The caller must supply
        // at least one byte, and `out` is left alone on failure.
        if (remaining < length || p[1] < lo || p[1] > hi)
            return 0;
        for (std::size_t i = 2; i < length; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return 0;

        // The mask keeps the payload bits of the lead byte, then each further byte adds six: E2 82
        // AC gives 2, then 0x82, then U+20AC.
        juce::juce_wchar c = (juce::juce_wchar) (b0 & (0xFF >> (length + 1)));
        for (std::size_t i = 1; i < length; ++i)
            c = (c << 6) | (juce::juce_wchar) (p[i] & 0x3F);
        out = c;
        return length;
    }

    juce::String fromChars (const std::vector<juce::juce_wchar>& chars)
    {
        if (chars.empty())
            return {};
        // UTF-32 in, the String's own encoding out, in one pass.
        std::vector<juce::juce_wchar> terminated (chars);
        // The UTF-32 pointer carries no length, so the string constructor reads up to this zero.
        terminated.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (terminated.data()));
    }
}

juce::String textFromUTF16 (const std::uint8_t* data, std::size_t size, bool bigEndian, bool* sawZero)
{
    if (sawZero != nullptr)
        *sawZero = false;

    std::vector<juce::juce_wchar> chars;
    chars.reserve (size / 2);
    juce::juce_wchar pendingHigh = 0;

    for (std::size_t i = 0; i + 1 < size; i += 2)
    {
        const auto unit = bigEndian ? (juce::juce_wchar) ((data[i] << 8) | data[i + 1])
                                    : (juce::juce_wchar) ((data[i + 1] << 8) | data[i]);
        if (unit == 0)
        {
            if (sawZero != nullptr)
                *sawZero = true;
            break;
        }
        if (unit >= 0xD800 && unit < 0xDC00)
        {
            // Two high surrogates in a row: the earlier one has no partner and is replaced, while
            // the new one waits for its own.
            if (pendingHigh != 0)
                chars.push_back (replacement);
            pendingHigh = unit;
            continue;
        }
        if (unit >= 0xDC00 && unit < 0xE000)
        {
            // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            chars.push_back (pendingHigh != 0 ? (juce::juce_wchar) (0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00))
                                              : replacement);
            pendingHigh = 0;
            continue;
        }
        // The replacement goes in before the ordinary character so the text keeps its order.
        if (pendingHigh != 0)
            chars.push_back (replacement);
        pendingHigh = 0;
        chars.push_back (unit);
    }
    // The text ended, or met a zero unit, right after a high surrogate.
    if (pendingHigh != 0)
        chars.push_back (replacement);
    return fromChars (chars);
}

// Empty input passes, and a zero byte counts as a valid character here instead of ending the text.
bool isStrictUTF8 (const std::uint8_t* data, std::size_t size) noexcept
{
    for (std::size_t i = 0; i < size;)
    {
        juce::juce_wchar c = 0;
        const auto n = validSequenceLength (data + i, size - i, c);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

juce::String textFromUTF8Replacing (const std::uint8_t* data, std::size_t size)
{
    std::vector<juce::juce_wchar> chars;
    chars.reserve (size);
    for (std::size_t i = 0; i < size;)
    {
        juce::juce_wchar c = 0;
        const auto n = validSequenceLength (data + i, size - i, c);
        if (n == 0)
        {
            chars.push_back (replacement);
            // Moves on by one byte only, so a valid character right after a broken sequence
            // survives: E2 82 41 becomes two U+FFFD and then "A".
            ++i;
            continue;
        }
        if (c == 0)
            break;
        chars.push_back (c);
        i += n;
    }
    return fromChars (chars);
}

juce::String textFromLatin1 (const std::uint8_t* data, std::size_t size)
{
    std::vector<juce::juce_wchar> chars;
    chars.reserve (size);
    for (std::size_t i = 0; i < size && data[i] != 0; ++i)
        chars.push_back (data[i]);
    return fromChars (chars);
}

} // namespace orvantis
