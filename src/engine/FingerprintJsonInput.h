#pragma once

#include "engine/TextPieces.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace larkfold {

class FingerprintDatabaseReader;

// A database's text as the JSON library reads it, whole, in one pass: the library checks its
// structure and hands the entries it reads to the entry collector. Two things stand in front of
// it, each because a measurement shows it is needed:
//  - a member exactly as the program writes it (nearly every one) is read here, at a tenth of the
//    library's time, and the library never sees it nor the "," before it;
//  - what the library would hold whole in memory is shaped so that reading takes memory that does
//    not grow with the text, and so that it refuses nothing the program reads. It holds each
//    string and number whole, with all it read since the last one (whitespace, brackets,
//    literals), and takes a number beyond a double's range for an error, where a planted database
//    may hold any of these at any length in a member the program does not know. So it is handed:
//     - a run of whitespace as one space;
//     - a literal that is not a member's value (where null is one, for "lastVerifiedAt") as 0, and
//       an empty array or object below the top as [0] or {"":0}: values in an array, which nothing
//       reads;
//     - a number other than an integer of up to 19 digits as 0e0, which is no size to the collector;
//     - of a string longer than a path may be, only its start, the rest checked by the library a
//       piece at a time.
// What the entry collector makes of the text stays the same, and what is no JSON is refused, here
// or by the library.
class FingerprintJsonInput {
public:
    // Reads the whole of `text`; members as written go to `reader`.
    FingerprintJsonInput(TextPieces& text, FingerprintDatabaseReader& reader) : m_text(text), m_reader(reader) {}

    // The library's view: a single-pass run of bytes, at its end when the text is. Throws
    // FingerprintDatabase::DecodeError for what it refuses itself.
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
    // Just inside the top object, or at a "," between its members: reads the members as written
    // that follow. Whether the library is to be handed a ",".
    bool readMembersAsWritten();
    void skipWhitespace();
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
    FingerprintDatabaseReader& m_reader;
    std::string_view m_out; // handed out next: in the piece at hand, in m_made or a constant
    std::string m_made;
    char m_byte = 0;
    bool m_afterColon = false;
    // Of objects and arrays handed to the library: 1 inside the top object.
    std::size_t m_depth = 0;
    bool m_topIsObject = false;
    bool m_afterTopOpening = false;
    // The library was handed a member of the top object.
    bool m_libraryHasMember = false;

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
