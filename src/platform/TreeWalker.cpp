#include "platform/TreeWalker.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace larkfold::platform {
namespace {

constexpr std::size_t kListingBufferBytes = 64 * 1024;
// Folders this deep and less keep their descriptors for the whole walk; deeper ones only while
// the walk is in them.
constexpr std::size_t kHeldLevels = 16;
// The longest relative path of a folder the walk enters: far beyond any real tree.
constexpr std::size_t kMaxRelativePathBytes = 32 * 1024;

EntryType typeFromDirent(unsigned char type)
{
    switch (type) {
    case DT_REG: return EntryType::regularFile;
    case DT_DIR: return EntryType::directory;
    case DT_LNK: return EntryType::symlink;
    case DT_UNKNOWN: return EntryType::unknown;
    default: return EntryType::other;
    }
}

EntryType typeFromMode(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryType::regularFile;
    if (S_ISDIR(mode))
        return EntryType::directory;
    if (S_ISLNK(mode))
        return EntryType::symlink;
    return EntryType::other;
}

std::optional<EntryStatus> statEntry(int parentFd, const char* name, int& error)
{
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        return std::nullopt;
    }
    return EntryStatus{typeFromMode(st.st_mode),
                       static_cast<std::int64_t>(st.st_size),
                       static_cast<std::int64_t>(st.st_mtim.tv_sec),
                       static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                       static_cast<std::uint32_t>(st.st_mode & 07777),
                       static_cast<std::uint32_t>(st.st_uid),
                       static_cast<std::uint32_t>(st.st_gid),
                       static_cast<std::int64_t>(st.st_ctim.tv_sec),
                       static_cast<std::int64_t>(st.st_ctim.tv_nsec),
                       static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino)};
}

// One folder of the walk: its descriptor and its listing, packed as (type byte, name, NUL)
// records so a folder costs one allocation.
struct Frame {
    int fd = -1; // -1 while the walk is below a deep folder, which then gives up its descriptor
    FolderIdentity identity; // known for deep folders, which are opened again by name
    std::string listing;
    std::size_t next = 0;
    std::size_t prefixLength = 0; // length of the relative path of the folder plus its "/"
    bool reported = false;        // already among the unreadable folders
    // The second pass over the listing, into the sub-folders the first one chose.
    bool descending = false;
};

// Marks a listed sub-folder the visitor chose to walk into, in place of its type byte.
constexpr char kDescendMark = char(0xFF);

std::optional<FolderIdentity> identityOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return FolderIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

int openFolderAt(int dirFd, const char* name)
{
    return ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void reportUnreadable(WalkOutcome& outcome, Frame& frame, const std::string& relative, int error)
{
    if (frame.reported)
        return;
    frame.reported = true;
    const std::size_t length = frame.prefixLength == 0 ? 0 : frame.prefixLength - 1;
    outcome.unreadableFolders.push_back({relative.substr(0, length), error});
}

// Reads the whole listing of `frame.fd`. Returns 0, or the errno of a read that failed part way
// (what was read before it stays listed).
int readListing(Frame& frame, std::vector<char>& buffer)
{
    int failure = 0;
    for (;;) {
        const ssize_t got = ::getdents64(frame.fd, buffer.data(), buffer.size());
        if (got == 0)
            return failure;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        for (ssize_t offset = 0; offset < got;) {
            const auto* record = reinterpret_cast<const dirent64*>(buffer.data() + offset);
            offset += record->d_reclen;
            const std::string_view name(record->d_name);
            if (name == "." || name == "..")
                continue;
            // A name no path can be made of (a damaged disk, a broken driver) is left out,
            // and the folder counts as not fully read.
            if (name.empty() || name.find('/') != std::string_view::npos) {
                failure = EINVAL;
                continue;
            }
            frame.listing.push_back(static_cast<char>(record->d_type));
            frame.listing.append(name);
            frame.listing.push_back('\0');
        }
    }
}

// Opens again the folder on top of `stack`, whose descriptor was given up while the walk was
// below it: through ".." of the folder just left when that still leads back to it, else name by
// name from the deepest folder still open, never following a link and checking that each folder
// on the way is the one walked before, so a folder swapped meanwhile cannot lead the walk
// elsewhere. Returns 0, or why it could not.
int reopen(std::vector<Frame>& stack, int leftFd, const std::string& relative)
{
    Frame& frame = stack.back();
    if (leftFd >= 0) {
        const int fd = openFolderAt(leftFd, "..");
        if (fd >= 0 && identityOf(fd) == frame.identity) {
            frame.fd = fd;
            return 0;
        }
        if (fd >= 0)
            ::close(fd);
    }
    std::size_t held = stack.size() - 1;
    while (stack[held].fd < 0)
        --held;
    int current = stack[held].fd;
    int owned = -1;
    for (std::size_t level = held + 1; level < stack.size(); ++level) {
        const std::size_t start = stack[level - 1].prefixLength;
        const std::string name = relative.substr(start, stack[level].prefixLength - 1 - start);
        const int next = openFolderAt(current, name.c_str());
        const int error = next < 0 ? errno : identityOf(next) == stack[level].identity ? 0 : ENOENT;
        if (owned >= 0)
            ::close(owned);
        if (error != 0) {
            if (next >= 0)
                ::close(next);
            return error;
        }
        current = owned = next;
    }
    frame.fd = owned;
    return 0;
}

// Opens the sub-folder `name` of the folder on top of `stack`, whose relative path is `relative`,
// and puts it on the stack with its listing; a folder gone or replaced since the listing is passed over.
void descendInto(std::vector<Frame>& stack, WalkOutcome& outcome, std::vector<char>& buffer, std::string& relative,
                 const char* name, const WalkOptions& options)
{
    Frame& frame = stack.back();
    // No real tree comes near; below a planted one every path would be longer still.
    if (relative.size() >= kMaxRelativePathBytes) {
        outcome.unreadableFolders.push_back({relative, ENAMETOOLONG});
        return;
    }
    const int fd = openFolderAt(frame.fd, name);
    if (fd < 0) {
        // Gone, or replaced by a file or a link since the listing: nothing of it to walk.
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
            outcome.unreadableFolders.push_back({relative, errno});
        return;
    }
    const bool deep = stack.size() >= kHeldLevels;
    std::optional<FolderIdentity> identity;
    if (deep || !options.foldersToLeaveOut.empty())
        identity = identityOf(fd);
    if (identity
        && std::find(options.foldersToLeaveOut.begin(), options.foldersToLeaveOut.end(), *identity)
               != options.foldersToLeaveOut.end()) {
        ::close(fd);
        outcome.leftOutFolders.push_back(relative);
        return;
    }
    if (deep && !identity) {
        const int error = errno;
        ::close(fd);
        outcome.unreadableFolders.push_back({relative, error});
        return;
    }
    Frame child{fd, identity.value_or(FolderIdentity{}), {}, 0, relative.size() + 1};
    relative.push_back('/');
    if (const int failure = readListing(child, buffer))
        reportUnreadable(outcome, child, relative, failure);
    // Below the first levels a folder gives up its descriptor until the walk comes back to it,
    // so a deep tree holds a bounded number, whatever its depth.
    if (stack.size() > kHeldLevels) {
        ::close(frame.fd);
        frame.fd = -1;
    }
    stack.push_back(std::move(child)); // `frame` is not used after this
}

} // namespace

const std::optional<EntryStatus>& TreeEntry::status() const
{
    if (!m_statusRead) {
        m_statusRead = true;
        m_status = statEntry(m_parentFd, m_name.data(), m_statusError);
    }
    return m_status;
}

bool TreeEntry::folderListsFile(const std::function<bool(std::string_view name)>& test) const
{
    for (std::size_t at = 0; at < m_listing.size();) {
        // A folder chosen for the walk carries kDescendMark in place of its type, which is no file's.
        const EntryType type = typeFromDirent(static_cast<unsigned char>(m_listing[at]));
        const char* name = m_listing.data() + at + 1; // ends with the listing's NUL
        const std::string_view nameView(name);
        at += nameView.size() + 2;
        if ((type != EntryType::regularFile && type != EntryType::unknown) || !test(nameView))
            continue;
        int error = 0;
        if (type == EntryType::regularFile)
            return true;
        if (const auto status = statEntry(m_parentFd, name, error); status && status->type == EntryType::regularFile)
            return true;
    }
    return false;
}

WalkOutcome TreeWalker::walk(const std::filesystem::path& root, const Visitor& visit, const WalkOptions& options)
{
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return walkOpened(rootFd, errno, visit, options);
}

WalkOutcome TreeWalker::walk(const Directory& root, const Visitor& visit, const WalkOptions& options)
{
    // A descriptor of its own, so the listing has its own offset and the walk may close it.
    const int rootFd = root.isOpen() ? ::openat(root.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    return walkOpened(rootFd, root.isOpen() ? errno : EBADF, visit, options);
}

WalkOutcome TreeWalker::walkOpened(int rootFd, int openError, const Visitor& visit, const WalkOptions& options)
{
    WalkOutcome outcome;
    std::vector<char> buffer(kListingBufferBytes);
    std::vector<Frame> stack;
    std::string relative;

    if (rootFd < 0) {
        outcome.unreadableFolders.push_back({"", openError});
        return outcome;
    }
    outcome.rootOpened = true;
    stack.emplace_back().fd = rootFd;
    if (const int failure = readListing(stack.back(), buffer))
        reportUnreadable(outcome, stack.back(), relative, failure);

    while (!stack.empty()) {
        if (options.cancel.isCancelled()) {
            outcome.cancelled = true;
            for (const Frame& open : stack) {
                if (open.fd >= 0)
                    ::close(open.fd);
            }
            return outcome;
        }
        Frame& frame = stack.back();
        if (frame.next >= frame.listing.size() && !frame.descending && options.entriesBeforeSubfolders) {
            frame.descending = true;
            frame.next = 0;
            continue;
        }
        if (frame.next >= frame.listing.size()) {
            const int leftFd = frame.fd;
            stack.pop_back();
            if (!stack.empty() && stack.back().fd < 0) {
                if (const int error = reopen(stack, leftFd, relative)) {
                    // What the folder still held is not known: the rest of its listing is left.
                    reportUnreadable(outcome, stack.back(), relative, error);
                    stack.back().next = stack.back().listing.size();
                }
            }
            if (leftFd >= 0)
                ::close(leftFd);
            continue;
        }
        const std::size_t typeAt = frame.next;
        const auto direntType = static_cast<unsigned char>(frame.listing[typeAt]);
        const char* name = frame.listing.data() + typeAt + 1;
        const std::size_t nameLength = std::strlen(name);
        frame.next += nameLength + 2;
        if (frame.descending && frame.listing[typeAt] != kDescendMark)
            continue;
        relative.resize(frame.prefixLength);
        relative.append(name, nameLength);
        if (frame.descending) {
            descendInto(stack, outcome, buffer, relative, name, options);
            continue;
        }

        TreeEntry entry;
        entry.m_parentFd = frame.fd;
        entry.m_listing = frame.listing;
        entry.m_name = std::string_view(name, nameLength);
        entry.m_relativePath = relative;
        entry.m_type = typeFromDirent(direntType);
        if (entry.m_type == EntryType::unknown) {
            // Some file systems leave the type out of listings; ask the entry itself.
            const auto& status = entry.status();
            entry.m_type = status ? status->type : EntryType::unknown;
        }

        const bool descend = visit(entry);
        // A listed name that cannot be looked at (a folder readable but not searchable, a disk
        // error) is not known to be gone: its folder counts as not fully read.
        if (entry.m_statusRead && !entry.m_status && entry.m_statusError != ENOENT)
            reportUnreadable(outcome, frame, relative, entry.m_statusError);
        if (!descend || entry.m_type != EntryType::directory)
            continue;
        // Walked into once every entry of this folder was met, so a folder's entries come together.
        if (options.entriesBeforeSubfolders)
            frame.listing[typeAt] = kDescendMark;
        else
            descendInto(stack, outcome, buffer, relative, name, options);
    }
    return outcome;
}

} // namespace larkfold::platform
