#include "copy/OtherSpellings.h"

#include "copy/Archiver.h"
#include "copy/CopyErrors.h"
#include "copy/CopyRun.h"
#include "copy/Operation.h"
#include "platform/FilePermissions.h"
#include "platform/SeededHash.h"

#include <algorithm>
#include <cerrno>

namespace larkfold {
namespace {

std::string_view parentOf(std::string_view relative)
{
    const std::size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

} // namespace

OtherSpellings::OtherSpellings(platform::FileSystem& fileSystem, CopyRun& run)
    : m_fileSystem(fileSystem), m_run(run), m_spellings(fileSystem, run.backupDir)
{
}

void OtherSpellings::defer() const
{
    CopyRun& run = m_run;
    if (!run.nameFolding.foldsAnything())
        return;
    const BackupNames& names = run.backupNames;
    const PathList& paths = run.scan.paths;
    // Folders the backup does not hold as the source spells them: whether the drive finds them
    // anyway, which it does under another spelling.
    std::unordered_map<std::string_view, bool, platform::SeededStringHash> foundAnyway;
    std::optional<std::string_view> previousParent;
    std::string_view previousFolder; // the previous entry's folder spelled otherwise, if any
    std::string whole;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        EntryNeed& need = run.needs[index];
        if (need == EntryNeed::gone || need == EntryNeed::nameClash)
            continue;
        // The folder's views stay; the whole path only while this entry is looked at.
        const std::string_view relative = paths[index].compose(whole);
        const std::string_view parent = paths[index].folder;
        // A folder's entries come together and share its way.
        if (parent != previousParent) {
            previousParent = parent;
            previousFolder = {};
            for (std::size_t end = relative.find('/'); end != std::string_view::npos; end = relative.find('/', end + 1)) {
                const std::string_view folder = parent.substr(0, end);
                if (names.holds(folder))
                    continue;
                // New, unless the drive finds it; everything below a new folder is new too.
                const auto [found, asked] = foundAnyway.try_emplace(folder, false);
                if (asked) {
                    const auto status = m_fileSystem.status(run.backupDir, std::string(folder));
                    found->second = status && (status->isDirectory() || status->isRegular());
                }
                if (found->second)
                    previousFolder = folder;
                break;
            }
        }
        std::string_view spelledOtherwise = previousFolder;
        // Its folders are the backup's own: the entry itself, where the drive found it but the
        // backup spells it otherwise.
        if (spelledOtherwise.empty()) {
            if (!run.scan.entries[index].foundInBackup || names.holds(relative))
                continue;
            spelledOtherwise = relative;
        }
        need = EntryNeed::otherSpelling;
        run.otherSpellings.emplace_back(index, spelledOtherwise);
    }
}

bool OtherSpellings::makeWay(std::size_t index)
{
    const auto entry = std::lower_bound(m_run.otherSpellings.begin(), m_run.otherSpellings.end(), index,
                                        [](const auto& other, std::size_t wanted) { return other.first < wanted; });
    if (entry == m_run.otherSpellings.end() || entry->first != index)
        return true;
    const std::string_view spelled = entry->second;
    const auto [madeWay, first] = m_madeWay.try_emplace(std::string(spelled), false);
    if (!first)
        return madeWay->second;

    const std::string parent(parentOf(spelled));
    const std::string name(spelled.substr(parent.empty() ? 0 : parent.size() + 1));
    const std::filesystem::path url = m_run.source / std::string(spelled);
    // Its folder is the backup's own, as the source spells it.
    const auto folder = m_fileSystem.openDirectory(m_run.backupDir, parent);
    if (!folder) {
        m_run.result.errors.push_back(
            FileOperationError::posix(folder.error().value(), url, Operation::copy));
        return false;
    }
    // Listed after archival, once for all the folder's names.
    const auto listed = m_spellings.otherSpelling(parent, name);
    const std::optional<std::string> other = listed && *listed ? std::optional((*listed)->name) : std::nullopt;
    bool clear = !other;
    if (other) {
        // A folder that archival emptied goes; the entry's copy would go into it.
        if (const auto status = m_fileSystem.status(*folder, *other); status && status->isDirectory())
            clear = !removeEmptyFolders(m_fileSystem, *folder, *other);
        if (clear)
            m_spellings.removed(parent, *other);
    }
    if (clear && spelled.size() < m_run.scan.paths[index].size()) {
        // A folder on the entry's way, made afresh under the source's spelling, which the driver
        // looks up anew for a folder it is to make.
        const std::error_code error = m_fileSystem.createDirectory(*folder, name, platform::kOwnerOnlyFolderMode);
        clear = !error;
        if (clear)
            m_run.writtenFolders.made(spelled);
    }
    madeWay->second = clear;
    if (clear || m_run.cancel.isCancelled())
        return clear;

    // Held back by the guard, or its move failed (and said why): the entry waits for a later run.
    if (other) {
        const std::string kept = parent.empty() ? *other : parent + "/" + *other;
        const std::size_t waiting = std::size_t(std::count_if(
            m_run.otherSpellings.begin(), m_run.otherSpellings.end(), [&](const auto& other) { return other.second == spelled; }));
        if (spelled.size() < m_run.scan.paths[index].size())
            m_run.result.errors.push_back(nameClashError(copyerror::kFolderOtherSpellingStays, url, spelled, kept, waiting));
        else
            m_run.result.errors.push_back(nameClashError(copyerror::kOtherSpellingStays, url, spelled, kept));
    } else
        m_run.result.errors.push_back(nameClashError(copyerror::kNameTakenByDrive, url, spelled));
    return false;
}

} // namespace larkfold
