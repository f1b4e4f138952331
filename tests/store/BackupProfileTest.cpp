/*
 * Checks BackupProfile in four ways. Its six cases must round-trip through their stored strings.
 * Each profile's exclusion set must hold every system name. The film, photography, music and
 * developer profiles must add a counted number of their own names and extensions. The file also
 * checks which names isSystemExclusionName accepts and the exact marker file name set.
 */
#include "store/BackupProfile.h"

#include <gtest/gtest.h>

using namespace larkfold;

TEST(BackupProfile, StoredStringsAreExactCaseNames)
{
    const auto cases = allCases<BackupProfile>();
    // The list starts with standard and ends with documents, as checked below.
    ASSERT_EQ(cases.size(), 6u);
    for (BackupProfile profile : cases)
        EXPECT_EQ(fromStoredString<BackupProfile>(storedString(profile)), profile);
    EXPECT_EQ(cases.front(), BackupProfile::standard);
    EXPECT_EQ(cases.back(), BackupProfile::documents);
    // Stored strings match case exactly, so "Film" and the empty string both give nullopt rather
    // than a profile.
    EXPECT_EQ(fromStoredString<BackupProfile>("film"), BackupProfile::film);
    EXPECT_EQ(fromStoredString<BackupProfile>("Film"), std::nullopt);
    EXPECT_EQ(fromStoredString<BackupProfile>(""), std::nullopt);
}

TEST(BackupProfile, EveryProfileExcludesTheSystemNames)
{
    for (BackupProfile profile : allCases<BackupProfile>()) {
        SCOPED_TRACE(std::string(storedString(profile)));
        for (const std::string& name : systemExclusionNames())
            EXPECT_TRUE(exclusions(profile).names.contains(name)) << name;
    }
    // standard and documents add nothing of their own: their names equal the system set, and they
    // exclude no extensions.
    for (BackupProfile plain : {BackupProfile::standard, BackupProfile::documents}) {
        EXPECT_EQ(exclusions(plain).names, systemExclusionNames());
        EXPECT_TRUE(exclusions(plain).extensions.empty());
    }
}

TEST(BackupProfile, ProfileSetsHoldTheirOwnNames)
{
    const std::size_t systemCount = systemExclusionNames().size();
    struct Case {
        BackupProfile profile;
        std::size_t ownNames;
        std::size_t extensions;
    } cases[] = {{BackupProfile::film, 14, 5},
                 {BackupProfile::photography, 6, 1},
                 {BackupProfile::music, 3, 1},
                 {BackupProfile::developer, 28, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(storedString(c.profile)));
        // Names are the profile's own plus the system names with no overlap between them. For film
        // that is 14 plus the system count.
        EXPECT_EQ(exclusions(c.profile).names.size(), c.ownNames + systemCount);
        EXPECT_EQ(exclusions(c.profile).extensions.size(), c.extensions);
    }
    const ProfileExclusions& developer = exclusions(BackupProfile::developer);
    // env and .env are separate entries, so one does not imply the other, while an ordinary folder
    // name such as src is not excluded.
    EXPECT_TRUE(developer.names.contains(std::string_view("env")));
    EXPECT_TRUE(developer.names.contains(std::string_view(".env")));
    EXPECT_TRUE(developer.extensions.contains(std::string_view("pyc")));
    EXPECT_FALSE(developer.names.contains(std::string_view("src")));
    // The Linux editors' caches are theirs only beside their projects: no name of them applies everywhere.
    for (const BackupProfile profile : {BackupProfile::film, BackupProfile::music, BackupProfile::photography}) {
        for (const char* name : {"proxy", "thumbs", "proxies", "peaks", "thumbnails-digikam.db"})
            EXPECT_FALSE(exclusions(profile).names.contains(std::string_view(name))) << name;
    }
}

TEST(BackupProfile, SystemExclusionNamesIncludeLinuxFolders)
{
    struct Case {
        const char* name;
        bool excluded;
    } cases[] = {{".Spotlight-V100", true}, {".Trashes", true},          {".fseventsd", true},
                 {".TemporaryItems", true}, {".DocumentRevisions-V100", true}, {"lost+found", true},
                 {".Trash-1000", true},     {".Trash-", true},           {".Trash", false},
                 {"Lost+Found", false},     {"x.Trash-1000", false},     {"notes.txt", false}};
    // The Trash rule accepts ".Trash-" followed by anything, even nothing. It refuses a bare
    // ".Trash" and any text in front of the prefix. "Lost+Found" shows that matching is
    // case-sensitive.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSystemExclusionName(c.name), c.excluded);
    }
}

TEST(BackupProfile, MarkerFileNames)
{
    // The marker set is exact: no name may be added or dropped without updating this test.
    EXPECT_EQ(larkfoldMarkerFileNames(),
              (NameSet{".larkfold-checkpoint.json", ".larkfold-hashes.json", ".larkfold-lastcheck", ".larkfold-lock"}));
}
