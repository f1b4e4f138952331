/*
 * Maps relative paths to fingerprint entries. Records sit in one vector, and their paths are
 * packed into a single string by offset and length. An open-addressed index stores record number
 * plus one, with 0 meaning an empty slot. Erasing only sets kRemovedBit in a record's path length,
 * so record positions stay valid. sortByKey later merges newly added records into path order,
 * drops removed ones, compacts the path buffer and rebuilds the index; forEach and removeWhere
 * call it first, so they visit in path order. Source times live in a separate map, cleared for a
 * path whenever its entry is set or removed. Dates are written and read as fixed UTC text.
 */
#include "engine/FingerprintDatabase.h"

#include "platform/JsonFwd.h"
#include "platform/SeededHash.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>
#include <cstring>
#include <new>

namespace larkfold {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// The index size is always a power of two, so a hash is masked into a slot.
constexpr std::size_t kMinimumIndexSlots = 16;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // The year is counted from March, so a leap day falls at its end; January and February count
    // as the previous year. Example: 1970-01-01 gives year 1969, era 4, dayOfYear 306 and dayOfEra
    // 135080. That is 719468 in all before the subtraction, so the result is 0.
    year -= month <= 2;
    // Rounds toward minus infinity for negative years, so every era is a whole 400 years.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = unsigned(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + std::int64_t(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil: day 0 becomes 719468 after the shift, giving dayOfYear 306 and
// monthIndex 10, which comes back as 1970-01-01.
CivilDate civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = unsigned(days - era * 146097);
    // Subtracts the leap days within the era, so dividing by 365 gives the year of the era.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    return {std::int64_t(yearOfEra) + era * 400 + (month <= 2), month, day};
}

bool isLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned daysInMonth(std::int64_t year, unsigned month)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; decodeDate checks the month before it calls this.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

int hexDigit(char c)
{
    // Only lower-case letters are accepted, so an upper-case hex digit makes digestFromHex fail.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::optional<FingerprintDatabase::Digest> FingerprintDatabase::digestFromHex(std::string_view hex)
{
    Digest digest;
    // Exactly two digits per byte; any other length gives none.
    if (hex.size() != digest.size() * 2)
        return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        digest[i] = std::uint8_t(high << 4 | low);
    }
    return digest;
}

std::string FingerprintDatabase::hexOf(const Digest& digest)
{
    std::string text;
    appendHex(text, digest);
    return text;
}

void FingerprintDatabase::appendHex(std::string& out, const Digest& digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    // Writes after what out already holds, so many digests can be built into one string without
    // temporaries.
    const std::size_t at = out.size();
    out.resize(at + digest.size() * 2);
    for (std::size_t i = 0; i < digest.size(); ++i) {
        out[at + 2 * i] = kDigits[digest[i] >> 4];
        out[at + 2 * i + 1] = kDigits[digest[i] & 0x0f];
    }
}

std::string FingerprintDatabase::encodeDate(std::int64_t seconds)
{
    std::string text;
    appendDate(text, seconds);
    return text;
}

void FingerprintDatabase::appendDate(std::string& out, std::int64_t seconds)
{
    // Floor division, so negative times stay correct. Example: -1 gives days -1 and secondOfDay
    // 86399, which is 1969-12-31T23:59:59Z.
    const std::int64_t days = seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds - 1) / kSecondsPerDay) - 1;
    const auto secondOfDay = unsigned(seconds - days * kSecondsPerDay);
    const CivilDate date = civilFromDays(days);
    // Qt's own form outside the years the short one covers.
    if (date.year < 1 || date.year > 9999) {
        out += platform::encodeDate(QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()));
        return;
    }
    const std::size_t at = out.size();
    // A template of the fixed form; put then overwrites its digits in place.
    out += "0000-00-00T00:00:00Z";
    // Writes value's lowest digits from the right. Years 1 to 9999 always fit in four digits.
    const auto put = [&](std::size_t offset, unsigned value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[at + offset + std::size_t(i)] = char('0' + value % 10);
    };
    put(0, unsigned(date.year), 4);
    put(5, date.month, 2);
    put(8, date.day, 2);
    put(11, secondOfDay / 3600, 2);
    put(14, secondOfDay / 60 % 60, 2);
    put(17, secondOfDay % 60, 2);
}

std::optional<std::int64_t> FingerprintDatabase::decodeDate(std::string_view text)
{
    constexpr std::string_view kForm = "0000-00-00T00:00:00Z";
    // Only this exact 20-character form is read, with a digit wherever the form has '0'; anything
    // else gives none.
    if (text.size() != kForm.size())
        return std::nullopt;
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const bool digitExpected = kForm[i] == '0';
        const bool isDigit = text[i] >= '0' && text[i] <= '9';
        if (digitExpected ? !isDigit : text[i] != kForm[i])
            return std::nullopt;
    }
    const auto number = [&](std::size_t at, int digits) {
        unsigned value = 0;
        for (int i = 0; i < digits; ++i)
            value = value * 10 + unsigned(text[at + std::size_t(i)] - '0');
        return value;
    };
    const std::int64_t year = number(0, 4);
    const unsigned month = number(5, 2);
    const unsigned day = number(8, 2);
    const unsigned hour = number(11, 2);
    const unsigned minute = number(14, 2);
    const unsigned second = number(17, 2);
    // Each field is checked against its real range, so 2023-02-29 fails while 2024-02-29 passes,
    // and a second of 60 fails. The month test comes before daysInMonth, which indexes by month.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59
        || second > 59)
        return std::nullopt;
    // Example: 1970-01-02T00:00:01Z gives 86401.
    return daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

// --- The map ---

std::optional<std::size_t> FingerprintDatabase::locate(std::string_view path) const
{
    // Until the first set, the index is empty and no mask exists, so nothing is found.
    if (m_index.empty())
        return std::nullopt;
    const std::size_t mask = m_index.size() - 1;
    // Linear probing always ends, because set and rebuildIndex keep at least half the slots empty.
    for (std::size_t slot = platform::seededHash(path) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = m_index[slot];
        if (held == 0)
            return std::nullopt;
        // A removed record still matches here; find hides it, and set revives it.
        if (pathOf(m_records[held - 1]) == path)
            return held - 1;
    }
}

const FingerprintDatabase::Entry* FingerprintDatabase::find(std::string_view path) const
{
    const auto at = locate(path);
    // A removed record reads as absent.
    return at && !isRemoved(m_records[*at]) ? &m_records[*at].entry : nullptr;
}

FingerprintDatabase::Entry* FingerprintDatabase::find(std::string_view path)
{
    return const_cast<Entry*>(std::as_const(*this).find(path));
}

void FingerprintDatabase::appendRecord(std::string_view path, const Entry& entry)
{
    // Offsets and sizes are 32-bit: far beyond what the file's size limit lets in.
    if (m_paths.size() + path.size() > kRemovedBit || m_records.size() >= kRemovedBit)
        throw std::bad_alloc();
    m_records.push_back({entry, std::uint32_t(m_paths.size()), std::uint32_t(path.size())});
    m_paths.append(path);
}

void FingerprintDatabase::set(std::string_view path, const Entry& entry)
{
    // Any source time kept for the path is dropped, so a time recorded against the old entry never
    // outlives it.
    forgetSourceModified(path);
    if (const auto at = locate(path)) {
        Record& record = m_records[*at];
        // A removed record is revived in place: its path is still in the buffer, and only the bit
        // is cleared.
        if (isRemoved(record)) {
            record.pathBytes &= ~kRemovedBit;
            --m_removedCount;
        }
        record.entry = entry;
        return;
    }
    appendRecord(path, entry);
    // Keeps the index at most half full. With 16 slots, the 9th record rebuilds it to 32 slots,
    // and the rebuild also indexes the new record.
    if (m_records.size() * 2 > m_index.size()) {
        rebuildIndex();
        return;
    }
    const std::size_t mask = m_index.size() - 1;
    std::size_t slot = platform::seededHash(path) & mask;
    while (m_index[slot] != 0)
        slot = (slot + 1) & mask;
    // Stores record number plus one, since 0 marks an empty slot.
    m_index[slot] = std::uint32_t(m_records.size());
}

bool FingerprintDatabase::erase(std::string_view path)
{
    const auto at = locate(path);
    if (!at || isRemoved(m_records[*at]))
        return false;
    // Kept in place, so the index needs no change until the records are next put in order.
    m_records[*at].pathBytes |= kRemovedBit;
    ++m_removedCount;
    forgetSourceModified(path);
    return true;
}

std::optional<std::timespec> FingerprintDatabase::sourceModified(std::string_view path) const
{
    // No lookup is made while no source time is held.
    if (m_sourceTimes.empty())
        return std::nullopt;
    const auto found = m_sourceTimes.find(path);
    return found == m_sourceTimes.end() ? std::nullopt : std::optional(found->second);
}

void FingerprintDatabase::setSourceModified(std::string_view path, std::timespec time)
{
    if (const auto found = m_sourceTimes.find(path); found != m_sourceTimes.end())
        found->second = time;
    else
        m_sourceTimes.emplace(path, time);
}

void FingerprintDatabase::forgetSourceModified(std::string_view path)
{
    if (m_sourceTimes.empty())
        return;
    if (const auto found = m_sourceTimes.find(path); found != m_sourceTimes.end())
        m_sourceTimes.erase(found);
}

void FingerprintDatabase::rebuildIndex()
{
    std::size_t slotCount = kMinimumIndexSlots;
    // Example: 20 records need at least 40 slots, so the size doubles from 16 to 32 to 64.
    while (slotCount < m_records.size() * 2)
        slotCount *= 2;
    m_index.assign(slotCount, 0);
    const std::size_t mask = slotCount - 1;
    // Removed records are indexed too, so locate can still find them for set to revive.
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        std::size_t slot = platform::seededHash(pathOf(m_records[i])) & mask;
        while (m_index[slot] != 0)
            slot = (slot + 1) & mask;
        m_index[slot] = std::uint32_t(i + 1);
    }
}

void FingerprintDatabase::sortByKey()
{
    // Returns early when every record is already in path order and none is marked removed.
    if (m_sortedCount == m_records.size() && m_removedCount == 0)
        return;
    const auto byPath = [this](const Record& a, const Record& b) { return pathOf(a) < pathOf(b); };
    // Records before m_sortedCount are still in order from the last sort, since set never changes
    // a record's path. Only the records appended since then are sorted, then merged in.
    const auto added = m_records.begin() + std::ptrdiff_t(m_sortedCount);
    std::sort(added, m_records.end(), byPath);
    std::inplace_merge(m_records.begin(), added, m_records.end(), byPath);
    // Records move here, so the index is rebuilt at the end.
    std::erase_if(m_records, [](const Record& record) { return isRemoved(record); });
    // Paths of removed entries stay in the buffer until it is mostly theirs.
    std::size_t livePathBytes = 0;
    for (const Record& record : m_records)
        livePathBytes += record.pathBytes;
    // Example: with 1000 bytes in the buffer and 400 of them live, the paths are copied into a new
    // buffer and their offsets reset.
    if (livePathBytes < m_paths.size() / 2) {
        std::string paths;
        paths.reserve(livePathBytes);
        for (Record& record : m_records) {
            const std::string_view path = pathOf(record);
            record.pathOffset = std::uint32_t(paths.size());
            paths.append(path);
        }
        m_paths = std::move(paths);
    }
    m_sortedCount = m_records.size();
    m_removedCount = 0;
    // Positions changed, so the index is built again from the surviving records.
    rebuildIndex();
}

void FingerprintDatabase::forEach(const std::function<void(std::string_view, const Entry&)>& visit)
{
    sortByKey();
    for (const Record& record : m_records)
        visit(pathOf(record), record.entry);
}

std::size_t FingerprintDatabase::removeWhere(const std::function<Verdict(std::string_view, const Entry&)>& judge)
{
    // Sorts first, so judge sees paths in order. Records are only marked here, not moved, so the
    // loop stays valid; after stop, the rest are kept.
    sortByKey();
    std::size_t removed = 0;
    for (Record& record : m_records) {
        const Verdict verdict = judge(pathOf(record), record.entry);
        if (verdict == Verdict::stop)
            break;
        if (verdict == Verdict::remove) {
            forgetSourceModified(pathOf(record));
            record.pathBytes |= kRemovedBit;
            ++removed;
        }
    }
    // Added to m_removedCount so that the next sortByKey drops the marked records even if none
    // were added.
    m_removedCount += removed;
    return removed;
}

} // namespace larkfold
