/*
 * Checks how ProjectInspector reads a project folder on real temporary trees: its name, tidied
 * name, suggested year, missing numbered folders, whether "6 Finals" counts as empty and the
 * editor kind, and how warnings() and layoutNote() turn those findings into text. The static
 * helpers for names, years, loose files and editor kind are also driven on their own through
 * tables of cases.
 */
#include "filing/FilingFixture.h"
#include "filing/ProjectInspector.h"

#include <gtest/gtest.h>

using namespace larkfold;
using larkfold::test::TempTree;

namespace {

// Inspects a folder and keeps only the warning texts.
QStringList warningsOf(const std::filesystem::path& folder)
{
    return ProjectInspector().inspect(folder).warnings();
}

} // namespace

TEST(ProjectInspector, AFinishedProjectGivesNoWarnings)
{
    TempTree tree;
    const auto project = test::makeProject(tree, "Brand Spot 2024");
    // A .DS_Store at the top is clutter, not a loose file.
    tree.write("Brand Spot 2024/.DS_Store", "");

    const ProjectInspection inspection = ProjectInspector().inspect(project);
    EXPECT_EQ(inspection.name, "Brand Spot 2024");
    EXPECT_EQ(inspection.tidiedName, "Brand Spot 2024");
    // The year is read from the folder's name.
    EXPECT_EQ(inspection.suggestedYear, 2024);
    EXPECT_FALSE(inspection.finalsAreEmpty);
    EXPECT_TRUE(inspection.warnings().isEmpty()) << inspection.warnings().join('|').toStdString();
}

TEST(ProjectInspector, WarnsInItsFixedOrder)
{
    TempTree tree{{" My  Film: Cut/", ""}};
    const auto project = tree.path(" My  Film: Cut");
    tree.write(" My  Film: Cut/notes.txt", "n");
    // A file named like a numbered folder doesn't count as that folder: it is reported missing and
    // also as one of the two loose files at the top.
    tree.write(" My  Film: Cut/3 Media", "a file where a folder belongs");
    tree.mkdir(" My  Film: Cut/1 Documents");

    const ProjectInspection inspection = ProjectInspector().inspect(project);
    EXPECT_EQ(inspection.missingFolders,
              QStringList({"2 Project Files", "3 Media", "4 Renders", "5 Drafts", "6 Finals"}));
    // Folder names are kept on one line; read here with plain spaces.
    QStringList warnings = inspection.warnings();
    // Folder names in warnings use no-break spaces; they are swapped for plain ones so the texts
    // below read normally.
    warnings.replaceInStrings(QChar(0x00A0), QStringLiteral(" "));
    // The untouched first warning, the one about empty finals, keeps a no-break space inside the
    // quoted folder name.
    EXPECT_TRUE(inspection.warnings().front().contains(QStringLiteral("“6\u00A0Finals”")));
    EXPECT_EQ(warnings,
              QStringList({
                  "There's nothing in the folder “6 Finals”. This project may not be finished yet.",
                  "2 files are sitting loose at the top instead of in one of the six folders.",
                  "The folders “2 Project Files”, “3 Media”, “4 Renders”, “5 Drafts” and “6 Finals” are missing.",
                  "This name starts or ends with a space, which is invisible and easy to trip over later.",
                  "This name has double spaces in it.",
                  "This name has characters that some apps handle badly, like : or /.",
              }));
    // The folders are named as folders, and what they are is said once.
    EXPECT_EQ(inspection.layoutNote().replace(QChar(0x00A0), u' '),
              "A finished project keeps its files in six numbered folders: “1 Documents”, “2 Project Files”, “3 Media”, "
              "“4 Renders”, “5 Drafts” and “6 Finals”, which holds the finished work.");
    // A bare inspection with one missing folder gets the singular wording and a layout note; with
    // only a name problem the note is empty, so it comes only with missing folders.
    ProjectInspection one;
    one.missingFolders = QStringList{"3 Media"};
    EXPECT_EQ(one.warnings(), QStringList{"The folder “3\u00A0Media” is missing."});
    EXPECT_FALSE(one.layoutNote().isEmpty());
    one.missingFolders.clear();
    one.nameProblems = {ProjectNameProblem::repeatedSpaces};
    EXPECT_TRUE(one.layoutNote().isEmpty());
}

TEST(ProjectInspector, LooseFilesLeaveOutHiddenNamesClutterAndFolders)
{
    TempTree tree;
    const auto project = test::makeProject(tree, "P");
    // Hidden names and the two clutter names are skipped; only notes.txt stays.
    for (const char* name : {".hidden", "Thumbs.db", ".DS_Store", "notes.txt"})
        tree.write(std::string("P/") + name, "x");
    tree.mkdir("P/extra folder");
    // A link to a folder counts as a loose file: it is not followed to see it leads to a folder.
    tree.symlink("P/link to media", project / "3 Media");

    const QStringList loose = ProjectInspector().looseFiles(project);
    // Compared as sets, so the order of the list is left open.
    EXPECT_EQ(QSet<QString>(loose.begin(), loose.end()), QSet<QString>({"notes.txt", "link to media"}));
    // A folder that doesn't exist gives an empty list.
    EXPECT_EQ(ProjectInspector().looseFiles(tree.path("missing")), QStringList());

    TempTree one;
    test::makeProject(one, "P");
    one.write("P/notes.txt", "x");
    EXPECT_TRUE(warningsOf(one.path("P")).contains(
        "1 file is sitting loose at the top instead of in one of the six folders."));
}

TEST(ProjectInspector, FinalsCountAsEmptyWhenTheyHoldOnlyClutter)
{
    struct Case {
        const char* entry; // below "6 Finals"; a trailing "/" makes a folder; null: no "6 Finals" at all
        bool empty;
    };
    // ".localized" is hidden but not clutter, so it makes the folder non-empty; a null entry
    // leaves no "6 Finals" at all, which counts as both empty and missing.
    const Case cases[] = {
        {".DS_Store", true},        {"Thumbs.db", true},   {".localized", false},
        {"Edit/", false},           {"final.mp4", false},  {nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry ? c.entry : "(no finals folder)");
        TempTree tree;
        const auto project = test::makeProject(tree, "P");
        // makeProject puts final.mp4 in "6 Finals", so the folder is removed before each case
        // builds its own.
        std::filesystem::remove_all(project / "6 Finals");
        if (c.entry) {
            const std::string entry = std::string("P/6 Finals/") + c.entry;
            // Both branches are cast to void so the conditional compiles although the two calls
            // return different types.
            entry.back() == '/' ? (void)tree.mkdir(entry) : (void)tree.write(entry, "");
        }
        const ProjectInspection inspection = ProjectInspector().inspect(project);
        EXPECT_EQ(inspection.finalsAreEmpty, c.empty);
        EXPECT_EQ(inspection.missingFolders.contains("6 Finals"), c.entry == nullptr);
    }
}

TEST(ProjectInspector, NameProblemsAndTheTidiedName)
{
    const QString name = " My  Film: Cut/2 ";
    // Each problem is listed once, in a fixed order.
    EXPECT_EQ(ProjectInspector::nameProblems(name),
              (std::vector{ProjectNameProblem::surroundingWhitespace, ProjectNameProblem::repeatedSpaces,
                           ProjectNameProblem::awkwardCharacters}));
    // Trimmed, the double space collapsed, and ':' and '/' replaced by '-': " My  Film: Cut/2 "
    // becomes "My Film- Cut-2".
    EXPECT_EQ(ProjectInspector::tidiedName(name), "My Film- Cut-2");
    // Newline, tab and no-break space each become a plain space.
    EXPECT_EQ(ProjectInspector::tidiedName("Two\nLines\tand\u00a0more"), "Two Lines and more");
    // A single tab or newline is no problem, but two tabs in a row count as repeated spaces.
    EXPECT_EQ(ProjectInspector::nameProblems("Tab\tand\nline"), std::vector<ProjectNameProblem>());
    EXPECT_EQ(ProjectInspector::nameProblems("Tab\t\tTwice"), std::vector{ProjectNameProblem::repeatedSpaces});
    EXPECT_TRUE(ProjectInspector::nameProblems("Clean Name").empty());
}

TEST(ProjectInspector, SuggestsAYearFromTheName)
{
    // By these cases 2015 and 2039 are accepted while 2014 and 2041 are not; a two-digit season
    // code such as "FW24" or "Fall 24" becomes 2024 and is held to the same range, and "20245" is
    // five digits, not a year.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"Brand Spot 2014 FW24", 2024}, // the four-digit year is out of range; the season code decides
        {"Job 2012 2021", std::nullopt}, // only the first four-digit match counts
        {"Spring 14", std::nullopt},
        {"Summer 2039", 2039},
        {"Cruise 41", std::nullopt},
        {"Fall 24", 2024},
        {"Resort25", 2025},
        {"ss 25 lookbook", 2025},
        {"Pre-Fall 19", 2019},
        {"Spot", std::nullopt},
        {"20245", std::nullopt},
        {"Edit 2015", 2015},
        {"Edit 2041", std::nullopt},
    };
    for (const auto& [name, year] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ProjectInspector::suggestedYear(QString::fromUtf8(name)), year);
    }
}

// The project files in "2 Project Files" tell what kind of work the project is; most of them win.
TEST(ProjectInspector, RecognisesTheLinuxEditorsProjects)
{
    // Each case lists files under "2 Project Files" and the kind the inspection should report.
    const struct {
        const char* what;
        std::vector<std::string> files; // below "2 Project Files"
        BackupProfile kind;
    } cases[] = {
        {"a Kdenlive project with its caches", {"Edit/Wedding.kdenlive", "Edit/proxy/a.mp4", "Edit/thumbs/a.png"},
         BackupProfile::film},
        {"a Shotcut and a Blender project", {"Trip.mlt", "Titles/intro.blend"}, BackupProfile::film},
        {"an Ardour session", {"Song/Song.ardour", "Song/interchange/Song/audiofiles/take.wav"}, BackupProfile::music},
        {"Audacity and LMMS", {"take1.aup3", "beat.mmpz"}, BackupProfile::music},
        {"GIMP and Krita images beside raw files with sidecars",
         {"poster.xcf", "sketch.kra", "IMG_1.CR2", "IMG_1.CR2.xmp"}, BackupProfile::photography},
        {"more film than music", {"a.kdenlive", "b.kdenlive", "c.aup3"}, BackupProfile::film},
        {"nothing an editor made", {"notes.txt", "logo.svg.xmp"}, BackupProfile::standard},
        {"too deep to look at", {"a/b/c/Wedding.kdenlive"}, BackupProfile::standard},
    };
    // "Edit/Wedding.kdenlive", one folder down, counts but one three folders down doesn't; raw
    // files with their .xmp sidecars make photography while an .xmp on an .svg doesn't; two
    // .kdenlive files outweigh one .aup3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        const auto project = test::makeProject(tree, "P");
        for (const std::string& file : c.files)
            tree.write("P/2 Project Files/" + file, "x");
        EXPECT_EQ(ProjectInspector().inspect(project).editorKind, c.kind);
    }
    // A project file at the top of the project, outside "2 Project Files", is not looked at.
    TempTree outside{{"P/Wedding.kdenlive", "x"}};
    EXPECT_EQ(ProjectInspector::editorKind(outside.path("P")), BackupProfile::standard);
}
