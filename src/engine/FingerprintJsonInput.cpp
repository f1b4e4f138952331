#include "engine/FingerprintJsonInput.h"

#include "engine/FingerprintDatabase.h"
#include "engine/FingerprintDatabaseReader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace larkfold {
namespace {

// Past this many bytes of its value a string means the same to the entry collector however it
// goes on: too long for a path, and so for any other field.
constexpr std::size_t kLongestKeptString = FingerprintDatabase::kMaxPathBytes;
// The rest of a longer string is checked in pieces of this size, cut between two characters.
constexpr std::size_t kCheckedPieceBytes = std::size_t(1) << 20;
// No valid string goes longer than this without a place to cut it: a surrogate pair's two escapes.
constexpr std::size_t kLongestUncuttableBytes = 16;
// Enough for every 64-bit integer.
constexpr std::size_t kMostIntegerDigits = 19;
// What the library is handed for a number that the entry collector takes for no integer, and
// for a value in an array, where the collector takes any value alike. Spaced, so the text beside
// it cannot run into it ("1null", "true5").
constexpr std::string_view kNumberStandIn = " 0e0 ";
constexpr std::string_view kValueStandIn = " 0 ";
// What the writer puts before each member; text indented otherwise is left to the library at once.
constexpr std::string_view kMemberIndent = "\n  \"";

bool isWhitespace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool isContinuationByte(int c)
{
    return c >= 0x80 && c <= 0xBF;
}

// A byte that stands for itself in a string, whatever is beside it.
bool isPlainStringByte(int c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

unsigned hexValue(int c)
{
    if (isDigit(c))
        return unsigned(c - '0');
    if (c >= 'a' && c <= 'f')
        return unsigned(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return unsigned(c - 'A' + 10);
    return 0; // not a hex digit: the library refuses the escape
}

// Where JSON's grammar of a number stands after each byte.
enum class NumberState { start, minus, zero, integer, point, fraction, exponentMark, exponentSign, exponent, invalid };

NumberState afterByte(NumberState state, int c)
{
    using State = NumberState;
    const bool digit = isDigit(c);
    const bool exponent = c == 'e' || c == 'E';
    switch (state) {
    case State::start:
        return c == '-' ? State::minus : c == '0' ? State::zero : digit ? State::integer : State::invalid;
    case State::minus:
        return c == '0' ? State::zero : digit ? State::integer : State::invalid;
    case State::zero:
        return c == '.' ? State::point : exponent ? State::exponentMark : State::invalid;
    case State::integer:
        return digit ? State::integer : c == '.' ? State::point : exponent ? State::exponentMark : State::invalid;
    case State::point:
        return digit ? State::fraction : State::invalid;
    case State::fraction:
        return digit ? State::fraction : exponent ? State::exponentMark : State::invalid;
    case State::exponentMark:
        return c == '+' || c == '-' ? State::exponentSign : digit ? State::exponent : State::invalid;
    case State::exponentSign:
    case State::exponent:
        return digit ? State::exponent : State::invalid;
    case State::invalid:
        break;
    }
    return State::invalid;
}

bool isNumberByte(int c)
{
    return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

} // namespace

void FingerprintJsonInput::fail(const std::string& what)
{
    FingerprintDatabaseReader::failAt(m_text, what);
}

void FingerprintJsonInput::skipWhitespace()
{
    while (isWhitespace(m_text.peek()))
        m_text.get();
}

bool FingerprintJsonInput::readMembersAsWritten()
{
    bool commaOwed = !std::exchange(m_afterTopOpening, false);
    if (commaOwed)
        m_text.get();
    std::string path;
    FingerprintDatabase::Entry entry;
    std::optional<std::timespec> sourceModified;
    for (;;) {
        const bool indentedAsWritten = m_text.piece().starts_with(kMemberIndent);
        skipWhitespace();
        const auto used = indentedAsWritten
                            ? FingerprintDatabaseReader::memberAsWritten(m_text.piece(), path, entry, sourceModified)
                            : std::nullopt;
        if (!used)
            break;
        m_reader.store(path, entry, sourceModified);
        m_text.skip(*used);
        commaOwed = false;
        skipWhitespace();
        const int next = m_text.peek();
        if (next == '}')
            return false;
        if (next != ',')
            fail("expected \",\" or \"}\" after an entry");
        m_text.get();
        commaOwed = true;
    }
    if (!commaOwed || m_libraryHasMember)
        return commaOwed;
    // Before the library's first member the "," is not for it; a member must follow all the same.
    if (m_text.peek() == '}' || m_text.peek() < 0)
        fail("expected an entry after \",\"");
    return false;
}

bool FingerprintJsonInput::produce()
{
    if (m_inString)
        return produceInString(0);
    if (m_depth == 1 && m_topIsObject && (m_afterTopOpening || m_text.peek() == ',') && readMembersAsWritten()) {
        m_out = ",";
        return true;
    }
    const int c = m_text.peek();
    if (c < 0)
        return false;
    if (isWhitespace(c)) {
        for (std::string_view piece = m_text.piece(); !piece.empty(); piece = m_text.piece()) {
            const auto run = std::size_t(std::find_if_not(piece.begin(), piece.end(), [](char byte) {
                                             return isWhitespace(byte);
                                         })
                                         - piece.begin());
            m_text.skip(run);
            if (run < piece.size())
                break;
        }
        m_out = " ";
        return true;
    }
    if (c == '"') {
        m_libraryHasMember |= m_depth == 1;
        m_inString = true;
        m_valueBytes = 0;
        m_afterBackslash = m_afterHighSurrogate = false;
        m_hexLeft = 0;
        m_afterColon = false;
        return produceInString(1);
    }
    if (c == 't' || c == 'f' || c == 'n') {
        produceLiteral(c);
    } else if (c == '[' || c == '{') {
        produceOpening(c);
    } else if (c == '-' || isDigit(c)) {
        produceNumber();
    } else if (c == '\0') {
        fail("a NUL byte"); // the library would take it for the end of the text
    } else {
        m_text.get();
        if ((c == '}' || c == ']') && m_depth > 0)
            --m_depth;
        m_byte = char(c);
        m_out = std::string_view(&m_byte, 1);
    }
    m_afterColon = c == ':';
    return true;
}

void FingerprintJsonInput::produceLiteral(int first)
{
    const std::string_view word = first == 't' ? "true" : first == 'f' ? "false" : "null";
    for (const char expected : word)
        if (m_text.get() != static_cast<unsigned char>(expected))
            fail("invalid literal");
    // A member's value may be null ("lastVerifiedAt"); any other stands in an array.
    m_out = m_afterColon ? word : kValueStandIn;
}

void FingerprintJsonInput::produceOpening(int opening)
{
    m_text.get();
    const bool top = m_depth == 0;
    if (!top) {
        skipWhitespace();
        if (m_text.peek() == (opening == '[' ? ']' : '}')) {
            m_text.get();
            m_out = opening == '[' ? "[0]" : "{\"\":0}";
            return;
        }
    }
    ++m_depth;
    m_topIsObject |= top && opening == '{';
    m_afterTopOpening = m_topIsObject && top;
    m_out = opening == '[' ? "[" : "{";
}

void FingerprintJsonInput::produceNumber()
{
    NumberState state = NumberState::start;
    bool integer = true; // digits after an optional "-"
    std::size_t digits = 0;
    m_made.clear();
    for (int c = m_text.peek(); isNumberByte(c); c = m_text.peek()) {
        m_text.get();
        if (isDigit(c))
            ++digits;
        else if (c != '-' || state != NumberState::start)
            integer = false;
        if (m_made.size() <= kMostIntegerDigits)
            m_made += char(c);
        state = afterByte(state, c);
    }
    // The library reads these as they stand, and refuses those that are not JSON.
    if (integer && digits <= kMostIntegerDigits) {
        m_out = m_made;
        return;
    }
    if (state != NumberState::zero && state != NumberState::integer && state != NumberState::fraction
        && state != NumberState::exponent)
        fail("invalid number");
    m_out = kNumberStandIn;
}

bool FingerprintJsonInput::produceInString(std::size_t taken)
{
    // As much of the string as the piece at hand holds, up to its closing quote.
    const std::string_view piece = m_text.piece();
    if (piece.empty())
        return false; // the library says the string is not closed
    std::size_t n = taken;
    while (n < piece.size() && m_inString) {
        const auto c = static_cast<unsigned char>(piece[n]);
        if (m_valueBytes > kLongestKeptString && c != '"' && atCharacterBoundary(c)) {
            if (n > 0)
                break; // handed out first, the rest is cut on the next call
            checkRestOfString();
            m_out = "\"";
            return true;
        }
        if (!inEscape() && isPlainStringByte(c)) {
            ++m_valueBytes; // nearly every byte
            m_afterHighSurrogate = false;
        } else {
            takeStringByte(c);
        }
        ++n;
    }
    m_out = piece.substr(0, n);
    m_text.skip(n);
    return true;
}

void FingerprintJsonInput::takeStringByte(int c)
{
    if (m_hexLeft > 0) {
        m_hexValue = m_hexValue << 4 | hexValue(c);
        if (--m_hexLeft == 0) {
            const bool surrogate = m_hexValue >= 0xD800 && m_hexValue <= 0xDFFF;
            // What the escape stands for in UTF-8; a pair's two halves make four bytes.
            m_valueBytes += m_hexValue < 0x80 ? 1 : m_hexValue < 0x800 || surrogate ? 2 : 3;
            m_afterHighSurrogate = m_hexValue >= 0xD800 && m_hexValue <= 0xDBFF;
        }
    } else if (m_afterBackslash) {
        m_afterBackslash = false;
        if (c == 'u') {
            m_hexLeft = 4;
            m_hexValue = 0;
        } else {
            ++m_valueBytes;
            m_afterHighSurrogate = false;
        }
    } else if (c == '\\') {
        m_afterBackslash = true;
    } else if (c == '"') {
        m_inString = false;
    } else {
        ++m_valueBytes;
        m_afterHighSurrogate = false;
    }
}

// Whether the string may be cut before the byte `next`: no escape or character is part way, and
// no high surrogate waits for its low one.
bool FingerprintJsonInput::atCharacterBoundary(int next) const
{
    return !inEscape() && !m_afterHighSurrogate && !isContinuationByte(next);
}

void FingerprintJsonInput::checkRestOfString()
{
    m_piece.assign(1, '"');
    for (;;) {
        const std::size_t bytes = m_piece.size() - 1;
        if (bytes >= kCheckedPieceBytes
            && (atCharacterBoundary(m_text.peek()) || bytes >= kCheckedPieceBytes + kLongestUncuttableBytes))
            checkPiece();
        const std::string_view piece = m_text.piece();
        if (piece.empty())
            fail("unterminated string");
        if (!inEscape()) {
            // A plain byte is a character wherever it stands: one checked stands for a row of them.
            std::size_t run = 0;
            while (run < piece.size() && isPlainStringByte(static_cast<unsigned char>(piece[run])))
                ++run;
            if (run > 0) {
                m_piece += piece.front();
                m_afterHighSurrogate = false;
                m_text.skip(run);
                continue;
            }
        }
        const int c = m_text.get();
        if (c == '"' && !inEscape())
            break;
        takeStringByte(c);
        m_piece += char(c);
    }
    checkPiece();
    m_inString = false;
}

void FingerprintJsonInput::checkPiece()
{
    m_piece += '"';
    if (!nlohmann::json::accept(m_piece))
        fail("invalid string");
    m_piece.assign(1, '"');
}

} // namespace larkfold
