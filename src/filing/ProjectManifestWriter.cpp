/*
 * Builds a list of a project folder's files and sizes, saves it as JSON inside that folder, and
 * later checks a copy of the project against it. makeManifest walks the tree once, keeping regular
 * files and recording what it leaves out: the backup trash, links, special files, unreadable
 * folders and folders left empty once clutter is dropped. encode and write turn only the kept
 * files, with the name and date, into the manifest file. check rebuilds a list of the copy with
 * the same filter, sorts each listed file into missing, wrong size or same size, and hashes each
 * same-size file in both the copy and the original to find changed content.
 */
#include "filing/ProjectManifestWriter.h"

#include "copy/FileOperationError.h"
#include "engine/FileDigester.h"
#include "filing/FilingText.h"
#include "platform/Json.h"
#include "platform/Paths.h"
#include "platform/TreeWalker.h"
#include "platform/Utf8.h"
#include "store/BackupProfile.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace larkfold {
namespace {

namespace fs = std::filesystem;
using platform::EntryType;
using platform::Json;

// The text before the last slash, or empty for a top-level entry: "a/b/c.txt" gives "a/b" and
// "c.txt" gives "", the key that stands for the project folder itself in the empty-folder test.
std::string parentOf(std::string_view relative)
{
    const std::size_t slash = relative.rfind('/');
    return std::string(slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash));
}

// Everything below `folder`: files, folders and links.
qsizetype itemsBelow(const fs::path& folder)
{
    qsizetype count = 0;
    platform::TreeWalker::walk(folder, [&](const platform::TreeEntry& entry) {
        ++count;
        // Every entry is counted, folders included, and only folders are descended into, so a link
        // adds one without its target being counted.
        return entry.type() == EntryType::directory;
    });
    return count;
}

// The SHA-256 of a regular file below `dir`, read without following links; none when it cannot be read.
std::optional<std::string> digestOf(platform::FileSystem& fileSystem, FileDigester& digester,
                                    const platform::PosixResult<platform::Directory>& dir, const std::string& relative)
{
    // A directory that could not be opened yields no digest, so check counts every file compared
    // against it as different.
    if (!dir)
        return std::nullopt;
    const auto file = fileSystem.openFile(*dir, relative, platform::OpenMode::read);
    if (!file)
        return std::nullopt;
    // The status is taken on the opened file, so the bytes hashed are those of the file just found
    // to be regular.
    const auto status = fileSystem.status(*file);
    if (!status || !status->isRegular())
        return std::nullopt;
    return digester.sha256Hex(*file);
}

} // namespace

ProjectManifestWriter::ProjectManifestWriter(platform::FileSystem& fileSystem) : m_fileSystem(fileSystem) {}

const ExclusionFilter& ProjectManifestWriter::clutterFilter()
{
    // Built once on first use and shared by every writer, so makeManifest and check always judge
    // clutter the same way and their lists stay comparable.
    static const ExclusionFilter filter = [] {
        NameSet ownNames = larkfoldMarkerFileNames();
        ownNames.emplace(kManifestFileName);
        ownNames.emplace(kTrashFolderName);
        // Patterns apply to files only, so a folder of the project is never left out.
        NameSet clutterFiles = desktopClutterFileNames();
        clutterFiles.emplace("*.xcuserstate");
        return ExclusionFilter(std::move(ownNames), std::move(clutterFiles),
                               exclusions(BackupProfile::standard).extensions, BackupProfile::standard);
    }();
    return filter;
}

ProjectManifest ProjectManifestWriter::makeManifest(const fs::path& folder, const QString& name,
                                                    const QDateTime& archivedAt,
                                                    const platform::CancelToken& cancel) const
{
    // The name and date are copied in as given; both lists start empty.
    ProjectManifest manifest{name, archivedAt, {}, {}};
    const ExclusionFilter& filter = clutterFilter();
    std::set<std::string> folders;
    // Parents of anything kept or left out; a folder in the walk that never appears here held
    // nothing but clutter.
    std::set<std::string> holdingSomething;
    // Marking the parent keeps a folder whose only content was left out from also being reported
    // as empty.
    const auto leaveOut = [&](const std::string& relative, LeftOutItem::Kind kind, qsizetype count = 0) {
        manifest.leftOut.push_back({relative, kind, count});
        holdingSomething.insert(parentOf(relative));
    };
    platform::WalkOptions options;
    options.cancel = cancel;
    const platform::WalkOutcome walked = platform::TreeWalker::walk(folder, [&](const platform::TreeEntry& entry) {
        const EntryType type = entry.type();
        const std::string relative(entry.relativePath());
        const bool isDirectory = type == EntryType::directory;
        // Tested before the filter, which also knows the trash folder's name, so the trash is
        // reported with its item count instead of being dropped unseen.
        if (isDirectory && entry.name() == kTrashFolderName) {
            leaveOut(relative, LeftOutItem::Kind::trashFolder, itemsBelow(folder / relative));
            return false;
        }
        if (type == EntryType::symlink || type == EntryType::other) {
            leaveOut(relative, type == EntryType::symlink ? LeftOutItem::Kind::link : LeftOutItem::Kind::specialFile);
            return false;
        }
        if (type != EntryType::regularFile && !isDirectory)
            return false; // gone since the listing
        if (filter.shouldExclude(entry.name(), isDirectory))
            return false; // clutter that nobody misses
        // Only kept entries mark their parent, so a folder holding just clutter such as a desktop
        // file is reported as an empty folder.
        holdingSomething.insert(parentOf(relative));
        if (isDirectory) {
            folders.insert(relative);
            return true;
        }
        const auto& status = entry.status();
        // A file whose status could not be read, or that is no longer regular, is skipped without
        // being listed anywhere.
        if (status && status->type == EntryType::regularFile)
            manifest.files.push_back({relative, status->size});
        return false;
    }, options);

    std::set<std::string> unreadable;
    for (const platform::UnreadableFolder& folderNotRead : walked.unreadableFolders) {
        // The set reports each unreadable folder once even when the walk names it more than once.
        if (unreadable.insert(folderNotRead.relativePath).second)
            manifest.leftOut.push_back({folderNotRead.relativePath, LeftOutItem::Kind::unreadableFolder, 0});
    }
    // A cancelled walk has not seen every folder's contents, so none of them is called empty.
    if (!walked.cancelled) {
        for (const std::string& relative : folders) {
            // An unreadable folder is already listed and its contents are unknown, so it is not
            // called empty too.
            if (!holdingSomething.contains(relative) && !unreadable.contains(relative))
                manifest.leftOut.push_back({relative, LeftOutItem::Kind::emptyFolder, 0});
        }
    }
    // Sorted by the path's byte order, so the result does not depend on the order the file system
    // listed entries.
    std::sort(manifest.files.begin(), manifest.files.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    std::sort(manifest.leftOut.begin(), manifest.leftOut.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    return manifest;
}

std::optional<std::string> ProjectManifestWriter::encode(const ProjectManifest& manifest, QString* error)
{
    Json files = Json::array();
    for (const ProjectManifest::Entry& entry : manifest.files) {
        // JSON text must be UTF-8, so the first path that is not stops encoding; the message is
        // only set when a place for it was given.
        if (!platform::decodeUtf8(entry.path)) {
            if (error)
                *error = QStringLiteral("the name of %1 isn't valid UTF-8 text")
                             .arg(quotedName(QString::fromUtf8(entry.path.data(), qsizetype(entry.path.size()))));
            return std::nullopt;
        }
        files.push_back(Json{{"bytes", entry.bytes}, {"path", entry.path}});
    }
    // Only files go into the document; what was left out is not written.
    const Json document{{"archivedAt", platform::encodeDate(manifest.archivedAt)},
                        {"files", std::move(files)},
                        {"name", manifest.name.toStdString()}};
    return platform::encodeJsonPretty(document);
}

std::optional<QString> ProjectManifestWriter::write(const ProjectManifest& manifest, const fs::path& folder) const
{
    QString reason;
    const auto bytes = encode(manifest, &reason);
    if (!bytes)
        return reason;
    const auto dir = m_fileSystem.openDirectory(folder);
    if (!dir)
        return PosixError::fromErrno(dir.error().value()).message;
    // A non-zero error code is a failure; the manifest is written under its fixed name in the
    // opened folder.
    if (const std::error_code failure = m_fileSystem.writeFileAtomically(*dir, kManifestFileName, *bytes))
        return PosixError::fromErrno(failure.value()).message;
    return std::nullopt;
}

ProjectCheckResult ProjectManifestWriter::check(const fs::path& folder, const ProjectManifest& manifest,
                                                const fs::path& original, const platform::CancelToken& cancel,
                                                const ProgressCallback& progress) const
{
    // The copy is listed with the same rules as the original was, under the manifest's own name
    // and date.
    const ProjectManifest found = makeManifest(folder, manifest.name, manifest.archivedAt, cancel);
    // The string_view keys point into found and manifest, which both live until the function
    // returns.
    std::unordered_map<std::string_view, std::int64_t> foundSizes;
    for (const ProjectManifest::Entry& entry : found.files)
        foundSizes.emplace(entry.path, entry.bytes);
    std::unordered_set<std::string_view> listed;
    for (const ProjectManifest::Entry& entry : manifest.files)
        listed.insert(entry.path);

    ProjectCheckResult result;
    result.expectedCount = qsizetype(manifest.files.size());
    std::vector<const ProjectManifest::Entry*> toCompare;
    std::int64_t bytesToCompare = 0;
    // Each listed file lands in exactly one group: listed at 10 bytes but found at 12 goes to
    // wrongSize, not found at all to missing, equal sizes to the content comparison.
    for (const ProjectManifest::Entry& entry : manifest.files) {
        const auto it = foundSizes.find(entry.path);
        if (it == foundSizes.end()) {
            result.missing.push_back(entry.path);
        } else if (it->second != entry.bytes) {
            result.wrongSize.push_back(entry.path);
        } else {
            toCompare.push_back(&entry);
            bytesToCompare += entry.bytes;
        }
    }

    // A size says nothing of an edit that kept it: the content of the copy must be the original's.
    const auto copyDir = m_fileSystem.openDirectory(platform::canonicalPath(folder));
    // canonicalPath resolves links in the two folder paths themselves; files below them are opened
    // by digestOf without following links.
    const auto originalDir = m_fileSystem.openDirectory(platform::canonicalPath(original));
    FileDigester digester(m_fileSystem);
    std::int64_t bytesCompared = 0;
    for (const ProjectManifest::Entry* entry : toCompare) {
        // With 400 bytes to compare and 100 done the fraction is 0.25; when every file is empty
        // the total is 0 and 0.0 is reported instead of dividing by zero.
        if (progress)
            progress(bytesToCompare > 0 ? double(bytesCompared) / double(bytesToCompare) : 0.0,
                     QStringLiteral("Checking ") + pathText(fs::path(entry->path).filename()));
        // A check cut short has not shown the rest to be the same.
        const auto copied = cancel.isCancelled() ? std::nullopt : digestOf(m_fileSystem, digester, copyDir, entry->path);
        // The original is hashed only when the copy gave a digest; a side that cannot be read
        // counts as different content, so after cancelling every remaining file is listed there.
        const auto now = copied ? digestOf(m_fileSystem, digester, originalDir, entry->path) : std::nullopt;
        if (!copied || !now || *copied != *now)
            result.differentContent.push_back(entry->path);
        // Advanced even for a file that differed, so progress keeps moving to the end.
        bytesCompared += entry->bytes;
    }
    // Files in the copy that the manifest never listed.
    for (const ProjectManifest::Entry& entry : found.files) {
        if (!listed.contains(entry.path))
            result.added.push_back(entry.path);
    }
    // Each result list is sorted by byte order for stable output.
    for (auto* list : {&result.missing, &result.wrongSize, &result.added, &result.differentContent})
        std::sort(list->begin(), list->end());
    return result;
}

} // namespace larkfold
