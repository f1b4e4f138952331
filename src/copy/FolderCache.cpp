#include "copy/FolderCache.h"
#include "platform/FilePermissions.h"

#include <algorithm>
#include <cerrno>

namespace larkfold {

using platform::Directory;
using platform::FileStatus;
using std::filesystem::path;

namespace {

// Folders this deep and less stay open while the run is below them; deeper ones are opened
// from the deepest one still open, so a deep tree holds a bounded number of descriptors.
constexpr std::size_t kHeldLevels = 32;

bool isAtOrBelow(std::string_view relative, std::string_view folder)
{
    return relative.starts_with(folder) && (relative.size() == folder.size() || relative[folder.size()] == '/');
}

// Whether a folder made owner-only by this process is one it may write into and search: only a
// umask that takes the owner's own bits away says otherwise.
bool madeFoldersAreOpen()
{
    static const bool open = (platform::currentUmask().value_or(platform::kOwnerOnlyFolderMode) & platform::kOwnerOnlyFolderMode) == 0;
    return open;
}

} // namespace

void WrittenFolders::add(std::string_view relative)
{
    const std::lock_guard lock(m_mutex);
    m_written.emplace(relative);
}

bool WrittenFolders::contains(const std::string& relative) const
{
    const std::lock_guard lock(m_mutex);
    return m_written.contains(relative);
}

void WrittenFolders::made(std::string_view relative)
{
    const std::lock_guard lock(m_mutex);
    m_made.emplace(relative);
}

bool WrittenFolders::isOwnSpelling(std::string_view relative) const
{
    if (m_names && m_names->holds(relative))
        return true;
    const std::lock_guard lock(m_mutex);
    return m_made.contains(relative);
}

std::vector<std::pair<std::string, std::uint32_t>> WrittenFolders::openedUp() const
{
    const std::lock_guard lock(m_mutex);
    return m_openedUp;
}

void WrittenFolders::openUp(platform::FileSystem& fileSystem, const Directory& root, const path& relative)
{
    const Directory* at = &root;
    Directory current;
    std::string reached;
    for (const auto& part : relative) {
        if (part.empty() || part == ".")
            continue;
        const std::string name = reached.empty() ? part.native() : reached + "/" + part.native();
        if (const auto status = fileSystem.status(*at, part); status && status->isDirectory())
            openUpFolder(fileSystem, *at, part, *status, name);
        auto next = fileSystem.openDirectory(*at, part);
        if (!next)
            return;
        current = std::move(*next);
        at = &current;
        reached = name;
    }
}

void WrittenFolders::openUpFolder(platform::FileSystem& fileSystem, const Directory& parent, const path& name,
                                  const FileStatus& status, std::string_view relative)
{
    // Root may write anywhere; only a process the mode keeps out changes it.
    if ((status.permissions & platform::kOwnerOnlyFolderMode) == platform::kOwnerOnlyFolderMode
        || !fileSystem.checkAccess(parent, name, platform::Access::writeInto))
        return;
    const std::uint32_t opened = status.permissions | platform::kOwnerOnlyFolderMode;
    const std::error_code error = name.empty() ? fileSystem.setPermissions(parent, opened)
                                               : fileSystem.setPermissionsAt(parent, name, opened);
    if (error)
        return;
    const std::lock_guard lock(m_mutex);
    m_openedUp.emplace_back(relative, status.permissions);
}

std::pair<std::string_view, std::string_view> FolderCache::split(std::string_view relative)
{
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string_view::npos)
        return {{}, relative};
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}

platform::PosixResult<const Directory*> FolderCache::folder(std::string_view relative)
{
    // The backup folder itself always lets its owner in (FileSystem::mirrorFolderMode).
    if (relative.empty())
        return &m_root;
    while (!m_levels.empty() && !isAtOrBelow(relative, m_levels.back().relative))
        m_levels.pop_back();
    if (!m_levels.empty() && m_levels.back().relative.size() == relative.size()) {
        if (m_written && !m_levels.back().prepared)
            prepare(m_levels.back());
        return &m_levels.back().dir;
    }
    if (!m_written && !m_missing.empty() && isAtOrBelow(relative, m_missing))
        return platform::posixError(ENOENT);

    // Folder by folder from the deepest one open.
    std::size_t start = m_levels.empty() ? 0 : m_levels.back().relative.size() + 1;
    for (;;) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string name(relative.substr(start, end - start));
        const std::string_view reached = relative.substr(0, end);
        Level* parent = m_levels.empty() ? nullptr : &m_levels.back();
        bool made = false;
        auto opened = m_written ? openToWrite(parent, name, reached, made)
                                : m_fileSystem.openDirectory(parent ? parent->dir : m_root, name);
        if (!opened) {
            const int code = opened.error().value();
            if (!m_written && (code == ENOENT || code == ENOTDIR))
                m_missing = reached;
            return opened.error();
        }
        // Past the depth held, a folder takes its parent's place.
        if (m_levels.size() >= kHeldLevels)
            m_levels.pop_back();
        m_levels.push_back({std::string(reached), std::move(*opened), made, false});
        if (end == relative.size())
            break;
        start = end + 1;
    }
    if (m_written)
        prepare(m_levels.back());
    return &m_levels.back().dir;
}

platform::PosixResult<FileStatus> FolderCache::status(std::string_view relative)
{
    const auto [folderPath, name] = split(relative);
    return status(folderPath, name);
}

platform::PosixResult<FileStatus> FolderCache::status(std::string_view folderPath, std::string_view name)
{
    const auto parent = folder(folderPath);
    if (parent)
        return m_fileSystem.status(**parent, path(name));
    // A missing folder holds nothing: a first run asks for every entry of folders not made yet.
    if (parent.error() == std::errc::no_such_file_or_directory)
        return parent.error();
    // For the error of the whole path.
    return m_fileSystem.status(m_root, folderPath.empty() ? path(name) : path(folderPath) / name);
}

platform::PosixResult<Directory> FolderCache::openToWrite(Level* parent, const std::string& name,
                                                          std::string_view relative, bool& made)
{
    const Directory& base = parent ? parent->dir : m_root;
    const auto create = [&]() -> std::error_code {
        // A new entry changes the folder above it, which must let the process write into it.
        if (parent && !parent->prepared)
            prepare(*parent);
        const std::error_code error = m_fileSystem.createDirectory(base, name, platform::kOwnerOnlyFolderMode);
        made = !error;
        // Made by another of the run's threads meanwhile: opened as it is.
        return error == std::errc::file_exists ? std::error_code() : error;
    };
    // A folder this run made holds only what it put there: what it needs below is made at once.
    if (parent && parent->made) {
        if (const std::error_code error = create())
            return error;
    }
    auto opened = m_fileSystem.openDirectory(base, name);
    if (!opened && opened.error() == std::errc::no_such_file_or_directory && !made) {
        if (const std::error_code error = create())
            return error;
        opened = m_fileSystem.openDirectory(base, name);
    }
    if (!opened && opened.error() == std::errc::permission_denied) {
        // A folder on the way closed to its owner.
        if (const auto status = m_fileSystem.status(base, name); status && status->isDirectory())
            m_written->openUpFolder(m_fileSystem, base, name, *status, relative);
        opened = m_fileSystem.openDirectory(base, name);
    }
    if (opened && m_written->checksSpellings()) {
        if (made) {
            m_written->made(relative);
        } else if (!m_written->isOwnSpelling(relative)) {
            // Neither the backup's nor made by the run: made by another of its threads meanwhile,
            // or the drive takes the name for another folder's, which is nothing of this one's.
            const auto names = m_fileSystem.listDirectory(base);
            if (!names || std::find(names->begin(), names->end(), name) == names->end())
                return platform::posixError(EEXIST);
            m_written->made(relative);
        }
    }
    return opened;
}

void FolderCache::prepare(Level& level)
{
    level.prepared = true;
    m_written->add(level.relative);
    if (level.made && madeFoldersAreOpen())
        return;
    if (const auto status = m_fileSystem.status(level.dir))
        m_written->openUpFolder(m_fileSystem, level.dir, {}, *status, level.relative);
}

} // namespace larkfold
