/*
 * Tests EntryCopy::copyFile, copiesMatch and sizeMismatches against a fault-injecting file system
 * over two temporary trees. The fixture opens the source and backup roots as Directory handles
 * once, copies each path to the same relative path, and gives every entry the progress range that
 * starts at 0.25 and is 0.25 wide. Files below kStreamThresholdBytes are written through a
 * .larktmp- file, while files at or over the threshold are streamed in 1 MiB chunks into a
 * .larkresume- file whose name carries the source size; the tests read which path was taken from
 * the names the file system opened. Faults, cancellations and files that change during the copy
 * must leave the earlier backup copy in place and no engine files behind.
 */
#include "copy/EntryCopy.h"

#include "copy/BandwidthThrottle.h"
#include "CopyRunFixture.h"
#include "platform/ByteCount.h"
#include "platform/CancelToken.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "support/MountedImage.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace larkfold;
using namespace larkfold::test;
using platform::FaultInjectingFileSystem;
using platform::FileOperation;
using Status = CopyFileResult::Status;
namespace fs = std::filesystem;

namespace {

class SingleFileCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both handles are opened through the fault-injecting file system, so every later open,
        // read and write in a test passes through it.
        auto sourceDir = m_fileSystem.openDirectory(m_source.root());
        auto backupDir = m_fileSystem.openDirectory(m_backup.root());
        ASSERT_TRUE(sourceDir && backupDir);
        m_sourceDir = std::move(*sourceDir);
        m_backupDir = std::move(*backupDir);
    }

    // The progress range passed as {0.25, 0.25} is why the streamed fractions run from 0.25 to 0.5
    // in the progress test.
    CopyFileResult copy(const fs::path& relative, const CopyProgress& progress = {},
                        const platform::CancelToken& cancel = {})
    {
        return m_entryCopy.copyFile(m_sourceDir, relative, m_backupDir, relative,
                                 QString::fromStdString(relative.filename().native()), progress, {0.25, 0.25},
                                 cancel);
    }

    // Names in the backup folder that the copy engine uses only while it works.
    std::vector<std::string> leftovers(const fs::path& folder = {})
    {
        // Engine names still present after a copy has returned are leftovers; every finished or
        // failed copy in these tests expects none.
        std::vector<std::string> names;
        for (const auto& name : namesIn(m_backup.path(folder)))
            if (name.starts_with(".larktmp-") || name.starts_with(".larkresume-"))
                names.push_back(name);
        return names;
    }

    // Tells whether the copy went through a temporary or a resume file, from the names the file
    // system was asked to open.
    bool opened(std::string_view namePrefix)
    {
        for (const fs::path& path : m_fileSystem.openedPaths())
            if (path.filename().native().starts_with(namePrefix))
                return true;
        return false;
    }

    // Declared before m_entryCopy, which holds a reference to it; members are built in declaration
    // order, so this order must stay.
    FaultInjectingFileSystem m_fileSystem;
    EntryCopy m_entryCopy{m_fileSystem};
    TempTree m_source;
    TempTree m_backup;
    platform::Directory m_sourceDir;
    platform::Directory m_backupDir;
};

// Every byte count a streamed copy reports, in order.
struct ProgressLog {
    std::vector<QString> labels;
    std::vector<double> fractions;
    // The returned callback captures this log by pointer, so the log must outlive any copy that
    // uses it.
    CopyProgress callback()
    {
        return [this](double fraction, const QString& label) {
            fractions.push_back(fraction);
            labels.push_back(label);
        };
    }
};

} // namespace

TEST_F(SingleFileCopyTest, SmallEntriesGoThroughATemporaryAndLargeOnesAreStreamedWithTheirAttributes)
{
    // The 63 MiB case stays below the threshold and uses a .larktmp- file; at the threshold the
    // resume name carries the size, 67108864 bytes, which is 64 MiB.
    const struct Case {
        std::int64_t size;
        const char* writtenAs;
    } cases[] = {
        {63 * kMebibyte, ".larktmp-"},
        {EntryCopy::kStreamThresholdBytes, ".larkresume-67108864-film.mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        makeLargeFile(m_source.path("sub/film.mov"), c.size, 'n');
        ::chmod(m_source.path("sub/film.mov").c_str(), 0640);
        ASSERT_EQ(::setxattr(m_source.path("sub/film.mov").c_str(), "user.tag", "blue", 4, 0), 0);
        setModifiedTime(m_source.path("sub/film.mov"), 1'700'000'000, 123456789);
        // An older copy is already there, so each case also shows that the new copy replaces it.
        m_backup.write("sub/film.mov", "an older copy");

        const CopyFileResult result = copy("sub/film.mov");

        EXPECT_EQ(result.status, Status::copied);
        EXPECT_EQ(result.sourceSize, c.size);
        EXPECT_TRUE(opened(c.writtenAs));
        EXPECT_TRUE(sameContents(m_source.path("sub/film.mov"), m_backup.path("sub/film.mov")));
        struct stat st {};
        ::lstat(m_backup.path("sub/film.mov").c_str(), &st);
        // Mode bits, nanosecond mtime and user extended attributes all reach the copy on both
        // paths.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_mtim.tv_sec, 1'700'000'000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
        char value[16] = {};
        EXPECT_EQ(::getxattr(m_backup.path("sub/film.mov").c_str(), "user.tag", value, sizeof value), 4);
        EXPECT_STREQ(value, "blue");
        // The mark that ties an unfinished resume file to its source does not reach the copy.
        EXPECT_LT(::getxattr(m_backup.path("sub/film.mov").c_str(), "user.larkfold.resume-source", nullptr, 0), 0);
        EXPECT_TRUE(leftovers("sub").empty());
    }
}

TEST_F(SingleFileCopyTest, AnAttributeLostToAFullDriveFailsTheCopyAndKeepsTheOldOne)
{
    m_source.write("notes.txt", "new notes");
    ASSERT_EQ(::setxattr(m_source.path("notes.txt").c_str(), "user.tag", "blue", 4, 0), 0);
    m_backup.write("notes.txt", "old notes");
    // Every attribute write fails with ENOSPC, so the content is written but the copy cannot be
    // finished.
    m_fileSystem.failAlways(FileOperation::writeAttributes, ENOSPC);

    const CopyFileResult result = copy("notes.txt");

    EXPECT_EQ(result.status, Status::failed);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(std::get<PosixError>(*result.error).code, ENOSPC);
    EXPECT_EQ(m_backup.read("notes.txt"), "old notes");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SingleFileCopyTest, OnlyAStreamedCopyReportsProgressOncePerChunk)
{
    m_source.write("small.txt", "hello");
    makeAllocatedFile(m_source.path("big.bin"), EntryCopy::kStreamThresholdBytes, 'b');

    ProgressLog small, big;
    EXPECT_EQ(copy("small.txt", small.callback()).status, Status::copied);
    EXPECT_EQ(copy("big.bin", big.callback()).status, Status::copied);

    EXPECT_TRUE(small.labels.empty());
    // The threshold size arrives in 64 labels, one per 1 MiB chunk, while the small file reports
    // none.
    ASSERT_EQ(big.labels.size(), 64u);
    const QString total = platform::formatByteCount(EntryCopy::kStreamThresholdBytes);
    EXPECT_EQ(big.labels.front(), QStringLiteral("big.bin (%1/%2)").arg(platform::formatByteCount(kMebibyte), total));
    EXPECT_EQ(big.labels.back(), QStringLiteral("big.bin (%1/%1)").arg(total));
    // Through the entry's share of the run, chunk by chunk: a large file does not hold the figure still.
    for (std::size_t chunk = 0; chunk < big.fractions.size(); ++chunk)
        EXPECT_DOUBLE_EQ(big.fractions[chunk], 0.25 + 0.25 * double(chunk + 1) / 64.0) << chunk;
}

TEST_F(SingleFileCopyTest, ACancelledStreamKeepsItsResumeFileAndTheNextCopyResumesIt)
{
    makeAllocatedFile(m_source.path("film.mov"), 100 * kMebibyte, 'f');
    platform::CancelSource cancel;
    int chunks = 0;
    const CopyFileResult first = copy(
        "film.mov", [&](double, const QString&) {
            // Cancels from the tenth progress callback, after ten 1 MiB chunks have been written.
            if (++chunks == 10)
                cancel.cancel();
        },
        cancel.token());

    EXPECT_EQ(first.status, Status::cancelled);
    EXPECT_FALSE(first.error);
    const fs::path resume = m_backup.path(".larkresume-104857600-film.mov");
    // The resume file, named with the 100 MiB source size (104857600), keeps the 10 MiB written so
    // far and the final name is never created.
    EXPECT_EQ(fs::file_size(resume), std::uintmax_t(10 * kMebibyte));
    EXPECT_FALSE(m_backup.exists("film.mov"));

    ProgressLog log;
    EXPECT_EQ(copy("film.mov", log.callback()).status, Status::copied);
    ASSERT_FALSE(log.labels.empty());
    // The resumed copy's first label is 11 MiB, so the copy went on from byte 10 MiB, and 90
    // labels cover chunks 11 through 100.
    EXPECT_EQ(log.labels.front(), QStringLiteral("film.mov (%1/%2)")
                                      .arg(platform::formatByteCount(11 * kMebibyte),
                                           platform::formatByteCount(100 * kMebibyte)));
    EXPECT_EQ(log.labels.size(), 90u);
    EXPECT_TRUE(sameContents(m_source.path("film.mov"), m_backup.path("film.mov")));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SingleFileCopyTest, AResumeFileLeftByAnotherSourceOfTheSameSizeStartsOver)
{
    makeLargeFile(m_source.path("film.mov"), 80 * kMebibyte, 'a');
    platform::CancelSource cancel;
    // Cancelling on the first callback leaves a resume file named for 80 MiB (83886080) behind.
    copy("film.mov", [&](double, const QString&) { cancel.cancel(); }, cancel.token());
    ASSERT_TRUE(m_backup.exists(".larkresume-83886080-film.mov"));

    fs::remove(m_source.path("film.mov"));
    // The new source has the same size, so the resume name still matches, but its bytes differ;
    // the matching contents below show the old partial data was not kept.
    makeLargeFile(m_source.path("film.mov"), 80 * kMebibyte, 'b');
    EXPECT_EQ(copy("film.mov").status, Status::copied);

    EXPECT_TRUE(sameContents(m_source.path("film.mov"), m_backup.path("film.mov")));
}

TEST_F(SingleFileCopyTest, ATransientErrorIsTriedOnceMoreAndAStreamedRetryResumes)
{
    const struct Case {
        int error;
        bool retried;
    } cases[] = {{EINTR, true}, {EIO, true}, {EBUSY, true}, {EAGAIN, true}, {ENOSPC, false}, {EACCES, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        m_source.write("notes.txt", "some notes");
        // Removing the old copy each round lets the file's existence show whether the copy
        // succeeded.
        fs::remove(m_backup.path("notes.txt"));
        // Only the first write fails, so a single retry is enough to succeed.
        m_fileSystem.failNth(FileOperation::write, 1, c.error);

        const CopyFileResult result = copy("notes.txt");

        // Faults are cleared before the checks, so the next case starts from a clean file system.
        m_fileSystem.clearFaults();
        EXPECT_EQ(result.status, c.retried ? Status::copied : Status::failed);
        EXPECT_EQ(m_backup.exists("notes.txt"), c.retried);
        if (!c.retried) {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(errorCode(*result.error), c.error);
        }
        EXPECT_TRUE(leftovers().empty());
    }

    // The 20th chunk fails: the second attempt goes on from the 19 MiB already written.
    makeAllocatedFile(m_source.path("film.mov"), 64 * kMebibyte, 'r');
    // Writes 1 to 19 succeed, so the resume file holds 19 MiB when the retry starts.
    m_fileSystem.failNth(FileOperation::write, 20, EIO);
    ProgressLog log;
    EXPECT_EQ(copy("film.mov", log.callback()).status, Status::copied);
    // 64 labels, not 83, show the retry reported only the chunks it still had to write.
    EXPECT_EQ(log.labels.size(), 64u);
    EXPECT_TRUE(sameContents(m_source.path("film.mov"), m_backup.path("film.mov")));
}

TEST(SingleFileCopy, OnlyTheFileSystemsOwnTransientErrorsCountAsTransient)
{
    const auto nested = [](int error) {
        return UnderlyingError(std::make_shared<const FileOperationError>(
            FileOperationError::posix(error, "/backup/sub", Operation::createDirectory)));
    };
    const struct Case {
        UnderlyingError error;
        bool transient;
    } cases[] = {
        {PosixError::fromErrno(EINTR), true},   {PosixError::fromErrno(EIO), true},
        {PosixError::fromErrno(EBUSY), true},   {PosixError::fromErrno(EAGAIN), true},
        {PosixError::fromErrno(ENOSPC), false}, {PosixError::fromErrno(ENOENT), false},
        {LarkfoldError{1013, {}}, false},       {nested(EIO), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(errorCode(c.error));
        EXPECT_EQ(EntryCopy::isTransientError(c.error), c.transient);
    }
}

TEST_F(SingleFileCopyTest, FailuresOfTheStreamedCopyCarryTheirOwnCodes)
{
    makeLargeFile(m_source.path("film.mov"), 64 * kMebibyte, 'c');

    // Every open fails with EMFILE, which the copy reports in its own domain as code 1010 with
    // this description.
    m_fileSystem.failAlways(FileOperation::open, EMFILE);
    const CopyFileResult unopened = copy("film.mov");
    m_fileSystem.clearFaults();
    ASSERT_TRUE(unopened.error);
    EXPECT_EQ(errorDomain(*unopened.error), "Larkfold");
    EXPECT_EQ(errorCode(*unopened.error), 1010);
    EXPECT_EQ(errorDescription(*unopened.error), "Could not open source file for reading.");
    // A file deleted meanwhile, or one its permissions keep closed, is no failure of the copy.
    for (const auto& [error, status] : {std::pair{ENOENT, Status::sourceGone}, std::pair{EACCES, Status::sourceDenied}}) {
        m_fileSystem.failAlways(FileOperation::open, error);
        EXPECT_EQ(copy("film.mov").status, status) << error;
        m_fileSystem.clearFaults();
    }

    // A device that takes no bytes but reports no error must not hold the copy for ever.
    m_fileSystem.failAlways(FileOperation::copyRange, ENOSYS);
    m_fileSystem.acceptNoWrites();
    const CopyFileResult stalled = copy("film.mov");
    m_fileSystem.clearFaults();
    ASSERT_TRUE(stalled.error);
    EXPECT_EQ(errorCode(*stalled.error), 1013);
    EXPECT_EQ(errorDescription(*stalled.error), "Write error during streamed copy.");
    EXPECT_FALSE(m_backup.exists("film.mov"));
}

TEST_F(SingleFileCopyTest, AFileThatChangesWhileItIsCopiedLeavesThePreviousCopyInPlace)
{
    makeLargeFile(m_source.path("film.mov"), 64 * kMebibyte, 'g');
    m_backup.write("film.mov", "the previous version");
    bool grown = false;
    // The first progress callback appends to the source, so its size no longer matches the size
    // the copy started from.
    const CopyFileResult result = copy("film.mov", [&](double, const QString&) {
        if (!grown) {
            std::ofstream(m_source.path("film.mov"), std::ios::app) << "more";
            grown = true;
        }
    });

    // sizeMismatch keeps the previous backup and removes the partly written file.
    EXPECT_EQ(result.status, Status::sizeMismatch);
    EXPECT_EQ(m_backup.read("film.mov"), "the previous version");
    EXPECT_TRUE(leftovers().empty());
}

// The scan listed a file; by the time it is copied a link or a FIFO stands in its place.
TEST_F(SingleFileCopyTest, SomethingElseInTheSourcesPlaceDoesNotReplaceTheOldCopy)
{
    m_source.write("target.txt", "elsewhere");
    fs::create_symlink("target.txt", m_source.path("link.txt"));
    ASSERT_EQ(::mkfifo(m_source.path("pipe").c_str(), 0644), 0);
    // In both cases a file that is not regular stands at a name the scan listed, and the copy
    // refuses it.
    for (const char* name : {"link.txt", "pipe"}) {
        SCOPED_TRACE(name);
        m_backup.write(name, "the previous version");

        const CopyFileResult result = copy(name);

        EXPECT_EQ(result.status, Status::failed);
        // The backup stays a regular file holding the old text, so no link or pipe has replaced
        // it.
        ASSERT_EQ(fs::symlink_status(m_backup.path(name)).type(), fs::file_type::regular);
        EXPECT_EQ(m_backup.read(name), "the previous version");
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(SingleFileCopyTest, CopiesMatchByKindAndSize)
{
    m_source.write("a.txt", "four");
    m_source.write("b.txt", "four");
    m_source.mkdir("Lib.app/Contents");
    m_backup.write("a.txt", "FOUR");
    m_backup.write("b.txt", "three");
    m_backup.mkdir("Lib.app");
    m_backup.mkdir("c.txt");
    m_source.write("c.txt", "file");

    const struct Case {
        const char* path;
        bool match;
    } cases[] = {{"a.txt", true}, {"b.txt", false}, {"Lib.app", true}, {"c.txt", false}, {"missing.txt", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(m_entryCopy.copiesMatch(m_sourceDir, c.path, m_backupDir, c.path), c.match);
    }
    const PathList asked{"a.txt", "b.txt", "Lib.app", "c.txt", "missing.txt"};
    // Mismatches come back in the order asked, and an empty request gives an empty result.
    EXPECT_EQ(m_entryCopy.sizeMismatches(asked, m_source.root(), m_backupDir),
              (std::vector<fs::path>{"b.txt", "c.txt", "missing.txt"}));
    EXPECT_TRUE(m_entryCopy.sizeMismatches({}, m_source.root(), m_backupDir).empty());
    // A source chosen through a link is backed up as the folder it leads to, and checked as one.
    TempDir links;
    fs::create_directory_symlink(m_source.root(), links / "source");
    // Through a linked source root the same three mismatches are found as through the real one.
    EXPECT_EQ(m_entryCopy.sizeMismatches(asked, links / "source", m_backupDir),
              (std::vector<fs::path>{"b.txt", "c.txt", "missing.txt"}));
}

namespace {

// A file of `size` bytes holding 4 KiB of `mark` at its start and middle, and at its end unless it
// ends in a hole.
void makeSparseFile(const fs::path& path, std::int64_t size, bool endsWithData)
{
    makeLargeFile(path, size, 'd');
    if (!endsWithData) {
        // Shrinking by 4096 bytes and growing back leaves the last 4 KiB as a hole with no data
        // written.
        fs::resize_file(path, size - 4096);
        fs::resize_file(path, size);
    }
}

std::int64_t allocatedBytes(const fs::path& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    // st_blocks counts 512-byte units, so this gives the bytes the file really takes on disk.
    return std::int64_t(st.st_blocks) * 512;
}

} // namespace

TEST_F(SingleFileCopyTest, HolesInTheSourceStayHolesInTheCopy)
{
    const struct Case {
        const char* name;
        std::int64_t size;
        bool endsWithData;
        // The resumed case is cancelled at its second progress step and then copied again, so
        // holes must survive resuming as well.
        bool resumed; // stopped after its second step, then copied again
    } cases[] = {
        {"disk.img", 8 * kMebibyte, true, false},
        {"ends-in-a-hole.img", 8 * kMebibyte, false, false},
        {"vm.img", 256 * kMebibyte, true, false},
        {"vm-ends-in-a-hole.img", 256 * kMebibyte, false, false},
        {"vm-resumed.img", 256 * kMebibyte, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeSparseFile(m_source.path(c.name), c.size, c.endsWithData);
        // Where the source takes its full size on disk there are no holes to keep, and the test is
        // skipped.
        if (allocatedBytes(m_source.path(c.name)) >= c.size)
            GTEST_SKIP() << "the file system here keeps no holes";
        if (c.resumed) {
            platform::CancelSource cancel;
            int steps = 0;
            copy(c.name, [&](double, const QString&) {
                if (++steps == 2)
                    cancel.cancel();
            }, cancel.token());
            ASSERT_FALSE(leftovers().empty());
        }

        EXPECT_EQ(copy(c.name).status, Status::copied);
        EXPECT_EQ(fs::file_size(m_backup.path(c.name)), std::uintmax_t(c.size));
        // Even the 256 MiB images take under 1 MiB in the backup, so holes were skipped rather
        // than written as zeros.
        EXPECT_LT(allocatedBytes(m_backup.path(c.name)), kMebibyte);
        EXPECT_TRUE(sameContents(m_source.path(c.name), m_backup.path(c.name)));
        EXPECT_TRUE(leftovers().empty());
    }
}

// A log another program appends to while it is streamed: copied only as far as it was long, then
// not taken (the old copy stays), and copied whole by the next run.
TEST_F(SingleFileCopyTest, AStreamedFileThatGrowsIsCopiedNoFurtherThanItsSize)
{
    makeAllocatedFile(m_source.path("film.mov"), 64 * kMebibyte, 'g');
    m_backup.write("film.mov", "the previous version");
    // Before the second read 8 MiB is appended, so the source grows during the copy.
    m_fileSystem.beforeNth(FileOperation::read, 2, [&] {
        std::ofstream(m_source.path("film.mov"), std::ios::app | std::ios::binary) << std::string(8 * kMebibyte, 'x');
    });
    ProgressLog log;

    EXPECT_EQ(copy("film.mov", log.callback()).status, Status::sizeMismatch);

    const QString size = platform::formatByteCount(64 * kMebibyte);
    ASSERT_FALSE(log.labels.empty());
    // The last label reads 64 MiB of 64 MiB, so nothing past the size taken at the start was
    // copied.
    EXPECT_EQ(log.labels.back(), QStringLiteral("film.mov (%1/%1)").arg(size));
    EXPECT_EQ(m_backup.read("film.mov"), "the previous version");
    EXPECT_TRUE(leftovers().empty());
}

// /proc's files report size 0 and some read without end (pagemap): the size is what is copied.
TEST_F(SingleFileCopyTest, AFileIsCopiedNoFurtherThanTheSizeItReports)
{
    auto proc = m_fileSystem.openDirectory(fs::canonical("/proc/self"));
    ASSERT_TRUE(proc);
    // /proc/self/status reports size 0, and the copy writes exactly 0 bytes even though reading it
    // yields text; the progress range here is the whole run, {0, 1}.
    const CopyFileResult result = m_entryCopy.copyFile(*proc, "status", m_backupDir, "status", "status", {}, {0, 1});
    EXPECT_EQ(result.status, Status::copied);
    EXPECT_EQ(fs::file_size(m_backup.path("status")), 0u);
}

class NewEntryCopyTest : public ::testing::TestWithParam<MountedImage::Kind> {};

// On a drive that takes "readme" for "README", a copy that is to be a new entry finds out from the
// drive itself whether the name is free: where the drive holds another entry at it, that entry is
// left as it is, whatever the copy's way (a small file, a streamed one, a package folder).
TEST_P(NewEntryCopyTest, ANewEntryNeverTakesThePlaceOfWhatTheDriveKeepsAtItsName)
{
    // Each case mounts an exFAT or FAT image; where none can be mounted the test is skipped with
    // the reason.
    MountedImage image(GetParam(), 200);
    if (!image.isMounted())
        GTEST_SKIP() << image.whyNot();
    TempTree source;
    source.write("readme", "two");
    makeLargeFile(source.path("film.mov"), EntryCopy::kStreamThresholdBytes, 'F');
    source.write("App.pkg/inside", "x");
    source.write("free.txt", "free");
    // The image holds upper-case names where the source has lower-case ones, so each of the first
    // three copies meets an entry the drive treats as the same name.
    writeFile(image.path() / "README", "one");
    writeFile(image.path() / "FILM.MOV", "old film");
    writeFile(image.path() / "APP.PKG", "a file");
    auto& fileSystem = platform::systemFileSystem();
    const auto sourceDir = fileSystem.openDirectory(source.root());
    const auto backupDir = fileSystem.openDirectory(image.path());
    ASSERT_TRUE(sourceDir && backupDir);
    const BandwidthThrottle throttle;
    const EntryCopy entryCopy(fileSystem, throttle);
    const auto copyNew = [&](const char* name) {
        // Placement::onlyNew is the only argument that differs from a normal copy; it asks for a
        // new entry and never a replacement.
        return entryCopy.copyFile(*sourceDir, name, *backupDir, name, QString::fromUtf8(name), {}, {}, {}, std::nullopt,
                                  Placement::onlyNew).status;
    };

    EXPECT_EQ(copyNew("readme"), CopyFileResult::Status::nameTaken);
    EXPECT_EQ(copyNew("film.mov"), CopyFileResult::Status::nameTaken);
    EXPECT_EQ(copyNew("App.pkg"), CopyFileResult::Status::nameTaken);
    EXPECT_EQ(copyNew("free.txt"), CopyFileResult::Status::copied);
    EXPECT_EQ(readFile(image.path() / "README"), "one");
    EXPECT_EQ(readFile(image.path() / "FILM.MOV"), "old film");
    EXPECT_EQ(readFile(image.path() / "APP.PKG"), "a file");
    EXPECT_EQ(readFile(image.path() / "free.txt"), "free");
    std::vector<std::string> names = namesIn(image.path());
    // The refused streamed copy may leave its resume file for a retry, so only the other names are
    // compared.
    std::erase_if(names, [](const std::string& name) { return name.starts_with(".larkresume-"); }); // kept for a retry
    EXPECT_EQ(names, (std::vector<std::string>{"APP.PKG", "FILM.MOV", "README", "free.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Drives, NewEntryCopyTest,
                         ::testing::Values(MountedImage::Kind::exfat, MountedImage::Kind::fat), MountedImage::testName);
