#pragma once

// What the files that implement FileSystem's compositions share; not for callers.

#include "platform/FileSystem.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace larkfold::platform {

inline constexpr std::uint32_t kOwnerAll = 0700;

inline bool hasErrno(const std::error_code& error, int errorNumber)
{
    return error.category() == std::system_category() && error.value() == errorNumber;
}

// The path without a trailing "/" or "." so that filename() is its last component.
std::filesystem::path withoutTrailingSeparator(std::filesystem::path path);

// A ".larktmp-" name in the same folder as `relative`.
std::filesystem::path siblingTemporary(const std::filesystem::path& relative);

// The process's umask, read once: the program never changes it. 0777 (nothing let through) when
// it cannot be read.
std::uint32_t processUmask();

// A folder's set-group-ID bit only hands its group on to what is made inside it, which gives no one
// a privilege: it is kept even where a file's set-id bits are dropped.
ModeRule forItem(ModeRule rule, const FileStatus& item);

// Sockets, devices and what cannot be told are neither copied with a folder nor compared after.
bool isLeftOutOfFolderCopies(FileType type);

} // namespace larkfold::platform
