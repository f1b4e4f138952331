#include "copy/RefusedNames.h"

#include "copy/Operation.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace larkfold;
using platform::DriveFormat;

// Which names each format refuses; the words are checked on real drives in BackupOntoDrivesTest.
TEST(RefusedNames, EachFormatRefusesItsOwnNames)
{
    const struct {
        const char* name;
        bool fat;
        bool ntfs;
    } cases[] = {
        {"plain.txt", false, false},  {"a?b", true, true},           {"tab\there", true, true},
        {"del\x7f", false, false},    {"bad\xff", true, true},        {"ends.", false, true},
        {"ends ", false, true},       {".hidden", false, false},      {"con", false, true},
        {"Con.tar.gz", false, true},  {"COM1", false, true},          {"lpt9.txt", false, true},
        {"COM0", false, false},       {"console.txt", false, false},  {"nul-ish", false, false},
        {"caf\xc3\xa9", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(whyFormatRefuses(DriveFormat::fat, c.name).has_value(), c.fat);
        EXPECT_EQ(whyFormatRefuses(DriveFormat::exfat, c.name).has_value(), c.fat);
        EXPECT_EQ(whyFormatRefuses(DriveFormat::ntfs, c.name).has_value(), c.ntfs);
        EXPECT_FALSE(whyFormatRefuses(DriveFormat::other, c.name));
    }
}

// Only an answer a drive gives for a refused name is put in other words; a full drive stays full.
TEST(RefusedNames, OnlyARefusalIsExplained)
{
    const Operation copy = Operation::copy;
    for (const int code : {ENOENT, EPERM, EINVAL, EILSEQ, ENOSPC, EIO}) {
        SCOPED_TRACE(code);
        const auto explained = explainRefusedName(FileOperationError::posix(code, "/src/d?/f", copy), DriveFormat::exfat,
                                                  "d?/f");
        EXPECT_EQ(explained.isLarkfold(1020), code != ENOSPC && code != EIO);
        EXPECT_EQ(explained.url(), "/src/d?/f");
        EXPECT_EQ(explained.operation(), copy);
    }
    EXPECT_TRUE(explainRefusedName(FileOperationError::posix(ENOENT, "/src/f", copy), DriveFormat::exfat, "f")
                    .isPosix(ENOENT));
}

// A folder refused is reported by its own path, whatever lies below it.
TEST(RefusedNames, TheFirstRefusedComponentEndsThePart)
{
    EXPECT_EQ(refusedPartOf(DriveFormat::exfat, "a/q?/b*/c.txt"), "a/q?");
    EXPECT_EQ(refusedPartOf(DriveFormat::exfat, "what?.txt"), "what?.txt");
    EXPECT_FALSE(refusedPartOf(DriveFormat::exfat, "a/b/c.txt"));
    EXPECT_FALSE(refusedPartOf(DriveFormat::other, "a/q?/c.txt"));
}

// A drive whose driver takes no name beyond ASCII (fusefat) refuses every other name, whatever its
// format holds; what the format refuses keeps the format's reason.
TEST(RefusedNames, ADriveThatTakesOnlyAsciiRefusesEveryOtherName)
{
    const QString ascii = QStringLiteral("only plain ASCII in names, no accented letters nor other scripts");
    const NameRefusals fusefat(DriveFormat::fat, true);
    EXPECT_EQ(whyDriveRefuses(fusefat, "caf\xc3\xa9"), QStringLiteral("FAT drives, as this one is mounted, take ") + ascii);
    EXPECT_EQ(whyDriveRefuses(fusefat, "a?b"), whyFormatRefuses(DriveFormat::fat, "a?b"));
    EXPECT_FALSE(whyDriveRefuses(fusefat, "plain.txt"));
    EXPECT_FALSE(whyDriveRefuses(NameRefusals(DriveFormat::fat), "caf\xc3\xa9"));
    EXPECT_EQ(whyDriveRefuses(NameRefusals(DriveFormat::other, true), "caf\xc3\xa9"),
              QStringLiteral("this drive, as it is mounted, takes ") + ascii);
    EXPECT_TRUE(explainRefusedName(FileOperationError::posix(EPERM, "/src/caf\xc3\xa9", Operation::copy),
                                   NameRefusals(DriveFormat::other, true), "caf\xc3\xa9")
                    .isLarkfold(1020));
    EXPECT_EQ(refusedPartOf(fusefat, "docs/\xc3\x89t\xc3\xa9/a.txt"), "docs/\xc3\x89t\xc3\xa9");
}
