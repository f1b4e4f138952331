/*
 * Tests the rules that decide, from one entry's name and whether it is a folder, if a backup skips
 * it, and the tables that mark package folders and editor project files. Filters come either from
 * a backup profile through forProfile or straight from lists given to the constructor.
 * expectDecisions runs one filter over a table of names and checks each answer. The cases cover
 * exact names and their case rules, patterns with "*" and case folding, extensions, what each
 * profile adds, and which names count as packages or projects under which profile.
 */
#include "copy/ExclusionFilter.h"
#include "copy/PackageTables.h"

#include "store/StoredEnum.h"

#include <gtest/gtest.h>

using namespace larkfold;

namespace {

// One row of a decision table: the entry's name, whether it is checked as a folder, and whether
// the filter must exclude it.
struct Case {
    const char* name;
    bool isDirectory;
    bool excluded;
};

void expectDecisions(const ExclusionFilter& filter, std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        // A trailing "/" on folder names tells apart, in a failure, the two checks of one name
        // with different folder flags.
        SCOPED_TRACE(std::string(c.name) + (c.isDirectory ? "/" : ""));
        EXPECT_EQ(filter.shouldExclude(c.name, c.isDirectory), c.excluded);
    }
}

} // namespace

TEST(ExclusionFilterTest, DefaultNamesPatternsAndCaseRules)
{
    // The rows show that names are case-sensitive ("build" and "Build" are listed, "BUILD" is
    // kept), while patterns fold case ("DESKTOP.INI") but match only files.
    expectDecisions(ExclusionFilter::forProfile(BackupProfile::standard),
                    {
                        {".git", true, true},
                        {".git", false, true}, // names apply to files too
                        {"node_modules", true, true},
                        {"DerivedData", true, true},
                        {"build", true, true},
                        {"Build", true, true},
                        {"BUILD", true, false},
                        {".DS_Store", false, true},
                        {".Larkfold-Trash", true, true},
                        {"thumbs.db", false, true},
                        {"DESKTOP.INI", false, true},
                        {"Thumbs.db", true, false}, // patterns never exclude a folder
                        {"Project.xcuserstate", false, true},
                        {"X.XCUSERSTATE", false, true},
                        {"a.xcuserstate.xcuserstate", false, false},
                        {".env.production.local", false, true},
                        {".env.local", false, true},
                        {"notes.txt", false, false},
                        {"target", true, false},
                    });
}

TEST(ExclusionFilterTest, ProfilesAddTheirNamesAndExtensionsAndSystemFoldersEverywhere)
{
    // System folders and trash folders with a suffix are excluded under every profile, while a
    // bare ".Trash" folder is kept.
    for (const BackupProfile profile : allCases<BackupProfile>()) {
        SCOPED_TRACE(std::string(storedString(profile)));
        expectDecisions(ExclusionFilter::forProfile(profile), {
                                                                  {".Spotlight-V100", true, true},
                                                                  {".TemporaryItems", true, true},
                                                                  {"lost+found", true, true},
                                                                  {".Trash-1000", true, true},
                                                                  {".Trash-", false, true},
                                                                  {".Trash", true, false},
                                                              });
    }
    // Developer names apply to files too ("obj" as a file), and extensions fold case ("main.O"),
    // while a "dSYM" file is kept.
    expectDecisions(ExclusionFilter::forProfile(BackupProfile::developer),
                    {{"target", true, true}, {"env", true, true}, {".env", true, true}, {"main.O", false, true},
                     {"app.log", false, true}, {"App.dSYM", false, false}, {"obj", false, true}});
    // ".tmp" excludes only files, and "target" is kept because developer names do not carry over
    // to film.
    expectDecisions(ExclusionFilter::forProfile(BackupProfile::film),
                    {{"Render Files", true, true}, {"clip.PEK", false, true}, {"scratch.tmp", false, true},
                     {"scratch.tmp", true, false}, {"target", true, false}});
    // Only the named "Previews.lrdata" folder goes, while any file ending ".lrdata" is excluded by
    // its extension.
    expectDecisions(ExclusionFilter::forProfile(BackupProfile::photography),
                    {{"Previews.lrdata", true, true}, {"Other.lrdata", true, false}, {"Other.lrdata", false, true}});
    // ".pek" belongs to film alone, so music keeps it.
    expectDecisions(ExclusionFilter::forProfile(BackupProfile::music),
                    {{"Bounces", true, true}, {"loop.asd", false, true}, {"clip.pek", false, false}});
    expectDecisions(ExclusionFilter::forProfile(BackupProfile::documents), {{"clip.pek", false, false}, {"tmp", true, false}});
}

TEST(ExclusionFilterTest, ExtensionsMatchFilesInLowerCaseOnly)
{
    // The third list holds extensions. The name's extension is lowercased before the lookup, so
    // "Clip.MOV" meets "mov", but the entry "MKV" can never be met.
    const ExclusionFilter filter({}, {}, {"mov", "MKV"}, BackupProfile::standard);
    expectDecisions(filter, {
                                {"Clip.MOV", false, true},
                                {"Clip.mov", true, false},
                                {"README", false, false},
                                {".mov", false, false}, // a leading dot is no extension
                                {"movie.MKV", false, false}, // an entry stored with capitals never matches
                            });
}

TEST(ExclusionFilterTest, AnEmptyFilterExcludesNothing)
{
    // With every list empty, even a profile that forProfile would fill excludes nothing, system
    // folders included; the profile argument alone adds no rule.
    const ExclusionFilter filter({}, {}, {}, BackupProfile::developer);
    for (const char* name : {".git", "node_modules", "Thumbs.db", ".Trash-1000", "a.pyc"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(filter.shouldExclude(name, false));
        EXPECT_FALSE(filter.shouldExclude(name, true));
    }
}

TEST(ExclusionFilterTest, PatternMatchingTakesFirstOccurrencesWithoutBacktracking)
{
    // Parts between stars are taken at their first occurrence. For example, in
    // "a.xcuserstate.xcuserstate" the first ".xcuserstate" ends at byte 13, which leaves the
    // anchored end unmatched, so the result is false. In ".env.local" nothing after ".env." can
    // hold ".local".
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"anything", "*", true},
        {"", "**", true},
        {"Thumbs.db", "THUMBS.DB", true},
        {"Thumbs.db.bak", "thumbs.db", false},
        {"report-final.txt", "report*.txt", true},
        {"my-report.txt", "report*.txt", false},        // first part anchored at the start
        {"report.txt.old", "report*.txt", false},       // last part anchored at the end
        {"a.xcuserstate.xcuserstate", "*.xcuserstate", false}, // first occurrence ends too early
        {".env.local", ".env.*.local", false},
        {".env.production.local", ".env.*.local", true},
        {"a?c", "a?c", true},                           // only "*" is special
        {"abc", "a?c", false},
        {"axbxc", "a*b*c", true},
        {"ab", "a**b", true},
        {"CAF\xc3\x89.TXT", "caf\xc3\xa9.txt", true},   // letters beyond ASCII fold too
        {"\xff" "DATA.BIN", "\xff" "data.bin", true},   // bytes that are not UTF-8 stay, ASCII folds
        {"CAF\xc3\x89\xc3", "caf\xc3\xa9", false},       // a cut-off last character is not dropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
        EXPECT_EQ(ExclusionFilter::matches(c.name, c.pattern), c.matches);
    }
}

TEST(ExclusionFilterTest, PackagesByExtensionAndProfile)
{
    // Every profile, for rows that are packages whatever the profile.
    constexpr auto everyProfile = allCases<BackupProfile>();
    const struct {
        const char* name;
        std::vector<BackupProfile> packageUnder;
    } cases[] = {
        {"Cut.FCPBundle", {BackupProfile::film}},
        {"Song.logicx", {BackupProfile::music}},
        {"Catalog.lrcat", {BackupProfile::photography}},
        {"Library.photoslibrary", {everyProfile.begin(), everyProfile.end()}},
        {"Trip.IMovieLibrary", {everyProfile.begin(), everyProfile.end()}},
        // The other system's application and library bundles are plain folders on Linux.
        {"Tools.app", {}},
        {".bundle", {}},
        {"Vendor.bundle", {}},
        {"Sparkle.framework", {}},
        {"Reverb.plugin", {}},
        {"Driver.kext", {}},
        {"lrcat", {}},
        {".photoslibrary", {}},
        {"Notes.txt", {}},
    };
    for (const auto& c : cases) {
        // Each name is checked under every profile, so a row with an empty list must be a package
        // under none.
        for (const BackupProfile profile : allCases<BackupProfile>()) {
            SCOPED_TRACE(std::string(c.name) + " under " + std::string(storedString(profile)));
            const bool expected =
                std::find(c.packageUnder.begin(), c.packageUnder.end(), profile) != c.packageUnder.end();
            EXPECT_EQ(isPackageFolder(c.name, profile), expected);
        }
    }
}

TEST(ExclusionFilterTest, EditorProjectFilesByKind)
{
    // A name maps to the profile whose editors own that kind of project, or to nullopt. Extensions
    // fold case ("Trip.MLT"), and a sidecar ".xmp" or ".pp3" counts only after a raw image's
    // extension.
    const struct {
        const char* name;
        std::optional<BackupProfile> kind;
    } cases[] = {
        {"Wedding.kdenlive", BackupProfile::film}, {"Trip.MLT", BackupProfile::film},
        {"cut.ove", BackupProfile::film},          {"scene.blend", BackupProfile::film},
        {"Song.ardour", BackupProfile::music},     {"take1.aup3", BackupProfile::music},
        {"beat.mmp", BackupProfile::music},        {"beat.mmpz", BackupProfile::music},
        {"poster.xcf", BackupProfile::photography}, {"sketch.kra", BackupProfile::photography},
        {"digikam4.db", BackupProfile::photography}, {"IMG_1.CR2.xmp", BackupProfile::photography},
        {"IMG_1_01.nef.pp3", BackupProfile::photography},
        // An .xmp or .pp3 beside anything but a raw file, a backup of a project, a folder's own name.
        {"logo.svg.xmp", std::nullopt},            {"IMG_1.jpg.pp3", std::nullopt},
        {".xmp", std::nullopt},                    {"scene.blend1", std::nullopt},
        {"thumbnails-digikam.db", std::nullopt},   {"kdenlive", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(editorProjectProfile(c.name), c.kind);
    }
}
