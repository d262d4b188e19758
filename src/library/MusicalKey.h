#pragma once

#include <optional>
#include <string>

namespace orvantis
{

/** A musical key: tonic pitch class (0 = C ... 11 = B) and mode, with its
    Camelot wheel code (8A = A minor, 8B = C major). */
struct MusicalKey
{
    int tonic = 0;  // pitch class 0..11
    int minor = 0;  // 0 major, 1 minor

    /** Parses a Camelot text such as "8A" or "12b"; empty for anything else. */
    static std::optional<MusicalKey> fromCamelot (const std::string& text);

    /** The Camelot code, for example "8A". */
    std::string camelot() const;

    /** Same Camelot number, or a neighbouring number in the same mode. */
    bool isCompatible (const MusicalKey& other) const noexcept;

    /** The key's name, for example "C", "F#", "Bbm". */
    std::string name() const;

    bool operator== (const MusicalKey& o) const noexcept { return tonic == o.tonic && minor == o.minor; }
    bool operator!= (const MusicalKey& o) const noexcept { return ! (*this == o); }
};

} // namespace orvantis
