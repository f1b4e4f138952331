#include "platform/FileSystemKind.h"

#include "platform/FileSystem.h"
#include "platform/MountSource.h"
#include "support/MountedImage.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

using namespace larkfold;
using namespace larkfold::platform;
using larkfold::test::MountedImage;
using larkfold::test::TempTree;

namespace {

class DriveFormatTest : public ::testing::TestWithParam<MountedImage::Kind> {};

} // namespace

// Each drive as its driver mounts it: the kernel's own types, fusefat's subtype, and
// mount.exfat-fuse and ntfs-3g, which name no format ("fuseblk", "fuse") and are known by the
// boot sector of what they were mounted from. fusefat is also known by what it does to a folder
// it renames.
TEST_P(DriveFormatTest, TheFormatOfAMountedDriveIsKnown)
{
    using Kind = MountedImage::Kind;
    MountedImage drive(GetParam());
    if (!drive.isMounted())
        GTEST_SKIP() << drive.whyNot();
    const auto folder = systemFileSystem().openDirectory(drive.path());
    ASSERT_TRUE(folder);
    const DriveFormat expected = GetParam() == Kind::exfat ? DriveFormat::exfat
                               : GetParam() == Kind::fat   ? DriveFormat::fat
                               : GetParam() == Kind::ntfs  ? DriveFormat::ntfs
                                                           : DriveFormat::other;
    // Without udev's database, as in a container.
    const TempTree noUdev;
    EXPECT_EQ(driveFormatOf(*folder, systemMountSource(), noUdev.root()), expected);
    EXPECT_EQ(systemFileSystem().driveFormat(*folder), expected);

    ASSERT_TRUE(std::filesystem::create_directory(drive.path() / "folder"));
    larkfold::test::writeFile(drive.path() / "file", "x");
    EXPECT_EQ(systemFileSystem().renameEmptiesFolder(*folder, "folder"), GetParam() == Kind::fat);
    EXPECT_FALSE(systemFileSystem().renameEmptiesFolder(*folder, "file"));
}

INSTANTIATE_TEST_SUITE_P(Drives, DriveFormatTest,
                         ::testing::Values(MountedImage::Kind::tmpfs, MountedImage::Kind::ext4,
                                           MountedImage::Kind::exfat, MountedImage::Kind::fat,
                                           MountedImage::Kind::ntfs),
                         MountedImage::testName);

// The mount table's type names the format where the driver gives one; udev's database answers
// for a "fuseblk" device that an ordinary user may not read.
TEST(DriveFormat, TheMountTypeOrUdevNamesTheFormat)
{
    const struct {
        const char* type;
        DriveFormat format;
    } types[] = {{"vfat", DriveFormat::fat},         {"msdos", DriveFormat::fat},
                 {"exfat", DriveFormat::exfat},      {"ntfs3", DriveFormat::ntfs},
                 {"fuse.fusefat", DriveFormat::fat}, {"fuseblk.ntfs-3g", DriveFormat::ntfs},
                 {"fuse.exfat", DriveFormat::exfat}, {"fuseblk", DriveFormat::other},
                 {"fuse.sshfs", DriveFormat::other}, {"ext4", DriveFormat::other}};
    for (const auto& c : types) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(driveFormatForType(c.type), c.format);
    }

    TempTree udev;
    const auto folder = systemFileSystem().openDirectory(udev.root());
    ASSERT_TRUE(folder);
    const TextMountSource mounts("36 1 8:17 / " + udev.root().native()
                                 + " rw,nosuid - fuseblk /dev/lark-test-no-such-node rw,allow_other\n");
    EXPECT_EQ(driveFormatOf(*folder, mounts, udev.root()), DriveFormat::other);
    udev.write("b8:17", "S:disk/by-uuid/1234-ABCD\nE:ID_FS_UUID=1234-ABCD\nE:ID_FS_TYPE=exfat\n");
    EXPECT_EQ(driveFormatOf(*folder, mounts, udev.root()), DriveFormat::exfat);
}
