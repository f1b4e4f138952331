/*
 * Builds the popover's widget tree: a stacked layout whose first page is the main column (header,
 * the scrollable pair list or the empty state, footer), with the add-a-backup sheet stacked over
 * it while it is up. syncRows keeps exactly one BackupPairRow per pair of the config store,
 * reusing rows by pair id, and refreshFooter redraws the last-backup line and the two buttons from
 * the store and the engines. Row commands run through PairActions, whose prompts are wrapped by
 * PinningPrompts so that every dialog raises m_modalDepth. isPinned joins that depth with an open
 * sheet, and pinnedChanged fires only when the joined state flips. Scrolling a row into view is
 * deferred to a zero timer and retried when the main page shows again.
 */
#include "status/PopoverView.h"

#include "engine/BackupEngine.h"
#include "platform/FileManager.h"
#include "platform/MotionPreference.h"
#include "setup/AddBackupView.h"
#include "shell/OverallStatus.h"
#include "shell/StatusManager.h"
#include "status/BackupPairRow.h"
#include "status/PairActionPrompts.h"
#include "status/PairActions.h"
#include "status/PopoverTexts.h"
#include "store/ConfigStore.h"
#include "widgets/BoundedScrollArea.h"
#include "widgets/Divider.h"
#include "widgets/FilledButton.h"
#include "widgets/IconButton.h"
#include "widgets/SymbolView.h"
#include "widgets/Theme.h"
#include "widgets/ToneLabel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <type_traits>

namespace larkfold {
namespace {

constexpr int kHeaderPaddingHorizontalPixels = 16;
constexpr int kHeaderPaddingVerticalPixels = 10;
constexpr int kHeaderButtonSpacingPixels = 2;
// Passed to BoundedScrollArea: the list grows with its rows up to this height, then scrolls.
constexpr int kListMaximumHeightPixels = 360;
constexpr int kRowDividerInsetPixels = 32;
constexpr int kEmptySpacingPixels = 8;
constexpr int kEmptyPaddingVerticalPixels = 32;
constexpr int kEmptyPaddingHorizontalPixels = 16;
constexpr double kEmptySymbolPoints = 28;
constexpr int kFooterPaddingHorizontalPixels = 12;
constexpr int kFooterPaddingVerticalPixels = 9;
constexpr int kFooterSpacingPixels = 4;
constexpr int kFooterButtonSpacingPixels = 8;
constexpr int kFooterButtonPaddingHorizontalPixels = 10;
constexpr int kFooterButtonPaddingVerticalPixels = 7;
constexpr double kFooterButtonPoints = 12;

} // namespace

// Keeps the popover pinned open while one of its alerts or panels is up.
class PopoverView::PinningPrompts final : public PairActionPrompts {
public:
    // The view owns both this wrapper (m_prompts) and the wrapped prompts (m_userPrompts);
    // m_userPrompts is declared first, so it is destroyed after the wrapper that refers to it.
    PinningPrompts(PopoverView& view, PairActionPrompts& prompts) : m_view(view), m_prompts(prompts) {}

    std::vector<std::filesystem::path> chooseFolders(const FolderPanel& panel) override
    {
        return pinned([&] { return m_prompts.chooseFolders(panel); });
    }
    bool confirm(const FolderAlert& alert) override
    {
        return pinned([&] { return m_prompts.confirm(alert); });
    }
    bool confirmFirst(const ConfirmAlert& alert) override
    {
        return pinned([&] { return m_prompts.confirmFirst(alert); });
    }
    void tell(const QString& message) override
    {
        // tell has no answer, so the lambda returns true only to give pinned a non-void result to
        // hold and return.
        pinned([&] {
            m_prompts.tell(message);
            return true;
        });
    }

private:
    // The result type follows the prompt: bool for confirm and confirmFirst, a vector of paths for
    // chooseFolders. Each call raises the depth by one before the prompt and lowers it by one
    // after, so nested prompts stack (depth 2 while a prompt opens another) and the popover stays
    // pinned until the outermost one returns.
    template <typename Ask>
    std::invoke_result_t<Ask> pinned(Ask ask)
    {
        // Taken before the prompt runs: the reference m_view cannot tell that the view was
        // deleted, while the QPointer reads null afterwards.
        const QPointer<PopoverView> view(&m_view);
        m_view.setModal(true);
        auto answer = ask();
        // The view may have gone while the dialog ran its own event loop.
        if (view)
            view->setModal(false);
        return answer;
    }

    PopoverView& m_view;
    PairActionPrompts& m_prompts;
};

// A default Environment means real dialogs, the real file manager, the coordinator's clock and the
// desktop's motion setting.
PopoverView::PopoverView(StatusManager& statusManager, std::function<void()> onGearTapped, QWidget* parent)
    : PopoverView(statusManager, std::move(onGearTapped), Environment{}, parent)
{
}

// The fallback clock captures the coordinator by reference, which is why it must outlive the view.
// value_or always evaluates its argument, so the desktop's motion preference is queried even when
// a value is handed in.
PopoverView::PopoverView(StatusManager& statusManager, std::function<void()> onGearTapped, Environment environment,
                         QWidget* parent)
    : QWidget(parent), m_statusManager(statusManager), m_onGearTapped(std::move(onGearTapped)),
      m_now(environment.now ? std::move(environment.now) : [&statusManager] { return statusManager.wallClock().now(); }),
      m_sheetPrompts(std::move(environment.sheetPrompts)),
      m_reduceMotion(environment.reduceMotion.value_or(platform::prefersReducedMotion())),
      m_userPrompts(environment.prompts ? std::move(environment.prompts)
                                        : std::make_unique<DialogPairActionPrompts>(this))
{
    setObjectName(QStringLiteral("popoverView"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // PairActions gets this wrapper rather than the raw prompts, so every panel or alert a row
    // command opens pins the popover for as long as it is up.
    m_prompts = std::make_unique<PinningPrompts>(*this, *m_userPrompts);
    // A file manager handed in is only borrowed and must outlive the view; without one, the view
    // makes and owns one that opens folders through QDesktopServices.
    const platform::FileManager* fileManager = environment.fileManager;
    if (!fileManager) {
        m_ownFileManager
            = std::make_unique<platform::FileManager>([](const QUrl& folder) { QDesktopServices::openUrl(folder); });
        fileManager = m_ownFileManager.get();
    }
    // The last callback lets an action close the window around the view when it opens a panel in
    // the popover's place.
    m_actions = std::make_unique<PairActions>(m_statusManager, *m_prompts, *fileManager, [this] { emit closeRequested(); });

    // Page one is m_main; showAddBackup adds the sheet as a second page and dismissSheet removes
    // it again.
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);
    m_main = new QWidget(this);
    auto* column = new QVBoxLayout(m_main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(new Divider(0, 0, m_main));

    // Shows either the list or the empty state; syncRows chooses between them by whether the store
    // has any pairs.
    m_content = new QStackedWidget(m_main);
    auto* rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    // A placeholder only; syncRows empties the layout and rebuilds it, ending with its own
    // stretch.
    m_rowsLayout->addStretch(1);
    // Its bar shows rows below the fold.
    m_list = new BoundedScrollArea(rows, kListMaximumHeightPixels, m_content);
    m_list->setObjectName(QStringLiteral("pairList"));
    // Rows that move under a still pointer get no enter or leave.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Each row re-checks whether the pointer is over it after the list has scrolled under a
        // still pointer.
        for (auto& [id, row] : m_rows)
            row->followPointer();
    });
    m_content->addWidget(m_list);
    m_emptyState = makeEmptyState();
    m_content->addWidget(m_emptyState);
    column->addWidget(m_content, 1);

    column->addWidget(new Divider(0, 0, m_main));
    column->addWidget(makeFooter());
    m_pages->addWidget(m_main);

    ConfigStore& store = m_statusManager.configStore();
    // A change of pairs and a change of engines both rebuild the rows; a change of held files only
    // alters the footer.
    connect(&store, &ConfigStore::pairsChanged, this, &PopoverView::syncRows);
    connect(&m_statusManager, &StatusManager::enginesChanged, this, &PopoverView::syncRows);
    connect(&m_statusManager, &StatusManager::heldChanged, this, &PopoverView::refreshFooter);
    // Runs while m_rowsShown is still false, so rows made at construction are not scrolled to.
    syncRows();
}

PopoverView::~PopoverView()
{
    // The sheet and the rows call into the actions and prompts while they go.
    delete m_sheet;
    // Deleted here because QWidget's destructor, which would otherwise delete these children, runs
    // only after m_actions and the prompts (members of this class) are gone; the map is then
    // cleared so it holds no dangling pointers.
    for (auto& [id, row] : m_rows)
        delete row;
    m_rows.clear();
}

QSize PopoverView::sizeHint() const
{
    // The width stays at kWidth (300) whatever the content; only the height comes from the layout.
    return {kWidth, QWidget::sizeHint().height()};
}

QWidget* PopoverView::makeHeader()
{
    auto* header = new QWidget(m_main);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kHeaderPaddingHorizontalPixels, kHeaderPaddingVerticalPixels,
                            kHeaderPaddingHorizontalPixels, kHeaderPaddingVerticalPixels);
    row->setSpacing(0);
    row->addWidget(new ToneLabel(QStringLiteral("Larkfold"), Theme::headingFont(), Tone::label, header));
    row->addStretch(1);
    auto* add = new IconButton(QStringLiteral("plus"), QStringLiteral("Add backup"), QStringLiteral("Add a new backup"),
                               m_reduceMotion, header);
    add->setObjectName(QStringLiteral("addButton"));
    connect(add, &QAbstractButton::clicked, this, &PopoverView::showAddBackup);
    auto* gear = new IconButton(QStringLiteral("gearshape"), QStringLiteral("Settings"), QStringLiteral("Settings"),
                                m_reduceMotion, header);
    gear->setObjectName(QStringLiteral("gearButton"));
    connect(gear, &QAbstractButton::clicked, this, [this] {
        // The gear callback may be an empty std::function, so it is checked before the call.
        if (m_onGearTapped)
            m_onGearTapped();
    });
    row->addWidget(add);
    row->addSpacing(kHeaderButtonSpacingPixels);
    row->addWidget(gear);
    return header;
}

QWidget* PopoverView::makeEmptyState()
{
    // Shown instead of the list while the store has no pairs.
    auto* empty = new QWidget(m_content);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(kEmptyPaddingHorizontalPixels, kEmptyPaddingVerticalPixels,
                               kEmptyPaddingHorizontalPixels, kEmptyPaddingVerticalPixels);
    column->setSpacing(kEmptySpacingPixels);
    column->addStretch(1);
    auto* symbol = new SymbolView(QStringLiteral("folder"), Theme::systemFont(kEmptySymbolPoints, QFont::Light),
                                  Tone::tertiary, 0, empty);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = new ToneLabel(QStringLiteral("Nothing's being backed up yet."), Theme::bodyFont(), Tone::secondary,
                                empty);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* hint = new ToneLabel(QStringLiteral("Click + to add your first folder."), Theme::captionFont(),
                               Tone::tertiary, empty);
    column->addWidget(hint, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return empty;
}

QWidget* PopoverView::makeFooter()
{
    auto* footer = new QWidget(m_main);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(kFooterPaddingHorizontalPixels, kFooterPaddingVerticalPixels,
                               kFooterPaddingHorizontalPixels, kFooterPaddingVerticalPixels);
    column->setSpacing(kFooterSpacingPixels);
    m_lastBackup = new ToneLabel({}, Theme::captionFont(), Tone::tertiary, footer);
    m_lastBackup->setObjectName(QStringLiteral("lastBackupText"));
    column->addWidget(m_lastBackup);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kFooterButtonSpacingPixels);
    buttons->addStretch(1);
    auto* pause = new FilledButton({}, Theme::systemFont(kFooterButtonPoints), FilledButton::Kind::quiet, footer);
    pause->setPadding(kFooterButtonPaddingHorizontalPixels, kFooterButtonPaddingVerticalPixels);
    // Fixed policy keeps the button at its size hint; refreshFooter calls updateGeometry after
    // swapping between "Pause All" and "Resume All" so the fixed size follows the new text.
    pause->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_pauseButton = pause;
    m_pauseButton->setObjectName(QStringLiteral("pauseButton"));
    connect(m_pauseButton, &QAbstractButton::clicked, this, &PopoverView::pauseClicked);
    buttons->addWidget(m_pauseButton);
    auto* backUp = new FilledButton({}, Theme::systemFont(kFooterButtonPoints, QFont::DemiBold),
                                    FilledButton::Kind::accent, footer);
    backUp->setPadding(kFooterButtonPaddingHorizontalPixels, kFooterButtonPaddingVerticalPixels);
    backUp->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_backUpButton = backUp;
    m_backUpButton->setObjectName(QStringLiteral("backUpButton"));
    m_backUpButton->setText(QStringLiteral("Back Up Now"));
    m_backUpButton->setAccessibleName(QStringLiteral("Back up all pairs now"));
    connect(m_backUpButton, &QAbstractButton::clicked, this, &PopoverView::backUpNowClicked);
    buttons->addWidget(m_backUpButton);
    column->addLayout(buttons);
    return footer;
}

void PopoverView::syncRows()
{
    // Moves each reused row out of m_rows into kept, so whatever remains in m_rows after the loop
    // belongs to pairs that are gone.
    const std::vector<BackupPair>& pairs = m_statusManager.configStore().pairs();
    std::map<QUuid, BackupPairRow*> kept;
    for (const BackupPair& pair : pairs) {
        BackupPairRow* row = nullptr;
        if (const auto found = m_rows.find(pair.id); found != m_rows.end()) {
            row = found->second;
            m_rows.erase(found);
            row->setPair(pair);
        } else {
            // A pair seen for the first time gets a new row, parented to the list's inner widget.
            row = new BackupPairRow(m_statusManager, *m_actions, pair, m_reduceMotion, m_now, m_list->widget());
            connect(row, &BackupPairRow::errorDetailUnfolded, this, [this, row] { bringIntoView(row); });
            // A pair added while the popover lives: where the user looks for it.
            if (m_rowsShown)
                bringIntoView(row);
        }
        // The engine can be null, and the row is told either way. UniqueConnection matters because
        // syncRows runs many times for the same engine: without it, each run would add one more
        // call to refreshFooter per status change.
        BackupEngine* engine = m_statusManager.engine(pair.id);
        row->setEngine(engine);
        if (engine)
            connect(engine, &BackupEngine::statusChanged, this, &PopoverView::refreshFooter, Qt::UniqueConnection);
        kept[pair.id] = row;
    }
    // Rows of pairs that went; deleted later, as the click that removed the pair may be theirs.
    for (auto& [id, row] : m_rows) {
        // Hidden at once so the row disappears from the list before its deferred deletion.
        row->hide();
        row->deleteLater();
    }
    m_rows = std::move(kept);

    // Lay the rows out again in the store's order, a divider between two rows.
    for (QWidget* divider : m_rowDividers)
        delete divider;
    m_rowDividers.clear();
    // Deleting a layout item does not delete its widget, so the kept rows survive and are added
    // again below.
    while (m_rowsLayout->count() > 0)
        delete m_rowsLayout->takeAt(0);
    QWidget* rowsWidget = m_list->widget();
    // With three pairs the layout becomes row, divider, row, divider, row and then the stretch:
    // two dividers, none after the last row.
    for (std::size_t index = 0; index < pairs.size(); ++index) {
        BackupPairRow* row = m_rows.at(pairs[index].id);
        // Changing a widget's parent hides it, which is why show() follows.
        row->setParent(rowsWidget);
        m_rowsLayout->addWidget(row);
        row->show();
        if (index + 1 < pairs.size()) {
            auto* divider = new Divider(kRowDividerInsetPixels, 0, rowsWidget);
            divider->setObjectName(QStringLiteral("rowDivider"));
            m_rowDividers.push_back(divider);
            m_rowsLayout->addWidget(divider);
            // At once, not on a later turn: a row brought into view must find the others in place.
            divider->show();
        }
    }
    // Keeps the rows packed at the top when they fill less than the list.
    m_rowsLayout->addStretch(1);
    m_content->setCurrentWidget(pairs.empty() ? m_emptyState : static_cast<QWidget*>(m_list));
    // From now on, a row created for a newly added pair is scrolled into view.
    m_rowsShown = true;
    refreshFooter();
}

void PopoverView::bringIntoView(BackupPairRow* row)
{
    // Only the latest request is kept. As a QPointer, it reads null if the row is deleted before
    // the timer fires.
    m_rowToReveal = row;
    // Once the layout has placed the row, and only where it is shown.
    QTimer::singleShot(0, this, [this] {
        // While m_main is hidden (the sheet is up, or the popover is closed), the row is kept, and
        // showEvent and dismissSheet ask again. Several queued timers are harmless: the first one
        // to run clears the row and the rest return here.
        if (!m_rowToReveal || !m_main->isVisible())
            return;
        // Flushes pending layout requests so the row has its final geometry before the list
        // scrolls to it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        m_list->ensureWidgetVisible(m_rowToReveal, 0, 0);
        m_rowToReveal = nullptr;
    });
}

void PopoverView::refreshFooter()
{
    const auto line = lastBackupText(m_statusManager.configStore().pairs(), m_now());
    m_lastBackup->setText(line.value_or(QString()));
    // Hidden rather than only emptied, so lastBackupLine can tell that there is no line.
    m_lastBackup->setVisible(line.has_value());

    const bool pause = pauseAction() == PauseButtonAction::pauseAll;
    m_pauseButton->setText(pause ? QStringLiteral("Pause All") : QStringLiteral("Resume All"));
    m_pauseButton->setAccessibleName(pause ? QStringLiteral("Pause all backups") : QStringLiteral("Resume all backups"));
    m_pauseButton->updateGeometry();
    // Nothing to act on without pairs.
    const bool anyPair = !m_statusManager.configStore().pairs().empty();
    m_pauseButton->setEnabled(anyPair);
    m_backUpButton->setEnabled(anyPair);
}

void PopoverView::refreshAll()
{
    for (auto& [id, row] : m_rows)
        row->refresh();
    refreshFooter();
}

PauseButtonAction PopoverView::pauseAction() const
{
    // With no engines left the list is empty, and pauseButtonAction then answers resumeAll.
    std::vector<BackupStatus> statuses;
    for (const auto& [id, engine] : m_statusManager.engines()) {
        // While the coordinator stops them all, the engines it took out are empty places.
        if (engine)
            statuses.push_back(engine->status());
    }
    return pauseButtonAction(statuses);
}

void PopoverView::backUpNowClicked()
{
    std::vector<QString> paused;
    // The pairs returned are the ones left out; their names go into the notice.
    for (const BackupPair& pair : m_statusManager.backupAllNow())
        paused.push_back(pair.name);
    // Given the names and the number of all pairs, pausedPairsNotice decides whether anything
    // needs saying. The message goes through the pinning prompts, so the popover stays open while
    // it shows.
    if (const auto notice = pausedPairsNotice(paused, m_statusManager.configStore().pairs().size()))
        m_prompts->tell(*notice);
}

void PopoverView::pauseClicked()
{
    // Decided again now, not taken from the label drawn last.
    if (pauseAction() == PauseButtonAction::pauseAll)
        m_statusManager.pauseAll();
    else
        m_statusManager.resumeAll();
    // The footer is redrawn here at once, whatever engine signals follow.
    refreshFooter();
}

void PopoverView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The ages count to the moment the popover opens.
    refreshAll();
    if (m_rowToReveal)
        bringIntoView(m_rowToReveal);
}

std::vector<BackupPairRow*> PopoverView::rows() const
{
    // In the store's order. A pair with no row yet (the store changed but syncRows has not run) is
    // skipped.
    std::vector<BackupPairRow*> ordered;
    for (const BackupPair& pair : m_statusManager.configStore().pairs()) {
        if (const auto found = m_rows.find(pair.id); found != m_rows.end())
            ordered.push_back(found->second);
    }
    return ordered;
}

BackupPairRow* PopoverView::row(const QUuid& pairId) const
{
    const auto found = m_rows.find(pairId);
    return found == m_rows.end() ? nullptr : found->second;
}

QString PopoverView::lastBackupLine() const
{
    // isVisibleTo(this) ignores whether the popover itself is shown, so the answer holds while it
    // is closed.
    return m_lastBackup->isVisibleTo(this) ? m_lastBackup->text() : QString();
}

// --- The sheet ---

bool PopoverView::isPinned() const
{
    // m_sheet is a QPointer, so a sheet deleted elsewhere no longer counts.
    return m_sheet || m_modalDepth > 0;
}

void PopoverView::setModal(bool modal)
{
    const bool wasPinned = isPinned();
    // Depth 0 to 1 emits true, 1 to 2 emits nothing, and 1 back to 0 emits false; while the sheet
    // is up no depth change emits, because isPinned stays true.
    m_modalDepth += modal ? 1 : -1;
    if (isPinned() != wasPinned)
        emit pinnedChanged(isPinned());
}

void PopoverView::showAddBackup()
{
    if (m_sheet)
        return;
    // Read before m_sheet is set, so the signal fires only if no prompt had already pinned the
    // popover.
    const bool wasPinned = isPinned();
    // Without a factory the sheet gets null and uses its own dialogs.
    auto* sheet = new AddBackupView(m_statusManager, m_sheetPrompts ? m_sheetPrompts() : nullptr, this);
    sheet->setReduceMotion(m_reduceMotion);
    m_sheet = sheet;
    connect(sheet, &AddBackupView::finished, this, &PopoverView::dismissSheet);
    connect(sheet, &AddBackupView::cancelled, this, &PopoverView::dismissSheet);
    m_pages->addWidget(sheet);
    m_pages->setCurrentWidget(sheet);
    // Moves the keyboard focus onto the sheet now covering the main page.
    sheet->setFocus();
    if (!wasPinned)
        emit pinnedChanged(true);
}

void PopoverView::dismissSheet()
{
    if (!m_sheet)
        return;
    AddBackupView* sheet = m_sheet;
    // Cleared first, so that isPinned below counts only the prompts still up.
    m_sheet = nullptr;
    // Switched before the sheet is removed so the main page, not whatever would come next, becomes
    // current.
    m_pages->setCurrentWidget(m_main);
    m_pages->removeWidget(sheet);
    sheet->hide();
    // The signal comes from inside the sheet's own work.
    sheet->deleteLater();
    // The pairs and ages may have changed while the sheet covered the list.
    refreshAll();
    if (m_rowToReveal)
        bringIntoView(m_rowToReveal);
    if (!isPinned())
        emit pinnedChanged(false);
}

} // namespace larkfold
