// The mirror check finds every kind of difference it is there for, and only those the drive can
// hold: a backup made with `cp -a`, then changed one way per case.
#include "support/MirrorCheck.h"

#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace larkfold;
using namespace larkfold::test;
using Kind = MountedImage::Kind;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kTime = 1'700'000'000;

bool tool(const std::string& command)
{
    return std::system(("PATH=\"$PATH:/usr/sbin:/sbin\"; " + command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const fs::path& path)
{
    return "'" + path.native() + "'";
}

void setTime(const fs::path& path, std::int64_t seconds, long nanoseconds)
{
    const std::timespec times[2] = {{std::time_t(seconds), nanoseconds}, {std::time_t(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class MirrorCheckTest : public ::testing::Test {
protected:
    // A source with what a backup keeps and what it leaves out, and a backup of it as a run leaves
    // one: copied with everything, less what is left out, each folder dated as its source folder.
    void SetUp() override
    {
        m_source.write("a.txt", "alpha");
        m_source.write("sub/b.txt", "beta");
        m_source.write("team/plan.txt", "plan");
        // A film project, copied whole under the film profile, with its link and empty folder.
        m_source.write("Tool.fcpbundle/inside", "whole");
        m_source.mkdir("Tool.fcpbundle/media");
        m_source.symlink("Tool.fcpbundle/current", "inside");
        ASSERT_EQ(::chmod(m_source.path("team").c_str(), 02750), 0);
        m_attributes = tool("setfacl -d -m u:1000:rwx " + quoted(m_source.path("team")) + " && setfattr -n user.k -v v "
                            + quoted(m_source.path("a.txt")));
        ASSERT_TRUE(tool("cp -a " + quoted(m_source.root()) + "/. " + quoted(m_backup.root())));
        // Left out by every backup: they are in the source only.
        m_source.write("node_modules/x.js", "excluded");
        m_source.symlink("link", "a.txt");
        m_source.mkdir("empty");
        m_source.write("sub/.larkfold-lock", "named like the program's own");
        ASSERT_EQ(::mkfifo(m_source.path("pipe").c_str(), 0644), 0);
        long nanoseconds = 1;
        for (const char* folder : {"sub", "team", "Tool.fcpbundle", "Tool.fcpbundle/media"}) {
            for (const TempTree* tree : {&m_source, &m_backup})
                setTime(tree->path(folder), kTime, nanoseconds);
            ++nanoseconds;
        }
    }

    MirrorCheck mirror() const { return mirrorOf(m_backup); }
    MirrorCheck mirrorOf(const TempTree& backup) const
    {
        return MirrorCheck(m_source.root(), backup.root()).withProfile(BackupProfile::film);
    }

    TempTree m_source;
    TempTree m_backup;
    bool m_attributes = false; // setfacl and setfattr work here
};

} // namespace

TEST_F(MirrorCheckTest, ABackupAsARunLeavesItMirrorsItsSource)
{
    EXPECT_TRUE(mirror().check());
    // The program's own files at its top are no difference.
    m_backup.write(".larkfold-hashes.json", "{}");
    m_backup.write(".larkfold-lock", "");
    EXPECT_TRUE(mirror().check());
}

// Each change of the backup is found and named, with the path.
TEST_F(MirrorCheckTest, EveryDifferenceIsFoundAndNamed)
{
    const bool root = ::geteuid() == 0;
    const struct Case {
        const char* what;
        std::function<void(TempTree&)> change;
        std::string expected; // in the message
        bool needsRoot = false;
        bool needsAttributes = false;
    } cases[] = {
        {"other bytes", [](TempTree& b) { b.write("a.txt", "alphA"); }, "a.txt: other bytes in the backup, from byte 4"},
        {"other size", [](TempTree& b) { b.write("sub/b.txt", "beta!"); }, "sub/b.txt: 5 bytes in the backup, 4 in the source"},
        {"missing", [](TempTree& b) { fs::remove(b.path("sub/b.txt")); }, "sub/b.txt: missing from the backup"},
        {"extra", [](TempTree& b) { b.write("sub/extra.txt", "x"); }, "sub/extra.txt: a file in the backup, not in the source"},
        {"left out", [](TempTree& b) { b.write("node_modules/x.js", "x"); },
         "node_modules: a folder in the backup, which every backup leaves out"},
        {"own name below the top", [](TempTree& b) { b.write("sub/.larkfold-lock", ""); },
         "sub/.larkfold-lock: a file in the backup, which is named like the program's own files"},
        {"file mode", [](TempTree& b) { ::chmod(b.path("a.txt").c_str(), 0600); }, "a.txt: mode 0600 in the backup"},
        {"set-group-ID of a folder", [](TempTree& b) { ::chmod(b.path("team").c_str(), 0750); },
         "team: mode 0750 in the backup, 2750 in the source"},
        {"owner", [](TempTree& b) { ASSERT_EQ(::lchown(b.path("a.txt").c_str(), 65534, 65534), 0); },
         "a.txt: owner 65534:65534 in the backup", true},
        {"file time", [](TempTree& b) { b.setMtime("a.txt", kTime, 7); }, "a.txt: modified 1700000000.000000007 in the backup"},
        {"folder time", [](TempTree& b) { b.setMtime("sub", kTime, 9); }, "sub: modified 1700000000.000000009 in the backup"},
        {"attribute", [](TempTree& b) { tool("setfattr -n user.k -v w " + quoted(b.path("a.txt"))); },
         "a.txt: attribute user.k is 77 in the backup, 76 in the source", false, true},
        {"default ACL", [](TempTree& b) { tool("setfacl -k " + quoted(b.path("team"))); },
         "team: attribute system.posix_acl_default missing from the backup", false, true},
        {"a package's content", [](TempTree& b) { fs::remove(b.path("Tool.fcpbundle/media")); },
         "Tool.fcpbundle/media: missing from the backup"},
        {"a package's link", [](TempTree& b) {
             fs::remove(b.path("Tool.fcpbundle/current"));
             b.symlink("Tool.fcpbundle/current", "elsewhere");
         }, "Tool.fcpbundle/current: a link to elsewhere in the backup, to inside in the source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.needsRoot && !root) || (c.needsAttributes && !m_attributes))
            continue;
        TempTree backup;
        ASSERT_TRUE(tool("cp -a " + quoted(m_backup.root()) + "/. " + quoted(backup.root())));
        EXPECT_TRUE(mirrorOf(backup).check());
        c.change(backup);
        const ::testing::AssertionResult result = mirrorOf(backup).check();
        ASSERT_FALSE(result);
        EXPECT_NE(std::string(result.message()).find("\n  " + c.expected), std::string::npos) << result.message();
    }
}

// What a drive cannot hold is not compared, and it may spell a name another way; what a run left
// out must not be there.
TEST_F(MirrorCheckTest, ExpectationsFollowTheDriveAndWhatTheRunLeftOut)
{
    ::chmod(m_backup.path("a.txt").c_str(), 0600);
    tool("setfattr -x user.k " + quoted(m_backup.path("a.txt")));
    fs::rename(m_backup.path("sub/b.txt"), m_backup.path("sub/B.TXT"));
    m_backup.setMtime("sub", kTime, 1);
    EXPECT_FALSE(mirror().check());
    EXPECT_TRUE(mirror().onDrive(Kind::exfat).check());
    EXPECT_TRUE(mirror().onDrive(Kind::fat).check());
    EXPECT_FALSE(mirror().onDrive(Kind::ntfs).check()); // keeps names apart, and attributes

    fs::remove(m_backup.path("a.txt"));
    EXPECT_TRUE(mirror().onDrive(Kind::exfat).leftOut({"a.txt"}).check());
    m_backup.write("a.txt", "alpha");
    const auto result = mirror().onDrive(Kind::exfat).leftOut({"a.txt"}).check();
    ASSERT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("a.txt: a file in the backup, which the run left out"),
              std::string::npos)
        << result.message();
}
