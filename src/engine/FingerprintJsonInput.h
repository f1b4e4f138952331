#pragma once

#include "engine/TextPieces.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace larkfold {

// The members of a database from the one at hand on, as the JSON library reads them: "{" and then
// the text, shaped so that reading it takes the library memory that does not grow with the text
// and refuses nothing the program reads. The library holds each string and number whole, with all
// it read since the last one (whitespace, brackets, literals), and takes a number beyond a
// double's range for an error, where a planted database may hold any of these at any length in a
// member the program does not know. So it is handed:
//  - a run of whitespace as one space;
//  - a literal that is not a member's value (where null is one, for "lastVerifiedAt") as 0, and
//    an empty array or object as [0] or {"":0}: values in an array, which nothing reads;
//  - a number other than an integer of up to 19 digits as 0e0, which is no size to the collector;
//  - of a string longer than a path may be, only its start, the rest checked by the library a
//    piece at a time.
// What the entry collector makes of the text stays the same, and what is no JSON is refused,
// here or by the library.
class FingerprintJsonInput {
public:
    // Reads from `text`, which must be at a member's start or at the end of its object.
    explicit FingerprintJsonInput(TextPieces& text) : m_text(text), m_out("{") {}

    // The library's view: a single-pass run of bytes, at its end when the text is.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = const char&;

        Iterator() = default;
        explicit Iterator(FingerprintJsonInput* input) : m_input(input) {}
        const char& operator*() const { return m_input->m_out.front(); }
        Iterator& operator++()
        {
            m_input->m_out.remove_prefix(1);
            return *this;
        }
        bool operator==(const Iterator& other) const { return atEnd() == other.atEnd(); }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        bool atEnd() const { return !m_input || (m_input->m_out.empty() && !m_input->produce()); }
        FingerprintJsonInput* m_input = nullptr;
    };

    Iterator begin() { return Iterator(this); }
    Iterator end() { return Iterator(); }

private:
    // Puts the next bytes for the library in m_out; false at the end of the text.
    bool produce();
    // Hands out the string from the piece at hand on, `taken` bytes of it already looked at.
    bool produceInString(std::size_t taken);
    void produceNumber();
    void produceLiteral(int first);
    void produceOpening(int opening);
    // Passes over one byte of a string, keeping track of where a string may be cut.
    void takeStringByte(int c);
    bool atCharacterBoundary(int next) const;
    bool inEscape() const { return m_afterBackslash || m_hexLeft > 0; }
    // Past the string's start handed to the library: the rest checked, up to its end.
    void checkRestOfString();
    void checkPiece();
    [[noreturn]] void fail(const std::string& what);

    TextPieces& m_text;
    std::string_view m_out; // handed out next: in the piece at hand, in m_made or a constant
    std::string m_made;
    char m_byte = 0;
    bool m_afterColon = false;

    // Inside a string.
    bool m_inString = false;
    std::size_t m_valueBytes = 0; // of the string's value so far
    bool m_afterBackslash = false;
    int m_hexLeft = 0;
    unsigned m_hexValue = 0;
    bool m_afterHighSurrogate = false;
    std::string m_piece; // of a long string's rest, to check
};

} // namespace larkfold
