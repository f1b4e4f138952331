/*
 * Checks NameFolding, which turns a path into a key so that paths a drive takes for one name share
 * it. The first test builds foldings by hand and compares the keys of pairs, folder parts
 * included. The second mounts each kind of drive image and lets probe find the folding on the
 * drive itself. It then compares the result with what that file system does and checks that the
 * probe's names are gone afterwards.
 */
#include "copy/NameFolding.h"

#include "platform/FileSystem.h"
#include "support/MountedImage.h"

#include <gtest/gtest.h>

using namespace larkfold;
using larkfold::test::MountedImage;

namespace {

using CaseRule = NameFolding::CaseRule;

// "é" precomposed and decomposed.
const std::string kComposed = "caf\xc3\xa9";
const std::string kDecomposed = "cafe\xcc\x81";
const std::string kKelvinSign = "\xe2\x84\xaa";

} // namespace

TEST(NameFoldingTest, PathsTheDriveTakesForOneShareAKey)
{
    const NameFolding exact;
    // As the cases show, the arguments are a case rule, then whether names are normalised, then
    // whether trailing dots and spaces are dropped.
    const NameFolding upCase(CaseRule::upperCase, false, false);
    const NameFolding caseFold(CaseRule::caseFold, true, false);
    const NameFolding normalisationOnly(CaseRule::exact, true, false);
    const NameFolding dots(CaseRule::upperCase, false, true);
    // Up-case maps letter by letter, so sharp s is not spread to ss and the Kelvin sign stays its
    // own letter, while case folding takes it for k. Bytes that are not UTF-8 keep their place,
    // and the ASCII letters around them still fold.
    const struct Case {
        const char* label;
        const NameFolding& folding;
        std::string a;
        std::string b;
        bool same;
    } cases[] = {
        {"bytes", exact, "README", "readme", false},
        {"bytes, accents", exact, kComposed, kDecomposed, false},
        {"up-case", upCase, "include/xt_CONNMARK.h", "include/xt_connmark.h", true},
        {"up-case of a folder on the way", upCase, "Docs/a.txt", "docs/a.txt", true},
        {"up-case of letters beyond ASCII", upCase, "\xc3\x84rger", "\xc3\xa4rger", true},
        {"up-case of a final sigma", upCase, "\xce\xa3", "\xcf\x82", true},
        {"up-case keeps the KELVIN SIGN apart from k", upCase, kKelvinSign + ".txt", "k.txt", false},
        {"up-case keeps sharp s apart from ss", upCase, "stra\xc3\x9f" "e", "STRASSE", false},
        {"up-case keeps accents apart", upCase, kComposed, kDecomposed, false},
        {"up-case of a name that is not UTF-8", upCase, "A\xff", "a\xff", true},
        {"up-case, other names", upCase, "a.txt", "b.txt", false},
        {"case folding", caseFold, "README", "readme", true},
        {"case folding takes the KELVIN SIGN for k", caseFold, kKelvinSign + ".txt", "K.TXT", true},
        {"case folding after normalisation", caseFold, "CAF\xc3\x89", kDecomposed, true},
        {"case folding of a name that is not UTF-8", caseFold, "A\xff", "a\xff", true},
        {"normalisation", normalisationOnly, "x/" + kComposed, "x/" + kDecomposed, true},
        {"normalisation keeps case apart", normalisationOnly, "README", "readme", false},
        {"trailing dots and spaces", dots, "Notes. ", "notes", true},
        {"a dot inside stays", dots, "a.b", "ab", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Only whether two keys are equal is checked, so the form of a key itself is left open.
        EXPECT_EQ(c.folding.key(c.a) == c.folding.key(c.b), c.same);
    }
}

class NameFoldingProbeTest : public ::testing::TestWithParam<MountedImage::Kind> {};

// What each drive really does, found out on the drive itself.
TEST_P(NameFoldingProbeTest, FindsOutWhatTheDriveTakesForOne)
{
    using Kind = MountedImage::Kind;
    // Mounting may be impossible where the test runs, and the test is then skipped with the
    // reason.
    MountedImage drive(GetParam());
    if (!drive.isMounted())
        GTEST_SKIP() << drive.whyNot();
    auto& fileSystem = platform::systemFileSystem();
    const auto folder = fileSystem.openDirectory(drive.path());
    ASSERT_TRUE(folder);

    // probe works out the folding from the drive itself, which is why it takes the file system and
    // an open folder on that drive.
    const NameFolding folding = NameFolding::probe(fileSystem, *folder);

    switch (GetParam()) {
    case Kind::tmpfs:
    case Kind::ext4:
    case Kind::ntfs: // ntfs-3g gives names the POSIX namespace, where case counts
        EXPECT_EQ(folding, NameFolding());
        break;
    case Kind::exfat:
    case Kind::fat:
        EXPECT_EQ(folding, NameFolding(CaseRule::upperCase, false, false));
        break;
    case Kind::ext4Casefold:
        EXPECT_EQ(folding, NameFolding(CaseRule::caseFold, true, false));
        break;
    }
    // The probe leaves nothing behind.
    EXPECT_EQ(fileSystem.listDirectory(*folder)->size(), std::size_t(GetParam() == Kind::ext4 ? 1 : 0));
}

// testName names each instance after its kind of image.
INSTANTIATE_TEST_SUITE_P(Drives, NameFoldingProbeTest,
                         ::testing::Values(MountedImage::Kind::tmpfs, MountedImage::Kind::ext4,
                                           MountedImage::Kind::ext4Casefold, MountedImage::Kind::exfat,
                                           MountedImage::Kind::fat, MountedImage::Kind::ntfs),
                         MountedImage::testName);
