#pragma once

#include "engine/FingerprintDatabase.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace larkfold {

class FingerprintDatabaseReader;

// Makes entries of the JSON library's events as it reads a database's members (its SAX handler),
// and refuses what is no database as the program writes one: a member that is not an object, a
// field of another type, a missing field, a date in another form, a value of a member it does not
// know nested too deeply. An entry whose path is empty or too long, or whose digest is not 64
// lower-case hex digits, is left out. Of a field named twice the later one counts. The source
// time a later version added is optional all through: in another form the entry just has none.
//
// The library reads from FingerprintJsonInput, which reads the members as written itself.
class FingerprintEntryCollector {
public:
    using Json = nlohmann::json;

    explicit FingerprintEntryCollector(FingerprintDatabaseReader& reader) : m_reader(reader) {}

    // Why the text is no database, once the reading failed.
    const std::string& error() const { return m_error; }

    // The library's events.
    bool null();
    bool boolean(bool value);
    bool number_integer(Json::number_integer_t value);
    bool number_unsigned(Json::number_unsigned_t value);
    bool number_float(Json::number_float_t value, const Json::string_t& text);
    bool string(Json::string_t& value);
    bool binary(Json::binary_t& value);
    bool key(Json::string_t& name);
    bool start_object(std::size_t elements);
    bool end_object();
    bool start_array(std::size_t elements);
    bool end_array();
    bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception& error);

private:
    enum class Field {
        relativePath, sha256, fileSize, recordedAt, lastVerifiedAt, sourceModifiedSeconds,
        sourceModifiedNanoseconds, unknown
    };
    // What a scalar value is, as far as the fields care.
    enum class Kind { null, boolean, integer, number, string };

    bool value(Kind kind, std::int64_t integer = 0, const std::string* text = nullptr);
    bool opening();
    bool fail(std::string what);
    bool failField(const char* what);
    bool endEntry();

    FingerprintDatabaseReader& m_reader;
    // 1 inside the object of entries, 2 inside an entry, deeper inside the value of a member it
    // does not know.
    std::size_t m_depth = 0;
    std::string m_error;

    // The entry being read.
    std::string m_path;
    bool m_pathFits = false;
    Field m_field = Field::unknown;
    FingerprintDatabase::Entry m_entry;
    bool m_hasPath = false, m_hasDigest = false, m_hasSize = false, m_hasRecorded = false;
    bool m_digestValid = false;
    // The source time of the entry's copy, where it has one; a value of another form counts as none.
    std::optional<std::int64_t> m_sourceSeconds;
    std::optional<std::int64_t> m_sourceNanoseconds;
    bool m_sourceMalformed = false;
};

} // namespace larkfold
