#include "engine/TrashSizes.h"

#include "engine/BackupRules.h"
#include "platform/FileSystem.h"
#include "support/ChildProcess.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;

namespace {

const QDateTime kMarchSecond(QDate(2026, 3, 2), QTime(12, 0));
constexpr uid_t kNobody = 65534;

class TrashSizesTest : public ::testing::Test {
protected:
    // A trash with a day of last month, one of the day before and today's, each with files below
    // folders of their own; hidden items and links count nothing.
    TrashSizesTest()
        : m_tree{{"2026-02-01/docs/a.txt", std::string(100, 'a')},
                 {"2026-03-01/b.txt", std::string(10, 'b')},
                 {"2026-03-02/x/c.txt", "c"},
                 {"2026-03-02/.larkfold-index", std::string(1000, 'i')},
                 {".hidden/big", std::string(1000, 'h')},
                 {"elsewhere/big", std::string(1000, 'e')}}
    {
        m_tree.symlink("2026-01-01", "elsewhere");
        fs::rename(m_tree.path("elsewhere"), m_tree.path(".elsewhere"));
    }

    std::optional<std::int64_t> measure(bool filedInto, const QDateTime& now = kMarchSecond,
                                        const platform::CancelToken& cancel = {})
    {
        const auto trash = platform::systemFileSystem().openDirectory(m_tree.root());
        EXPECT_TRUE(trash);
        return m_sizes.measure(*trash, now, filedInto, cancel);
    }

    fs::path path(const fs::path& relative) const { return m_tree.path(relative); }
    void write(const fs::path& relative, std::size_t bytes) { m_tree.write(relative, std::string(bytes, 'x')); }

    TempTree m_tree;
    TrashSizes m_sizes;
};

timespec modificationTime(const fs::path& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mtim;
}

} // namespace

// The first measure walks everything and counts what a whole walk counts; after that a folder is
// walked again only when its own entry changed, or, for a day not past, when files were filed.
TEST_F(TrashSizesTest, AFolderIsWalkedAgainOnlyWhenItChangedOrMayHaveBeenFiledInto)
{
    EXPECT_EQ(measure(false), 111);
    EXPECT_EQ(measure(false), directorySize(m_tree.root()));

    // Deep inside both: neither folder's own entry changes.
    write("2026-02-01/docs/late.txt", 1000);
    write("2026-03-02/x/d.txt", 5);
    EXPECT_EQ(measure(false), 111);
    // A run filed files: today's folder is walked again, last month's is not.
    EXPECT_EQ(measure(true), 116);
    EXPECT_EQ(measure(false), 116);

    // At the top of a past day: that day is walked again, and what it had gained deeper shows.
    write("2026-02-01/e.txt", 7);
    EXPECT_EQ(measure(false), 1123);
    // Its time set back as it was: the change time still tells.
    const timespec before = modificationTime(path("2026-03-01"));
    write("2026-03-01/f.txt", 20);
    const timespec times[2] = {before, before};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("2026-03-01").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(measure(false), 1143);

    // A day deleted leaves the figure with everything it held.
    fs::remove_all(path("2026-02-01"));
    EXPECT_EQ(measure(false), 36);
    EXPECT_EQ(measure(false), directorySize(m_tree.root()));
}

// A run started before midnight files into the day it started: that day is walked again when the
// run's files are measured after midnight, and once walked on a later day it is left alone.
TEST_F(TrashSizesTest, ADayIsWalkedAfterFilingUntilItHasBeenWalkedOnALaterDay)
{
    const QDateTime nextDay = kMarchSecond.addDays(1);
    EXPECT_EQ(measure(false), 111);
    write("2026-03-02/x/late.txt", 1000);
    EXPECT_EQ(measure(true, nextDay), 1111);
    write("2026-03-02/x/later.txt", 1000);
    EXPECT_EQ(measure(true, nextDay), 1111);
}

// A stopped measure tells nothing and forgets nothing: the filing it was told of still counts.
TEST_F(TrashSizesTest, AStoppedMeasureKeepsWhatItWasToldForTheNext)
{
    EXPECT_EQ(measure(false), 111);
    write("2026-03-02/x/d.txt", 5);
    platform::CancelSource stop;
    stop.cancel();
    EXPECT_EQ(measure(true, kMarchSecond, stop.token()), std::nullopt);
    EXPECT_EQ(measure(false), 116);
}

// A folder not wholly read is counted as far as it can be, and read again each time.
TEST_F(TrashSizesTest, AFolderThatCannotBeReadWhollyIsReadAgain)
{
    write("2026-02-01/locked/g.txt", 50);
    const fs::path locked = path("2026-02-01/locked");
    ::chmod(m_tree.root().c_str(), 0755);
    // Its owner's to open again, whoever runs the measures.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(locked.c_str(), kNobody, kNobody), 0);
    }
    ::chmod(locked.c_str(), 0);
    const auto figures = runUnprivileged([&] {
        const std::string unreadable = std::to_string(measure(false).value_or(-1));
        ::chmod(locked.c_str(), 0755);
        return unreadable + " " + std::to_string(measure(false).value_or(-1));
    });
    ::chmod(locked.c_str(), 0755);
    if (!figures)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(*figures, "111 161");
}
