/*
 * Converts between JSON text and the program's values, and reads typed members out of JSON
 * objects. Encoding dumps with the library, then escapes every "/". Parsing turns the library's
 * exceptions into JsonDecodeError. Dates, UUIDs, Base64 and file URLs each have an encode and a
 * decode, where decode returns none on bad text. In the json namespace each kind has up to three
 * readers: read* returns none and leaves the reason in `error`, require* throws JsonDecodeError
 * with that reason, and optional* treats a missing or null member as none but throws on a present
 * member of the wrong kind.
 */
#include "platform/Json.h"

#include <QTimeZone>

#include <regex>

namespace larkfold::platform {
namespace {

constexpr int kIndentSpaces = 2;

// "/" appears in JSON text only inside strings, so escaping it afterwards is exact.
std::string escapeSlashes(std::string text)
{
    std::string out;
    // Room for about one slash in sixteen bytes; text with more only makes the string grow.
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

bool isUnreserved(unsigned char c)
{
    // '/' stays literal so that path separators read as such in the URL. Every other byte,
    // including each byte of a multi-byte character, is percent-encoded by encodeFileUrl.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~' || c == '/';
}

// -1 marks a character that is no hex digit, which decodeFileUrl rejects.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string problem(const char* key, const char* what)
{
    // For example problem("size", "missing") gives "\"size\": missing", the form every decode
    // error here takes.
    return std::string("\"") + key + "\": " + what;
}

[[noreturn]] void fail(const char* key, const char* what)
{
    throw JsonDecodeError(problem(key, what));
}

template <class T>
T valueOrThrow(std::optional<T> value, const std::string& error)
{
    if (!value)
        throw JsonDecodeError(error);
    return std::move(*value);
}

} // namespace

std::string encodeJsonPretty(const Json& value)
{
    return escapeSlashes(value.dump(kIndentSpaces));
}

std::string encodeJsonCompact(const Json& value)
{
    return escapeSlashes(value.dump());
}

Json parseJson(std::string_view bytes)
{
    try {
        // Parses the byte range directly, so the view needs no terminating NUL.
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& error) {
        throw JsonDecodeError(error.what());
    }
}

std::string encodeDate(const QDateTime& date)
{
    // Converted to UTC first; milliseconds are dropped, since the format stops at seconds.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString();
}

std::optional<QDateTime> decodeDate(std::string_view text)
{
    // Only whole seconds in UTC with a trailing Z match; fractions and offsets are rejected.
    static const std::regex form(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})Z$)");
    const std::string s(text);
    std::smatch m;
    if (!std::regex_match(s, m, form))
        return std::nullopt;
    // std::stoi cannot fail here: the regex lets each group hold only two or four digits.
    auto part = [&](int i) { return std::stoi(m[i].str()); };
    const QDate day(part(1), part(2), part(3));
    const QTime time(part(4), part(5), part(6));
    // The regex checks only the digit count, so a month of 13 or an hour of 25 is caught here.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, QTimeZone::utc());
}

std::string encodeUuid(const QUuid& uuid)
{
    // Upper case without braces; decodeUuid accepts either case.
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::optional<QUuid> decodeUuid(std::string_view text)
{
    static const std::regex form(R"(^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$)");
    const std::string s(text);
    if (!std::regex_match(s, form))
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(QString::fromStdString(s));
    // A null result means the text did not parse, except for the text of the null UUID itself,
    // which is kept.
    if (uuid.isNull() && s != "00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return uuid;
}

std::string encodeBase64(const QByteArray& bytes)
{
    return bytes.toBase64().toStdString();
}

std::optional<QByteArray> decodeBase64(std::string_view text)
{
    // With AbortOnBase64DecodingErrors a stray character makes the decode fail instead of being
    // skipped.
    const auto result = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

std::string encodeFileUrl(const std::filesystem::path& path, bool isDirectory)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path.native()) {
        if (isUnreserved(c)) {
            url += char(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    if (isDirectory && (url.empty() || url.back() != '/'))
        url += '/';
    return url;
}

std::optional<std::filesystem::path> decodeFileUrl(std::string_view url)
{
    constexpr std::string_view scheme = "file://";
    if (url.substr(0, scheme.size()) != scheme)
        return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    // An authority other than empty or "localhost" names another machine.
    if (rest.substr(0, 9) == "localhost")
        rest.remove_prefix(9);
    if (rest.empty() || rest.front() != '/')
        return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            // A "%" needs two more characters after it, so "…%2" at the end is rejected.
            if (i + 2 >= rest.size())
                return std::nullopt;
            const int hi = hexValue(rest[i + 1]);
            const int lo = hexValue(rest[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            const char byte = char(hi * 16 + lo);
            // An encoded NUL is refused: no path may hold one.
            if (byte == '\0')
                return std::nullopt;
            bytes += byte;
            i += 2;
        } else {
            bytes += rest[i];
        }
    }
    while (bytes.size() > 1 && bytes.back() == '/')
        bytes.pop_back();
    return std::filesystem::path(bytes);
}

namespace json {

// A null member counts as found here; only hasValue treats null as absent.
const Json* findMember(const Json& object, const char* key, std::string& error)
{
    if (!object.is_object()) {
        error = "expected an object";
        return nullptr;
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        error = problem(key, "missing");
        return nullptr;
    }
    return &*it;
}

namespace {

// The member `key` as a T when `accepts` it; none otherwise, with why in `error`.
template <class T>
std::optional<T> readChecked(const Json& object, const char* key, std::string& error, bool (Json::*accepts)() const noexcept,
                             const char* expected)
{
    const Json* value = findMember(object, key, error);
    // When the member is missing, findMember has already set `error`; this only covers a member of
    // the wrong kind.
    if (value && !(value->*accepts)())
        error = problem(key, expected);
    return value && (value->*accepts)() ? std::optional<T>(value->get<T>()) : std::nullopt;
}

// The string member `key` decoded; none when it is no string or does not decode, with why in `error`.
template <class T>
std::optional<T> readDecoded(const Json& object, const char* key, std::string& error,
                             std::optional<T> (*decode)(std::string_view), const char* expected)
{
    // When the member is missing or no string, `error` keeps readString's reason.
    const auto text = readString(object, key, error);
    auto value = text ? decode(*text) : std::nullopt;
    if (text && !value)
        error = problem(key, expected);
    return value;
}

} // namespace

const Json& member(const Json& object, const char* key)
{
    std::string error;
    const Json* found = findMember(object, key, error);
    if (!found)
        throw JsonDecodeError(error);
    return *found;
}

bool hasValue(const Json& object, const char* key)
{
    // Null is taken as absent, which is what lets the optional* readers skip a null member.
    if (!object.is_object())
        throw JsonDecodeError("expected an object");
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

std::optional<std::string> readString(const Json& object, const char* key, std::string& error)
{
    return readChecked<std::string>(object, key, error, &Json::is_string, "expected a string");
}

std::string requireString(const Json& object, const char* key)
{
    std::string error;
    return valueOrThrow(readString(object, key, error), error);
}

bool requireBool(const Json& object, const char* key)
{
    const Json& v = member(object, key);
    // Unlike the other kinds, there is no read variant; the check throws directly.
    if (!v.is_boolean())
        fail(key, "expected true or false");
    return v.get<bool>();
}

std::optional<std::int64_t> readInt(const Json& object, const char* key, std::string& error)
{
    return readChecked<std::int64_t>(object, key, error, &Json::is_number_integer, "expected an integer");
}

std::int64_t requireInt(const Json& object, const char* key)
{
    std::string error;
    return valueOrThrow(readInt(object, key, error), error);
}

std::optional<double> readDouble(const Json& object, const char* key, std::string& error)
{
    // is_number also accepts integers, which get() converts to double.
    return readChecked<double>(object, key, error, &Json::is_number, "expected a number");
}

double requireDouble(const Json& object, const char* key)
{
    std::string error;
    return valueOrThrow(readDouble(object, key, error), error);
}

std::optional<QDateTime> readDate(const Json& object, const char* key, std::string& error)
{
    return readDecoded(object, key, error, decodeDate, "expected an ISO 8601 date in whole seconds");
}

QDateTime requireDate(const Json& object, const char* key)
{
    std::string error;
    return valueOrThrow(readDate(object, key, error), error);
}

std::optional<QUuid> readUuid(const Json& object, const char* key, std::string& error)
{
    return readDecoded(object, key, error, decodeUuid, "expected a UUID");
}

QUuid requireUuid(const Json& object, const char* key)
{
    std::string error;
    return valueOrThrow(readUuid(object, key, error), error);
}

QByteArray requireBase64(const Json& object, const char* key)
{
    // A missing or non-string member throws with requireString's reason; only bad Base64 gets this
    // message.
    const auto bytes = decodeBase64(requireString(object, key));
    if (!bytes)
        fail(key, "expected Base64 data");
    return *bytes;
}

std::filesystem::path requireFileUrl(const Json& object, const char* key)
{
    const auto path = decodeFileUrl(requireString(object, key));
    if (!path)
        fail(key, "expected a file URL");
    return *path;
}

std::optional<std::string> optionalString(const Json& object, const char* key)
{
    // A member that is present and not null but of the wrong kind throws rather than giving none.
    return hasValue(object, key) ? std::optional(requireString(object, key)) : std::nullopt;
}

std::optional<bool> optionalBool(const Json& object, const char* key)
{
    return hasValue(object, key) ? std::optional(requireBool(object, key)) : std::nullopt;
}

std::optional<std::int64_t> optionalInt(const Json& object, const char* key)
{
    return hasValue(object, key) ? std::optional(requireInt(object, key)) : std::nullopt;
}

std::optional<double> optionalDouble(const Json& object, const char* key)
{
    return hasValue(object, key) ? std::optional(requireDouble(object, key)) : std::nullopt;
}

std::optional<QDateTime> optionalDate(const Json& object, const char* key)
{
    return hasValue(object, key) ? std::optional(requireDate(object, key)) : std::nullopt;
}

std::optional<QByteArray> optionalBase64(const Json& object, const char* key)
{
    return hasValue(object, key) ? std::optional(requireBase64(object, key)) : std::nullopt;
}

std::optional<std::filesystem::path> optionalFileUrl(const Json& object, const char* key)
{
    return hasValue(object, key) ? std::optional(requireFileUrl(object, key)) : std::nullopt;
}

std::vector<std::filesystem::path> optionalFileUrlList(const Json& object, const char* key)
{
    std::vector<std::filesystem::path> paths;
    // A missing or null list gives an empty vector.
    if (!hasValue(object, key))
        return paths;
    const Json& list = member(object, key);
    if (!list.is_array())
        fail(key, "expected an array");
    for (const Json& item : list) {
        const auto path = item.is_string() ? decodeFileUrl(item.get<std::string>()) : std::nullopt;
        // One item that is no string or no file URL fails the whole list.
        if (!path)
            fail(key, "expected an array of file URLs");
        paths.push_back(*path);
    }
    return paths;
}

} // namespace json
} // namespace larkfold::platform
