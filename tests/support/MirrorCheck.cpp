/*
 * Compares a backup folder with its source and gathers every difference as one line for a gtest
 * assertion. Expected walks the source once, applying the run's left-out paths, the program's own
 * names, the profile's ExclusionFilter and package folders, and keeps both the entries that should
 * be copied and why others should not. listBackup records everything the backup holds. check()
 * matches each expected entry by exact path or the drive's folded spelling, then compares kind,
 * link target, size and bytes, mode, owner, time and extended attributes as far as onDrive says
 * the drive keeps them. Finally it reports backup entries nothing matched.
 */
#include "support/MirrorCheck.h"

#include "support/BackedUpAttributes.h"

#include "copy/ExclusionFilter.h"
#include "copy/PackageTables.h"
#include "copy/StoredTimes.h"
#include "platform/FileSystem.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace larkfold::test {
namespace {

namespace fs = std::filesystem;

// The differences shown at most; the rest are counted.
constexpr std::size_t kMostReported = 100;
// The program's files at the top of a backup folder.
const std::set<std::string> kOwnFiles{".larkfold-checkpoint.json", ".larkfold-hashes.json", ".larkfold-lastcheck",
                                      ".larkfold-lock"};

// A name the program keeps for its own files anywhere: never backed up from the source.
bool isOwnName(const std::string& name)
{
    // Matched against the bare name, so such names are left out at any depth of the source,
    // whereas check lets kOwnFiles stay in the backup only at its top.
    return kOwnFiles.contains(name) || name.starts_with(".larktmp-") || name.starts_with(".larkresume-");
}

// Every type but regular file, folder and link maps to other.
enum class Kind { file, folder, link, other };

struct Entry {
    struct stat status {};
    Kind kind = Kind::other;
};

Kind kindOf(const struct stat& status)
{
    return S_ISREG(status.st_mode) ? Kind::file
         : S_ISDIR(status.st_mode) ? Kind::folder
         : S_ISLNK(status.st_mode) ? Kind::link
                                   : Kind::other;
}

const char* nameOf(Kind kind)
{
    switch (kind) {
    case Kind::file: return "a file";
    case Kind::folder: return "a folder";
    case Kind::link: return "a link";
    case Kind::other: return "no file or folder";
    }
    return "";
}

// Empty when lstat fails, as for a path that does not exist; a link describes itself and is never
// followed.
std::optional<Entry> entryAt(const fs::path& path)
{
    Entry entry;
    if (::lstat(path.c_str(), &entry.status) != 0)
        return std::nullopt;
    entry.kind = kindOf(entry.status);
    return entry;
}

// Sorted by byte value; a folder that cannot be opened yields no names instead of throwing.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error))
        names.push_back(item.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

// Relative paths use "/" and have no leading slash: joined("", "a") gives "a", joined("a", "b")
// gives "a/b".
std::string joined(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

// Two lowercase digits per byte, the byte taken as unsigned so none sign-extends: bytes 0x01 0xff
// give "01ff".
std::string hexOf(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", unsigned(static_cast<unsigned char>(c)));
        text += hex;
    }
    return text;
}

// Only permission and set-ID/sticky bits, four digits: mode 0100755 gives "0755", a set-user-ID
// 04755 gives "4755".
std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// Nanoseconds padded to nine digits: 5 s and 20 ns give "5.000000020".
std::string timeText(const std::timespec& time)
{
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(time.tv_sec), time.tv_nsec);
    return text;
}

// The first byte at which two files differ; none when they hold the same bytes.
std::optional<std::uint64_t> firstDifferentByte(const fs::path& a, const fs::path& b)
{
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    // A file that cannot be opened counts as differing from byte 0.
    if (!first || !second)
        return 0;
    std::vector<char> one(1 << 20), two(1 << 20);
    std::uint64_t offset = 0;
    while (first && second) {
        first.read(one.data(), std::streamsize(one.size()));
        second.read(two.data(), std::streamsize(two.size()));
        // n is the shorter read of a 1 MiB block, and reads of unequal length mean the files end
        // apart. That is reported at the first mismatch or at the shorter one's end. Example: two
        // 1,048,580-byte files differing at byte 1,048,577 give an equal first block and offset
        // 1,048,576, then at = 1, so 1,048,577.
        const auto n = std::size_t(std::min(first.gcount(), second.gcount()));
        const auto at = std::size_t(std::mismatch(one.begin(), one.begin() + n, two.begin()).first - one.begin());
        if (at < n || first.gcount() != second.gcount())
            return offset + at;
        offset += n;
    }
    return std::nullopt;
}

// What the source holds that its backup should: relative path -> the source's entry. Folders copied
// whole keep everything inside; elsewhere only regular files reach the backup, and folders only
// with a file somewhere below them.
class Expected {
public:
    // Walks the whole source at construction; it keeps references to the source path and the
    // left-out set, so both must outlive it.
    Expected(const fs::path& source, BackupProfile profile, const std::set<std::string>& leftOut)
        : m_source(source), m_profile(profile), m_filter(ExclusionFilter::forProfile(profile)), m_leftOut(leftOut)
    {
        walk("", false);
    }

    const std::map<std::string, Entry>& entries() const { return m_entries; }
    // Why the backup should not hold `relative`, for a path the source has; empty when it should.
    const std::map<std::string, std::string>& leftOutWhy() const { return m_why; }

private:
    // Adds what the folder at `relative` holds; whether that is anything.
    bool walk(const std::string& relative, bool whole)
    {
        bool any = false;
        for (const std::string& name : namesIn(m_source / relative)) {
            const std::string path = joined(relative, name);
            const auto entry = entryAt(m_source / path);
            if (!entry)
                continue;
            const bool folder = entry->kind == Kind::folder;
            // Checked before whole, so a left-out path is omitted even inside a package, and
            // nothing below it is walked.
            if (m_leftOut.contains(path)) {
                m_why[path] = "the run left out";
                continue;
            }
            // Outside whole folders each skipped entry records its reason; inside one, only pipes
            // and the like are skipped, silently, and links and every name are kept.
            if (!whole) {
                if (isOwnName(name)) {
                    m_why[path] = "is named like the program's own files";
                    continue;
                }
                if (m_filter.shouldExclude(name, folder)) {
                    m_why[path] = "every backup leaves out";
                    continue;
                }
                if (entry->kind != Kind::file && !folder) {
                    m_why[path] = std::string("is ") + nameOf(entry->kind) + ": a backup leaves those out";
                    continue;
                }
            } else if (entry->kind == Kind::other) {
                continue;
            }
            // whole passes down, so once a package folder is entered everything below it is walked
            // as whole too.
            const bool package = whole || (folder && isPackageFolder(name, m_profile));
            // A plain folder is kept only when walk added something below it; a package folder is
            // kept even when empty. An empty plain folder gets no recorded reason.
            if (folder && !walk(path, package) && !package)
                continue;
            m_entries[path] = *entry;
            any = true;
        }
        return any;
    }

    const fs::path& m_source;
    BackupProfile m_profile;
    ExclusionFilter m_filter;
    const std::set<std::string>& m_leftOut;
    std::map<std::string, Entry> m_entries;
    std::map<std::string, std::string> m_why;
};

// Records every entry below `backup` by relative path, descending into folders but not into links,
// since entryAt uses lstat.
void listBackup(const fs::path& backup, const std::string& relative, std::map<std::string, Entry>& entries)
{
    for (const std::string& name : namesIn(backup / relative)) {
        const std::string path = joined(relative, name);
        if (const auto entry = entryAt(backup / path)) {
            entries[path] = *entry;
            if (entry->kind == Kind::folder)
                listBackup(backup, path, entries);
        }
    }
}

StoredTimes timesOfDrive(const fs::path& backup)
{
    platform::FileSystem& fileSystem = platform::systemFileSystem();
    // Beside the backup folder, on its drive, so the probe changes nothing inside it.
    const auto folder = fileSystem.openDirectory(backup.parent_path());
    return folder ? StoredTimes::probe(fileSystem, *folder) : StoredTimes();
}

} // namespace

MirrorCheck::MirrorCheck(std::filesystem::path source, std::filesystem::path backup)
    : m_source(std::move(source)), m_backup(std::move(backup))
{
}

MirrorCheck& MirrorCheck::onDrive(MountedImage::Kind kind)
{
    using DriveKind = MountedImage::Kind;
    switch (kind) {
    case DriveKind::fat:
    case DriveKind::exfat:
        // Keeps lists modesAndOwners, acls and attributes in that order: FAT and exFAT compare
        // none, NTFS only other extended attributes. Each call replaces both settings, so the last
        // call counts.
        m_keeps = {false, false, false};
        m_folding = Folding::letterCase;
        break;
    case DriveKind::ntfs:
        m_keeps = {false, false, true};
        m_folding = Folding::none;
        break;
    case DriveKind::tmpfs:
    case DriveKind::ext4:
        m_keeps = {};
        m_folding = Folding::none;
        break;
    case DriveKind::ext4Casefold:
        m_keeps = {};
        m_folding = Folding::letterCaseAndNormalisation;
        break;
    }
    return *this;
}

MirrorCheck& MirrorCheck::withProfile(BackupProfile profile)
{
    m_profile = profile;
    return *this;
}

MirrorCheck& MirrorCheck::leftOut(const std::vector<std::string>& relativePaths)
{
    // Calls add up; paths match exactly as joined builds them, such as "docs/readme", with no
    // leading or trailing slash.
    m_leftOut.insert(relativePaths.begin(), relativePaths.end());
    return *this;
}

MirrorCheck& MirrorCheck::ownAttributesAside(const std::vector<std::string>& relativePaths)
{
    m_attributesAside.insert(relativePaths.begin(), relativePaths.end());
    return *this;
}

MirrorCheck& MirrorCheck::withoutOwners()
{
    m_owners = false;
    return *this;
}

::testing::AssertionResult MirrorCheck::check() const
{
    std::vector<std::string> differences;
    const auto differ = [&](const std::string& path, const std::string& what) { differences.push_back(path + ": " + what); };

    // A missing backup folder fails at once, without the per-entry list.
    if (!entryAt(m_backup))
        return ::testing::AssertionFailure() << m_backup << ": the backup folder is missing";
    const Expected expected(m_source, m_profile, m_leftOut);
    std::map<std::string, Entry> backup;
    listBackup(m_backup, "", backup);
    const StoredTimes times = timesOfDrive(m_backup);

    // The backup's entries by the spelling the drive takes them for.
    const auto folded = [&](const std::string& path) {
        QString text = QString::fromStdString(path);
        // NFC only on a casefolding ext4; FAT and exFAT fold letter case alone, so there two
        // encodings of an accented name do not match each other.
        if (m_folding == Folding::letterCaseAndNormalisation)
            text = text.normalized(QString::NormalizationForm_C);
        return text.toCaseFolded().toStdString();
    };
    std::map<std::string, std::string> backupByFolded;
    // emplace keeps the first path per key in map order: of "A" and "a" in the backup, "A" is the
    // one a source entry finds.
    if (m_folding != Folding::none) {
        for (const auto& item : backup)
            backupByFolded.emplace(folded(item.first), item.first);
    }
    std::set<std::string> matched;

    for (const auto& [path, source] : expected.entries()) {
        auto found = backup.find(path);
        bool otherSpelling = false;
        // The exact name wins; the folded one is only a fallback.
        if (found == backup.end() && m_folding != Folding::none) {
            if (const auto it = backupByFolded.find(folded(path)); it != backupByFolded.end()) {
                found = backup.find(it->second);
                otherSpelling = true;
            }
        }
        if (found == backup.end()) {
            differ(path, std::string("missing from the backup (") + nameOf(source.kind) + " in the source)");
            continue;
        }
        // The backup's spelling is recorded, since the final sweep of unexpected entries looks up
        // backup paths.
        matched.insert(found->first);
        const Entry& copy = found->second;
        const fs::path copyPath = m_backup / found->first;
        // A kind mismatch is the only difference reported for that path.
        if (copy.kind != source.kind) {
            differ(path, std::string(nameOf(copy.kind)) + " in the backup, " + nameOf(source.kind) + " in the source");
            continue;
        }
        // Links are compared by target text alone; their times and attributes are not checked.
        if (source.kind == Kind::link) {
            std::error_code error;
            const fs::path want = fs::read_symlink(m_source / path, error);
            const fs::path got = fs::read_symlink(copyPath, error);
            if (want != got)
                differ(path, "a link to " + got.native() + " in the backup, to " + want.native() + " in the source");
            continue;
        }
        if (source.kind == Kind::file) {
            // Bytes are compared only when sizes agree.
            if (copy.status.st_size != source.status.st_size)
                differ(path, std::to_string(copy.status.st_size) + " bytes in the backup, "
                                 + std::to_string(source.status.st_size) + " in the source");
            else if (const auto at = firstDifferentByte(m_source / path, copyPath))
                differ(path, "other bytes in the backup, from byte " + std::to_string(*at));
        }
        // A folder of another spelling is another source folder's: its own attributes are that one's.
        if (m_attributesAside.contains(path) || (otherSpelling && source.kind == Kind::folder))
            continue;
        if (m_keeps.modesAndOwners) {
            // The low twelve bits: permissions plus set-user-ID, set-group-ID and sticky.
            if ((copy.status.st_mode & 07777) != (source.status.st_mode & 07777))
                differ(path, "mode " + octal(copy.status.st_mode) + " in the backup, " + octal(source.status.st_mode)
                                 + " in the source");
            // Owners are compared only where modes are, and not after withoutOwners().
            if (m_owners && (copy.status.st_uid != source.status.st_uid || copy.status.st_gid != source.status.st_gid))
                differ(path, "owner " + std::to_string(copy.status.st_uid) + ":" + std::to_string(copy.status.st_gid)
                                 + " in the backup, " + std::to_string(source.status.st_uid) + ":"
                                 + std::to_string(source.status.st_gid) + " in the source");
        }
        // StoredTimes decides at the drive's precision; the message also shows the source time as
        // the drive would hold it.
        if (times.differ(source.status.st_mtim, copy.status.st_mtim))
            differ(path, "modified " + timeText(copy.status.st_mtim) + " in the backup, "
                             + timeText(source.status.st_mtim) + " in the source (held as "
                             + timeText(times.stored(source.status.st_mtim)) + (times.isCoarse() ? ", within 2 s)" : ")"));
        const auto heldHere = [&](const std::string& name) {
            // Names starting system.posix_acl_ follow the ACL setting, every other name the
            // attribute setting.
            return name.starts_with("system.posix_acl_") ? m_keeps.acls : m_keeps.attributes;
        };
        const auto want = backedUpAttributesOf(m_source / path);
        const auto got = backedUpAttributesOf(copyPath);
        for (const auto& [name, value] : want) {
            if (!heldHere(name))
                continue;
            const auto it = got.find(name);
            if (it == got.end())
                differ(path, "attribute " + name + " missing from the backup");
            else if (it->second != value)
                differ(path, "attribute " + name + " is " + hexOf(it->second) + " in the backup, " + hexOf(value)
                                 + " in the source");
        }
        // The reverse direction: attributes the backup has that the source does not.
        for (const auto& [name, value] : got) {
            if (heldHere(name) && !want.contains(name))
                differ(path, "attribute " + name + " in the backup only");
        }
    }

    // The test's own folders may be there, whatever the source holds.
    for (const std::string& path : m_attributesAside) {
        // Only these folders are marked; the entries inside them still need a match of their own.
        if (backup.contains(path))
            matched.insert(path);
    }
    for (const auto& [path, copy] : backup) {
        // The program's files pass only at the top, where the path has no slash.
        if (matched.contains(path) || (path.find('/') == std::string::npos && kOwnFiles.contains(path)))
            continue;
        // Below a folder that is itself not expected, only the folder is reported.
        const auto slash = path.rfind('/');
        // Example: with an unexpected "extra" holding "extra/a" and "extra/b", only "extra" is
        // reported, as its children's parent was not matched.
        if (slash != std::string::npos && !matched.contains(path.substr(0, slash)))
            continue;
        const auto why = expected.leftOutWhy().find(path);
        // A recorded reason comes first; otherwise a path the source has was dropped without one,
        // such as a folder with nothing backed up below it.
        const std::string reason = why != expected.leftOutWhy().end() ? "which " + why->second
                                 : entryAt(m_source / path)  ? "though nothing in it is backed up"
                                                             : "not in the source";
        differ(path, std::string(nameOf(copy.kind)) + " in the backup, " + reason);
    }

    if (differences.empty())
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << m_backup.native() << " does not mirror " << m_source.native() << ":";
    // At most kMostReported lines: 130 differences give 100 lines and "and 30 more".
    for (std::size_t i = 0; i < differences.size() && i < kMostReported; ++i)
        failure << "\n  " << differences[i];
    if (differences.size() > kMostReported)
        failure << "\n  and " << differences.size() - kMostReported << " more";
    return failure;
}

} // namespace larkfold::test
