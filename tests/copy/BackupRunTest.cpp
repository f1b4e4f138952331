#include "copy/FileCopier.h"

#include "CopyRunFixture.h"
#include "copy/Archiver.h"
#include "copy/EntryDecisions.h"
#include "copy/PackageTables.h"
#include "platform/MountSource.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "support/ChildProcess.h"
#include "support/EditorStandIn.h"
#include "support/EventLoop.h"
#include "support/MirrorCheck.h"
#include "support/TempTree.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>

#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>

using namespace larkfold;
using namespace larkfold::test;
using platform::FileOperation;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kTime = 1'700'000'000;

class BackupRunTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(m_backup); }

    BackupResult run(const FileCopier::ProgressCallback& progress = {}, const platform::CancelToken& cancel = {},
                     BackupProfile profile = BackupProfile::standard, const SourceMounts& mounts = {})
    {
        FileCopier copier(m_fileSystem, m_applications);
        copier.setCopyWorkers(m_workers);
        BackupOutcome outcome = copier.backup(m_source.root(), m_backup, m_trash, ExclusionFilter::forProfile(profile),
                                              progress, cancel, {}, mounts, m_heldTimes.record());
        if (const auto* failure = std::get_if<FileOperationError>(&outcome)) {
            ADD_FAILURE() << "run did not start: " << failure->description().toStdString();
            return {};
        }
        m_heldTimes.keep(std::get<BackupResult>(outcome));
        return std::get<BackupResult>(std::move(outcome));
    }

    std::vector<std::string> errorCodes(const BackupResult& result)
    {
        std::vector<std::string> codes;
        for (const auto& error : result.errors)
            codes.push_back(operationName(error.operation()).toStdString() + " " + std::to_string(error.code()));
        return codes;
    }

    fs::path trashDay() const { return m_trash / Archiver::dateFolderName(QDateTime::currentDateTime()); }

    MirrorCheck mirror() const { return MirrorCheck(m_source.root(), m_backup); }

    platform::FaultInjectingFileSystem m_fileSystem;
    StaticApplications m_applications;
    std::size_t m_workers = 0; // as the run finds its drive takes
    KeptHeldTimes m_heldTimes;
    TempTree m_source;
    TempDir m_destination;
    fs::path m_backup = m_destination / "Larkfold" / "Pair";
    fs::path m_trash = m_destination / ".Larkfold-Trash";
};


// The change time of everything below a folder (not the folder itself), by relative path.
std::map<std::string, std::pair<std::time_t, long>> changeTimesBelow(const fs::path& folder)
{
    std::map<std::string, std::pair<std::time_t, long>> times;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::timespec changed = changeTime(entry.path());
        times[entry.path().lexically_relative(folder).native()] = {changed.tv_sec, changed.tv_nsec};
    }
    return times;
}

// "path seconds.nanoseconds" of each folder's modification time, one a line.
std::string folderTimesOf(const fs::path& root, const std::vector<std::string>& folders)
{
    std::string text;
    for (const std::string& folder : folders) {
        const std::timespec time = modifiedTime(root / folder);
        text += folder + " " + std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec) + "\n";
    }
    return text;
}

} // namespace

TEST_F(BackupRunTest, MirrorsTheTreeAndASecondRunFindsNothingToDo)
{
    m_source.write("a.txt", "alpha");
    m_source.write("sub/b.txt", "beta!");
    m_source.mkdir("empty");
    m_source.write("node_modules/x.js", "excluded");
    m_source.symlink("link", "a.txt");
    m_source.setMtime("a.txt", kTime, 250);

    const BackupResult first = run();

    EXPECT_TRUE(first.errors.empty()) << testing::PrintToString(errorCodes(first));
    EXPECT_EQ(first.copiedFiles, 2);
    auto copied = first.copiedRelativePaths.toStrings();
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"a.txt", "sub/b.txt"}));
    EXPECT_EQ(first.bytesTransferred, 10);
    EXPECT_EQ(first.approximateSourceBytes, 10);
    // The lock file stays for the next run.
    EXPECT_EQ(treeOf(m_backup), (std::vector<std::string>{".larkfold-lock", "a.txt", "sub/", "sub/b.txt"}));
    EXPECT_EQ(modifiedTime(m_backup / "a.txt").tv_nsec, 250);
    EXPECT_TRUE(mirror().check());
    // One flush of the drive for the whole run, none per file; the checkpoint's own atomic write
    // syncs it and its folder.
    EXPECT_EQ(m_fileSystem.callCount(FileOperation::sync), 1 + 2);

    const auto settled = changeTimesBelow(m_backup);
    const BackupResult second = run();
    EXPECT_TRUE(second.errors.empty());
    EXPECT_EQ(second.copiedFiles, 0);
    EXPECT_EQ(second.archivedFiles, 0);
    EXPECT_FALSE(fs::exists(m_backup / ".larkfold-checkpoint.json"));
    // Nothing in the backup was written again, not even an attribute.
    EXPECT_EQ(changeTimesBelow(m_backup), settled);
    EXPECT_TRUE(mirror().check());
}

// The backup folder itself stays open to its owner: the program keeps its own files in it.
// Enough files that what each needs is found on several threads while the walk still lists.
TEST_F(BackupRunTest, ALargeTreeCopiesExactlyTheFilesThatChangedOrLostTheirCopy)
{
    const std::size_t count = 4 * EntryDecisions::kBatchSize + 7;
    std::int64_t bytes = 0;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back("folder" + std::to_string(i % 37) + "/sub" + std::to_string(i % 3) + "/f" + std::to_string(i));
        const std::string content(i % 13, 'x');
        m_source.write(names.back(), content);
        m_source.setMtime(names.back(), kTime, 0);
        bytes += std::int64_t(content.size());
    }
    const BackupResult first = run();
    ASSERT_EQ(first.copiedFiles, std::int64_t(count));
    EXPECT_EQ(first.approximateSourceBytes, bytes);
    EXPECT_TRUE(mirror().check());

    std::vector<std::string> expected;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 7 == 0) {
            m_source.write(names[i], std::string(i % 13 + 1, 'y'));
            m_source.setMtime(names[i], kTime, 0);
            ++bytes;
            expected.push_back(names[i]);
        } else if (i % 11 == 0) {
            fs::remove(m_backup / names[i]);
            expected.push_back(names[i]);
        }
    }
    const BackupResult second = run();

    EXPECT_TRUE(second.errors.empty()) << testing::PrintToString(errorCodes(second));
    auto copied = second.copiedRelativePaths.toStrings();
    std::sort(copied.begin(), copied.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(copied, expected);
    EXPECT_EQ(second.approximateSourceBytes, bytes);
    EXPECT_EQ(second.archivedFiles, 0);
    EXPECT_TRUE(mirror().check());
}

TEST_F(BackupRunTest, EachBackupFolderTakesTheSourceFoldersModeAndTimeOnceItsFilesAreIn)
{
    m_source.write("notes.txt", "n");
    m_source.write("private/secret.txt", "s");
    m_source.write("private/deeper/key.txt", "k");
    m_source.write("shared/readme.txt", "r");
    m_source.write("readonly/old.txt", "o");
    m_source.write("closed/hidden.txt", "h");
    m_source.write("drop/box.txt", "b");
    const std::vector<std::string> folders{".", "private", "private/deeper", "shared", "readonly", "closed", "drop"};
    const auto setFolders = [&](mode_t shared) {
        const std::pair<const char*, mode_t> sourceModes[] = {{"private/deeper", 0750}, {"private", 0700},
                                                              {"shared", shared},       {"readonly", 0555},
                                                              {"closed", 0},            {"drop", 01777},
                                                              {".", 0700}};
        std::int64_t seconds = kTime;
        for (const auto& [folder, mode] : sourceModes) {
            ASSERT_EQ(::chmod(m_source.path(folder).c_str(), mode), 0);
            setModifiedTime(m_source.path(folder), seconds += 1000, 123456789);
        }
    };
    setFolders(0775);

    const BackupResult first = run();
    EXPECT_TRUE(first.errors.empty()) << testing::PrintToString(errorCodes(first));
    EXPECT_EQ(modesOf(m_backup, folders), ". 0700\nprivate 0700\nprivate/deeper 0750\nshared 0775\nreadonly 0555\n"
                                          "closed 0000\ndrop 1777\n");
    const std::vector<std::string> below(folders.begin() + 1, folders.end());
    EXPECT_EQ(folderTimesOf(m_backup, below), folderTimesOf(m_source.root(), below));
    EXPECT_TRUE(mirror().check());

    // A source folder made private since, a backup folder an older version left open, and a file
    // added to the read-only folder: the file goes into its folder, which closes again.
    ::chmod(m_source.path("readonly").c_str(), 0755);
    m_source.write("readonly/new.txt", "new");
    setFolders(0700);
    ::chmod((m_backup / "private/deeper").c_str(), 0777);
    const BackupResult again = run();
    EXPECT_TRUE(again.errors.empty()) << testing::PrintToString(errorCodes(again));
    EXPECT_EQ(again.copiedRelativePaths.toStrings(), std::vector<std::string>{"readonly/new.txt"});
    EXPECT_EQ(modesOf(m_backup, folders), ". 0700\nprivate 0700\nprivate/deeper 0750\nshared 0700\nreadonly 0555\n"
                                          "closed 0000\ndrop 1777\n");
    EXPECT_EQ(folderTimesOf(m_backup, below), folderTimesOf(m_source.root(), below));
    EXPECT_TRUE(mirror().check());
}

// A program running as its user may not write into a read-only folder it made: it opens the
// backup's copy of one up for the run, to put a new file in and take a vanished one out, and
// closes it again at the end.
TEST_F(BackupRunTest, ARunWithoutRootWritesIntoAReadOnlyFolderAgain)
{
    m_source.write("ro/kept.txt", "k");
    m_source.write("ro/gone.txt", "g");
    ASSERT_EQ(::chmod(m_source.path("ro").c_str(), 0555), 0);
    const auto handOver = [&] {
        if (::geteuid() != 0)
            return;
        for (const fs::path& root : {m_source.root(), m_destination.path()}) {
            ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
            for (const auto& entry : fs::recursive_directory_iterator(root))
                ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
        }
    };
    const auto runAsUser = [&] {
        return runUnprivileged([&] {
            const BackupResult result = run();
            std::string summary = "copied " + std::to_string(result.copiedFiles) + " archived "
                                + std::to_string(result.archivedFiles);
            for (const std::string& error : errorCodes(result))
                summary += ", " + error;
            return summary;
        });
    };
    handOver();
    const auto first = runAsUser();
    if (!first)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(*first, "copied 2 archived 0");
    EXPECT_EQ(modesOf(m_backup, {"ro"}), "ro 0555\n");

    ASSERT_EQ(::chmod(m_source.path("ro").c_str(), 0755), 0);
    m_source.write("ro/new.txt", "n");
    fs::remove(m_source.path("ro/gone.txt"));
    ASSERT_EQ(::chmod(m_source.path("ro").c_str(), 0555), 0);
    setModifiedTime(m_source.path("ro"), kTime);
    handOver();
    EXPECT_EQ(runAsUser(), "copied 1 archived 1");

    EXPECT_EQ(treeOf(m_backup / "ro"), (std::vector<std::string>{"kept.txt", "new.txt"}));
    EXPECT_EQ(readFile(trashDay() / "ro/gone.txt"), "g");
    EXPECT_EQ(modesOf(m_backup, {"ro"}), "ro 0555\n");
    EXPECT_EQ(modifiedTime(m_backup / "ro").tv_sec, kTime);
    EXPECT_TRUE(mirror().check());
}

// chown 65534:65534 d; chmod 2750 d; setfacl -d -m u:1000:rwx d; setfattr -n user.tag -v 1 d; touch -d 2001-01-01 d
TEST_F(BackupRunTest, AFolderKeepsItsOwnerSpecialBitsAclsAttributesAndTime)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a source folder another owner";
    m_source.write("team/plan.txt", "p");
    m_source.write("mine/notes.txt", "n");
    m_source.write("shared/readme.txt", "r");
    ASSERT_TRUE(runTool("setfacl -d -m u:1000:r,m::r '" + m_source.path("shared").native() + "'"));
    const fs::path team = m_source.path("team");
    ASSERT_TRUE(runTool("chown 65534:65534 '" + team.native() + "' && chmod 2750 '" + team.native()
                        + "' && setfacl -d -m u:1000:rwx '" + team.native() + "' && setfacl -m u:1000:rx '"
                        + team.native() + "' && setfattr -n user.tag -v 1 '" + team.native() + "'"));
    ASSERT_EQ(::chmod(m_source.path("mine").c_str(), 02770), 0);
    setModifiedTime(team, 978'307'200); // 2001-01-01

    run();

    EXPECT_TRUE(mirror().check());
    EXPECT_EQ(modeAndOwnerOf(m_backup / "team"), "2750 65534:65534");
    const std::string attributes = extendedAttributesOf(team);
    EXPECT_NE(attributes.find("system.posix_acl_default="), std::string::npos) << attributes;
    EXPECT_EQ(modifiedTime(m_backup / "team").tv_sec, 978'307'200);

    // A file added since takes the folder's default ACL in the source and in the backup alike; one
    // whose ACL was taken away has none in the backup either, nor the group bits the ACL's mask gave it.
    m_source.write("team/later.txt", "l");
    for (const char* file : {"team/plain.txt", "shared/plain.txt"}) {
        m_source.write(file, "p");
        ASSERT_TRUE(runTool("setfacl -b '" + m_source.path(file).native() + "'"));
        ASSERT_EQ(::chmod(m_source.path(file).c_str(), 0654), 0);
    }
    run();
    EXPECT_TRUE(mirror().check());
    EXPECT_EQ(extendedAttributesOf(m_backup / "shared/plain.txt"), "");
}

// cp /bin/true tool; chown 65534:65534 tool; setcap cap_net_bind_service+ep tool: the kernel drops
// a capability when the owner changes, so the copy's owner is set before its attributes. A small
// file and a streamed one take different ways to their place.
TEST_F(BackupRunTest, ACapabilityOfAFileOwnedByAnotherUserIsKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file another owner and a capability";
    m_source.write("tool", readFile("/bin/true"));
    makeLargeFile(m_source.path("large-tool"), 64 * kMebibyte, 't');
    for (const char* name : {"tool", "large-tool"}) {
        const fs::path file = m_source.path(name);
        ASSERT_TRUE(runTool("chmod 0755 '" + file.native() + "' && chown 65534:65534 '" + file.native()
                            + "' && setcap cap_net_bind_service+ep '" + file.native() + "'"));
    }

    const BackupResult result = run();

    EXPECT_TRUE(result.errors.empty()) << testing::PrintToString(errorCodes(result));
    for (const char* name : {"tool", "large-tool"}) {
        SCOPED_TRACE(name);
        const std::string attributes = extendedAttributesOf(m_source.path(name));
        ASSERT_NE(attributes.find("security.capability="), std::string::npos) << attributes;
        EXPECT_EQ(modeAndOwnerOf(m_backup / name), "0755 65534:65534");
    }
    EXPECT_TRUE(mirror().check());
}

// chmod 600 f; chown 1000:1000 f; setfattr -n user.k -v v f after a backup: the content is the same,
// so nothing is copied again, but the copy's mode, owner and attributes follow the source's.
TEST_F(BackupRunTest, AChangeOfModeOwnerOrAttributesAloneReachesTheBackup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files other owners and capabilities";
    const struct Case {
        const char* file;
        const char* change; // run on the source file, at "F"
    } cases[] = {
        {"private.txt", "chmod 600 F"},
        {"given.txt", "chown 1000:1000 F"},
        {"tagged.txt", "setfattr -n user.k -v v F"},
        {"untagged.txt", "setfattr -x user.old F"},
        {"shared.txt", "setfacl -m u:1000:rw F"},
        {"unshared.txt", "setfacl -b F"},
        {"tool", "setcap cap_net_bind_service+ep F"},
        {"setuid", "chown 65534:65534 F && chmod 4755 F"},
        {"sub/deep.txt", "chmod 640 F && setfattr -n user.k -v deep F"},
    };
    for (const Case& entry : cases)
        m_source.write(entry.file, std::string("content of ") + entry.file);
    ASSERT_TRUE(runTool("setfattr -n user.old -v 1 '" + m_source.path("untagged.txt").native() + "'"));
    ASSERT_TRUE(runTool("setfacl -m u:1000:r '" + m_source.path("unshared.txt").native() + "'"));
    run();

    for (const Case& entry : cases) {
        std::string command = entry.change;
        const std::string quoted = "'" + m_source.path(entry.file).native() + "'";
        for (std::size_t at = 0; (at = command.find('F', at)) != std::string::npos; at += quoted.size())
            command.replace(at, 1, quoted);
        ASSERT_TRUE(runTool(command)) << command;
    }
    const BackupResult second = run();

    EXPECT_TRUE(second.errors.empty()) << testing::PrintToString(errorCodes(second));
    EXPECT_EQ(second.copiedFiles, 0);
    EXPECT_TRUE(mirror().check());

    // Once in line, they are left alone.
    const auto settled = changeTimesBelow(m_backup);
    const BackupResult third = run();
    EXPECT_TRUE(third.errors.empty());
    EXPECT_EQ(changeTimesBelow(m_backup), settled);
}

// Where the drive keeps nanoseconds, any other time is a change (a same-size edit a moment later
// included); where it keeps coarse times (FAT's 2 s here), times within 2 s are the same.
TEST_F(BackupRunTest, CopiesWhenTheSizeOrTheTimeDiffersByTheDrivesOwnRule)
{
    const struct Case {
        const char* label;
        std::string copy;
        std::int64_t seconds;
        long nanoseconds;
        bool copied;
        bool copiedOnCoarseDrive;
    } cases[] = {
        {"same", "0123456789", kTime, 0, false, false},
        {"1 ns newer", "0123456789", kTime, 1, true, false},
        {"1.5 s older", "0123456789", kTime - 2, 500'000'000, true, false},
        {"exactly 2 s newer", "0123456789", kTime + 2, 0, true, false},
        {"2.001 s newer", "0123456789", kTime + 2, 1'000'000, true, true},
        {"2.5 s older", "0123456789", kTime - 3, 500'000'000, true, true},
        {"one byte longer", "0123456789!", kTime, 0, true, true},
    };
    for (const bool coarse : {false, true}) {
        if (coarse)
            m_fileSystem.keepTimesTo(2);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (coarse ? " on a coarse drive" : ""));
            const bool copied = coarse ? c.copiedOnCoarseDrive : c.copied;
            m_source.write("notes.txt", "0123456789");
            m_source.setMtime("notes.txt", kTime);
            writeFile(m_backup / "notes.txt", c.copy);
            setModifiedTime(m_backup / "notes.txt", c.seconds, c.nanoseconds);

            EXPECT_EQ(run().copiedFiles, copied ? 1 : 0);
            EXPECT_EQ(readFile(m_backup / "notes.txt"), copied ? "0123456789" : c.copy);
        }
    }
}

// On one core no thread decides beside the walk: the walk decides every entry of a tree of many
// batches itself, and a second run copies exactly what changed or lost its copy.
TEST_F(BackupRunTest, OnOneCoreALargeTreeCopiesExactlyWhatChanged)
{
    const std::size_t count = 3 * EntryDecisions::kBatchSize + 7;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back("folder" + std::to_string(i % 19) + "/f" + std::to_string(i));
        m_source.write(names.back(), std::string(i % 5, 'x'));
        m_source.setMtime(names.back(), kTime, 0);
    }
    const auto onOneCore = test::runOnCores(1, [&] {
        const BackupResult first = run();
        for (std::size_t i = 0; i < count; ++i) {
            if (i % 7 == 0) {
                m_source.write(names[i], std::string(i % 5 + 1, 'y'));
                m_source.setMtime(names[i], kTime, 0);
            } else if (i % 11 == 0) {
                fs::remove(m_backup / names[i]);
            }
        }
        const BackupResult second = run();
        auto copied = second.copiedRelativePaths.toStrings();
        std::sort(copied.begin(), copied.end());
        std::string lines = std::to_string(first.copiedFiles) + " " + std::to_string(second.errors.size()) + "\n";
        for (const std::string& name : copied)
            lines += name + "\n";
        return lines;
    });
    ASSERT_TRUE(onOneCore);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 7 == 0 || i % 11 == 0)
            expected.push_back(names[i]);
    }
    std::sort(expected.begin(), expected.end());
    std::string lines = std::to_string(count) + " 0\n";
    for (const std::string& name : expected)
        lines += name + "\n";
    EXPECT_EQ(*onOneCore, lines);
}

// v1 backed up, then v2 of the same size written within the same two seconds: v2 is the backup's.
TEST_F(BackupRunTest, ASameSizeEditAMomentLaterIsBackedUp)
{
    m_source.write("notes.txt", "version 1");
    m_source.setMtime("notes.txt", kTime, 100'000'000);
    ASSERT_EQ(run().copiedFiles, 1);
    m_source.write("notes.txt", "version 2");
    m_source.setMtime("notes.txt", kTime + 1, 600'000'000);

    EXPECT_EQ(run().copiedFiles, 1);
    EXPECT_EQ(readFile(m_backup / "notes.txt"), "version 2");
    EXPECT_EQ(run().copiedFiles, 0);
}

TEST_F(BackupRunTest, APackageIsComparedByEverythingInsideIt)
{
    m_source.write("Trip.photoslibrary/Contents/Resources/deep.txt", "version 1");
    m_source.write("Trip.photoslibrary/Contents/Info.plist", "info");
    ASSERT_EQ(run().copiedRelativePaths.toStrings(), (std::vector<std::string>{"Trip.photoslibrary"}));
    EXPECT_EQ(run().copiedFiles, 0);

    // Same size, later time, three levels down: the folder's own entry does not change.
    m_source.write("Trip.photoslibrary/Contents/Resources/deep.txt", "version 2");
    m_source.setMtime("Trip.photoslibrary/Contents/Resources/deep.txt", kTime + 100000000);
    const BackupResult changed = run();

    EXPECT_EQ(changed.copiedRelativePaths.toStrings(), (std::vector<std::string>{"Trip.photoslibrary"}));
    EXPECT_EQ(readFile(m_backup / "Trip.photoslibrary/Contents/Resources/deep.txt"), "version 2");
    EXPECT_TRUE(changed.errors.empty());
}

// A package whose backup a rule that did not take it whole left part of: filled in once, and
// told apart from a package that is only new or was edited since.
TEST_F(BackupRunTest, APackageFilledInIsToldApartFromOneThatIsNewOrChanged)
{
    m_source.write("Cut.fcpbundle/project.xml", "edit");
    m_source.write("Cut.fcpbundle/Cache/frames.dat", "cached frames");
    m_source.write("Trip.photoslibrary/database", "photos");
    for (const char* item : {"Cut.fcpbundle/project.xml", "Cut.fcpbundle/Cache/frames.dat", "Cut.fcpbundle/Cache"})
        m_source.setMtime(item, kTime);
    m_source.setMtime("Cut.fcpbundle", kTime + 10);

    // Photography leaves "Cache" out and takes no Final Cut library whole; the Photos library is new.
    const BackupResult first = run({}, {}, BackupProfile::photography);
    std::vector<std::string> copied = first.copiedRelativePaths.toStrings();
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"Cut.fcpbundle/project.xml", "Trip.photoslibrary"}));
    EXPECT_TRUE(first.caughtUpPackages.empty());

    const BackupResult filled = run({}, {}, BackupProfile::film);
    EXPECT_EQ(filled.copiedRelativePaths.toStrings(), (std::vector<std::string>{"Cut.fcpbundle"}));
    EXPECT_EQ(filled.caughtUpPackages, (std::vector<std::string>{"Cut.fcpbundle"}));
    EXPECT_EQ(readFile(m_backup / "Cut.fcpbundle/Cache/frames.dat"), "cached frames");

    m_source.write("Cut.fcpbundle/project.xml", "edit, longer");
    m_source.setMtime("Cut.fcpbundle/project.xml", kTime + 100);
    const BackupResult edited = run({}, {}, BackupProfile::film);
    EXPECT_EQ(edited.copiedRelativePaths.toStrings(), (std::vector<std::string>{"Cut.fcpbundle"}));
    EXPECT_TRUE(edited.caughtUpPackages.empty());
}

// A socket is never copied, so its time cannot count on the source side alone.
TEST_F(BackupRunTest, APackageHoldingASocketIsCopiedOnceAndThenLeftAlone)
{
    m_source.write("Trip.photoslibrary/bin", "tool");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = m_source.path("Trip.photoslibrary/control").native();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(sock);
    m_source.setMtime("Trip.photoslibrary/bin", kTime);
    m_source.setMtime("Trip.photoslibrary", kTime);

    ASSERT_EQ(run().copiedRelativePaths.toStrings(), (std::vector<std::string>{"Trip.photoslibrary"}));
    const BackupResult again = run();

    EXPECT_TRUE(again.errors.empty());
    EXPECT_EQ(again.copiedFiles, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_backup / "Trip.photoslibrary/control")));
}

TEST_F(BackupRunTest, ReportsProgressForEveryVisitedFile)
{
    EXPECT_EQ(run([](double, const QString&) { ADD_FAILURE() << "no file, no progress"; }).copiedFiles, 0);

    for (const char* name : {"a", "b", "c", "d"})
        m_source.write(name, name);
    run();
    std::vector<double> fractions;
    run([&](double fraction, const QString&) { fractions.push_back(fraction); });
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0})) << "the whole once the run is done";
}

// The progress moves through a large file as it is streamed, across the share of the run it stands for.
TEST_F(BackupRunTest, ALargeFileMovesTheProgressThroughItsShare)
{
    m_source.write("a.txt", "a");
    // Without holes: a hole is skipped at once, so only data moves the figure.
    makeAllocatedFile(m_source.path("b.mov"), EntryCopy::kStreamThresholdBytes, 'b');
    std::vector<double> all;
    std::vector<double> chunks;
    run([&](double fraction, const QString& label) {
        all.push_back(fraction);
        if (label.startsWith(QStringLiteral("b.mov (")))
            chunks.push_back(fraction);
    });
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    ASSERT_EQ(chunks.size(), 64u);
    // Half the run, in 64 even steps: from just past where the file starts to where it ends.
    const double start = chunks.front() - 0.5 / 64.0;
    EXPECT_TRUE(start == 0.0 || start == 0.5) << start;
    for (std::size_t chunk = 0; chunk < chunks.size(); ++chunk)
        EXPECT_DOUBLE_EQ(chunks[chunk], start + 0.5 * double(chunk + 1) / 64.0) << chunk;
}

// Whether one file is copied at a time or four: the volumes are looked at as files are copied.
TEST_F(BackupRunTest, AVolumeThatGoesAwayEndsTheRunAtTheNextTenthFile)
{
    const struct Case {
        bool sourceGoes;
        const char* error;
        std::size_t workers;
    } cases[] = {{true, "sourceVolumeCheck 1006", 1}, {false, "destinationVolumeCheck 1007", 1},
                 {true, "sourceVolumeCheck 1006", 4}, {false, "destinationVolumeCheck 1007", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.error) + ", " + std::to_string(c.workers) + " at once");
        TempTree source;
        for (int i = 0; i < 15; ++i)
            source.write("f" + std::to_string(i), "data");
        TempDir destination;
        const fs::path backup = destination / "backup";
        const fs::path gone = destination / "unplugged";
        const fs::path watched = c.sourceGoes ? source.root() : backup;
        int visited = 0;
        const auto progress = [&](double, const QString&) { ++visited; };
        // As the fifth copy is put in place (after the checkpoint's rename) the folder is swapped
        // for an empty one, as an unplugged drive leaves its mount point behind.
        m_fileSystem.beforeNth(FileOperation::rename, 6, [&] {
            fs::rename(watched, gone);
            fs::create_directory(watched);
        });
        FileCopier copier(m_fileSystem, m_applications);
        copier.setCopyWorkers(c.workers);
        const BackupOutcome outcome = copier.backup(source.root(), backup, destination / "trash",
                                                    ExclusionFilter::forProfile(BackupProfile::standard), progress);
        const auto& result = std::get<BackupResult>(outcome);

        m_fileSystem.clearFaults();
        EXPECT_TRUE(result.abortedDueToVolumeLoss);
        EXPECT_EQ(errorCodes(result).back(), c.error);
        // Several at once, the progress waits for the copies handed out before the loss was seen.
        if (c.workers == 1) {
            EXPECT_EQ(visited, 10);
        }
        EXPECT_LE(result.copiedFiles, 9 + int(c.workers)) << "beside the ten, only those under way";
        EXPECT_EQ(result.archivedFiles, 0);
        if (!c.sourceGoes) {
            EXPECT_TRUE(namesIn(backup).empty()) << "nothing is written to the empty folder";
            EXPECT_EQ(namesIn(gone).size(), std::size_t(result.copiedFiles + 1)); // and the checkpoint
        }
        fs::remove_all(watched);
        fs::rename(gone, watched);
    }
}

// A profile leaves out its editors' caches only beside their project files. A folder of such a
// name anywhere else, or beside another editor's project, is the user's and is backed up: a
// hand-made thumbnail in "thumbs", a server's settings in "proxy", a "proxy" beside a folder that
// is named like a project file.
TEST_F(BackupRunTest, AProfileLeavesOutOnlyTheCachesBesideItsEditorsProjects)
{
    const std::vector<std::string> cacheNames{"proxy", "thumbs", "proxies", "peaks", "thumbnails-digikam.db"};
    for (const char* file : {"youtube/thumbs/episode1-thumbnail.psd", "youtube/proxy/nginx.conf",
                             "youtube/proxies/intro.mp4", "youtube/peaks/summit.jpg", "youtube/thumbnails-digikam.db",
                             "youtube/Edit/Wedding.kdenlive/clip.mp4", "youtube/Edit/proxy/clip.mp4"})
        m_source.write(file, "the user's own");
    // Every editor of the table with its project file, and every cache name beside it.
    std::vector<std::string> editors;
    for (const EditorProject& editor : editorProjects()) {
        const std::string folder = "projects/" + std::string(editor.editor) + "/";
        editors.emplace_back(editor.editor);
        m_source.write(folder + (editor.fileName.empty() ? "Project." + std::string(editor.extensions.front())
                                                         : std::string(editor.fileName)),
                       "project");
        for (const std::string& name : cacheNames)
            m_source.write(folder + name + (name.ends_with(".db") ? "" : "/cache.bin"), "cache");
    }
    ASSERT_EQ(editors, (std::vector<std::string>{"Kdenlive", "Shotcut", "Olive", "Blender", "Ardour", "Audacity",
                                                 "LMMS", "GIMP", "Krita", "digiKam"}));
    m_source.write("projects/Shotcut/sub/proxies/a.mp4", "below the project's folder: the user's");

    const std::pair<BackupProfile, std::vector<std::string>> cases[] = {
        {BackupProfile::standard, {}},
        {BackupProfile::film, {"projects/Kdenlive/proxy", "projects/Kdenlive/thumbs", "projects/Shotcut/proxies"}},
        {BackupProfile::music, {"projects/Ardour/peaks"}},
        {BackupProfile::photography, {"projects/digiKam/thumbnails-digikam.db"}},
        {BackupProfile::developer, {}},
        {BackupProfile::documents, {}},
    };
    for (const auto& [profile, leftOut] : cases) {
        SCOPED_TRACE(std::string(storedString(profile)));
        const fs::path backup = m_destination / "Larkfold" / std::string(storedString(profile));
        FileCopier copier(m_fileSystem, m_applications);
        const BackupOutcome outcome =
            copier.backup(m_source.root(), backup, m_trash, ExclusionFilter::forProfile(profile), {});
        const auto& result = std::get<BackupResult>(outcome);
        EXPECT_TRUE(result.errors.empty());
        EXPECT_TRUE(MirrorCheck(m_source.root(), backup).withProfile(profile).leftOut(leftOut).check());
        EXPECT_EQ(readFile(backup / "youtube/thumbs/episode1-thumbnail.psd"), "the user's own");
        EXPECT_EQ(readFile(backup / "youtube/proxy/nginx.conf"), "the user's own");

        // Nothing more is copied, and nothing is taken for vanished.
        const BackupResult again = std::get<BackupResult>(
            copier.backup(m_source.root(), backup, m_trash, ExclusionFilter::forProfile(profile), {}));
        EXPECT_EQ(again.copiedFiles, 0);
        EXPECT_EQ(again.archivedFiles, 0);
    }
}

TEST_F(BackupRunTest, AnEntryThatChangedKindEndsWithTheSourcesKindAndTheOldEntryInTheTrash)
{
    m_source.write("x/one", "1");
    m_source.write("x/two", "2");
    m_source.write("y", "a file");
    m_source.write("Trip.photoslibrary/bin", "a package");
    for (int i = 0; i < 10; ++i)
        m_source.write("keep/" + std::to_string(i), "kept");
    ASSERT_TRUE(run().errors.empty());

    fs::remove_all(m_source.path("x"));
    m_source.write("x", "now a file");
    fs::remove(m_source.path("y"));
    m_source.write("y/inside", "now a folder");
    fs::remove_all(m_source.path("Trip.photoslibrary"));
    m_source.write("Trip.photoslibrary", "now a file");

    const BackupResult changed = run();

    EXPECT_TRUE(changed.errors.empty()) << testing::PrintToString(errorCodes(changed));
    EXPECT_EQ(readFile(m_backup / "x"), "now a file");
    EXPECT_EQ(readFile(m_backup / "y/inside"), "now a folder");
    EXPECT_EQ(readFile(m_backup / "Trip.photoslibrary"), "now a file");
    EXPECT_EQ(readFile(trashDay() / "x/one"), "1");
    EXPECT_EQ(readFile(trashDay() / "x/two"), "2");
    EXPECT_EQ(readFile(trashDay() / "y"), "a file");
    EXPECT_EQ(readFile(trashDay() / "Trip.photoslibrary/bin"), "a package");
    EXPECT_EQ(changed.archivedFiles, 4);

    const BackupResult settled = run();
    EXPECT_TRUE(settled.errors.empty());
    EXPECT_EQ(settled.copiedFiles + settled.archivedFiles, 0);
}

// A folder replaced by a file may still hold items no scan lists (desktop litter, an excluded
// dependency folder, an unfinished copy): they must not keep the file out of the backup for ever.
TEST_F(BackupRunTest, AFolderHoldingOnlyExcludedItemsMovesWholeToTheTrashForTheFileThatReplacedIt)
{
    const struct {
        const char* leftover;
    } cases[] = {{".DS_Store"}, {"node_modules/pkg/index.js"}, {".larktmp-one"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leftover);
        for (const fs::path& folder : {m_source.root(), m_destination.path()}) {
            for (const auto& item : fs::directory_iterator(folder))
                fs::remove_all(item.path());
        }
        fs::create_directories(m_backup);
        m_source.write("x/one", "1");
        for (int i = 0; i < 10; ++i)
            m_source.write("keep/" + std::to_string(i), "kept");
        ASSERT_TRUE(run().errors.empty());
        fs::create_directories((m_backup / "x" / c.leftover).parent_path());
        writeFile(m_backup / "x" / c.leftover, "left over");
        fs::remove_all(m_source.path("x"));
        m_source.write("x", "now a file");

        const BackupResult changed = run();

        EXPECT_TRUE(changed.errors.empty()) << testing::PrintToString(errorCodes(changed));
        EXPECT_EQ(readFile(m_backup / "x"), "now a file");
        EXPECT_EQ(readFile(trashDay() / "x/one"), "1");
        // The archived file took the folder's name in the trash; the rest of it goes beside.
        auto day = namesIn(trashDay());
        std::erase(day, std::string(kTrashIndexFileName));
        ASSERT_EQ(day.size(), 2u) << testing::PrintToString(day);
        EXPECT_TRUE(day[1].starts_with("x-")) << day[1];
        EXPECT_EQ(readFile(trashDay() / day[1] / c.leftover), "left over");

        const BackupResult settled = run();
        EXPECT_TRUE(settled.errors.empty()) << testing::PrintToString(errorCodes(settled));
        EXPECT_EQ(settled.copiedFiles + settled.archivedFiles, 0);
    }
}

TEST_F(BackupRunTest, AnEntryOfTheOtherKindThatArchivalCouldNotMoveStaysInPlace)
{
    m_source.write("New.photoslibrary", "an old file");
    m_source.write("x", "an old file");
    for (int i = 0; i < 10; ++i)
        m_source.write("keep/" + std::to_string(i), "kept");
    ASSERT_TRUE(run().errors.empty());
    fs::remove(m_source.path("New.photoslibrary"));
    m_source.write("New.photoslibrary/bin", "now a package");
    fs::remove(m_source.path("x"));
    m_source.write("x/inside", "now a folder");
    // The trash cannot be made, so nothing can move into it.
    writeFile(m_trash, "in the way");

    const BackupResult result = run();

    EXPECT_EQ(result.archivedFiles, 0);
    EXPECT_FALSE(result.errors.empty());
    EXPECT_EQ(readFile(m_backup / "New.photoslibrary"), "an old file");
    EXPECT_EQ(readFile(m_backup / "x"), "an old file");

    fs::remove(m_trash);
    const BackupResult settled = run();
    EXPECT_TRUE(settled.errors.empty()) << testing::PrintToString(errorCodes(settled));
    EXPECT_EQ(readFile(m_backup / "New.photoslibrary/bin"), "now a package");
    EXPECT_EQ(readFile(trashDay() / "New.photoslibrary"), "an old file");
}

// Two editors, each holding its own file open; a package is held through a file inside it.
TEST_F(BackupRunTest, AFileOpenInAnEditorIsLeftForALaterRunUnderTheEditorThatHoldsIt)
{
    m_source.write("Edit.kdenlive", "project");
    m_source.write("Film.fcpbundle/Data/Model.db", "model");
    m_source.write("art.xcf", "layers");
    m_source.write("other.txt", "other");
    EditorStandIn kdenlive("kdenlive", {m_source.path("Edit.kdenlive"), m_source.path("Film.fcpbundle/Data/Model.db")});
    EditorStandIn gimp("gimp-2.10", {m_source.path("art.xcf")});
    ASSERT_TRUE(kdenlive.isHolding() && gimp.isHolding());
    m_applications = StaticApplications({{.pid = kdenlive.pid(), .desktopFileId = "org.kde.kdenlive"},
                                         {.pid = gimp.pid(), .executable = "gimp-2.10"}});

    // The film profile takes a Final Cut bundle whole.
    const BackupResult held = run({}, {}, BackupProfile::film);
    kdenlive.quit();
    gimp.quit();

    EXPECT_EQ(held.filesDeferredByEditor, (std::map<std::string, int>{{"GIMP", 1}, {"Kdenlive", 2}}));
    std::vector<std::string> deferred = held.deferredRelativePaths;
    std::sort(deferred.begin(), deferred.end());
    EXPECT_EQ(deferred, (std::vector<std::string>{"Edit.kdenlive", "Film.fcpbundle", "art.xcf"}));
    EXPECT_EQ(held.copiedRelativePaths.toStrings(), (std::vector<std::string>{"other.txt"}));
    EXPECT_TRUE(held.errors.empty());

    m_applications = StaticApplications();
    std::vector<std::string> later = run({}, {}, BackupProfile::film).copiedRelativePaths.toStrings();
    std::sort(later.begin(), later.end());
    EXPECT_EQ(later, (std::vector<std::string>{"Edit.kdenlive", "Film.fcpbundle", "art.xcf"}));
}

TEST_F(BackupRunTest, CancellingStopsTheRunWithoutAnError)
{
    for (int i = 0; i < 6; ++i)
        m_source.write("f" + std::to_string(i), "data");
    m_source.write("old.txt", "vanishes");
    ASSERT_EQ(run().copiedFiles, 7);
    fs::remove(m_source.path("old.txt"));
    for (int i = 0; i < 6; ++i)
        m_source.write("new" + std::to_string(i), "new");

    platform::CancelSource cancel;
    int visited = 0;
    const BackupResult result = run(
        [&](double, const QString&) {
            if (++visited == 2)
                cancel.cancel();
        },
        cancel.token());

    EXPECT_EQ(visited, 2);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_LE(result.copiedFiles, 2);
    // Nothing of a stopped run is recorded, so it does not wait for the drive's flush: the first
    // run's flush, and the two checkpoint writes' own syncs (file and folder).
    EXPECT_EQ(m_fileSystem.callCount(FileOperation::sync), 1 + 2 + 2);
    // Archival checks the mark before every file too, so nothing moves once the run is cancelled.
    EXPECT_EQ(result.archivedFiles, 0);
    EXPECT_EQ(readFile(m_backup / "old.txt"), "vanishes");
    EXPECT_FALSE(fs::exists(m_backup / ".larkfold-checkpoint.json"));
}

TEST_F(BackupRunTest, SingleFileFailuresAreCollectedAndTheRunGoesOn)
{
    m_source.write("a.txt", "a");
    m_source.write("gone.txt", "vanishes after the scan");
    m_source.write("z.txt", "z");
    makeLargeFile(m_source.path("film.mov"), 64 * kMebibyte, 'm');
    // The previous copy of the film is what a failed verification must leave behind.
    writeFile(m_backup / "film.mov", "previous film");

    bool grown = false;
    const BackupResult result = run([&](double, const QString& label) {
        if (label == "gone.txt")
            fs::remove(m_source.path("gone.txt"));
        if (label.startsWith("film.mov (") && !grown) {
            std::ofstream(m_source.path("film.mov"), std::ios::app) << "grows while copied";
            grown = true;
        }
    });

    auto codes = errorCodes(result);
    std::sort(codes.begin(), codes.end());
    // The deleted file is no failure: the next run finds it gone.
    EXPECT_EQ(codes, (std::vector<std::string>{"verifySize 1009"}));
    EXPECT_EQ(result.copiedFiles, 2);
    EXPECT_EQ(readFile(m_backup / "film.mov"), "previous film");
    for (const auto& name : namesIn(m_backup))
        EXPECT_TRUE(!name.starts_with(".lark") || name == ".larkfold-lock") << name;
}

// A git gc during a run deletes loose objects and then their folders: whatever is gone by the time
// the run reaches it (a file, its folder, a streamed file, a package) is skipped without an error,
// as if it had never been listed.
TEST_F(BackupRunTest, FilesAndFoldersDeletedDuringTheRunAreSkippedWithoutAnError)
{
    m_source.write("objects/ab/1111", "loose object");
    m_source.write("objects/ab/2222", "loose object");
    m_source.write("objects/cd/3333", "loose object");
    m_source.write("objects/pack/pack-1.pack", "packed");
    makeLargeFile(m_source.path("media/film.mov"), 64 * kMebibyte, 'f');
    m_source.write("Trip.photoslibrary/Contents/a", "package");
    m_source.write("kept.txt", "stays");
    // Whichever of a folder's files comes first takes the folder with it.
    const std::map<QString, std::string> deletedAt{{"1111", "objects/ab"}, {"2222", "objects/ab"},
                                                   {"3333", "objects/cd/3333"}, {"film.mov", "media/film.mov"},
                                                   {"Trip.photoslibrary", "Trip.photoslibrary"}};

    const BackupResult result = run([&](double, const QString& label) {
        if (const auto deleted = deletedAt.find(label); deleted != deletedAt.end())
            fs::remove_all(m_source.path(deleted->second));
    });

    EXPECT_EQ(errorCodes(result), std::vector<std::string>{});
    std::vector<std::string> files = treeOf(m_backup);
    std::erase_if(files, [](const std::string& path) { return path.ends_with('/'); });
    EXPECT_EQ(files, (std::vector<std::string>{".larkfold-lock", "kept.txt", "objects/pack/pack-1.pack"}));
    const BackupResult next = run();
    EXPECT_TRUE(next.errors.empty());
    EXPECT_EQ(next.copiedFiles, 0);
}

TEST_F(BackupRunTest, AFailedFlushIsReported)
{
    m_source.write("a.txt", "a");
    m_fileSystem.failAlways(FileOperation::sync, EIO);
    EXPECT_EQ(errorCodes(run()), (std::vector<std::string>{"syncDestination 5"}));
}

// The scan saw a file (or a package); before its turn to be copied the entry became the other
// kind. Copying it would put a folder over the file's backup copy, or a file over the package's.
TEST_F(BackupRunTest, AnEntryThatChangesKindAfterTheScanLeavesItsBackupCopyForTheNextRun)
{
    for (int i = 0; i < 12; ++i)
        m_source.write("f" + std::to_string(i), "first");
    m_source.write("Trip.photoslibrary/a", "package a");
    m_source.write("Trip.photoslibrary/b", "package b");
    ASSERT_TRUE(run().errors.empty());
    for (int i = 0; i < 12; ++i)
        m_source.write("f" + std::to_string(i), "second version");
    m_source.write("Trip.photoslibrary/a", "package a, changed");

    const BackupResult changed = run([&](double, const QString& label) {
        if (label == "f3") {
            fs::remove(m_source.path("f3"));
            fs::create_directory(m_source.path("f3"));
        } else if (label == "Trip.photoslibrary") {
            fs::remove_all(m_source.path("Trip.photoslibrary"));
            m_source.write("Trip.photoslibrary", "now a file");
        }
    });

    EXPECT_EQ(errorCodes(changed), (std::vector<std::string>{"copy 11", "copy 11"}));
    EXPECT_EQ(readFile(m_backup / "f3"), "first");
    EXPECT_EQ(readFile(m_backup / "Trip.photoslibrary/a"), "package a");
    EXPECT_EQ(readFile(m_backup / "Trip.photoslibrary/b"), "package b");
    EXPECT_EQ(changed.copiedFiles, 11);

    const BackupResult next = run();
    EXPECT_TRUE(next.errors.empty()) << testing::PrintToString(errorCodes(next));
    EXPECT_EQ(readFile(trashDay() / "f3"), "first");
    EXPECT_EQ(readFile(trashDay() / "Trip.photoslibrary/b"), "package b");
    EXPECT_EQ(readFile(m_backup / "Trip.photoslibrary"), "now a file");
    EXPECT_TRUE(fs::is_directory(m_source.path("f3")));
}

// mkdir S/inner; mount --bind B S/inner: the listing of S shows the covered folder, so only the
// opened folder tells that it is the backup folder (or the trash).
TEST_F(BackupRunTest, TheBackupFolderOrTrashMountedInsideTheSourceIsNotCopiedIntoItself)
{
    for (const bool trash : {false, true}) {
        SCOPED_TRACE(trash ? "trash" : "backup folder");
        for (const auto& entry : fs::directory_iterator(m_backup))
            fs::remove_all(entry.path());
        const auto outcome = runInPrivateMountNamespace([&]() -> std::string {
            TempTree source;
            source.write("a.txt", "a");
            fs::create_directories(m_trash / "2026-01-01");
            writeFile(m_trash / "2026-01-01" / "old.txt", "archived");
            const fs::path inner = source.mkdir("inner");
            if (::mount((trash ? m_trash : m_backup).c_str(), inner.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return "no mount";
            std::string summary;
            for (int round = 0; round < 2; ++round) {
                const BackupOutcome outcome = FileCopier(m_fileSystem, m_applications)
                                                  .backup(source.root(), m_backup, m_trash,
                                                          ExclusionFilter::forProfile(BackupProfile::standard), {});
                const auto& result = std::get<BackupResult>(outcome);
                summary += std::to_string(result.copiedFiles);
                for (const auto& error : result.errors)
                    summary += " " + operationName(error.operation()).toStdString() + " " + std::to_string(error.code()) + " "
                               + error.url().lexically_relative(source.root()).native();
                summary += ";";
            }
            summary += " backup:";
            for (const auto& name : treeOf(m_backup))
                summary += " " + name;
            // Unmounted first, so removing the source neither reaches into the backup nor stays behind.
            ::umount2(inner.c_str(), MNT_DETACH);
            return summary;
        });
        if (!outcome)
            GTEST_SKIP() << "cannot mount here";
        EXPECT_EQ(*outcome, "1 scan 1014 inner;0 scan 1014 inner; backup: .larkfold-lock a.txt");
    }
}

TEST_F(BackupRunTest, ASourceEntryWithTheEnginesOwnNameIsReportedOnEveryRunAndNotCopied)
{
    m_source.write("a.txt", "a");
    m_source.write(".larktmp-draft.txt", "the user's own");
    m_source.write("sub/.larkfold-hashes.json", "{\"mine\": true}");
    m_source.write(".larkresume-notes/inside.txt", "a folder of that name");
    const std::vector<std::string> reported = {"scan 1015 .larkresume-notes", "scan 1015 .larktmp-draft.txt",
                                               "scan 1015 sub/.larkfold-hashes.json"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const BackupResult result = run();
        std::vector<std::string> errors;
        for (const auto& error : result.errors) {
            errors.push_back(operationName(error.operation()).toStdString() + " " + std::to_string(error.code()) + " "
                             + error.url().lexically_relative(m_source.root()).native());
            EXPECT_EQ(error.description(), "Name is reserved for Larkfold's own files — rename it to have it backed up.");
        }
        std::sort(errors.begin(), errors.end());
        EXPECT_EQ(errors, reported);
        EXPECT_EQ(treeOf(m_backup), (std::vector<std::string>{".larkfold-lock", "a.txt"}));
    }
}

// Another program appends to a large file while it is copied: the copy stops at the size the file
// had, so the drive does not fill up (and fail every file after it); the file is not taken and
// waits for the next run.
TEST_F(BackupRunTest, AFileGrowingWhileItIsCopiedCannotFillTheDrive)
{
    makeAllocatedFile(m_source.path("film.mov"), 64 * kMebibyte, 'f');
    m_source.write("notes.txt", "notes");
    m_fileSystem.beforeNth(FileOperation::read, 2, [&] {
        std::ofstream(m_source.path("film.mov"), std::ios::app | std::ios::binary) << std::string(64 * kMebibyte, 'x');
    });
    const auto outcome = runInPrivateMountNamespace([&]() -> std::string {
        if (::mount("tmpfs", m_destination.path().c_str(), "tmpfs", 0, "size=100m") != 0)
            return "no mount";
        const BackupResult result = run();
        std::string summary = std::to_string(result.copiedFiles);
        for (const auto& error : result.errors)
            summary += " " + operationName(error.operation()).toStdString() + " " + std::to_string(error.code()) + " "
                     + error.url().filename().native();
        summary += " |";
        for (const auto& name : treeOf(m_backup))
            summary += " " + name;
        return summary;
    });
    if (!outcome || *outcome == "no mount")
        GTEST_SKIP() << "no private mount namespace with tmpfs here";
    EXPECT_EQ(*outcome, "1 verifySize 1009 film.mov | .larkfold-lock notes.txt");
}

// ext4 made with 128-byte inodes keeps whole seconds, and none past 2038: a file dated 2100 gets a
// copy dated 2038-01-19, and a file's nanoseconds are dropped. Neither is a change at the next run.
TEST_F(BackupRunTest, ADriveWithCoarseAndLimitedTimesCopiesEachFileOnce)
{
    constexpr std::int64_t k2100 = 4'102'444'800;
    constexpr std::int64_t kLastOf32Bits = 2'147'483'647;
    m_source.write("future.txt", "from 2100");
    m_source.setMtime("future.txt", k2100);
    m_source.write("now.txt", "today");
    m_source.setMtime("now.txt", kTime, 123'456'789);
    TempDir images;
    const fs::path image = images / "ext4-128.img";
    const auto outcome = runInPrivateMountNamespace([&]() -> std::string {
        const std::string prepare = "PATH=\"$PATH:/usr/sbin:/sbin\"; truncate -s 16M '" + image.native()
                                  + "' && mkfs.ext4 -q -F -I 128 '" + image.native() + "' >/dev/null 2>&1 && mount -o loop '"
                                  + image.native() + "' '" + m_destination.path().native() + "' 2>/dev/null";
        if (std::system(prepare.c_str()) != 0)
            return "no mount";
        std::string summary;
        for (int round = 0; round < 3; ++round)
            summary += std::to_string(run().copiedFiles) + " ";
        summary += std::to_string(modifiedTime(m_backup / "future.txt").tv_sec);
        ::umount2(m_destination.path().c_str(), MNT_DETACH);
        return summary;
    });
    if (!outcome || *outcome == "no mount")
        GTEST_SKIP() << "cannot make and mount an ext4 image here (root, mkfs.ext4 and loop devices are needed)";
    EXPECT_EQ(*outcome, "2 0 0 " + std::to_string(kLastOf32Bits));
}

// A drive mounted inside the source and then unmounted leaves an empty folder: its files are out of
// reach, not deleted, and their part of the backup stays until the drive is back.
TEST_F(BackupRunTest, TheBackupOfADriveUnmountedFromInsideTheSourceIsLeftAsItIs)
{
    const fs::path root = fs::canonical(m_source.root());
    const fs::path media = root / "media";
    const std::string systemDisk = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    platform::TextMountSource table(systemDisk + "2 1 8:17 / " + media.native() + " rw - ext4 /dev/sdb1 rw\n");
    const auto runWith = [&](const std::vector<fs::path>& known) {
        return run({}, {}, BackupProfile::standard, SourceMounts{&table, known});
    };
    for (int i = 0; i < 9; ++i)
        m_source.write("media/f" + std::to_string(i) + ".txt", "on the drive");
    m_source.write("a.txt", "on the system disk");
    const BackupResult first = runWith({});
    ASSERT_EQ(first.copiedFiles, 10);
    EXPECT_EQ(first.sourceMountPoints, std::vector<fs::path>{media});
    EXPECT_TRUE(first.unmountedFolders.empty());

    fs::remove_all(media);
    fs::create_directory(media);
    table.setText(systemDisk);
    const BackupResult unmounted = runWith(first.sourceMountPoints);
    EXPECT_EQ(unmounted.archivedFiles, 0);
    EXPECT_TRUE(unmounted.errors.empty());
    EXPECT_EQ(unmounted.unmountedFolders, std::vector<fs::path>{media});
    EXPECT_EQ(unmounted.sourceMountPoints, std::vector<fs::path>{media});
    EXPECT_EQ(countFiles(m_backup / "media"), 9);

    // Back, with one file deleted meanwhile: that one goes to the trash as any vanished file.
    for (int i = 1; i < 9; ++i)
        m_source.write("media/f" + std::to_string(i) + ".txt", "on the drive");
    table.setText(systemDisk + "3 1 8:17 / " + media.native() + " rw - ext4 /dev/sdb1 rw\n");
    const BackupResult back = runWith(unmounted.sourceMountPoints);
    EXPECT_EQ(back.archivedFiles, 1);
    EXPECT_TRUE(back.unmountedFolders.empty());

    // Once the backup holds nothing of it, an unmounted folder is forgotten.
    fs::remove_all(m_backup / "media");
    fs::remove_all(media);
    table.setText(systemDisk);
    const BackupResult forgotten = runWith(back.sourceMountPoints);
    EXPECT_TRUE(forgotten.unmountedFolders.empty());
    EXPECT_TRUE(forgotten.sourceMountPoints.empty());
}

// A FIFO where a streamed file's resume file belongs, left there by someone else (in a shared,
// sticky folder nobody but its owner may remove it): opening it to resume would wait for a
// reader for ever. It stays, is named in the result, and the file is copied all the same.
TEST_F(BackupRunTest, AFifoAtAResumeNameIsLeftAloneAndTheFileIsCopiedAllTheSame)
{
    makeLargeFile(m_source.path("clips/film.mov"), 64 * kMebibyte, 'f');
    const fs::path fifo = m_backup / "clips" / ".larkresume-67108864-film.mov";
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);

    const auto outcome = runWithin(timeLimit(std::chrono::seconds(120)), [&] {
        const BackupResult result = run();
        std::string summary = std::to_string(result.copiedFiles) + " copied, "
                            + std::to_string(result.errors.size()) + " errors;";
        for (const auto& item : result.foreignItems)
            summary += " " + item.relativePath + (item.movedToTrash ? " moved" : " left");
        return summary;
    });
    ASSERT_TRUE(outcome) << "the run waited on the FIFO";
    EXPECT_EQ(*outcome, "1 copied, 0 errors; clips/.larkresume-67108864-film.mov left");
    EXPECT_TRUE(sameContents(m_source.path("clips/film.mov"), m_backup / "clips/film.mov"));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_EQ(namesIn(m_backup / "clips"), (std::vector<std::string>{".larkresume-67108864-film.mov", "film.mov"}));
}

// Two runs on one folder (another account, another computer sharing it): the second takes over
// nothing of the first, not even its unfinished files, and writes nothing.
TEST_F(BackupRunTest, ASecondRunOnAFolderAnotherRunHoldsWritesNothing)
{
    m_source.write("a.txt", "a");
    writeFile(m_backup / ".larktmp-1A2B3C4D-film.mov", "the first run's unfinished copy");
    const FileCopier copier(m_fileSystem, m_applications);
    {
        const auto first = copier.openBackupFolder(m_source.root(), m_backup, m_trash);
        ASSERT_TRUE(std::holds_alternative<BackupFolder>(first));
        ASSERT_TRUE(std::get<BackupFolder>(first).isLocked());

        const auto second = copier.backup(m_source.root(), m_backup, m_trash,
                                          ExclusionFilter::forProfile(BackupProfile::standard), {});
        ASSERT_TRUE(std::holds_alternative<FileOperationError>(second));
        const auto& busy = std::get<FileOperationError>(second);
        EXPECT_EQ(busy.code(), 1016);
        EXPECT_EQ(busy.operation(), Operation::lockBackupFolder);
        EXPECT_EQ(busy.description(), "Another backup is writing to this folder — this one will try again later.");
        EXPECT_EQ(namesIn(m_backup), (std::vector<std::string>{".larkfold-lock", ".larktmp-1A2B3C4D-film.mov"}));
    }

    // A lock taken by another process (flock on its own open file) counts just the same.
    const int other = ::open((m_backup / ".larkfold-lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(std::holds_alternative<FileOperationError>(
        copier.backup(m_source.root(), m_backup, m_trash, ExclusionFilter::forProfile(BackupProfile::standard), {})));
    ::close(other);
    EXPECT_EQ(run().copiedFiles, 1);
    EXPECT_TRUE(fs::is_regular_file(m_backup / ".larkfold-lock"));
}

// Something not made by the program where its lock file belongs goes to the trash, whole.
TEST_F(BackupRunTest, AnItemAtTheLockFilesNameIsMovedToTheTrash)
{
    m_source.write("a.txt", "a");
    fs::create_directories(m_backup / ".larkfold-lock");
    writeFile(m_backup / ".larkfold-lock" / "keep.txt", "someone's");
    const BackupResult result = run();
    EXPECT_EQ(result.copiedFiles, 1);
    ASSERT_EQ(result.foreignItems.size(), 1u);
    EXPECT_EQ(result.foreignItems[0].relativePath, ".larkfold-lock");
    EXPECT_TRUE(result.foreignItems[0].movedToTrash);
    EXPECT_EQ(readFile(trashDay() / ".larkfold-lock" / "keep.txt"), "someone's");
    EXPECT_TRUE(fs::is_regular_file(m_backup / ".larkfold-lock"));
}

// The backup folder's path leads elsewhere part way through (its parent replaced by a link to a
// folder holding a folder of the checkpoint's name): the run stops as for a lost drive, and its
// clean-up works on the folder it opened, never on whatever the path names now.
TEST_F(BackupRunTest, TheCleanUpOfARunWhoseFolderWasReplacedNeverReachesOutside)
{
    for (int i = 0; i < 12; ++i)
        m_source.write("f" + std::to_string(i), "data");
    for (const std::size_t workers : {std::size_t(1), std::size_t(4)}) {
        SCOPED_TRACE(std::to_string(workers) + " at once");
        m_workers = workers;
        TempTree elsewhere{{"Pair/.larkfold-checkpoint.json/keep.txt", "mine"}};
        const fs::path larkfold = m_destination / "Larkfold";
        fs::remove_all(larkfold);
        fs::remove_all(m_destination / "moved");
        fs::create_directories(m_backup);
        m_fileSystem.beforeNth(FileOperation::copyRange, 2, [&] {
            fs::rename(larkfold, m_destination / "moved");
            fs::create_directory_symlink(elsewhere.root(), larkfold);
        });
        const BackupResult result = run();

        EXPECT_TRUE(result.abortedDueToVolumeLoss);
        EXPECT_EQ(errorCodes(result), std::vector<std::string>{"destinationVolumeCheck 1007"});
        EXPECT_EQ(elsewhere.read("Pair/.larkfold-checkpoint.json/keep.txt"), "mine");
        EXPECT_EQ(treeOf(elsewhere.root()), (std::vector<std::string>{"Pair/", "Pair/.larkfold-checkpoint.json/",
                                                                      "Pair/.larkfold-checkpoint.json/keep.txt"}));
        EXPECT_FALSE(fs::exists(m_destination / "moved/Pair/.larkfold-checkpoint.json"));
        m_fileSystem.clearFaults();
    }
}
