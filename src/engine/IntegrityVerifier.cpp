#include "engine/IntegrityVerifier.h"

#include "copy/FileNames.h"
#include "copy/MissingPaths.h"
#include "engine/EngineLog.h"
#include "engine/FileDigester.h"
#include "engine/FolderReadAhead.h"
#include "platform/Clock.h"
#include "platform/FreedMemory.h"
#include "platform/IndicesWhere.h"
#include "platform/JsonFwd.h"
#include "platform/Log.h"
#include "platform/Utf8.h"
#include "store/BackupProfile.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>

namespace larkfold {
namespace {

using platform::Directory;
using Database = FingerprintDatabase;
namespace fs = std::filesystem;

constexpr qint64 kSecondsPerDay = 86400;
// The folder is looked at again after this many removals, so a drive that goes away mid-walk
// stops the walk instead of emptying the database.
constexpr int kPruneRecheckInterval = 100;
// The folders on the way to the one the pruning looks into that stay open.
constexpr std::size_t kOpenFolderLevels = 16;
// A long list of the backup's files is looked up in the database on up to this many threads:
// the lookups mostly wait on memory, so each thread added helps (on 8 cores 8 take 0.1 s where 4
// take 0.2 s for 1.35 million files).
constexpr std::size_t kCatchUpLookupThreads = 8;

QString errorText(const std::error_code& error)
{
    return QString::fromStdString(error.message());
}

// What a look at a path below the backup folder found; `unknown` carries why it could not tell.
struct Presence {
    enum Kind { present, absent, unknown } kind;
    std::error_code error;
};

// Whether anything is at `relative` below the backup folder. Only a plain "not there" counts as
// absent; an error such as EACCES or EIO is unknown and keeps the entry, so a flaky drive never
// prunes fingerprints.
Presence presence(platform::FileSystem& fileSystem, const Directory& dir, const std::string& relative)
{
    const auto status = fileSystem.status(dir, relative);
    if (status)
        return {Presence::present, {}};
    switch (status.error().value()) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:  // behind a symbolic link: nothing of the backup's is there
    case EINVAL: // absolute or with "..": never inside the backup folder
        return {Presence::absent, {}};
    default:
        return {Presence::unknown, status.error()};
    }
}

// A path whose every component names an entry of the folder before it: relative, with no empty,
// "." or ".." component and no NUL byte. Its folder's listing tells whether it is there.
bool isPlainPath(std::string_view path)
{
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return false;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == path.size())
            return true;
        start = end + 1;
    }
}

bool isAtOrBelow(std::string_view folder, std::string_view ancestor)
{
    return ancestor.empty() || folder == ancestor
        || (folder.size() > ancestor.size() && folder.starts_with(ancestor) && folder[ancestor.size()] == '/');
}

// The folder of a path ("" at the top) and its name.
std::pair<std::string_view, std::string_view> splitPath(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {{}, path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// Where the paths of a walk in key order stand, from one listing of each folder: a name its
// folder lists is there without a look of its own, which for a large backup is most of the time
// of a walk. In key order a folder's paths come in one run, its subfolders' inside it, so only
// the folders on the way to the current one are kept, and each folder is listed once.
class FolderListings {
public:
    // `folders` are those the walk will ask for, in its order (foldersInKeyOrder), listed ahead of it.
    FolderListings(platform::FileSystem& fileSystem, const Directory& root, std::vector<std::string> folders)
        : m_fileSystem(fileSystem), m_root(root), m_readAhead(fileSystem, root, std::move(folders))
    {
    }

    // Whether the folder of `path` lists its name: then something is there.
    bool lists(std::string_view path)
    {
        if (!isPlainPath(path))
            return false;
        const auto [folder, name] = splitPath(path);
        const Listing& listing = listingOf(folder);
        return listing.listed && std::binary_search(listing.names.begin(), listing.names.end(), name);
    }

    // The look at the path itself, which an unlisted name needs: a drive that ignores case finds it
    // under another spelling. Made from its folder when that is open.
    Presence lookAt(std::string_view path)
    {
        if (isPlainPath(path)) {
            const auto [folder, name] = splitPath(path);
            const Listing& listing = listingOf(folder);
            if (listing.opened.isOpen())
                return presence(m_fileSystem, listing.opened, std::string(name));
            if (folder.empty())
                return presence(m_fileSystem, m_root, std::string(name));
        }
        return presence(m_fileSystem, m_root, std::string(path));
    }

private:
    struct Listing {
        std::string folder; // "" for the root
        Directory opened;   // not open for the root, nor when the folder could not be opened
        std::vector<std::string> names; // sorted
        bool listed = false;
    };

    const Listing& listingOf(std::string_view folder)
    {
        while (!m_path.empty() && !isAtOrBelow(folder, m_path.back().folder))
            m_path.pop_back();
        if (!m_path.empty() && m_path.back().folder == folder)
            return m_path.back();
        Listing listing;
        listing.folder = folder;
        const Directory* dir = &m_root;
        if (!folder.empty()) {
            // From the nearest folder on the way that is still open: down a deep chain of folders
            // each is one step from the one before, not a walk from the top.
            const Listing* from = nullptr;
            for (auto it = m_path.rbegin(); !from && it != m_path.rend(); ++it)
                from = it->opened.isOpen() ? &*it : nullptr;
            const std::string_view below = from ? folder.substr(from->folder.size() + 1) : folder;
            auto opened = m_fileSystem.openDirectory(from ? from->opened : m_root, std::string(below));
            if (opened) {
                listing.opened = std::move(*opened);
                dir = &listing.opened;
            }
        }
        // Asked even when the folder did not open, so the read-ahead keeps step with the walk.
        if (auto names = m_readAhead.listing(folder, folder.empty() || listing.opened.isOpen() ? dir : nullptr)) {
            listing.names = std::move(*names);
            listing.listed = true;
        }
        // Only the folders nearest the current one keep their descriptors, however deep a planted
        // database's paths lead.
        if (m_path.size() >= kOpenFolderLevels)
            m_path[m_path.size() - kOpenFolderLevels].opened = Directory();
        return m_path.emplace_back(std::move(listing));
    }

    platform::FileSystem& m_fileSystem;
    const Directory& m_root;
    FolderReadAhead m_readAhead;
    std::vector<Listing> m_path; // each folder inside the one before it
};

// The folders FolderListings lists on a walk of the database in key order, in the order it lists them.
std::vector<std::string> foldersInKeyOrder(Database& database)
{
    std::vector<std::string> folders;
    std::vector<std::size_t> path; // as FolderListings keeps it, by index in `folders`
    database.forEach([&](std::string_view key, const Database::Entry&) {
        if (!isPlainPath(key))
            return;
        const std::string_view folder = splitPath(key).first;
        while (!path.empty() && !isAtOrBelow(folder, folders[path.back()]))
            path.pop_back();
        if (!path.empty() && folders[path.back()] == folder)
            return;
        path.push_back(folders.size());
        folders.emplace_back(folder);
    });
    return folders;
}

// The key text of a relative path; none for a name JSON cannot hold as it is.
// Whether a relative path can be a key of the database: names that are not UTF-8 cannot be written in JSON.
bool isKey(std::string_view relativePath)
{
    if (relativePath.empty())
        return false;
    // Most paths are ASCII, which needs no decoding.
    if (std::all_of(relativePath.begin(), relativePath.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; }))
        return true;
    return platform::decodeUtf8(relativePath).has_value();
}

// The indices in `listed` of the paths that can be keys and have no entry, in list order; a stop
// leaves the rest out.
std::vector<std::size_t> withoutEntry(const Database& database, const PathList& listed, std::size_t perThread,
                                      const platform::CancelToken& cancel)
{
    return platform::indicesWhere(listed.size(), perThread, kCatchUpLookupThreads, [&](std::size_t index) {
        // Each thread's path made whole in its own buffer, kept from one look-up to the next.
        thread_local std::string whole;
        const std::string_view relativePath = listed[index].compose(whole);
        return !cancel.isCancelled() && !database.find(relativePath) && isKey(relativePath);
    });
}

QDateTime dateOf(std::int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

std::int64_t secondsOf(const QDateTime& date)
{
    return date.toSecsSinceEpoch();
}

// One entry as the sample order sees it: the last check, then the code-point order of the
// composed name, so a name in either Unicode form sorts the same.
struct Candidate {
    std::string_view path;
    const Database::Entry* entry;
    std::string composed; // of a name that is not plain ASCII, whose own bytes are the order otherwise

    Candidate(std::string_view path, const Database::Entry& entry) : path(path), entry(&entry)
    {
        if (!isAscii(path))
            composed = QString::fromUtf8(path.data(), qsizetype(path.size()))
                           .normalized(QString::NormalizationForm_C)
                           .toUtf8()
                           .toStdString();
    }
    std::string_view order() const { return composed.empty() ? path : std::string_view(composed); }
};

// Never-checked entries first (kNever is below any date), then the oldest check; ties by name.
bool comesBefore(const Candidate& a, const Candidate& b)
{
    if (a.entry->lastVerifiedAt != b.entry->lastVerifiedAt)
        return a.entry->lastVerifiedAt < b.entry->lastVerifiedAt;
    if (a.order() != b.order())
        return a.order() < b.order();
    return a.path < b.path;
}

// The first `count` entries in sample order, in that order. Only entries that may still belong
// among them have their names composed, so a large database costs a pass and little else.
std::vector<Candidate> firstInSampleOrder(Database& database, std::size_t count)
{
    std::vector<Candidate> heap; // the best so far, the last of them on top
    if (count == 0)
        return heap;
    heap.reserve(count + 1);
    database.forEach([&](std::string_view path, const Database::Entry& entry) {
        if (heap.size() == count && entry.lastVerifiedAt > heap.front().entry->lastVerifiedAt)
            return;
        Candidate candidate(path, entry);
        if (heap.size() == count) {
            if (!comesBefore(candidate, heap.front()))
                return;
            std::pop_heap(heap.begin(), heap.end(), comesBefore);
            heap.pop_back();
        }
        heap.push_back(std::move(candidate));
        std::push_heap(heap.begin(), heap.end(), comesBefore);
    });
    std::sort_heap(heap.begin(), heap.end(), comesBefore);
    return heap;
}

// The sample: entries in sample order up to the limits' count, ending with the entry that
// reaches the byte total.
std::vector<std::string> selectSample(Database& database, const IntegrityVerifier::Limits& limits)
{
    std::vector<std::string> sample;
    std::int64_t totalBytes = 0;
    for (const Candidate& candidate : firstInSampleOrder(database, std::size_t(std::max(limits.sampleSize, 0)))) {
        sample.emplace_back(candidate.path);
        const std::int64_t size = std::max<std::int64_t>(candidate.entry->fileSize, 0);
        if (size >= limits.maxBytesPerCheck - totalBytes)
            break;
        totalBytes += size;
    }
    return sample;
}

// The folders that could not be looked into, none inside another: what was found below one of
// them counts for it.
std::vector<IntegrityVerifier::Pruning::Unchecked>
outermostFolders(std::map<std::string, IntegrityVerifier::Pruning::Unchecked, std::less<>> folders)
{
    // Key order puts every folder after those that hold it.
    std::map<std::string, IntegrityVerifier::Pruning::Unchecked, std::less<>> outermost;
    for (auto& [folder, unchecked] : folders) {
        IntegrityVerifier::Pruning::Unchecked* holder = nullptr;
        for (std::string_view up = folder; !holder && !up.empty();) {
            const std::size_t slash = up.rfind('/');
            up = slash == std::string_view::npos ? std::string_view() : up.substr(0, slash);
            if (const auto found = outermost.find(up); found != outermost.end())
                holder = &found->second;
        }
        if (holder)
            holder->entries += unchecked.entries;
        else
            outermost.emplace(folder, std::move(unchecked));
    }
    std::vector<IntegrityVerifier::Pruning::Unchecked> list;
    for (auto& [folder, unchecked] : outermost)
        list.push_back(std::move(unchecked));
    return list;
}

} // namespace

QString IntegrityVerifier::IntegrityResult::summary(const QDateTime& now) const
{
    if (totalTracked < 1)
        return QStringLiteral("No files are being checked yet.");
    if (neverVerified >= 1)
        return QStringLiteral("%1 %2 still waiting for a first check.")
            .arg(neverVerified)
            .arg(neverVerified == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    if (!oldestVerifiedAt)
        return QStringLiteral("Every file has been checked.");
    const qint64 days = oldestVerifiedAt->secsTo(now) / kSecondsPerDay;
    if (days < 1)
        return QStringLiteral("Every file checked today.");
    if (days == 1)
        return QStringLiteral("Every file checked within the last day.");
    return QStringLiteral("Every file checked within the last %1 days.").arg(days);
}

IntegrityVerifier::IntegrityVerifier(platform::FileSystem& fileSystem)
    : IntegrityVerifier(fileSystem, Limits{})
{
}

IntegrityVerifier::IntegrityVerifier(platform::FileSystem& fileSystem, Limits limits)
    : IntegrityVerifier(fileSystem, limits, platform::systemWallClock())
{
}

IntegrityVerifier::IntegrityVerifier(platform::FileSystem& fileSystem, Limits limits,
                                     const platform::WallClock& wallClock)
    : m_fileSystem(fileSystem)
    , m_limits(limits)
    , m_wallClock(wallClock)
    , m_databases(fileSystem, limits.maxDatabaseBytes, wallClock)
{
}

void IntegrityVerifier::recordHashes(const PathList& relativePaths, const Directory& destination, const fs::path& trash)
{
    if (relativePaths.empty())
        return;
    recordHashes(relativePaths, {}, destination, trash, {});
}

void IntegrityVerifier::recordHashes(const PathList& copied, const PathList& listed, const Directory& destination,
                                     const fs::path& trash, const platform::CancelToken& cancel,
                                     const std::vector<HeldTime>& heldTimes)
{
    if (copied.empty() && listed.empty())
        return;
    const DatabaseHold hold(*this);
    Database* database = m_databases.load(destination, trash);
    if (!database)
        return;
    FileDigester digester(m_fileSystem);
    bool changed = false;
    HeldTimeRecord::Times sourceTimes;
    for (const HeldTime& held : heldTimes)
        sourceTimes.insert_or_assign(held.relativePath, held.sourceModified);
    // Returns the size of the file it fingerprinted; none when it could not.
    const auto record = [&](std::string_view relativePath) -> std::optional<std::int64_t> {
        if (!isKey(relativePath)) {
            qCWarning(lcIntegrityVerifier, "Not fingerprinting %s: its name is not valid UTF-8",
                      qUtf8Printable(platform::privateArg(fs::path(relativePath))));
            return std::nullopt;
        }
        platform::FileStatus status;
        const auto file = m_fileSystem.openFileForReading(destination, fs::path(relativePath), status);
        const std::optional<std::string> hex = file && status.isRegular() ? digester.sha256Hex(*file) : std::nullopt;
        const auto digest = hex ? Database::digestFromHex(*hex) : std::nullopt;
        if (!digest) {
            // A fingerprint of the old content would report the fresh copy as damaged.
            changed |= database->erase(relativePath);
            return std::nullopt;
        }
        database->set(relativePath, {*digest, status.size, secondsOf(m_wallClock.now()), Database::kNever});
        if (!sourceTimes.empty()) {
            if (const auto held = sourceTimes.find(relativePath); held != sourceTimes.end())
                database->setSourceModified(relativePath, held->second);
        }
        changed = true;
        return status.size;
    };

    // First the files earlier runs left without one, so a long row of stopped runs cannot keep
    // them waiting; bounded, so a large backlog costs each run only a share.
    std::string whole;
    const std::vector<std::size_t> lacking =
        listed.empty() ? std::vector<std::size_t>() : withoutEntry(*database, listed, m_limits.catchUpLookupsPerThread, cancel);
    if (!lacking.empty()) {
        PathList lackingPaths;
        lackingPaths.reserve(lacking.size());
        for (const std::size_t index : lacking)
            lackingPaths.push_back(listed[index]);
        // Those this run copied get theirs below.
        const auto exact = [](std::string_view part) { return std::string(part); };
        const std::vector<std::size_t> notCopied =
            pathsMissingFrom(lackingPaths, copied, exact, m_limits.catchUpLookupsPerThread, kCatchUpLookupThreads);
        int caughtUpFiles = 0;
        std::int64_t caughtUpBytes = 0;
        for (const std::size_t index : notCopied) {
            if (cancel.isCancelled() || caughtUpFiles >= m_limits.catchUpFilesPerRun
                || caughtUpBytes >= m_limits.catchUpBytesPerRun)
                break;
            const std::string_view relativePath = lackingPaths[index].compose(whole);
            // A path listed twice got its entry the first time.
            if (database->find(relativePath))
                continue;
            if (const auto size = record(relativePath)) {
                ++caughtUpFiles;
                caughtUpBytes += *size;
            }
        }
    }
    for (const PathList::Entry relativePath : copied) {
        if (cancel.isCancelled())
            break;
        record(relativePath.compose(whole));
    }
    if (changed)
        m_databases.save(*database, destination);
}

IntegrityVerifier::Pruning IntegrityVerifier::pruneMissing(const Directory& destination, const fs::path& trash,
                                                           PruneSave save)
{
    // Only a hold of the caller's keeps the database beyond this call.
    const bool held = m_databases.isHeld();
    const DatabaseHold hold(*this);
    Pruning pruning;
    Database* database = m_databases.load(destination, trash);
    if (!database || database->empty())
        return pruning;
    FolderListings listings(m_fileSystem, destination, foldersInKeyOrder(*database));
    std::map<std::string, Pruning::Unchecked, std::less<>> unchecked;
    int& removed = pruning.removed;
    database->removeWhere([&](std::string_view path, const Database::Entry&) {
        if (listings.lists(path))
            return Database::Verdict::keep;
        if (removed % kPruneRecheckInterval == 0 && !m_fileSystem.isStillAtPath(destination))
            return Database::Verdict::stop;
        const Presence look = listings.lookAt(path);
        if (look.kind == Presence::unknown) {
            const std::string_view folder = path.substr(0, std::min(path.rfind('/'), path.size()));
            auto it = unchecked.find(folder);
            if (it == unchecked.end())
                it = unchecked.emplace(std::string(folder), Pruning::Unchecked{std::string(folder), 0, look.error}).first;
            ++it->second.entries;
        }
        if (look.kind != Presence::absent)
            return Database::Verdict::keep;
        ++removed;
        return Database::Verdict::remove;
    });
    // Saving a large database costs about as much as pruning it; entries of gone files that stay
    // in the file are only pruned again.
    if (removed > 0 && save == PruneSave::withNextSave && held)
        m_databases.changedUnsaved();
    else if (removed > 0)
        m_databases.save(*database, destination);
    pruning.unchecked = outermostFolders(std::move(unchecked));
    return pruning;
}

void IntegrityVerifier::preload(const Directory& destination, const fs::path& trash,
                                const platform::CancelToken& cancel)
{
    if (m_databases.isHeld())
        m_databases.load(destination, trash, cancel);
}

HeldTimeRecord::Times IntegrityVerifier::heldTimes(const Directory& destination, const fs::path& trash,
                                                   const platform::CancelToken& cancel)
{
    const DatabaseHold hold(*this);
    const Database* database = m_databases.load(destination, trash, cancel);
    return database ? database->sourceTimes() : HeldTimeRecord::Times();
}

std::optional<QDateTime> IntegrityVerifier::lastCheckDate(const Directory& destination) const
{
    // An oversized one is no date either; the next check's time replaces it.
    const auto bytes =
        m_fileSystem.readWholeFile(destination, std::string(kLastCheckFileName), m_limits.maxLastCheckBytes);
    const std::optional<QString> text = bytes ? platform::decodeUtf8(*bytes) : std::nullopt;
    if (!text)
        return std::nullopt;
    return platform::decodeDate(text->trimmed().toStdString());
}

bool IntegrityVerifier::isCheckDue(const Directory& destination) const
{
    if (m_fileSystem.holdsOtherThanRegularFile(destination, std::string(kLastCheckFileName)))
        return false;
    const std::optional<QDateTime> last = lastCheckDate(destination);
    return !last || last->secsTo(m_wallClock.now()) > kSecondsPerDay;
}

std::vector<std::string> IntegrityVerifier::foreignItems(const Directory& destination) const
{
    std::vector<std::string> names;
    for (const std::string_view name : {kHashesFileName, kLastCheckFileName}) {
        if (m_fileSystem.holdsOtherThanRegularFile(destination, std::string(name)))
            names.emplace_back(name);
    }
    return names;
}

std::optional<IntegrityVerifier::IntegrityResult>
IntegrityVerifier::verifySample(const Directory& destination, const fs::path& trash, const platform::CancelToken& cancel)
{
    std::optional<IntegrityResult> result;
    {
        const DatabaseHold hold(*this);
        if (Database* database = m_databases.load(destination, trash)) {
            result = verifySample(*database, destination, cancel);
            if (m_databases.hasUnsavedChanges())
                m_databases.save(*database, destination);
        }
    }
    // The database of a large backup is the largest thing a resting program held; a hold gives
    // it back when it ends.
    if (!m_databases.isHeld())
        platform::releaseFreedMemory();
    return result;
}

IntegrityVerifier::IntegrityResult IntegrityVerifier::verifySample(Database& database, const Directory& destination,
                                                                   const platform::CancelToken& cancel)
{
    IntegrityResult result;
    if (database.empty()) {
        result.timestamp = m_wallClock.now();
        return result;
    }

    FileDigester digester(m_fileSystem);
    std::vector<std::string> checked;
    for (const std::string& key : selectSample(database, m_limits)) {
        if (cancel.isCancelled())
            break;
        if (presence(m_fileSystem, destination, key).kind == Presence::absent) {
            result.missing.push_back(key);
            continue;
        }
        const auto file = m_fileSystem.openFile(destination, key, platform::OpenMode::read);
        const std::optional<std::string> digest = file ? digester.sha256Hex(*file) : std::nullopt;
        if (digest && *digest == Database::hexOf(database.find(key)->sha256))
            ++result.verified;
        else
            result.corrupted.push_back(key);
        checked.push_back(key);
    }

    // A damaged file is marked too, so it moves to the back of the next sample instead of
    // being re-read every day; a missing one stays in front until pruning removes it.
    if (!checked.empty()) {
        const std::int64_t now = secondsOf(m_wallClock.now());
        for (const std::string& key : checked)
            database.find(key)->lastVerifiedAt = now;
        m_databases.save(database, destination);
    }

    result.timestamp = m_wallClock.now();
    result.totalTracked = int(database.size());
    std::int64_t oldest = std::numeric_limits<std::int64_t>::max();
    database.forEach([&](std::string_view, const Database::Entry& entry) {
        if (entry.lastVerifiedAt == Database::kNever)
            ++result.neverVerified;
        oldest = std::min(oldest, entry.lastVerifiedAt);
    });
    if (result.neverVerified == 0)
        result.oldestVerifiedAt = dateOf(oldest);
    return result;
}

void IntegrityVerifier::recordCheckTime(const Directory& destination)
{
    const std::string name(kLastCheckFileName);
    // The write would replace a link or a FIFO standing there: not ours to remove.
    const std::error_code error = m_fileSystem.holdsOtherThanRegularFile(destination, name)
                                    ? platform::posixError(EEXIST)
                                    : m_fileSystem.writeFileAtomically(
                                          destination, name, platform::encodeDate(m_wallClock.now()));
    if (error)
        qCCritical(lcIntegrityVerifier, "Failed to write last-check timestamp: %s", qUtf8Printable(errorText(error)));
}

} // namespace larkfold
