#pragma once

#include <filesystem>
#include <iterator>

namespace larkfold::test {

// inotify instances this process holds now.
inline int inotifyInstances()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).native() == "anon_inode:inotify")
            ++count;
    }
    return count;
}

// Descriptors this process holds now.
inline int openDescriptors()
{
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

} // namespace larkfold::test
