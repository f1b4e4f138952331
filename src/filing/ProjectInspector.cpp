/*
 * Examines a project folder before filing. It finds which expected numbered folders are missing,
 * the loose files at its top, whether the finals folder holds anything but clutter, problems with
 * the name and a tidied form of it, a year guessed from the name, and which editor's project files
 * are most common. inspect() runs each check once and gathers the results. One clutter filter,
 * built for the standard profile, serves both the loose-file check and the finals check.
 */
#include "filing/ProjectInspector.h"

#include "copy/PackageTables.h"
#include "filing/FilingText.h"

#include <QRegularExpression>

#include <map>

namespace larkfold {
namespace {

namespace fs = std::filesystem;

// Only years from 2015 through 2040 are suggested. A two-digit season year is added to
// kSeasonCentury.
constexpr int kFirstSuggestedYear = 2015;
constexpr int kLastSuggestedYear = 2040;
constexpr int kSeasonCentury = 2000;
// Enough to find an editor's project among a project's files without reading a whole media tree.
constexpr int kEditorKindDepth = 3;
// Every entry counts toward this cap, whatever its kind, so a huge tree is cut off after this many
// entries.
constexpr int kEditorKindEntries = 5000;

constexpr QRegularExpression::PatternOptions kUnicode = QRegularExpression::UseUnicodePropertiesOption;
constexpr QRegularExpression::PatternOptions kUnicodeIgnoringCase =
    QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption;

// Only the first match counts; a capture that is no number counts as no match.
std::optional<int> firstCapturedNumber(const QRegularExpression& pattern, const QString& text)
{
    // An invalid pattern gives none rather than a failed match.
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool converted = false;
    // Only capture group 1 is read, so each pattern must capture its number there.
    const int number = match.captured(1).toInt(&converted);
    return converted ? std::optional<int>(number) : std::nullopt;
}

bool isSuggestableYear(int year)
{
    return year >= kFirstSuggestedYear && year <= kLastSuggestedYear;
}

QString nameText(const fs::path& path)
{
    return pathText(path.filename());
}

} // namespace

ProjectInspector::ProjectInspector() : m_clutterFilter(ExclusionFilter::forProfile(BackupProfile::standard)) {}

ProjectInspection ProjectInspector::inspect(const fs::path& folder) const
{
    ProjectInspection inspection;
    inspection.name = nameText(folder);
    for (const std::string_view expected : kExpectedProjectFolders) {
        std::error_code error;
        // is_directory follows links, so a link to a folder counts as present. An error counts as
        // missing.
        if (!fs::is_directory(folder / expected, error))
            inspection.missingFolders << QString::fromUtf8(expected.data(), qsizetype(expected.size()));
    }
    inspection.tidiedName = tidiedName(inspection.name);
    inspection.nameProblems = nameProblems(inspection.name);
    inspection.looseFilesAtRoot = looseFiles(folder);
    inspection.finalsAreEmpty = finalsAreEmpty(folder);
    inspection.suggestedYear = suggestedYear(inspection.name);
    inspection.editorKind = editorKind(folder);
    return inspection;
}

BackupProfile ProjectInspector::editorKind(const fs::path& folder)
{
    std::map<BackupProfile, int> counts;
    std::error_code error;
    // Only the project-files folder is walked. If it is missing or unreadable, error is set, the
    // loop never runs, and the result is standard.
    fs::recursive_directory_iterator it(folder / kProjectFilesFolder, fs::directory_options::skip_permission_denied,
                                        error);
    for (int seen = 0; !error && it != fs::recursive_directory_iterator() && seen < kEditorKindEntries;
         it.increment(error), ++seen) {
        std::error_code typeError;
        const fs::file_type type = it->symlink_status(typeError).type();
        // The walk does not descend into folders at depth 2 or more, counted from 0 under the
        // project-files folder. A folder at depth 2 is seen but not entered, so entries at most
        // three levels down are looked at.
        if (type == fs::file_type::directory && it.depth() + 1 >= kEditorKindDepth)
            it.disable_recursion_pending();
        // symlink_status does not follow links, so a link to a project file is neither regular nor
        // entered, and is skipped.
        if (type != fs::file_type::regular)
            continue;
        // Each regular file whose name editorProjectProfile recognises adds one to its profile's
        // count.
        if (const auto kind = editorProjectProfile(it->path().filename().native()))
            ++counts[*kind];
    }
    BackupProfile best = BackupProfile::standard;
    int most = 0;
    // Only a strictly greater count wins, so on a tie the profile that comes first in the map's
    // key order is kept. No recognised file leaves standard.
    for (const auto& [kind, count] : counts) {
        if (count > most) {
            best = kind;
            most = count;
        }
    }
    return best;
}

QStringList ProjectInspector::looseFiles(const fs::path& folder) const
{
    QStringList names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        // Links are not followed: a link to a folder lies loose like a file.
        const bool isDirectory = it->symlink_status(typeError).type() == fs::file_type::directory;
        if (isDirectory)
            continue;
        const std::string name = it->path().filename().native();
        // Dot names and clutter are skipped. Since only directories were skipped above, a link or
        // special file counts as loose. A listing error ends the loop and keeps the names found so
        // far.
        if (name.starts_with('.') || m_clutterFilter.shouldExclude(name, false))
            continue;
        names << nameText(it->path());
    }
    return names;
}

bool ProjectInspector::finalsAreEmpty(const fs::path& folder) const
{
    std::error_code error;
    for (fs::directory_iterator it(folder / kFinalsFolder, error), end; !error && it != end; it.increment(error)) {
        // Unlike looseFiles, dot names are dropped here only if the clutter filter excludes them.
        // A missing or unreadable finals folder ends the loop at once and counts as empty.
        if (!m_clutterFilter.shouldExclude(it->path().filename().native(), false))
            return false;
    }
    return true;
}

QString ProjectInspector::tidiedName(const QString& name)
{
    static const QRegularExpression awkward(QStringLiteral("[:/]"), kUnicode);
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), kUnicode);
    QString tidied = name;
    // The order matters: ':' and '/' become '-', then runs of whitespace become one space, then
    // the ends are trimmed. So "  A:B   C " becomes "A-B C".
    tidied.replace(awkward, QStringLiteral("-"));
    tidied.replace(whiteSpace, QStringLiteral(" "));
    return trimmedSpacesAndTabs(tidied);
}

std::vector<ProjectNameProblem> ProjectInspector::nameProblems(const QString& name)
{
    static const QRegularExpression repeated(QStringLiteral("\\s{2,}"), kUnicode);
    std::vector<ProjectNameProblem> problems;
    // A name can have several problems at once, listed in the enum's order.
    if (trimmedSpacesAndTabs(name) != name)
        problems.push_back(ProjectNameProblem::surroundingWhitespace);
    // \s{2,} matches any two whitespace characters in a row, tabs included, not only double
    // spaces.
    if (repeated.match(name).hasMatch())
        problems.push_back(ProjectNameProblem::repeatedSpaces);
    if (name.contains(u':') || name.contains(u'/'))
        problems.push_back(ProjectNameProblem::awkwardCharacters);
    return problems;
}

std::optional<int> ProjectInspector::suggestedYear(const QString& name)
{
    static const QRegularExpression fullYear(QStringLiteral("\\b(20\\d{2})\\b"), kUnicodeIgnoringCase);
    // A season word or a season code with two digits: "Fall 24", "Resort25", "FW24", "SS 25".
    static const QRegularExpression seasonYearPatterns[] = {
        QRegularExpression(
            QStringLiteral("\\b(?:spring|summer|fall|autumn|winter|holiday|resort|cruise|pre-fall)\\s*(\\d{2})\\b"),
            kUnicodeIgnoringCase),
        QRegularExpression(QStringLiteral("\\b(?:sp|su|fa|fw|ss|ho|pf|cr)\\s?(\\d{2})\\b"), kUnicodeIgnoringCase),
    };
    // Only the first 20xx match counts. "Show 2010 2020" matches 2010, which is out of range, so
    // the season patterns are tried and 2020 is never seen.
    if (const auto year = firstCapturedNumber(fullYear, name); year && isSuggestableYear(*year))
        return year;
    for (const QRegularExpression& pattern : seasonYearPatterns) {
        // Season words are tried before season codes. "Fall 24" gives 2024, while "SS 99" gives
        // 2099, which is out of range, so it yields nothing.
        if (const auto digits = firstCapturedNumber(pattern, name); digits && isSuggestableYear(kSeasonCentury + *digits))
            return kSeasonCentury + *digits;
    }
    return std::nullopt;
}

} // namespace larkfold
