/*
 * Turns a pair's last-run failures into the texts the failures window shows. The constructor
 * builds one row per kept failure, with its path decoded to text and its operation put in the
 * user's words. The heading, the note and the clipboard text are made on request from the pair's
 * name and the two counts: how many failures there were and how many were kept.
 */
#include "status/RunErrorsModel.h"

#include "copy/Operation.h"

#include <QFile>
#include <QStringList>

#include <array>
#include <utility>

namespace larkfold {
namespace {

// actionText searches this table in order; an operation not listed falls back to operationName, so
// it still gets some words.
constexpr std::array<std::pair<Operation, const char*>, 14> kActions{{
    {Operation::copy, "Copying"},
    {Operation::verifySize, "Checking the copy"},
    {Operation::archive, "Moving it to the backup trash"},
    {Operation::createDirectory, "Making a folder"},
    {Operation::validateDestination, "Checking the backup folder"},
    {Operation::validateSource, "Checking the source folder"},
    {Operation::validatePath, "Checking the folders"},
    {Operation::sourceVolumeCheck, "Checking the source drive"},
    {Operation::destinationVolumeCheck, "Checking the backup drive"},
    {Operation::syncDestination, "Writing to the backup drive"},
    {Operation::scan, "Reading the folder"},
    {Operation::lockBackupFolder, "Locking the backup folder"},
    {Operation::testWrite, "Writing a test file"},
    {Operation::backup, "Backing up"},
}};

} // namespace

RunErrorsModel::RunErrorsModel(QString pairName, RunFileErrors errors)
    : m_pairName(std::move(pairName)), m_errors(std::move(errors))
{
    m_rows.reserve(m_errors.kept.size());
    // The path's native bytes are decoded the way Qt decodes local file names.
    for (const RunFileError& error : m_errors.kept)
        m_rows.push_back({QFile::decodeName(QByteArray::fromStdString(error.path.native())),
                          actionText(error.operation), error.message});
}

QString RunErrorsModel::title() const
{
    return QStringLiteral("Backup Problems — ") + m_pairName;
}

QString RunErrorsModel::heading() const
{
    // With no failure, the heading says so rather than "0 problems".
    if (m_errors.total == 0)
        return QStringLiteral("Nothing went wrong in the last backup of %1").arg(m_pairName);
    const QString problems
        = m_errors.total == 1 ? QStringLiteral("1 problem") : QStringLiteral("%1 problems").arg(m_errors.total);
    return QStringLiteral("%1 in the last backup of %2").arg(problems, m_pairName);
}

QString RunErrorsModel::shownNote() const
{
    // Using >= keeps the note empty also if kept were to exceed total. For example, 300 kept of
    // 1024 gives "Showing the first 300 of 1024."
    if (m_errors.kept.size() >= m_errors.total)
        return {};
    return QStringLiteral("Showing the first %1 of %2.").arg(m_errors.kept.size()).arg(m_errors.total);
}

QString RunErrorsModel::clipboardText() const
{
    QStringList lines{heading()};
    if (const QString note = shownNote(); !note.isEmpty())
        lines << note;
    for (const Row& row : m_rows)
        lines << row.path + u'\t' + row.action + u'\t' + row.message;
    // The trailing newline ends the last row like every other row.
    return lines.join(u'\n') + u'\n';
}

QString RunErrorsModel::actionText(Operation operation)
{
    for (const auto& [known, text] : kActions) {
        if (operation == known)
            return QString::fromUtf8(text);
    }
    return operationName(operation);
}

} // namespace larkfold
