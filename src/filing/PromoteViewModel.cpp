/*
 * Holds the state of the filing window and runs a filing on a worker thread. `choose` inspects a
 * project, proposes its name and year, scans for rebuildable files and moves to the review; `file`
 * builds a plan and starts a thread that makes the destination folders, trashes the chosen
 * findings and then copies. Progress and the outcome come back as calls posted to the main thread,
 * each tagged with a run number so that only the latest filing's reports are applied. `reset`
 * returns to choosing a project but keeps the archive folder and its bookmark.
 */
#include "filing/PromoteViewModel.h"

#include "filing/FilingLog.h"
#include "filing/FilingText.h"
#include "platform/Bookmark.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Trash.h"

#include <QPointer>

#include <memory>
#include <mutex>

namespace larkfold {
namespace {

namespace fs = std::filesystem;

// Bounds for `yearFromText`; both ends are accepted.
constexpr int kFirstTypedYear = 1990;
constexpr int kLastTypedYear = 2100;

// The latest progress report of a filing. The copying thread posts one call to the main thread at
// a time; reports that come in meanwhile only replace the values it will read, so a copy of many
// small files cannot flood the event queue.
struct ProgressMailbox {
    std::mutex mutex;
    double fraction = 0.0;
    QString label;
    // True from the moment a report posts a call until the main thread reads the values, so
    // reports in between post nothing.
    bool callPending = false;
};

} // namespace

PromoteViewModel::PromoteViewModel(QDate today, QObject* parent)
    : PromoteViewModel(today, ProjectFiler(), platform::systemTrash(), platform::systemBookmarks(), parent)
{
}

// The slimmer starts with the film profile until `choose` picks one, and the year starts as
// today's year.
PromoteViewModel::PromoteViewModel(QDate today, ProjectFiler filer, const platform::Trash& trash,
                                   const platform::Bookmarks& bookmarks, QObject* parent)
    : QObject(parent)
    , m_today(today)
    , m_filer(std::move(filer))
    , m_trash(trash)
    , m_slimmer(std::in_place, BackupProfile::film, trash)
    , m_bookmarks(bookmarks)
    , m_year(today.year())
{
}

PromoteViewModel::~PromoteViewModel() = default; // the worker is asked to stop and joined

void PromoteViewModel::setArchiveRoot(const fs::path& folder)
{
    if (m_archiveRoot == folder)
        return;
    // A bookmark that cannot be made is only logged: the root is still set and the plan then
    // carries no bookmark.
    QString error;
    m_archiveBookmark = m_bookmarks.create(folder, &error);
    if (!m_archiveBookmark)
        qCCritical(lcFilingBookmark, "Could not create archive bookmark for %s: %s",
                   qUtf8Printable(platform::privateArg(folder)), qUtf8Printable(error));
    m_archiveRoot = folder;
    emit archiveRootChanged();
}

void PromoteViewModel::setYear(int year)
{
    if (m_year == year)
        return;
    m_year = year;
    emit yearChanged();
}

void PromoteViewModel::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

void PromoteViewModel::setRemoveRebuildable(bool remove)
{
    if (m_removeRebuildable == remove)
        return;
    m_removeRebuildable = remove;
    emit removeRebuildableChanged();
}

void PromoteViewModel::choose(const fs::path& project)
{
    platform::requireMainThread("PromoteViewModel::choose");
    if (isFiling())
        return;
    setProject(project);
    ProjectInspection inspection = m_inspector.inspect(project);
    // Copied now because the inspection is moved away below.
    const QString tidied = inspection.tidiedName;
    const int year = inspection.suggestedYear.value_or(m_today.year());
    const BackupProfile kind = inspection.editorKind;
    // A standard result is replaced by film; any other kind is kept. A fresh slimmer is made for
    // each chosen project.
    m_slimmer.emplace(kind == BackupProfile::standard ? BackupProfile::film : kind, m_trash);
    setInspection(std::move(inspection));
    setName(tidied);
    setYear(year);
    setRebuildable(m_slimmer->scan(project));
    // Tidying up is switched off again for every new project.
    setRemoveRebuildable(false);
    setStep(Step::review);
}

bool PromoteViewModel::canFile() const
{
    return m_project && m_archiveRoot && ProjectFiler::isUsableName(trimmedSpacesAndTabs(m_name));
}

QString PromoteViewModel::destinationPath() const
{
    if (!m_archiveRoot)
        return {};
    // A slash is added only when it is missing, so a root of "/" gives "/2023/Gig" and
    // "/Volumes/Archive" gives "/Volumes/Archive/2023/Gig".
    QString root = pathText(*m_archiveRoot);
    if (!root.endsWith(u'/'))
        root += u'/';
    return root + QString::number(m_year) + u'/' + m_name;
}

void PromoteViewModel::file()
{
    platform::requireMainThread("PromoteViewModel::file");
    if (!m_project || !canFile() || isFiling())
        return;
    // The step changes before the worker exists, so `isFiling` already blocks a second `file`,
    // `choose` or `reset`.
    setStep(Step::filing);
    setProgress(0.0);
    setProgressLabel({});
    std::vector<ProjectSlimmer::Finding> toTrash;
    // Findings are handed over only when the box is ticked and a scan report exists; otherwise
    // nothing goes to the Trash.
    if (m_removeRebuildable && m_rebuildable) {
        setProgressLabel(QStringLiteral("Tidying up files your apps can rebuild…"));
        toTrash = m_rebuildable->items;
    }
    const QString name = trimmedSpacesAndTabs(m_name);
    // The destination uses the trimmed name, while `destinationPath` shows the name as typed.
    const ProjectFiler::Plan plan{*m_project, *m_archiveRoot / std::to_string(m_year) / pathFromText(name), m_year,
                                  name, m_archiveBookmark};

    // Bumping the run makes every call still queued from an earlier filing be ignored.
    const std::uint64_t run = ++m_run;
    // Queued calls test this pointer, so they do nothing once the model has been destroyed.
    const QPointer<PromoteViewModel> self(this);
    auto mailbox = std::make_shared<ProgressMailbox>();
    // Called on the worker thread; it only writes the mailbox and posts at most one call at a
    // time.
    const auto progress = [self, run, mailbox](double fraction, const QString& label) {
        {
            const std::lock_guard lock(mailbox->mutex);
            mailbox->fraction = fraction;
            mailbox->label = label;
            // If a call is already pending, that call will read these newer values, so nothing
            // more is posted.
            if (std::exchange(mailbox->callPending, true))
                return;
        }
        platform::postToMainThread([self, run, mailbox] {
            double latestFraction = 0.0;
            QString latestLabel;
            {
                const std::lock_guard lock(mailbox->mutex);
                latestFraction = mailbox->fraction;
                latestLabel = mailbox->label;
                // Cleared under the lock, so the next report after this read posts a new call.
                mailbox->callPending = false;
            }
            if (self)
                self->applyProgress(run, latestFraction, latestLabel);
        });
    };
    // Joins the previous worker, which has already handed back its outcome.
    m_worker = std::jthread([filer = m_filer, slimmer = *m_slimmer, plan, toTrash = std::move(toTrash), progress, self,
                             run](std::stop_token stop) {
        // Wraps the thread's stop token, so a stop requested by the destructor or by the next
        // assignment reaches the copy.
        const platform::CancelToken cancel(std::move(stop));
        // Invoked at once so that both the early stop and the finished copy give one outcome to
        // post.
        ProjectFiler::Outcome outcome = [&] {
            // Nothing goes to the Trash before filing can no longer fail for its folders: they are made first.
            if (const auto problem = filer.prepare(plan))
                return ProjectFiler::stopped(plan, *problem);
            // Its failures do not stop the filing: a folder that stayed is copied with the rest.
            slimmer.trash(toTrash);
            return filer.file(plan, progress, cancel);
        }();
        platform::postToMainThread([self, run, outcome = std::move(outcome)] {
            if (self)
                self->finishFiling(run, outcome);
        });
    });
}

void PromoteViewModel::reset()
{
    platform::requireMainThread("PromoteViewModel::reset");
    if (isFiling())
        return;
    setStep(Step::choose);
    setProject(std::nullopt);
    setInspection(std::nullopt);
    setRebuildable(std::nullopt);
    setOutcome(std::nullopt);
    setName({});
    setRemoveRebuildable(false);
    setProgress(0.0);
    setProgressLabel({});
    // The archive root and its bookmark are left as they were.
    setYear(m_today.year());
}

std::optional<int> PromoteViewModel::yearFromText(const QString& text)
{
    bool converted = false;
    // For example, " 2023 " gives 2023, "1989" is out of range and "20x3" does not convert; each
    // of the last two gives none.
    const int year = text.trimmed().toInt(&converted);
    if (!converted || year < kFirstTypedYear || year > kLastTypedYear)
        return std::nullopt;
    return year;
}

void PromoteViewModel::applyProgress(std::uint64_t run, double fraction, const QString& label)
{
    // Reports from an older run, or ones that arrive after the finished step, are dropped.
    if (run != m_run || !isFiling())
        return;
    setProgress(fraction);
    setProgressLabel(label);
}

void PromoteViewModel::finishFiling(std::uint64_t run, const ProjectFiler::Outcome& outcome)
{
    // Only the run is checked, so the latest run's outcome always moves the window to the finished
    // step.
    if (run != m_run)
        return;
    setOutcome(outcome);
    setProgress(1.0);
    setStep(Step::finished);
}

void PromoteViewModel::setStep(Step step)
{
    if (m_step == step)
        return;
    m_step = step;
    emit stepChanged();
}

void PromoteViewModel::setProject(std::optional<fs::path> project)
{
    if (m_project == project)
        return;
    m_project = std::move(project);
    emit projectChanged();
}

void PromoteViewModel::setInspection(std::optional<ProjectInspection> inspection)
{
    if (m_inspection == inspection)
        return;
    m_inspection = std::move(inspection);
    emit inspectionChanged();
}

void PromoteViewModel::setRebuildable(std::optional<ProjectSlimmer::Report> report)
{
    if (m_rebuildable == report)
        return;
    m_rebuildable = std::move(report);
    emit rebuildableChanged();
}

void PromoteViewModel::setOutcome(std::optional<ProjectFiler::Outcome> outcome)
{
    // There is no equality check here, so every assignment notifies.
    m_outcome = std::move(outcome);
    emit outcomeChanged();
}

void PromoteViewModel::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

void PromoteViewModel::setProgressLabel(const QString& label)
{
    if (m_progressLabel == label)
        return;
    m_progressLabel = label;
    emit progressLabelChanged();
}

} // namespace larkfold
