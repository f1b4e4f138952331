#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace larkfold {

// A text handed over one piece at a time (a file read a megabyte at a time), read a byte or a run
// of bytes at a time. Only the piece at hand is held.
class TextPieces {
public:
    using NextPiece = std::function<std::optional<std::string_view>()>;

    // `nextPiece` gives the pieces in order, none after the last; it must outlive this.
    explicit TextPieces(const NextPiece& nextPiece) : m_nextPiece(nextPiece) {}

    // The next byte, -1 at the end of the text.
    int peek()
    {
        if (m_at == m_end && !refill())
            return -1;
        return static_cast<unsigned char>(*m_at);
    }
    int get()
    {
        const int c = peek();
        if (c >= 0)
            ++m_at;
        return c;
    }
    // The unread rest of the piece at hand, the next piece when that one is used up; empty only at
    // the end of the text.
    std::string_view piece()
    {
        if (m_at == m_end)
            refill();
        return std::string_view(m_at, std::size_t(m_end - m_at));
    }
    // Passes over `bytes` of piece().
    void skip(std::size_t bytes) { m_at += bytes; }
    // How far into the text the next byte is.
    std::uint64_t offset() const { return m_offsetOfPiece + std::uint64_t(m_at - m_begin); }

private:
    bool refill()
    {
        while (!m_ended) {
            const auto next = m_nextPiece();
            if (!next) {
                m_ended = true;
                break;
            }
            if (next->empty())
                continue;
            m_offsetOfPiece += std::uint64_t(m_end - m_begin);
            m_begin = m_at = next->data();
            m_end = m_begin + next->size();
            return true;
        }
        return false;
    }

    const NextPiece& m_nextPiece;
    const char* m_begin = nullptr;
    const char* m_at = nullptr;
    const char* m_end = nullptr;
    std::uint64_t m_offsetOfPiece = 0;
    bool m_ended = false;
};

} // namespace larkfold
