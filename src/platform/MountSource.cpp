/*
 * Turns the kernel's mountinfo text into MountEntry records and finds the mount that holds a
 * folder. parseMountInfo() splits each line into space-separated fields and looks for the first
 * field that is exactly "-". It then decodes octal escapes in the mount point, type and source.
 * TextMountSource parses under its mutex, so setText() may run meanwhile. mountOfFolder() matches
 * a folder by device number first, then by path.
 */
#include "platform/MountSource.h"

#include "platform/FileDescriptor.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <array>

namespace larkfold::platform {
namespace {

// File systems whose data lives on another machine.
constexpr std::array kNetworkTypes = {
    std::string_view("9p"),           std::string_view("afs"),          std::string_view("ceph"),
    std::string_view("cifs"),         std::string_view("coda"),         std::string_view("davfs"),
    std::string_view("fuse.ceph-fuse"), std::string_view("fuse.davfs"), std::string_view("fuse.glusterfs"),
    std::string_view("fuse.rclone"),  std::string_view("fuse.s3fs"),    std::string_view("fuse.sshfs"),
    std::string_view("glusterfs"),    std::string_view("lustre"),       std::string_view("ncpfs"),
    std::string_view("nfs"),          std::string_view("nfs4"),         std::string_view("smb3"),
    std::string_view("smbfs"),
};

// Undoes the kernel's octal escapes ("\040" for a space, "\134" for a backslash).
std::string decodeField(std::string_view field)
{
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash with three octal digits after it becomes one byte, so "\040" is 4*8 = 32, a
        // space; a backslash without three digits after it is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2])
            && isOctal(field[i + 3])) {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// Fields are separated by single spaces; an empty field (an empty source) stays in its place.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    for (;;) {
        // Two spaces in a row yield an empty field between them, and a line with no space yields
        // one field, the whole line.
        const std::size_t end = line.find(' ', at);
        fields.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos)
            return fields;
        at = end + 1;
    }
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value)
{
    // Succeeds only when the whole text is a number that fits: "12a", an empty text or an
    // out-of-range value all fail.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// "major:minor" as one device number.
bool parseDevice(std::string_view text, std::uint64_t& device)
{
    const std::size_t colon = text.find(':');
    unsigned int major = 0;
    unsigned int minor = 0;
    if (colon == std::string_view::npos || !parseNumber(text.substr(0, colon), major)
        || !parseNumber(text.substr(colon + 1), minor))
        return false;
    // For "8:1" this gives makedev(8, 1); a missing colon or a non-number on either side fails the
    // line.
    device = makedev(major, minor);
    return true;
}

} // namespace

std::vector<MountEntry> TextMountSource::mounts() const
{
    std::lock_guard lock(m_mutex);
    return parseMountInfo(m_text);
}

void TextMountSource::setText(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_text = std::move(text);
}

std::vector<MountEntry> parseMountInfo(std::string_view text)
{
    // id parent major:minor root mount-point options [optional fields...] - type source super-options
    std::vector<MountEntry> entries;
    std::size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline ends at the text's size; at then passes the size and the
        // loop stops.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const auto fields = splitFields(text.substr(at, end - at));
        at = end + 1;
        const auto separator = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // The separator must sit at index 6 or later, after the six fixed fields, with at least a
        // type after it; any other line is skipped.
        if (fields.size() < 6 || separator == fields.end() || separator - fields.begin() < 6
            || fields.end() - separator < 2)
            continue;
        MountEntry entry;
        if (!parseNumber(fields[0], entry.mountId) || !parseDevice(fields[2], entry.device))
            continue;
        entry.mountPoint = decodeField(fields[4]);
        entry.fileSystemType = decodeField(*(separator + 1));
        // The source is taken only when a field follows the type; otherwise it stays empty.
        if (fields.end() - separator >= 3)
            entry.source = decodeField(*(separator + 2));
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool isNetworkFileSystemType(std::string_view type)
{
    return std::find(kNetworkTypes.begin(), kNetworkTypes.end(), type) != kNetworkTypes.end();
}

bool mountPointHolds(std::string_view mountPoint, std::string_view path)
{
    if (mountPoint.empty() || path.size() < mountPoint.size() || path.compare(0, mountPoint.size(), mountPoint) != 0)
        return false;
    if (path.size() == mountPoint.size() || mountPoint.back() == '/')
        return true;
    // After the shared prefix the path must go on with "/": "/mnt" holds "/mnt/x" but not "/mntx",
    // and "/" holds "/home" through the trailing-slash case.
    return path[mountPoint.size()] == '/';
}

const MountEntry* mountOfFolder(const std::vector<MountEntry>& mounts, const Directory& dir)
{
    const MountEntry* mount = nullptr;
    // There is no break, so when several mounts share the device the last one in the table wins.
    for (const MountEntry& entry : mounts) {
        if (entry.device == dir.device())
            mount = &entry;
    }
    // Only when no device matches does the path decide, by the longest mount point holding it.
    if (!mount)
        mount = findMountHolding(mounts, dir.path().native(), [](const MountEntry& entry) -> std::string_view {
            return entry.mountPoint;
        });
    return mount;
}

} // namespace larkfold::platform
