// The text of a FingerprintDatabase as the program's JSON encoder writes it.
#include "engine/FingerprintDatabase.h"

#include <charconv>

namespace larkfold {
namespace {

constexpr std::size_t kWritePieceBytes = 1 << 20;

// JSON string content as the program's encoder writes it: control characters escaped ("\b",
// "\t", "\n", "\f", "\r", else "\u00xx"), '"' and '\' escaped, "/" as "\/", everything else
// (valid UTF-8 included) as it is.
void appendEscaped(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\' && byte != '/')
            continue;
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        out += '\\';
        switch (byte) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case '\b': out += 'b'; break;
        case '\t': out += 't'; break;
        case '\n': out += 'n'; break;
        case '\f': out += 'f'; break;
        case '\r': out += 'r'; break;
        default:
            out += "u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        }
    }
    out.append(text.substr(plain));
}

void appendInteger(std::string& out, std::int64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, std::size_t(end - digits));
}

} // namespace

void FingerprintDatabase::write(const std::function<void(std::string_view)>& sink)
{
    sortByKey();
    if (m_records.empty()) {
        sink("{}");
        return;
    }
    std::string piece;
    piece.reserve(kWritePieceBytes + 4096);
    piece += "{\n";
    std::string path; // escaped, as it stands twice
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const Record& record = m_records[i];
        const Entry& entry = record.entry;
        path.clear();
        appendEscaped(path, pathOf(record));
        piece += "  \"";
        piece += path;
        piece += "\": {\n    \"fileSize\": ";
        appendInteger(piece, entry.fileSize);
        if (entry.lastVerifiedAt != kNever) {
            piece += ",\n    \"lastVerifiedAt\": \"";
            appendDate(piece, entry.lastVerifiedAt);
            piece += '"';
        }
        piece += ",\n    \"recordedAt\": \"";
        appendDate(piece, entry.recordedAt);
        piece += "\",\n    \"relativePath\": \"";
        piece += path;
        piece += "\",\n    \"sha256\": \"";
        appendHex(piece, entry.sha256);
        piece += i + 1 == m_records.size() ? "\"\n  }\n" : "\"\n  },\n";
        if (piece.size() >= kWritePieceBytes) {
            sink(piece);
            piece.clear();
        }
    }
    piece += '}';
    sink(piece);
}

std::string FingerprintDatabase::text()
{
    std::string out;
    write([&](std::string_view piece) { out.append(piece); });
    return out;
}

} // namespace larkfold
