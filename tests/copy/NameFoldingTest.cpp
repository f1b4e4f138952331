#include "copy/NameFolding.h"

#include "platform/FileSystem.h"
#include "support/MountedImage.h"

#include <gtest/gtest.h>

using namespace larkfold;
using larkfold::test::MountedImage;

namespace {

// "é" precomposed and decomposed.
const std::string kComposed = "caf\xc3\xa9";
const std::string kDecomposed = "cafe\xcc\x81";

} // namespace

TEST(NameFoldingTest, PathsTheDriveTakesForOneShareAKey)
{
    const NameFolding exact;
    const NameFolding caseOnly(true, false, false);
    const NameFolding normalisationOnly(false, true, false);
    const NameFolding fat(true, false, true);
    const struct Case {
        const char* label;
        const NameFolding& folding;
        std::string a;
        std::string b;
        bool same;
    } cases[] = {
        {"bytes", exact, "README", "readme", false},
        {"bytes, accents", exact, kComposed, kDecomposed, false},
        {"case", caseOnly, "include/xt_CONNMARK.h", "include/xt_connmark.h", true},
        {"case of a folder on the way", caseOnly, "Docs/a.txt", "docs/a.txt", true},
        {"case of letters beyond ASCII", caseOnly, "\xc3\x84rger", "\xc3\xa4rger", true},
        {"case keeps accents apart", caseOnly, kComposed, kDecomposed, false},
        {"case of a name that is not UTF-8", caseOnly, "A\xff", "a\xff", true},
        {"case, other names", caseOnly, "a.txt", "b.txt", false},
        {"normalisation", normalisationOnly, "x/" + kComposed, "x/" + kDecomposed, true},
        {"normalisation keeps case apart", normalisationOnly, "README", "readme", false},
        {"trailing dots and spaces", fat, "Notes. ", "notes", true},
        {"a dot inside stays", fat, "a.b", "ab", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.folding.key(c.a) == c.folding.key(c.b), c.same);
    }
}

class NameFoldingProbeTest : public ::testing::TestWithParam<MountedImage::Kind> {};

// What each drive really does, found out on the drive itself.
TEST_P(NameFoldingProbeTest, FindsOutWhatTheDriveTakesForOne)
{
    using Kind = MountedImage::Kind;
    MountedImage drive(GetParam());
    if (!drive.isMounted())
        GTEST_SKIP() << drive.whyNot();
    auto& fileSystem = platform::systemFileSystem();
    const auto folder = fileSystem.openDirectory(drive.path());
    ASSERT_TRUE(folder);

    const NameFolding folding = NameFolding::probe(fileSystem, *folder);

    switch (GetParam()) {
    case Kind::tmpfs:
    case Kind::ext4:
    case Kind::ntfs: // ntfs-3g gives names the POSIX namespace, where case counts
        EXPECT_EQ(folding, NameFolding());
        break;
    case Kind::exfat:
    case Kind::fat:
        EXPECT_EQ(folding, NameFolding(true, false, false));
        break;
    case Kind::ext4Casefold:
        EXPECT_EQ(folding, NameFolding(true, true, false));
        break;
    }
    // The probe leaves nothing behind.
    EXPECT_EQ(fileSystem.listDirectory(*folder)->size(), std::size_t(GetParam() == Kind::ext4 ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Drives, NameFoldingProbeTest,
                         ::testing::Values(MountedImage::Kind::tmpfs, MountedImage::Kind::ext4,
                                           MountedImage::Kind::ext4Casefold, MountedImage::Kind::exfat,
                                           MountedImage::Kind::fat, MountedImage::Kind::ntfs),
                         MountedImage::testName);
