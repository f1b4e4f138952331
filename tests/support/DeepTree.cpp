/*
 * Builds and removes folder chains deeper than a path-taking call accepts. It holds one folder
 * descriptor at a time and names each child relative to it through openat, mkdirat and unlinkat.
 * makeFolderChain creates each level while descending. removeDeepTree goes down to a folder
 * without subfolders, clearing files on the way. It then climbs through ".." to remove the emptied
 * folder, and repeats until the top is empty.
 */
#include "support/DeepTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace larkfold::test {
namespace {

// O_NOFOLLOW makes a link standing in a folder's place fail to open rather than be followed.
int openFolder(int dirFd, const char* name)
{
    return ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes the files of the folder open as `fd`; returns the name of a folder in it, "" when none.
std::string clearFilesOf(int fd)
{
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // listed and the caller's `fd` stays open.
    const int listed = ::dup(fd);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir)
        return {};
    std::string folder;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            // Made enterable first: a test may have locked it.
            if (folder.empty() && ::fchmodat(fd, name.c_str(), 0755, 0) == 0)
                folder = name;
        } else {
            ::unlinkat(fd, name.c_str(), 0);
        }
    }
    ::closedir(dir);
    // Only one folder name comes back per pass; any others are found on later passes, once this
    // one has been removed.
    return folder;
}

} // namespace

void makeFolderChain(const std::filesystem::path& parent, const std::string& name, int depth,
                     const std::vector<std::string>& files, const std::vector<std::string>& filesAtBottom)
{
    const auto make = [](int dirFd, const std::vector<std::string>& names) {
        for (const std::string& file : names) {
            // O_EXCL aborts on a name that already exists, including one repeated in `files`.
            const int made = ::openat(dirFd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (made < 0)
                std::abort();
            ::close(made);
        }
    };
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // With depth 0 no folder is made and `filesAtBottom` go into `parent` itself.
    for (int level = 0; fd >= 0 && level < depth; ++level) {
        if (::mkdirat(fd, name.c_str(), 0755) != 0)
            std::abort();
        const int child = openFolder(fd, name.c_str());
        ::close(fd);
        fd = child;
        make(fd, files);
    }
    if (fd < 0)
        std::abort();
    make(fd, filesAtBottom);
    ::close(fd);
}

bool removeDeepTree(const std::filesystem::path& folder)
{
    ::chmod(folder.c_str(), 0755);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Down to a folder without folders, clearing files on the way, then up one removing it.
    std::vector<std::string> names;
    for (;;) {
        const std::string below = clearFilesOf(fd);
        if (!below.empty()) {
            const int child = openFolder(fd, below.c_str());
            if (child < 0)
                break;
            ::close(fd);
            fd = child;
            names.push_back(below);
            continue;
        }
        if (names.empty())
            break;
        const int parent = openFolder(fd, "..");
        ::close(fd);
        if (parent < 0)
            return false;
        fd = parent;
        // A failed removal stops the loop with `names` not empty, so the result is false.
        if (::unlinkat(fd, names.back().c_str(), AT_REMOVEDIR) != 0)
            break;
        names.pop_back();
    }
    ::close(fd);
    return names.empty() && ::rmdir(folder.c_str()) == 0;
}

} // namespace larkfold::test
