#pragma once

#include "engine/FingerprintDatabase.h"
#include "engine/TextPieces.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace larkfold {

// Reads the text of a database into it in one pass of the JSON library (FingerprintJsonInput
// hands it the text, FingerprintEntryCollector takes its events). A member exactly as the program
// writes it, which is nearly every member, is read by a quick path of its own.
class FingerprintDatabaseReader {
public:
    using Entry = FingerprintDatabase::Entry;

    FingerprintDatabaseReader(TextPieces& text, FingerprintDatabase& database) : m_text(text), m_database(database) {}

    // Reads the whole text, adding its entries in the order they come; throws
    // FingerprintDatabase::DecodeError when the text is no database.
    void read();
    // Entries left out because they cannot be ones.
    std::size_t skipped() const { return m_skipped; }

    // What the reading hands back: an entry read whole, with the source time of its copy where it
    // has one; one left out.
    void store(std::string_view path, const Entry& entry, std::optional<std::timespec> sourceModified = {});
    void leaveOut() { ++m_skipped; }

    // The length of the member at the start of `text` when it is exactly as the program writes it
    // and whole within `text`, with its path, entry and source time; none for any other.
    static std::optional<std::size_t> memberAsWritten(std::string_view text, std::string& path, Entry& entry,
                                                      std::optional<std::timespec>& sourceModified);

    // Throws DecodeError saying where in the text it stopped.
    [[noreturn]] static void failAt(const TextPieces& text, const std::string& what);

private:
    TextPieces& m_text;
    FingerprintDatabase& m_database;
    std::size_t m_skipped = 0;
};

} // namespace larkfold
