/*
 * Checks a filing plan and, when it passes, makes the archive/year/name folders. It then takes a
 * manifest of the source, copies the source into the new folder with the copy engine, writes the
 * manifest there and checks the copy against it. refusal() runs the checks that change nothing,
 * prepare() adds folder creation, and file() runs prepare() and then the rest. Every failure
 * becomes user text in an Outcome, whose summary() and leftOutLines() render the result.
 */
#include "filing/ProjectFiler.h"

#include "copy/FileOperationError.h"
#include "copy/PathRules.h"
#include "copy/RunMarkers.h"
#include "filing/FilingText.h"
#include "platform/Paths.h"
#include "platform/Reachability.h"
#include "platform/Utf8.h"
#include "store/BackupProfile.h"

#include <QDateTime>

#include <variant>


namespace larkfold {
namespace {

namespace fs = std::filesystem;

// Path validation's codes for two folders that are one, or one inside the other.
constexpr int kSameFolderCode = 1100;
// Every code from kSameFolderCode through this one, inclusive, means the two folders overlap, and
// refusal() gives them all the same message.
constexpr int kSourceInsideDestinationCode = 1102;

// A system message as a sentence of its own.
QString sentence(QString text)
{
    // A full stop is added only when no closing mark is there: "Disk full" becomes "Disk full.",
    // while "Done!" is kept as it is.
    if (!text.endsWith(u'.') && !text.endsWith(u'!') && !text.endsWith(u'?'))
        text += u'.';
    return text;
}

// Whether a folder that stands at the destination can be filed into: it lists, and holds
// hidden entries at most.
bool holdsOnlyHiddenEntries(const fs::path& folder)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        // A name starting with '.' counts as hidden, and the first name that does not start with
        // one makes the folder occupied.
        if (!it->path().filename().native().starts_with('.'))
            return false;
    }
    // Any error while opening or stepping through the folder ends the loop and gives false, so an
    // unreadable folder counts as occupied. An empty folder gives true.
    return !error;
}

} // namespace

ProjectFiler::ProjectFiler(platform::FileSystem& fileSystem, const platform::MountSource& mounts,
                           platform::RunningApplications* applications, BandwidthThrottle throttle,
                           const platform::WallClock& wallClock)
    : m_fileSystem(fileSystem)
    , m_mounts(mounts)
    , m_wallClock(wallClock)
    , m_manifests(fileSystem)
    , m_copier(fileSystem, FileCopier::Options{applications, std::move(throttle), &wallClock})
{
}

std::optional<QString> ProjectFiler::refusal(const Plan& plan) const
{
    const QString quoted = quotedName(plan.name);
    const QString year = QString::number(plan.year);
    std::error_code error;
    // The checks run in this order and the first one to fail gives the text, so a missing source
    // is reported before a bad name or an unreachable archive.
    if (!fs::is_directory(plan.source, error))
        return QStringLiteral("Couldn't find ") + quoted + QStringLiteral(" to file. It may have been moved or renamed.");
    if (!isUsableName(plan.name))
        return QStringLiteral("Couldn't file it as ") + quoted
            + QStringLiteral(": a folder's name can't be empty, \".\" or \"..\", or hold \"/\". Nothing was changed.");
    // The destination must end in year/name exactly. With year 7 and name "A", ".../7/A" passes,
    // while ".../8/A" or ".../7/B" is refused.
    if (plan.destination.filename() != pathFromText(plan.name)
        || plan.destination.parent_path().filename() != pathFromText(year))
        return QStringLiteral("Couldn't file ") + quoted + QStringLiteral(": the folder to create isn't in the year folder for ")
            + year + QStringLiteral(". Nothing was changed.");
    // Reachability is judged from the archive root and its bookmark against the mount list, and
    // this runs before PathRules looks at the paths.
    if (!platform::isFolderReachable(plan.archiveRoot(), plan.archiveBookmark, m_mounts))
        return QStringLiteral("Couldn't reach the archive folder. Nothing was changed — check that its drive is "
                              "connected, or choose the archive folder again.");
    if (const auto invalid = PathRules(m_fileSystem).validatePaths(plan.source, plan.destination)) {
        // Codes inside the overlap range get their own advice; any other code is reported through
        // its own description, made into a sentence.
        if (invalid->code() >= kSameFolderCode && invalid->code() <= kSourceInsideDestinationCode)
            return QStringLiteral("The archive folder and ") + quoted
                + QStringLiteral(" lie inside one another, so it can't be filed there. Nothing was changed — choose "
                                 "an archive folder outside the project.");
        return QStringLiteral("Couldn't file ") + quoted + QStringLiteral(" there: ") + sentence(invalid->description())
            + QStringLiteral(" Nothing was changed.");
    }
    // symlink_status does not follow a link, so a link at the destination refuses the plan
    // whatever it points to. A real folder already there passes when it holds only hidden entries,
    // so the empty folder an earlier prepare() made passes again when file() calls it.
    const auto status = fs::symlink_status(plan.destination, error);
    if (fs::exists(status) && (fs::is_symlink(status) || !holdsOnlyHiddenEntries(plan.destination)))
        return QStringLiteral("There's already something filed as ") + quoted + QStringLiteral(" in ") + year
            + QStringLiteral(". Nothing was changed — rename one of them first.");
    return std::nullopt;
}

ProjectFiler::Outcome ProjectFiler::file(const Plan& plan, const ProgressCallback& progress,
                                         const platform::CancelToken& cancel) const
{
    // prepare() runs again here even if the caller already ran it; its folder creation accepts
    // folders that already exist.
    if (const auto problem = prepare(plan))
        return stopped(plan, *problem);

    const QString quoted = quotedName(plan.name);
    // The manifest is taken from the source before the copy, dated by the wall clock, and later
    // written into the copy and checked against it.
    const ProjectManifest manifest =
        m_manifests.makeManifest(plan.source, plan.name, m_wallClock.now(), cancel);
    const auto copyProblem = [&](const FileOperationError& error) {
        return QStringLiteral("Couldn't copy ") + quoted + QStringLiteral(": ") + sentence(error.description())
            + QStringLiteral(" The original has been left alone.");
    };
    // The trash lives inside the destination. openBackupFolder returns either an error or a
    // BackupFolder, held in the variant.
    const fs::path trash = plan.destination / kTrashFolderName;
    auto folder = m_copier.openBackupFolder(plan.source, plan.destination, trash);
    if (const auto* error = std::get_if<FileOperationError>(&folder))
        return stopped(plan, copyProblem(*error));
    // The copy is filtered by the manifest writer's clutter filter.
    const BackupOutcome copied = m_copier.backup(plan.source, std::get<BackupFolder>(folder), trash,
                                                 ProjectManifestWriter::clutterFilter(), progress, cancel);
    // The filed copy holds the project and its manifest, and nothing of the copy's own.
    RunMarkers(m_fileSystem, m_wallClock).unlock(std::move(std::get<BackupFolder>(folder)));
    // The folder was unlocked just above, before either outcome is looked at, so a failed copy
    // leaves it unlocked too.
    if (const auto* error = std::get_if<FileOperationError>(&copied))
        return stopped(plan, copyProblem(*error));
    const BackupResult& result = std::get<BackupResult>(copied);
    // A drive that left mid-copy stops the run as a whole; the run's last error says which.
    if (result.abortedDueToVolumeLoss && !result.errors.empty())
        return stopped(plan, copyProblem(result.errors.back()));

    // The manifest is written even when some files failed to copy. Its error is kept and added to
    // the problems after the check.
    const std::optional<QString> manifestError = m_manifests.write(manifest, plan.destination);
    // filesCopied counts the manifest's entries, not what was copied, while bytesCopied is what
    // the copy engine wrote. The check compares the destination with the manifest and the source,
    // and problems start empty.
    Outcome outcome{plan, qsizetype(manifest.files.size()), result.bytesTransferred,
                    m_manifests.check(plan.destination, manifest, plan.source, cancel, progress), {},
                    manifest.leftOut};
    // All per-file copy errors become one line, counted with fileCount, rather than one line per
    // file.
    if (!result.errors.empty())
        outcome.problems << fileCount(qsizetype(result.errors.size()))
                + QStringLiteral(" couldn't be copied. The original has been left alone.");
    if (manifestError)
        outcome.problems << QStringLiteral("Copied ") + quoted + QStringLiteral(" into ") + QString::number(plan.year)
                + QStringLiteral(", but couldn't write its manifest: ") + sentence(*manifestError)
                + QStringLiteral(" The original has been left alone.");
    return outcome;
}

std::optional<QString> ProjectFiler::prepare(const Plan& plan) const
{
    if (auto problem = refusal(plan))
        return problem;
    return createDestination(plan);
}

bool ProjectFiler::isUsableName(const QString& name)
{
    // Refuses what cannot be a single path component; NUL is refused along with '/'.
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(u'/')
        && !name.contains(QChar(u'\0'));
}

ProjectFiler::Outcome ProjectFiler::stopped(const Plan& plan, const QString& problem)
{
    // Zero files and bytes and no check, so isFiled() is false and summary() returns this problem.
    return Outcome{plan, 0, 0, std::nullopt, {problem}, {}};
}

std::optional<QString> ProjectFiler::createDestination(const Plan& plan) const
{
    // Only these two: the archive folder itself must already be there, on its drive.
    for (const fs::path& folder : {plan.destination.parent_path(), plan.destination}) {
        // The year folder comes first, so on the second pass the project folder's parent exists.
        // Each parent is opened by its canonical path and the folder is made inside it.
        auto parent = m_fileSystem.openDirectory(platform::canonicalPath(folder.parent_path()));
        std::error_code failure = parent ? m_fileSystem.createDirectory(*parent, folder.filename()) : parent.error();
        std::error_code error;
        // A folder already there is accepted only if it is a directory, so a second prepare() does
        // no harm, while a file in the way still fails with file_exists.
        if (failure == std::errc::file_exists && fs::is_directory(folder, error))
            failure.clear();
        // The first failure returns at once, so a year folder that failed leaves the project
        // folder unmade. The error value is turned into a readable message.
        if (failure)
            return QStringLiteral("Couldn't create the folder for ") + QString::number(plan.year) + QStringLiteral(": ")
                + sentence(PosixError::fromErrno(failure.value()).message);
    }
    return std::nullopt;
}

bool ProjectFiler::Outcome::isFiled() const
{
    // With no check, the copy did not run to its end, so the outcome is not filed even when
    // problems is empty.
    return problems.isEmpty() && check && check->matches();
}

QString ProjectFiler::Outcome::summary() const
{
    const QString quoted = quotedName(plan.name);
    const QString year = QString::number(plan.year);
    // The cases are checked in this order: first problem, then a missing check, then a mismatch,
    // then success.
    if (!problems.isEmpty())
        return problems.first();
    if (!check)
        return QStringLiteral("Couldn't file ") + quoted + u'.';
    if (!check->matches())
        return QStringLiteral("Copied ") + quoted + QStringLiteral(" into ") + year
            + QStringLiteral(", but the copy doesn't match: ") + check->summary()
            + QStringLiteral(" The original has been left alone.");
    const QString filed = QStringLiteral("Filed ") + quoted + QStringLiteral(" into ") + year + QStringLiteral(". All ")
        + fileCount(filesCopied) + QStringLiteral(" copied and checked");
    // With two items left out, the text ends ", but 2 things in it weren't filed — keep the
    // original until you've looked at them."
    if (leftOut.empty())
        return filed + QStringLiteral(" — the original is safe to clear whenever you like.");
    const qsizetype count = qsizetype(leftOut.size());
    return filed + QStringLiteral(", but ") + QString::number(count)
        + (count == 1 ? QStringLiteral(" thing in it wasn't filed") : QStringLiteral(" things in it weren't filed"))
        + QStringLiteral(" — keep the original until you've looked at ") + (count == 1 ? QStringLiteral("it.") : QStringLiteral("them."));
}

QStringList ProjectFiler::Outcome::leftOutLines() const
{
    QStringList lines;
    for (const LeftOutItem& item : leftOut) {
        // An empty path stands for the project folder itself.
        const QString path = item.path.empty() ? QStringLiteral("The project folder") : platform::readableText(item.path);
        switch (item.kind) {
        case LeftOutItem::Kind::link:
            lines << path + QStringLiteral(" — a link; neither it nor what it points to was filed");
            break;
        case LeftOutItem::Kind::specialFile:
            lines << path + QStringLiteral(" — a special file (a pipe, socket or device)");
            break;
        case LeftOutItem::Kind::emptyFolder:
            lines << path + QStringLiteral(" — an empty folder");
            break;
        case LeftOutItem::Kind::trashFolder:
            lines << path + QStringLiteral(" — a Larkfold trash folder, with ") + QString::number(item.itemCount)
                    + (item.itemCount == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
            break;
        case LeftOutItem::Kind::unreadableFolder:
            lines << path + QStringLiteral(" — a folder that couldn't be read");
            break;
        }
    }
    return lines;
}

} // namespace larkfold
