#pragma once

#include "engine/FingerprintDatabase.h"
#include "engine/TextPieces.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace larkfold {

// Reads the text of a database into it in one pass. A member exactly as the program writes it is
// read by a quick path of its own, which is nearly every member; the JSON library reads the rest
// (FingerprintEntryCollector), from the first member the quick path cannot take until the text
// goes on as written again.
class FingerprintDatabaseReader {
public:
    using Entry = FingerprintDatabase::Entry;

    FingerprintDatabaseReader(TextPieces& text, FingerprintDatabase& database) : m_text(text), m_database(database) {}

    // Reads the whole text, adding its entries in the order they come; throws
    // FingerprintDatabase::DecodeError when the text is no database.
    void read();
    // Entries left out because they cannot be ones.
    std::size_t skipped() const { return m_skipped; }

    // What the library's reading hands back: an entry read whole, one left out, and whether the
    // text after the entry just read goes on as the program writes it, for the quick path to take.
    void store(std::string_view path, const Entry& entry);
    void leaveOut() { ++m_skipped; }
    bool goesOnAsWritten();

    // The length of the member at the start of `text` when it is exactly as the program writes it
    // and whole within `text`, with its path and entry; none for any other.
    static std::optional<std::size_t> memberAsWritten(std::string_view text, std::string& path, Entry& entry);

    // Throws DecodeError saying where in the text it stopped.
    [[noreturn]] static void failAt(const TextPieces& text, const std::string& what);

private:
    // Reads the members from the one at hand with the library. False when it stopped where the
    // text goes on as written, true when it read to the end of the text.
    bool readWithLibrary();
    void skipWhitespace();

    TextPieces& m_text;
    FingerprintDatabase& m_database;
    std::size_t m_skipped = 0;
};

} // namespace larkfold
