/*
 * Turns the JSON library's SAX events for a database into entries handed to
 * FingerprintDatabaseReader. m_depth tracks where an event falls: 1 among the entries, whose keys
 * are paths; 2 among an entry's fields, where each key picks m_field; and deeper inside the value
 * of an unknown member, which is ignored. start_object from depth 1 resets the per-entry state,
 * scalar events go through value() to fill m_entry and its has-flags, and closing back to depth 1
 * calls endEntry to store the entry or leave it out. Each refusal goes through fail(), whose false
 * return stops the library.
 */
#include "engine/FingerprintEntryCollector.h"

#include "engine/FingerprintDatabaseReader.h"

#include <limits>
#include <string_view>

namespace larkfold {
namespace {

// The depth of an entry's fields: inside the object of entries, inside the entry.
constexpr std::size_t kEntryDepth = 2;
// The names of the fields known, in the order of FingerprintEntryCollector::Field.
constexpr std::string_view kFieldNames[] = {"relativePath", "sha256", "fileSize", "recordedAt", "lastVerifiedAt",
                                            "sourceModifiedSeconds", "sourceModifiedNanoseconds"};
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

} // namespace

// Keeps the reason for error() and returns false, which the library's SAX parser takes as the end
// of the reading.
bool FingerprintEntryCollector::fail(std::string what)
{
    m_error = std::move(what);
    return false;
}

bool FingerprintEntryCollector::failField(const char* what)
{
    std::string message = "\"";
    message += kFieldNames[int(m_field)];
    message += "\": ";
    message += what;
    return fail(std::move(message));
}

// A scalar at the top, or one given as an entry, is refused. Deeper than an entry's fields it
// belongs to an unknown member's value and is ignored.
bool FingerprintEntryCollector::value(Kind kind, std::int64_t integer, const std::string* text)
{
    if (m_depth < kEntryDepth)
        return fail("expected an object");
    if (m_depth > kEntryDepth)
        return true;
    switch (m_field) {
    case Field::relativePath:
        // The key is the path; this copy of it is only checked.
        m_hasPath = true;
        return kind == Kind::string || failField("expected a string");
    case Field::sha256: {
        if (kind != Kind::string)
            return failField("expected a string");
        // A digest that does not decode does not stop the reading: the entry is read to its end
        // and then left out by endEntry.
        const auto digest = FingerprintDatabase::digestFromHex(*text);
        m_digestValid = digest.has_value();
        if (digest)
            m_entry.sha256 = *digest;
        m_hasDigest = true;
        return true;
    }
    case Field::fileSize:
        if (kind != Kind::integer)
            return failField("expected an integer");
        m_entry.fileSize = integer;
        m_hasSize = true;
        return true;
    case Field::recordedAt:
    case Field::lastVerifiedAt: {
        // Only lastVerifiedAt may be null, which sets it to kNever; only recordedAt sets
        // m_hasRecorded.
        if (m_field == Field::lastVerifiedAt && kind == Kind::null) {
            m_entry.lastVerifiedAt = FingerprintDatabase::kNever;
            return true;
        }
        if (kind != Kind::string)
            return failField("expected a string");
        const auto seconds = FingerprintDatabase::decodeDate(*text);
        if (!seconds)
            return failField("expected an ISO 8601 date in whole seconds");
        (m_field == Field::recordedAt ? m_entry.recordedAt : m_entry.lastVerifiedAt) = *seconds;
        m_hasRecorded |= m_field == Field::recordedAt;
        return true;
    }
    case Field::sourceModifiedSeconds:
    case Field::sourceModifiedNanoseconds:
        // A source field of another type marks the time malformed instead of failing, so the entry
        // is kept without a source time.
        if (kind != Kind::integer)
            m_sourceMalformed = true;
        else
            (m_field == Field::sourceModifiedSeconds ? m_sourceSeconds : m_sourceNanoseconds) = integer;
        return true;
    case Field::unknown:
        return true; // a member of a later version
    }
    return true;
}

bool FingerprintEntryCollector::null()
{
    return value(Kind::null);
}

bool FingerprintEntryCollector::boolean(bool)
{
    return value(Kind::boolean);
}

bool FingerprintEntryCollector::number_integer(Json::number_integer_t value)
{
    return this->value(Kind::integer, value);
}

bool FingerprintEntryCollector::number_unsigned(Json::number_unsigned_t value)
{
    // Above INT64_MAX only fileSize fails. Elsewhere the value counts as a non-integer number: as
    // sourceModifiedSeconds, 9223372036854775808 just drops the source time, and as sha256 it
    // fails as not a string.
    if (value > Json::number_unsigned_t(std::numeric_limits<std::int64_t>::max())) {
        if (m_depth == kEntryDepth && m_field == Field::fileSize)
            return failField("integer out of range");
        return this->value(Kind::number);
    }
    return this->value(Kind::integer, std::int64_t(value));
}

bool FingerprintEntryCollector::number_float(Json::number_float_t, const Json::string_t&)
{
    return value(Kind::number);
}

bool FingerprintEntryCollector::string(Json::string_t& value)
{
    return this->value(Kind::string, 0, &value);
}

bool FingerprintEntryCollector::binary(Json::binary_t&)
{
    return fail("unexpected binary value"); // never from JSON text
}

bool FingerprintEntryCollector::key(Json::string_t& name)
{
    if (m_depth == kEntryDepth - 1) {
        // At depth 1 the key is the entry's path. A path over kMaxPathBytes is not kept, which
        // leaves m_path empty, so endEntry skips the entry instead of failing.
        m_pathFits = name.size() <= FingerprintDatabase::kMaxPathBytes;
        m_path.assign(m_pathFits ? std::string_view(name) : std::string_view());
    } else if (m_depth == kEntryDepth) {
        // A name that matches none is Field::unknown, and its value is ignored. A repeated name is
        // read again, so the later value wins.
        m_field = Field::unknown;
        for (int i = 0; i < int(std::size(kFieldNames)); ++i)
            if (name == kFieldNames[i])
                m_field = Field(i);
    }
    return true;
}

bool FingerprintEntryCollector::start_object(std::size_t)
{
    // Opening an entry clears what the previous entry left, so no field carries over.
    if (m_depth + 1 == kEntryDepth) {
        m_entry = FingerprintDatabase::Entry{};
        m_hasPath = m_hasDigest = m_hasSize = m_hasRecorded = m_digestValid = false;
        m_sourceSeconds.reset();
        m_sourceNanoseconds.reset();
        m_sourceMalformed = false;
        m_field = Field::unknown;
    }
    // The object of entries and each entry; a value below is as an array.
    return m_depth < kEntryDepth ? (++m_depth, true) : opening();
}

bool FingerprintEntryCollector::start_array(std::size_t)
{
    if (m_depth < kEntryDepth)
        return fail("expected an object");
    return opening();
}

bool FingerprintEntryCollector::opening()
{
    // An object or array as a source field counts as malformed; as any other known field it fails.
    // Under an unknown field it is allowed up to kMaxNesting levels. m_depth is at least 2 here,
    // so the subtraction cannot wrap.
    if (m_depth == kEntryDepth && (m_field == Field::sourceModifiedSeconds || m_field == Field::sourceModifiedNanoseconds))
        value(Kind::null);
    else if (m_depth == kEntryDepth && m_field != Field::unknown)
        return failField(m_field == Field::fileSize ? "expected an integer" : "expected a string");
    if (m_depth - kEntryDepth >= FingerprintDatabase::kMaxNesting)
        return fail("nested too deeply");
    ++m_depth;
    return true;
}

bool FingerprintEntryCollector::end_object()
{
    --m_depth;
    // Closing back to depth 1 ends an entry; closing the top object takes depth to 0 and needs
    // nothing more.
    return m_depth == kEntryDepth - 1 ? endEntry() : true;
}

bool FingerprintEntryCollector::end_array()
{
    --m_depth;
    return true;
}

bool FingerprintEntryCollector::endEntry()
{
    if (!m_hasPath)
        return fail("\"relativePath\": missing");
    if (!m_hasDigest)
        return fail("\"sha256\": missing");
    if (!m_hasSize)
        return fail("\"fileSize\": missing");
    if (!m_hasRecorded)
        return fail("\"recordedAt\": missing");
    // Nanoseconds default to 0, so seconds 1700000000 alone give {1700000000, 0}. Nanoseconds that
    // are negative or 1000000000 or more, a malformed field, or missing seconds all give no source
    // time.
    const std::int64_t nanoseconds = m_sourceNanoseconds.value_or(0);
    std::optional<std::timespec> sourceModified;
    if (m_sourceSeconds && !m_sourceMalformed && nanoseconds >= 0 && nanoseconds < kNanosecondsPerSecond)
        sourceModified = std::timespec{std::time_t(*m_sourceSeconds), long(nanoseconds)};
    // An empty or too long path, or a bad digest, only counts the entry as skipped.
    if (m_pathFits && !m_path.empty() && m_digestValid)
        m_reader.store(m_path, m_entry, sourceModified);
    else
        m_reader.leaveOut();
    return true;
}

bool FingerprintEntryCollector::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
{
    // The library's words without the text it read last, which may be long and is the file's.
    std::string_view what = error.what();
    // This keeps what lies between the first ": " and "; last read", so "A: B; last read: C"
    // becomes "B". Without either marker, that side is kept whole.
    what = what.substr(0, what.find("; last read"));
    if (const std::size_t colon = what.find(": "); colon != std::string_view::npos)
        what.remove_prefix(colon + 2);
    return fail(std::string(what));
}

} // namespace larkfold
