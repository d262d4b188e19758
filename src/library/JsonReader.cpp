/*
 * Parses JSON text into a juce::var by recursive descent. parseJson runs a Parser over the text;
 * parseAny picks a parse method by the first character, and objects and arrays call it again for
 * their values. These methods share the read position p, which moves forward as text is consumed,
 * and one string buffer. Any syntax error throws Failure, which unwinds to parseJson and becomes a
 * false return.
 */
#include "library/JsonReader.h"

#include <string>
#include <unordered_map>

namespace orvantis
{

namespace
{
    // Carries no detail, as callers only learn that parsing failed.
    struct Failure {};

    class Parser
    {
    public:
        Parser (const char* text, int depthLimit) : p (text), maxDepth (depthLimit) {}

        // Accepts only an object or array at the top level. Blank text succeeds with a void var,
        // and text after the closing bracket is not examined.
        juce::var parseRoot()
        {
            skipWhitespace();
            if (matchIf ('{')) return parseObject();
            if (matchIf ('[')) return parseArray();
            if (*p != 0)
                throw Failure();
            return {};
        }

    private:
        const char* p;
        // Counts the objects and arrays currently open. The limit bounds the recursion, so deeply
        // nested text fails instead of exhausting the stack.
        int depth = 0;
        const int maxDepth;
        // Reused by every parseString call, so its contents must be taken before anything else is
        // parsed.
        std::string buffer;
        // Keeps one Identifier per distinct property name, so keys repeated across many objects
        // are converted once.
        std::unordered_map<std::string, juce::Identifier> names;

        static bool isSpace (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
        void skipWhitespace()        { while (isSpace (*p)) ++p; }
        bool matchIf (char c)        { if (*p == c) { ++p; return true; } return false; }

        juce::juce_wchar readChar()
        {
            if (*p == 0)
                return 0;  // never step past the end
            juce::CharPointer_UTF8 c (p);
            const auto ch = c.getAndAdvance();
            p = c.getAddress();
            return ch;
        }

        void appendUTF8 (juce::juce_wchar c)
        {
            char bytes[4];
            const auto n = juce::CharPointer_UTF8::getBytesRequiredFor (c);
            juce::CharPointer_UTF8 w (bytes);
            w.write (c);
            buffer.append (bytes, n);
        }

        // Leaves the string's bytes in `buffer`.
        void parseString (char quote)
        {
            buffer.clear();
            for (;;)
            {
                // Plain ASCII runs are copied as they are.
                const char* start = p;
                // The > 0 test ends the run at the terminator and, where char is signed, at
                // non-ASCII bytes, which readChar then decodes.
                while (*p != quote && *p != '\\' && *p > 0)
                    ++p;
                buffer.append (start, (size_t) (p - start));

                auto c = readChar();
                // Tested before escapes are resolved, so an escaped quote becomes text and does
                // not end the string.
                if (c == (juce::juce_wchar) quote)
                    return;

                if (c == '\\')
                {
                    c = readChar();
                    switch (c)
                    {
                        case 'a': c = '\a'; break;
                        case 'b': c = '\b'; break;
                        case 'f': c = '\f'; break;
                        case 'n': c = '\n'; break;
                        case 'r': c = '\r'; break;
                        case 't': c = '\t'; break;
                        case 'u':
                        {
                            c = 0;
                            // Needs exactly four hex digits: 0041 builds up 0, 0, 4, then 65, the
                            // letter A. The end of the text is not a digit and fails as well.
                            for (int i = 4; --i >= 0;)
                            {
                                const auto digit = juce::CharacterFunctions::getHexDigitValue (readChar());
                                if (digit < 0)
                                    throw Failure();
                                c = (juce::juce_wchar) ((c << 4) + (juce::juce_wchar) digit);
                            }
                            break;
                        }
                        // Other escaped characters, such as a quote, slash or backslash, stand for
                        // themselves.
                        default: break;
                    }
                }

                if (c == 0)
                    throw Failure();
                appendUTF8 (c);
            }
        }

        juce::String bufferAsString() const
        {
            return juce::String::fromUTF8 (buffer.data(), (int) buffer.size());
        }

        juce::var parseAny()
        {
            skipWhitespace();
            const char* original = p;

            switch (readChar())
            {
                case '{':  return parseObject();
                case '[':  return parseArray();
                case '"':  parseString ('"');  return bufferAsString();
                case '\'': parseString ('\''); return bufferAsString();
                case '-':
                    skipWhitespace();
                    return parseNumber (true);
                case '0': case '1': case '2': case '3': case '4':
                case '5': case '6': case '7': case '8': case '9':
                    // Steps back so that parseNumber reads the first digit itself.
                    p = original;
                    return parseNumber (false);
                case 't': if (match ("rue"))  return juce::var (true);  break;
                case 'f': if (match ("alse")) return juce::var (false); break;
                case 'n': if (match ("ull"))  return {};                break;
                default:  break;
            }
            throw Failure();
        }

        // Checks the rest of a word whose first letter parseAny has consumed. A mismatch leaves p
        // part-way through, which does not matter because parseAny then throws.
        bool match (const char* t)
        {
            while (*t != 0)
                if (! matchIf (*t++))
                    return false;
            return true;
        }

        juce::var parseNumber (bool negative)
        {
            const char* original = p;
            if (*p == 0)
                throw Failure();
            // As in JUCE, the first character is taken unchecked: after "-" it may not be a digit.
            juce::int64 value = (juce::int64) readChar() - '0';

            for (;;)
            {
                // Remembers where this character began, so that a delimiter can be left for the
                // caller to read.
                const char* last = p;
                const auto c = readChar();
                const auto digit = (int) c - '0';

                if (digit >= 0 && digit < 10)
                {
                    // Multiplied as unsigned because signed overflow would be undefined behaviour.
                    value = (juce::int64) ((juce::uint64) value * 10 + (juce::uint64) digit);
                    continue;
                }

                // A fraction or exponent makes JUCE read the number again from its start. That
                // start lies after the minus sign, so for -2.5 it yields 2.5 and the sign is
                // applied here.
                if (c == 'e' || c == 'E' || c == '.')
                {
                    juce::CharPointer_UTF8 text (original);
                    const auto d = juce::CharacterFunctions::readDoubleValue (text);
                    p = text.getAddress();
                    return juce::var (negative ? -d : d);
                }

                // The end of the text also ends a number; the enclosing object or array then fails
                // for want of its bracket. Anything else, as in 12a, is an error.
                if (juce::CharacterFunctions::isWhitespace (c) || c == ',' || c == '}' || c == ']' || c == 0)
                {
                    p = last;
                    break;
                }
                throw Failure();
            }

            const auto corrected = negative ? -value : value;
            // Magnitudes up to 2147483647 become an int; from 2147483648 on, bit 31 or above is
            // set and the var holds an int64.
            return (value >> 31) != 0 ? juce::var (corrected) : juce::var ((int) corrected);
        }

        juce::var parseObject()
        {
            // With a limit of 1, {} passes but an array inside it fails. A throw leaves depth
            // raised, which is harmless because the parser is then discarded.
            if (++depth > maxDepth)
                throw Failure();

            auto* object = new juce::DynamicObject();
            // Holds a reference to the object from here on, so a later throw releases it.
            juce::var result (object);
            auto& properties = object->getProperties();

            for (;;)
            {
                skipWhitespace();
                const auto c = readChar();

                // Accepts an empty object, and also a closing brace after a trailing comma.
                if (c == '}')
                    break;
                if (c != '"')
                    throw Failure();

                parseString ('"');
                if (buffer.empty())
                    throw Failure();

                auto found = names.find (buffer);
                if (found == names.end())
                    found = names.emplace (buffer, juce::Identifier (bufferAsString())).first;
                // Copied because parsing the value may add names and rehash the map, which would
                // invalidate found.
                const auto name = found->second;

                skipWhitespace();
                if (readChar() != ':')
                    throw Failure();

                // When a key is repeated, the last value wins.
                properties.set (name, parseAny());

                skipWhitespace();
                if (matchIf (',')) continue;
                if (matchIf ('}')) break;
                throw Failure();
            }

            --depth;
            return result;
        }

        juce::var parseArray()
        {
            if (++depth > maxDepth)
                throw Failure();

            juce::var result (juce::Array<juce::var>{});
            // Points at the array inside result, so elements are added in place.
            auto* list = result.getArray();

            for (;;)
            {
                skipWhitespace();
                // As in objects, this allows an empty array and a trailing comma.
                if (matchIf (']'))
                    break;
                if (*p == 0)
                    throw Failure();

                list->add (parseAny());
                skipWhitespace();

                if (matchIf (',')) continue;
                if (matchIf (']')) break;
                throw Failure();
            }

            --depth;
            return result;
        }
    };
}

// The text must be zero-terminated. Check the return value rather than the result, since blank
// text succeeds with a void var too.
bool parseJson (const char* text, juce::var& result, int maxDepth)
{
    try
    {
        result = Parser (text, maxDepth).parseRoot();
        return true;
    }
    catch (const Failure&)
    {
        // Clears whatever the caller passed in, so old contents cannot be mistaken for parsed
        // data.
        result = juce::var();
        return false;
    }
}

} // namespace orvantis
