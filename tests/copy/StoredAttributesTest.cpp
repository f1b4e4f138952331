// What the drives people back up to keep of a file's attributes, and what a run does with that:
// real file systems, ext4 through a loop device, tmpfs, and exFAT, FAT and NTFS images through
// their FUSE drivers.
#include "copy/StoredAttributes.h"

#include "CopyRunFixture.h"
#include "copy/BandwidthThrottle.h"
#include "copy/FileCopier.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "support/ChildProcess.h"
#include "support/MirrorCheck.h"
#include "support/MountedImage.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <functional>

using namespace larkfold;
using namespace larkfold::test;
using platform::FileOperation;
using Kind = MountedImage::Kind;
namespace fs = std::filesystem;

namespace {

// kTime, with nanoseconds, is given to most entries. k1975 and k2001 give old.txt and team times
// far from it, and k1975 falls below the 315'532'800 threshold used in compareTime.
constexpr std::int64_t kTime = 1'700'000'000;
constexpr std::int64_t k1975 = 170'899'200;
constexpr std::int64_t k2001 = 978'307'200;

// What a drive holds, as the README says.
struct Holds {
    // One flag covers both modes and owners, so the expected probe text reads the same answer for
    // each.
    bool modesAndOwners;
    bool userAttributes;
    bool acls;
    bool capabilities;
    bool timesBefore1980;
    bool namesWithReservedCharacters; // ?*:\ and the like
    // How far a stored time may move: 1 for nanosecond drives, 1'000'000'000 for exFAT,
    // 2'000'000'000 for FAT.
    long timeResolutionNanoseconds;
};

// What each kind of drive is expected to keep. It builds the probe text the first test expects and
// decides what a backup may lose. ext4 with casefold shares ext4's row. NTFS keeps user
// attributes, capabilities, early times and 100 ns steps, but no modes, owners or ACLs.
Holds holdsOf(Kind kind)
{
    switch (kind) {
    case Kind::ext4:
    case Kind::ext4Casefold:
    case Kind::tmpfs: return {true, true, true, true, true, true, 1};
    case Kind::exfat: return {false, false, false, false, false, false, 1'000'000'000};
    case Kind::fat: return {false, false, false, false, false, false, 2'000'000'000};
    case Kind::ntfs: return {false, true, false, true, true, false, 100};
    }
    return {};
}

// Runs `work` on a fresh drive of each kind, given where it is mounted; the text it returns per
// kind. Kinds this machine cannot mount (no /dev/fuse, no driver) are left out.
std::map<Kind, std::string> onEachDrive(const std::vector<Kind>& kinds,
                                        const std::function<std::string(Kind, const fs::path&)>& work)
{
    // Results are keyed by kind, so the checking loops run in Kind order. A kind that did not
    // mount has no entry and is not checked at all.
    std::map<Kind, std::string> results;
    for (const Kind kind : kinds) {
        MountedImage drive(kind);
        if (drive.isMounted())
            results[kind] = work(kind, drive.path());
    }
    return results;
}

std::string yesNo(bool value)
{
    return value ? "yes" : "no";
}

// Backs up with the standard profile. A FileOperationError for the whole run comes back as a
// BackupResult holding just that error, so callers read every failure from errors.
BackupResult backUp(platform::FileSystem& fileSystem, const fs::path& source, const fs::path& backup,
                    const fs::path& trash)
{
    StaticApplications applications;
    const FileCopier copier(fileSystem, applications);
    BackupOutcome outcome = copier.backup(source, backup, trash, ExclusionFilter::forProfile(BackupProfile::standard), {});
    if (const auto* failure = std::get_if<FileOperationError>(&outcome)) {
        BackupResult failed;
        failed.errors.push_back(*failure);
        return failed;
    }
    return std::get<BackupResult>(std::move(outcome));
}

std::string errorsOf(const BackupResult& result, const fs::path& source)
{
    // Each error becomes "operation path; " with the path relative to the source, for example
    // "copy what?.txt; ". A result with no errors gives an empty string.
    std::string text;
    for (const FileOperationError& error : result.errors)
        text += operationName(error.operation()).toStdString() + " " + error.url().lexically_relative(source).native() + "; ";
    return text;
}

class StoredAttributesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Mounting images, chown and setcap all need root, so without it every test in the fixture
        // is skipped.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to mount drives and give files other owners";
    }
};

} // namespace

TEST_F(StoredAttributesTest, EachDriveIsFoundToKeepWhatItHolds)
{
    const std::vector<Kind> kinds{Kind::ext4, Kind::tmpfs, Kind::exfat, Kind::fat, Kind::ntfs};
    const auto results = onEachDrive(kinds, [&](Kind kind, const fs::path& root) {
        auto folder = platform::systemFileSystem().openDirectory(root);
        if (!folder)
            return std::string("cannot open");
        const StoredAttributes kept = StoredAttributes::probe(platform::systemFileSystem(), *folder);
        // The probe's answers go into one line, in the same order as the expected text, so a
        // mismatch shows every attribute at once.
        std::string text = "modes " + yesNo(kept.keepsModes()) + ", owners " + yesNo(kept.keepsOwners())
                         + ", ACLs " + yesNo(kept.keepsAttribute("system.posix_acl_default")) + ", capabilities "
                         + yesNo(kept.keepsAttribute("security.capability"));
        // tmpfs keeps user attributes only from Linux 6.6 on.
        if (kind != Kind::tmpfs)
            text += ", user attributes " + yesNo(kept.keepsAttribute("user.k"));
        // Security labels are the system's own business.
        text += ", labels " + yesNo(kept.keepsAttribute("security.selinux"));
        // And the probe leaves nothing behind.
        if (!namesIn(root).empty() && namesIn(root) != std::vector<std::string>{"lost+found"})
            text += ", left " + namesIn(root).front();
        // A fresh ext4 image holds lost+found, so only some other leftover is named, by its first
        // entry.
        return text;
    });
    for (const auto& [kind, text] : results) {
        SCOPED_TRACE(MountedImage::name(kind));
        const Holds holds = holdsOf(kind);
        std::string expected = "modes " + yesNo(holds.modesAndOwners) + ", owners " + yesNo(holds.modesAndOwners)
                             + ", ACLs " + yesNo(holds.acls) + ", capabilities " + yesNo(holds.capabilities);
        if (kind != Kind::tmpfs)
            expected += ", user attributes " + yesNo(holds.userAttributes);
        EXPECT_EQ(text, expected + ", labels no");
    }
}

// A new user checks a first backup against its source: everything the README says a backup keeps
// is there, as far as the drive holds it, and a name the drive refuses is reported, not lost quietly.
TEST_F(StoredAttributesTest, AFreshTreeIsBackedUpEqualToItsSourceInWhatTheDriveHolds)
{
    TempTree source;
    // Runs a shell command and fails with the command shown if it does not succeed.
    const auto tool = [&](const std::string& command) { ASSERT_TRUE(runTool(command)) << command; };
    // Wraps the absolute source path in single quotes for the shell.
    const auto at = [&](const char* relative) { return "'" + source.path(relative).native() + "'"; };
    source.write("plain.txt", "plain");
    source.write("private.txt", "private");
    source.write("setuid", "runs as its owner");
    source.write("tool", readFile("/bin/true"));
    source.write("acl.txt", "shared");
    source.write("tagged.txt", "tagged");
    source.write("old.txt", "from 1975");
    source.write("what?.txt", "a question");
    source.write("back\\slash.txt", "a backslash");
    source.write("ro/inside.txt", "read-only folder");
    source.write("closed/inside.txt", "closed folder");
    source.write("team/plan.txt", "the team's");
    source.write("drop/box.txt", "sticky folder");
    // setuid is chowned to 65534 before its 4755 mode is set, since on Linux a chown can clear the
    // set-user-ID bit.
    tool("chmod 600 " + at("private.txt") + " && chown 65534:65534 " + at("setuid") + " && chmod 4755 " + at("setuid"));
    // tool is a copy of /bin/true given a file capability after its chown, which on Linux would
    // drop it.
    tool("chown 65534:65534 " + at("tool") + " && chmod 755 " + at("tool") + " && setcap cap_net_bind_service+ep "
         + at("tool"));
    tool("setfacl -m u:1000:rw " + at("acl.txt") + " && setfattr -n user.k -v v " + at("tagged.txt"));
    tool("chown 65534:65534 " + at("team") + " && chmod 2750 " + at("team") + " && setfacl -d -m u:1000:rwx "
         + at("team") + " && setfattr -n user.tag -v 1 " + at("team"));
    // closed gets mode 0 only after its inside.txt was written; drop is sticky and writable by
    // all.
    tool("chmod 555 " + at("ro") + " && chmod 0 " + at("closed") + " && chmod 1777 " + at("drop"));
    // File times are set after every mode and owner change, with nanoseconds, so each copy's time
    // tests the drive's resolution.
    for (const char* file : {"plain.txt", "private.txt", "setuid", "tool", "acl.txt", "tagged.txt", "what?.txt",
                             "back\\slash.txt", "ro/inside.txt", "team/plan.txt", "drop/box.txt"})
        setModifiedTime(source.path(file), kTime, 123'456'789);
    setModifiedTime(source.path("old.txt"), k1975);
    // Folder times are set once their contents exist, since adding an entry changes a folder's
    // time.
    for (const char* folder : {"ro", "closed", "drop"})
        setModifiedTime(source.path(folder), kTime + 10, 987'654'321);
    setModifiedTime(source.path("team"), k2001);

    const std::vector<std::string> files{"plain.txt", "private.txt", "setuid",        "tool",
                                         "acl.txt",   "tagged.txt",  "old.txt",       "ro/inside.txt",
                                         "closed/inside.txt",        "team/plan.txt", "drop/box.txt"};
    const std::vector<std::string> oddNames{"what?.txt", "back\\slash.txt"};
    const std::vector<std::string> folders{"ro", "closed", "team", "drop"};

    const auto results = onEachDrive({Kind::ext4, Kind::tmpfs, Kind::exfat, Kind::fat, Kind::ntfs},
                                     [&](Kind kind, const fs::path& root) {
        const Holds holds = holdsOf(kind);
        // The backup goes two levels below the drive root, with the trash folder beside it at the
        // root.
        const fs::path backup = root / "Larkfold/Pair";
        const BackupResult result = backUp(platform::systemFileSystem(), source.root(), backup,
                                           root / ".Larkfold-Trash");
        // Names, contents, modes, owners and attributes as far as the drive holds them; the names
        // it refuses are reported, not lost quietly.
        const ::testing::AssertionResult mirrored =
            MirrorCheck(source.root(), backup)
                .onDrive(kind)
                .leftOut(holds.namesWithReservedCharacters ? std::vector<std::string>() : oddNames)
                .check();
        // Where the drive refuses reserved characters the odd names were declared left out, so
        // their absence is no mismatch; their copy errors are checked at the end.
        std::string mismatches = mirrored ? "" : std::string(mirrored.message()) + "\n";
        const auto differs = [&](const std::string& path, const std::string& what) { mismatches += path + ": " + what + "\n"; };
        // Times to the drive's own resolution.
        const auto compareTime = [&](const std::string& relative) {
            const fs::path original = source.path(relative);
            const fs::path copy = backup / relative;
            const std::timespec want = modifiedTime(original);
            const std::timespec got = modifiedTime(copy);
            // want minus got, in nanoseconds, as a long double so that widely apart seconds do not
            // overflow. On exFAT, want kTime.123456789 and a copy at kTime.0 gives 123456789,
            // within the 1 s step. A copy at kTime+1 gives -876543211, a difference, because only
            // a 2 s step allows a negative gap. Source times below 315'532'800 are checked only
            // where Holds keeps early times.
            const long double apart = (long double)(want.tv_sec - got.tv_sec) * 1e9L + (want.tv_nsec - got.tv_nsec);
            // FAT's two-second steps round an odd second either way.
            if ((want.tv_sec >= 315'532'800 || holds.timesBefore1980)
                && (apart <= -holds.timeResolutionNanoseconds || apart >= holds.timeResolutionNanoseconds
                    || (apart < 0 && holds.timeResolutionNanoseconds < 2'000'000'000)))
                differs(relative, "time " + std::to_string(got.tv_sec) + "." + std::to_string(got.tv_nsec));
        };
        for (const std::string& file : files)
            compareTime(file);
        for (const std::string& folder : folders)
            compareTime(folder);
        // The odd names are timed only on drives that keep them.
        for (const std::string& name : oddNames) {
            if (holds.namesWithReservedCharacters)
                compareTime(name);
        }
        // Mismatches, if any, come first, so a passing drive returns only the errors part.
        return mismatches + "errors: " + errorsOf(result, source.root());
    });
    for (const auto& [kind, text] : results) {
        SCOPED_TRACE(MountedImage::name(kind));
        // No drive may show a mismatch. A drive that refuses reserved characters reports exactly
        // one copy error for each odd name, in this order.
        EXPECT_EQ(text, holdsOf(kind).namesWithReservedCharacters
                            ? "errors: "
                            : "errors: copy what?.txt; copy back\\slash.txt; ");
    }
}

// A drive that holds no modes or owners (exFAT), or less than the source has, is not asked again at
// every run for what it cannot hold: once the backup is in line, a run writes no attribute
// anywhere, whatever changed in the source's modes, owners, ACLs and attributes since.
TEST_F(StoredAttributesTest, ABackupInLineWithItsSourceIsNotWrittenAgain)
{
    TempTree source;
    TempTree empty;
    source.write("a.txt", "a");
    source.write("ro/b.txt", "b");
    source.write("team/c.txt", "c");
    // Before the first backup, ro is made read-only, a.txt gets an ACL and team gets another
    // owner.
    ASSERT_TRUE(runTool("chmod 555 '" + source.path("ro").native() + "' && setfacl -m u:1000:r '"
                        + source.path("a.txt").native() + "' && chown 65534:65534 '" + source.path("team").native() + "'"));
    // Both roots get mode 0750, so the empty run's writes for the backup folder itself stand for
    // the real run's.
    for (const fs::path& root : {source.root(), empty.root()})
        ASSERT_EQ(::chmod(root.c_str(), 0750), 0);
    // Changes, between the first and second backup, a mode, an owner, a user attribute, an ACL and
    // a set-group-ID mode.
    const auto changeSource = [&] {
        return runTool("chmod 600 '" + source.path("a.txt").native() + "' && chown 1000:1000 '"
                       + source.path("ro/b.txt").native() + "' && setfattr -n user.k -v v '"
                       + source.path("team/c.txt").native() + "' && setfacl -m u:1000:rx '"
                       + source.path("team").native() + "' && chmod 2770 '" + source.path("team").native() + "'");
    };

    const auto results = onEachDrive({Kind::ext4, Kind::tmpfs, Kind::exfat, Kind::fat, Kind::ntfs},
                                     [&](Kind, const fs::path& root) {
        // Nothing is made to fail here; the fake file system serves to count the calls that write
        // attributes or times.
        platform::FaultInjectingFileSystem fileSystem;
        const auto attributeCalls = [&] {
            return fileSystem.callCount(FileOperation::setPermissions) + fileSystem.callCount(FileOperation::setOwner)
                 + fileSystem.callCount(FileOperation::writeAttributes) + fileSystem.callCount(FileOperation::setTimes);
        };
        const fs::path trash = root / ".Larkfold-Trash";
        // What any run writes: the drive's probes and the backup folder itself.
        backUp(fileSystem, empty.root(), root / "Larkfold/Empty", trash);
        // The first empty run creates its backup folder. The second measures what every run writes
        // anyway, the drive's probes and the backup folder, as ofAnyRun.
        const int before = attributeCalls();
        backUp(fileSystem, empty.root(), root / "Larkfold/Empty", trash);
        const int ofAnyRun = attributeCalls() - before;

        std::string text;
        const fs::path backup = root / "Larkfold/Pair";
        const BackupResult first = backUp(fileSystem, source.root(), backup, trash);
        if (!changeSource())
            return std::string("cannot change the source");
        // The second run brings the backup in line with the changed source; only the third is
        // measured.
        const BackupResult second = backUp(fileSystem, source.root(), backup, trash);
        const int start = attributeCalls();
        const BackupResult third = backUp(fileSystem, source.root(), backup, trash);
        const int ofThird = attributeCalls() - start;
        for (const BackupResult* result : {&first, &second, &third})
            text += std::to_string(result->copiedFiles) + " copied, " + errorsOf(*result, source.root());
        // Subtracting ofAnyRun leaves only the writes for the tree's own entries, which must be 0.
        return text + std::to_string(ofThird - ofAnyRun) + " attributes written";
    });
    for (const auto& [kind, text] : results) {
        SCOPED_TRACE(MountedImage::name(kind));
        // On every kind, a.txt, ro/b.txt and team/c.txt are copied once, then nothing, with no
        // errors.
        EXPECT_EQ(text, "3 copied, 0 copied, 0 copied, 0 attributes written");
    }
}
