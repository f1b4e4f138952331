#include "copy/PathRules.h"

#include "copy/Operation.h"
#include "platform/FileSystem.h"
#include "platform/FileSystemKind.h"
#include "platform/Paths.h"

#include <QDir>

#include <cerrno>
#include <string_view>
#include <sys/stat.h>

namespace larkfold {
namespace {

namespace fs = std::filesystem;
using platform::isBelow;
using platform::standardized;

constexpr std::string_view kTestWriteName = "write-test";

struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityOf(const fs::path& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

// A folder as the checks see it: as given, with links resolved, and by what it and each of its
// existing ancestors are on disk, so a path through a link or a bind mount is recognised.
struct Place {
    fs::path standard;
    fs::path resolved;
    std::optional<Identity> identity;
    std::vector<Identity> ancestors;

    explicit Place(const fs::path& path) : standard(standardized(path)), resolved(platform::canonicalPath(standard))
    {
        identity = identityOf(standard);
        for (const fs::path& start : {standard, resolved}) {
            for (fs::path up = start.parent_path(); ; up = up.parent_path()) {
                if (const auto id = identityOf(up))
                    ancestors.push_back(*id);
                if (up == up.parent_path())
                    break;
            }
        }
    }

    bool sameAs(const Place& other) const
    {
        return standard == other.standard || resolved == other.resolved
            || (identity && identity == other.identity);
    }

    bool inside(const Place& outer) const
    {
        if (isBelow(standard, outer.standard) || isBelow(resolved, outer.resolved))
            return true;
        return outer.identity && std::find(ancestors.begin(), ancestors.end(), *outer.identity) != ancestors.end();
    }

    bool sameOrInside(const Place& outer) const { return sameAs(outer) || inside(outer); }
};

FileOperationError pathError(int code, const char* message, const fs::path& url)
{
    return FileOperationError::larkfold(code, QString::fromUtf8(message), url,
                                        Operation::validatePath);
}

} // namespace

fs::path resolvedSource(const fs::path& source)
{
    std::error_code error;
    fs::path resolved = fs::canonical(source, error);
    return error ? source : resolved;
}

const std::vector<fs::path>& PathRules::protectedDestinations()
{
    // The system's programs, libraries, settings and state. Not /run: drives and shares are
    // mounted below it.
    static const std::vector<fs::path> paths{"/usr", "/bin",  "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
                                             "/etc", "/boot", "/dev",  "/proc", "/sys",  "/var/lib"};
    return paths;
}

std::optional<FileOperationError> PathRules::validatePaths(const fs::path& source, const fs::path& destination) const
{
    const Place s(source);
    const Place d(destination);

    // Ahead of the containment checks, which would call the root "the source's container".
    if (d.sameAs(Place("/")))
        return pathError(1105, "Destination cannot be the root of the filesystem.", destination);
    if (s.sameAs(d))
        return pathError(1100, "Source and destination are the same folder. Choose a different destination.",
                         destination);
    if (d.inside(s))
        return pathError(1101, "Destination is inside the source folder. Choose a different destination.",
                         destination);
    if (s.inside(d))
        return pathError(1102, "Source folder is inside the destination. Choose a different destination.", source);
    for (const fs::path& protectedPath : protectedDestinations()) {
        if (d.sameOrInside(Place(protectedPath)))
            return pathError(1103, "Destination is a protected system folder. Choose a different destination.",
                             destination);
    }
    if (d.sameAs(Place(fs::path(QDir::homePath().toStdString()))))
        return pathError(1104, "Destination cannot be your home folder. Choose a subfolder or external drive.",
                         destination);
    // The kernel's views of itself: their files report sizes that mean nothing and some read without
    // end (/proc/self/pagemap would fill the drive).
    if (const auto pseudo = platform::pseudoFileSystemName(source)) {
        return FileOperationError::larkfold(
            1106,
            QStringLiteral("Source folder is on the system's %1 file system, which holds no files to back up.")
                .arg(QString::fromStdString(*pseudo)),
            source, Operation::validatePath);
    }
    return std::nullopt;
}

std::optional<FileOperationError> PathRules::testWrite(const fs::path& folder) const
{
    const auto failed = [&](const std::error_code& error) {
        return FileOperationError::posix(error.value(), folder, Operation::testWrite);
    };
    // A folder chosen through a link is written to where the link leads.
    const auto dir = m_fileSystem.openDirectory(platform::canonicalPath(folder));
    if (!dir)
        return failed(dir.error());
    // A temporary name: a run's clean-up removes it should the removal below not happen.
    const std::string name = platform::temporaryNameFor(kTestWriteName);
    const auto file = m_fileSystem.openFile(*dir, name, platform::OpenMode::createNew, 0600);
    if (!file)
        return failed(file.error());
    std::error_code error = m_fileSystem.writeAll(*file, std::string_view("x"));
    if (!error)
        error = m_fileSystem.syncFile(*file);
    const std::error_code removed = m_fileSystem.removeFile(*dir, name);
    if (error)
        return failed(error);
    if (removed)
        return failed(removed);
    return std::nullopt;
}

std::optional<FileOperationError> PathRules::ensureDirectory(const fs::path& folder) const
{
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0)
        return std::nullopt;

    // Create from the first missing ancestor down.
    std::vector<fs::path> missing;
    for (fs::path up = standardized(folder); ::stat(up.c_str(), &st) != 0; up = up.parent_path()) {
        missing.push_back(up);
        if (up == up.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0)
            continue;
        const int failure = errno;
        // Another process may have made it meanwhile.
        if (failure == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        return FileOperationError::posix(failure, folder, Operation::createDirectory);
    }
    return std::nullopt;
}

} // namespace larkfold
