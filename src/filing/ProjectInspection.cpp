/*
 * Turns a ProjectInspection's findings into the warning texts shown to the user and a single note
 * that explains the six-folder layout. Folder names are quoted and joined by quotedFolders in
 * both.
 */
#include "filing/ProjectInspection.h"

#include "filing/FilingText.h"
#include "filing/ProjectInspector.h"

namespace larkfold {
namespace {

QString problemText(ProjectNameProblem problem)
{
    switch (problem) {
    case ProjectNameProblem::surroundingWhitespace:
        return QStringLiteral("This name starts or ends with a space, which is invisible and easy to trip over later.");
    case ProjectNameProblem::repeatedSpaces:
        return QStringLiteral("This name has double spaces in it.");
    case ProjectNameProblem::awkwardCharacters:
        return QStringLiteral("This name has characters that some apps handle badly, like : or /.");
    }
    // Reached only for a value outside the enum's listed ones, and gives an empty text.
    return {};
}

// Folder names between typographic quotes, so "1 Documents" never reads as one document, each
// kept on one line.
QString quotedFolders(const QStringList& names)
{
    QStringList quoted;
    for (QString name : names)
        quoted << u'“' + name.replace(u' ', QChar(0x00A0)) + u'”';
    // A single name stands alone, and more are joined as "A", "B" and "C".
    if (quoted.size() == 1)
        return quoted.front();
    const QString last = quoted.takeLast();
    return quoted.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace

QStringList ProjectInspection::warnings() const
{
    QStringList texts;
    // The warnings come in this order: empty finals, loose files, missing folders, then each name
    // problem in nameProblems' order.
    if (finalsAreEmpty)
        texts << QStringLiteral("There's nothing in the folder ") + quotedFolders({QString::fromUtf8(kFinalsFolder.data(), qsizetype(kFinalsFolder.size()))})
                + QStringLiteral(". This project may not be finished yet.");
    if (!looseFilesAtRoot.isEmpty())
        texts << filesAre(looseFilesAtRoot.size())
                + QStringLiteral(" sitting loose at the top instead of in one of the six folders.");
    // One missing folder reads "The folder … is missing", and two or more read "The folders … are
    // missing".
    if (missingFolders.size() == 1)
        texts << QStringLiteral("The folder ") + quotedFolders(missingFolders) + QStringLiteral(" is missing.");
    else if (!missingFolders.isEmpty())
        texts << QStringLiteral("The folders ") + quotedFolders(missingFolders) + QStringLiteral(" are missing.");
    for (const ProjectNameProblem problem : nameProblems)
        texts << problemText(problem);
    return texts;
}

QString ProjectInspection::layoutNote() const
{
    // The note appears only when one of the three layout warnings does; name problems alone give
    // none.
    if (!finalsAreEmpty && looseFilesAtRoot.isEmpty() && missingFolders.isEmpty())
        return {};
    QStringList all;
    // Every expected folder is listed, present or not, in kExpectedProjectFolders order.
    for (const std::string_view name : kExpectedProjectFolders)
        all << QString::fromUtf8(name.data(), qsizetype(name.size()));
    return QStringLiteral("A finished project keeps its files in six numbered folders: ") + quotedFolders(all)
        + QStringLiteral(", which holds the finished work.");
}

} // namespace larkfold
