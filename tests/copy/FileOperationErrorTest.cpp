/*
 * Checks how FileOperationError records are built and read: the larkfold factory gives an
 * own-domain record carrying the message passed in, posix gives one whose description is the
 * system's text for the errno, and wrapping gives a record that keeps its own path and operation
 * while taking its cause from the record it wraps.
 */
#include "copy/FileOperationError.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace larkfold;

TEST(FileOperationErrorTest, OwnErrorsCarryDomainCodeAndMessage)
{
    const auto error = FileOperationError::larkfold(1101, "Destination is inside the source folder.", "/d",
                                                    Operation::validatePath);
    EXPECT_EQ(error.domain(), "Larkfold");
    EXPECT_EQ(error.code(), 1101);
    EXPECT_TRUE(error.isLarkfold(1101));
    // A code matches only within its domain, so asking for the same number as a POSIX error is
    // false.
    EXPECT_FALSE(error.isPosix(1101));
    EXPECT_EQ(error.description(), "Destination is inside the source folder.");
    EXPECT_EQ(error.url(), "/d");
    EXPECT_EQ(error.operation(), Operation::validatePath);
    EXPECT_EQ(error.inner(), nullptr);
}

TEST(FileOperationErrorTest, PosixErrorsCarryErrnoAndItsText)
{
    const auto error = FileOperationError::posix(EACCES, "/d/x", Operation::copy);
    EXPECT_EQ(error.domain(), "POSIX");
    EXPECT_TRUE(error.isPosix(EACCES));
    EXPECT_EQ(error.description(), "Permission denied");
}

TEST(FileOperationErrorTest, ANestedRecordKeepsItsOwnPlaceAndLendsItsCause)
{
    const auto creation = FileOperationError::posix(ENOSPC, "/trash/2026-01-05/a", Operation::createDirectory);
    const auto archive = FileOperationError::wrapping(creation, "/backup/a/b.txt", Operation::archive);
    EXPECT_EQ(archive.url(), "/backup/a/b.txt");
    EXPECT_EQ(archive.operation(), Operation::archive);
    ASSERT_NE(archive.inner(), nullptr);
    EXPECT_EQ(archive.inner()->url(), "/trash/2026-01-05/a");
    EXPECT_EQ(archive.inner()->operation(), Operation::createDirectory);
    // The outer record answers the errno test and its description from the inner one.
    EXPECT_TRUE(archive.isPosix(ENOSPC));
    EXPECT_EQ(archive.description(), "No space left on device");
}
