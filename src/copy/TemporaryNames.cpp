#include "copy/TemporaryNames.h"

#include "copy/FileNames.h"
#include "platform/SiblingTemporary.h"

#include <QUuid>

#include <algorithm>

namespace larkfold {

namespace {

// Longest file name most Linux file systems accept, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
// "-" and the 8 characters of shortUuid.
constexpr std::size_t kCollisionSuffixBytes = 9;
constexpr std::size_t kShortUuidBytes = 8;

// Where a collision suffix goes in `name`: between its stem, cut to leave room, and its extension.
struct CollisionParts {
    std::string_view stem;
    std::string_view extension;
};

CollisionParts collisionParts(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension (".profile" has none). An extension
    // that leaves no room for the suffix and some of the stem is taken as part of the name.
    const bool hasExtension = dot != std::string_view::npos && dot > 0
                           && name.size() - dot + kCollisionSuffixBytes < kMaxNameBytes;
    const std::string_view stem = hasExtension ? name.substr(0, dot) : name;
    const std::string_view extension = hasExtension ? name.substr(dot) : std::string_view();
    return {cutToFit(stem, kMaxNameBytes - kCollisionSuffixBytes - extension.size()), extension};
}

bool isUpperHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

} // namespace

std::string shortUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8).toStdString();
}

std::string resumeName(std::int64_t sourceSize, std::string_view name)
{
    return platform::prefixedName(std::string(kResumeNamePrefix) + std::to_string(sourceSize) + "-", name);
}

std::string collisionName(std::string_view name)
{
    const CollisionParts parts = collisionParts(name);
    return std::string(parts.stem) + "-" + shortUuid() + std::string(parts.extension);
}

bool isCollisionNameOf(std::string_view candidate, std::string_view name)
{
    const CollisionParts parts = collisionParts(name);
    if (candidate.size() != parts.stem.size() + kCollisionSuffixBytes + parts.extension.size()
        || !candidate.starts_with(parts.stem) || !candidate.ends_with(parts.extension)
        || candidate[parts.stem.size()] != '-')
        return false;
    const std::string_view digits = candidate.substr(parts.stem.size() + 1, kShortUuidBytes);
    return std::all_of(digits.begin(), digits.end(), isUpperHexDigit);
}

} // namespace larkfold
