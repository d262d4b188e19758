/*
 * Converts keys to and from Camelot codes and tests whether two keys mix. Codes and compatibility
 * both rest on camelotIndex, which puts a key on a wheel of 12 positions, with a minor key sharing
 * the position of its relative major. fromCamelot runs the same mapping backwards.
 */
#include "library/MusicalKey.h"

#include <cstdlib>

namespace orvantis
{

namespace
{
    // Camelot number minus one: the relative major's pitch class walked round the
    // circle of fifths, with C major at position 7 (8B).
    int camelotIndex (const MusicalKey& k) noexcept
    {
        // The relative major lies three semitones above a minor tonic: A minor (9) gives (9 + 3) %
        // 12 = 0, C, so 8A and 8B share an index.
        const int r = k.minor != 0 ? (k.tonic + 3) % 12 : k.tonic;
        return ((r * 7) % 12 + 7) % 12;
    }
}

std::optional<MusicalKey> MusicalKey::fromCamelot (const std::string& text)
{
    if (text.size() < 2)
        return std::nullopt;

    const char letter = text.back();
    const std::string digits = text.substr (0, text.size() - 1);
    const long number = std::strtol (digits.c_str(), nullptr, 10);
    if (number < 1 || number > 12)
        return std::nullopt;

    // 7 is its own inverse modulo 12 (7 x 7 = 49 = 4 x 12 + 1), so multiplying by 7 again undoes
    // camelotIndex. For "9B", (9 + 4) % 12 = 1 and 1 x 7 = 7, G major.
    const int p = (int) ((((number + 4) % 12) * 7) % 12);
    if (letter == 'B' || letter == 'b')
        return MusicalKey { p, 0 };
    if (letter == 'A' || letter == 'a')
        return MusicalKey { (p + 9) % 12, 1 };
    return std::nullopt;
}

std::string MusicalKey::camelot() const
{
    return std::to_string (camelotIndex (*this) + 1) + (minor != 0 ? "A" : "B");
}

bool MusicalKey::isCompatible (const MusicalKey& other) const noexcept
{
    const int diff = std::abs (camelotIndex (*this) - camelotIndex (other));
    // The wheel is closed: 12 and 1 differ by 11, and min (11, 1) makes them neighbours.
    const int d = std::min (diff, 12 - diff);
    const bool sameMode = (minor != 0) == (other.minor != 0);
    return sameMode ? d <= 1 : d == 0;
}

std::string MusicalKey::name() const
{
    static const char* const names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    std::string n = names[((tonic % 12) + 12) % 12];
    if (minor != 0)
        n += "m";
    return n;
}

} // namespace orvantis
