/*
 * Builds the restore window as plain widgets over a RestoreViewModel, which holds the state and
 * carries out every action. The constructor makes the model, then the header, list area and
 * footer, and fixes the window size. It connects the model's change signals to four refresh
 * methods: refreshArea picks the loading, empty or list page; refreshList updates notes, counts
 * and select-all; refreshFooter updates message, progress and buttons; refreshTabs updates the
 * tabs. User input is forwarded to the model, and widgets take their state back from it in those
 * refreshes, showCurrentList and the show-hidden handler. Loading starts at the first show.
 */
#include "status/RestoreView.h"

#include "status/BusyIndicator.h"
#include "status/RestoreFileDelegate.h"
#include "status/RestoreFileFilter.h"
#include "status/RestoreFileListModel.h"
#include "status/WidgetRestorePrompts.h"
#include "widgets/CheckBox.h"
#include "widgets/Divider.h"
#include "widgets/ElidedText.h"
#include "widgets/FilledButton.h"
#include "widgets/RoundedCard.h"
#include "widgets/SymbolView.h"
#include "widgets/TextButton.h"
#include "widgets/Theme.h"
#include "widgets/ToneLabel.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <tuple>

namespace larkfold {
namespace {

// The window's design size. The constructor can widen it but never narrows it, and the height
// stays fixed.
constexpr int kWidthPx = 480;
constexpr int kHeightPx = 520;
constexpr int kEdgePaddingPx = 16;
constexpr int kSearchRadiusPx = 6;
constexpr int kProgressSizePx = 12;
constexpr int kTitleIconPx = 18;
constexpr int kSmallIconPx = 14;
constexpr int kEmptyIconPx = 36;

} // namespace

RestoreView::RestoreView(const BackupPair& pair, QWidget* parent)
    : RestoreView(pair, RestoreViewModel::Environment{}, parent)
{
}

RestoreView::RestoreView(const BackupPair& pair, RestoreViewModel::Environment environment, QWidget* parent)
    : QWidget(parent)
{
    // Without prompts from the caller, the view makes widget-based ones and keeps them in
    // m_ownPrompts. The model receives only the raw pointer, so the view keeps ownership.
    if (!environment.prompts) {
        m_ownPrompts = std::make_unique<WidgetRestorePrompts>(this);
        environment.prompts = m_ownPrompts.get();
    }
    // The model must exist before the make* helpers run, since they read it and connect to it.
    m_model = new RestoreViewModel(pair, std::move(environment), this);
    setWindowTitle(m_model->title());
    setAccessibleName(m_model->accessibleName());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(new Divider(0, 0, this));
    // The list area has stretch 1, so it takes all the height the header, dividers and footer
    // leave.
    layout->addWidget(makeListArea(), 1);
    layout->addWidget(new Divider(0, 0, this));
    layout->addWidget(makeFooter());
    // The footer's buttons need a little more than the width where the fonts are larger than the
    // design's; they are never cut off.
    ensurePolished();
    // A layout minimum of 500 px gives a 500×520 window, and one of 400 px gives 480×520.
    setFixedSize(std::max(kWidthPx, layout->totalMinimumSize().width()), kHeightPx);

    // From the filter straight to the list, as before there were two; the tabs after it.
    setTabOrder(m_searchField, m_selectAll);
    setTabOrder(m_selectAll, m_list);
    setTabOrder(m_list, m_backupTab);
    setTabOrder(m_backupTab, m_trashTab);

    // A loading change only affects which page shows. Trash loading also affects the tabs, and a
    // new list affects every part.
    connect(m_model, &RestoreViewModel::isLoadingChanged, this, &RestoreView::refreshArea);
    connect(m_model, &RestoreViewModel::isTrashLoadingChanged, this, [this] {
        refreshArea();
        refreshTabs();
    });
    connect(m_model, &RestoreViewModel::listChanged, this, [this] {
        refreshArea();
        refreshList();
        refreshFooter();
        refreshTabs();
    });
    connect(m_model, &RestoreViewModel::currentListChanged, this, &RestoreView::showCurrentList);
    connect(m_model, &RestoreViewModel::trashSharedChanged, this, &RestoreView::refreshList);
    connect(m_model, &RestoreViewModel::restoreInProgressChanged, this, &RestoreView::refreshFooter);
    connect(m_model, &RestoreViewModel::restoreMessageChanged, this, &RestoreView::refreshFooter);
    connect(m_model, &RestoreViewModel::restoreProgressChanged, this, &RestoreView::refreshFooter);
    // One refresh of each part, so the widgets match the model before its first signal.
    refreshArea();
    refreshList();
    refreshFooter();
    refreshTabs();
}

RestoreView::~RestoreView() = default;

void RestoreView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Files are scanned on the first show only, not at construction, and not again on later shows.
    if (!m_loadStarted) {
        m_loadStarted = true;
        m_model->loadFiles();
    }
}

QWidget* RestoreView::makeHeader()
{
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(kEdgePaddingPx, 14, kEdgePaddingPx, 10);
    column->setSpacing(8);

    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(new SymbolView(QStringLiteral("arrow.counterclockwise"), kTitleIconPx, Tone::green, header));
    // The title is elided on the right when it is too long, and its tooltip holds the full text.
    auto* titleLabel = new ElidedText(m_model->title(), Theme::systemFont(14, QFont::DemiBold), Tone::label,
                                      Qt::ElideRight, header);
    titleLabel->setToolTip(m_model->title());
    title->addWidget(titleLabel, 1);
    m_selectedLabel = new ToneLabel({}, Theme::captionFont(), Tone::tertiary, header);
    m_selectedLabel->setObjectName(QStringLiteral("selectedCount"));
    title->addWidget(m_selectedLabel);
    column->addLayout(title);

    auto* search = new RoundedCard(kSearchRadiusPx, header);
    auto* row = new QHBoxLayout(search);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(6);
    row->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), kSmallIconPx, Tone::tertiary, search));
    m_searchField = new QLineEdit(search);
    m_searchField->setObjectName(QStringLiteral("filterField"));
    m_searchField->setPlaceholderText(QStringLiteral("Filter files…"));
    m_searchField->setFont(Theme::bodyFont());
    m_searchField->setFrame(false);
    // The card is the field's background. Only that role is the field's own, so its text colours
    // still follow the palette (a style sheet would fix them as they were when it was set).
    QPalette fieldPalette;
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_searchField->setPalette(fieldPalette);
    // As tall as its line, as a field drawn by the card alone: the style would add room for a frame.
    m_searchField->setFixedHeight(m_searchField->fontMetrics().height() + 2);
    row->addWidget(m_searchField, 1);
    column->addWidget(search);
    // Each edit, keystroke by keystroke, goes straight to the model's search text.
    connect(m_searchField, &QLineEdit::textChanged, m_model, &RestoreViewModel::setSearchText);

    // The two lists, one shown at a time: what the backup holds, and what was deleted from it.
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(4);
    // Each tuple holds the member to fill, its object name and the list it shows. The init-capture
    // copies the list into the click handler, so each button switches to its own list.
    for (auto [button, name, list] : {std::tuple{&m_backupTab, "backupTab", RestoreList::backup},
                                      std::tuple{&m_trashTab, "trashTab", RestoreList::trash}}) {
        *button = new FilledButton({}, Theme::systemFont(11, QFont::Medium), FilledButton::Kind::tab, header);
        (*button)->setObjectName(QString::fromLatin1(name));
        (*button)->setCursor(Qt::PointingHandCursor);
        tabs->addWidget(*button);
        connect(*button, &FilledButton::clicked, m_model, [this, list = list] { m_model->setCurrentList(list); });
    }
    tabs->addStretch(1);
    // As file managers have it: off at first, Ctrl+H anywhere in the window, and on the list's menu.
    m_showHidden = new CheckBox(QStringLiteral("Show Hidden Files"), header);
    m_showHidden->setObjectName(QStringLiteral("showHidden"));
    m_showHidden->setFont(Theme::captionFont());
    m_showHidden->setToolTip(QStringLiteral("List files whose names begin with a dot (Ctrl+H)"));
    tabs->addWidget(m_showHidden);
    column->addLayout(tabs);
    m_showHiddenAction = new QAction(QStringLiteral("Show Hidden Files"), this);
    m_showHiddenAction->setObjectName(QStringLiteral("showHiddenAction"));
    m_showHiddenAction->setCheckable(true);
    m_showHiddenAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    // The shortcut works while focus is anywhere inside this view, the list and the field
    // included. addAction registers it on the view.
    m_showHiddenAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_showHiddenAction);
    connect(m_showHidden, &QCheckBox::toggled, m_model, &RestoreViewModel::setShowHiddenFiles);
    connect(m_showHiddenAction, &QAction::toggled, m_model, &RestoreViewModel::setShowHiddenFiles);
    // The box and the action are two controls for one setting, and the model's change signal sets
    // both. That way each shows a state set through the other, and setChecked with an unchanged
    // value emits nothing.
    connect(m_model, &RestoreViewModel::showHiddenFilesChanged, this, [this] {
        m_showHidden->setChecked(m_model->showHiddenFiles());
        m_showHiddenAction->setChecked(m_model->showHiddenFiles());
    });
    return header;
}

QWidget* RestoreView::makeListArea()
{
    // The three pages are loading, empty and the list, and refreshArea picks one.
    m_area = new QStackedWidget(this);

    m_loadingPage = new QWidget(m_area);
    auto* loading = new QVBoxLayout(m_loadingPage);
    loading->setSpacing(8);
    loading->addStretch(1);
    auto* spinner = new status::BusyIndicator(16, m_loadingPage);
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    m_loadingLabel = new ToneLabel({}, Theme::bodyFont(), Tone::secondary, m_loadingPage);
    m_loadingLabel->setObjectName(QStringLiteral("loadingText"));
    loading->addWidget(m_loadingLabel, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_area->addWidget(m_loadingPage);

    m_emptyPage = new QWidget(m_area);
    auto* empty = new QVBoxLayout(m_emptyPage);
    empty->setContentsMargins(32, 0, 32, 0);
    empty->setSpacing(8);
    empty->addStretch(1);
    empty->addWidget(new SymbolView(QStringLiteral("doc.questionmark"), kEmptyIconPx, Tone::secondary, m_emptyPage), 0,
                     Qt::AlignHCenter);
    // The title and the caption share one setup and differ only in font.
    for (auto [label, font] : {std::pair{&m_emptyTitle, Theme::bodyFont()}, std::pair{&m_emptyCaption, Theme::captionFont()}}) {
        *label = new ToneLabel({}, font, Tone::secondary, m_emptyPage);
        (*label)->setAlignment(Qt::AlignCenter);
        (*label)->setWordWrap(true);
        empty->addWidget(*label);
    }
    m_emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    m_emptyCaption->setObjectName(QStringLiteral("emptyCaption"));
    empty->addStretch(1);
    m_area->addWidget(m_emptyPage);

    m_listPage = new QWidget(m_area);
    auto* list = new QVBoxLayout(m_listPage);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    auto* selectAllRow = new QHBoxLayout;
    selectAllRow->setContentsMargins(kEdgePaddingPx, 6, kEdgePaddingPx, 6);
    selectAllRow->setSpacing(8);
    m_selectAll = new CheckBox({}, m_listPage);
    m_selectAll->setObjectName(QStringLiteral("selectAll"));
    m_selectAll->setAccessibleName(QStringLiteral("Select All"));
    selectAllRow->addWidget(m_selectAll);
    selectAllRow->addWidget(new ToneLabel(QStringLiteral("Select All"), Theme::systemFont(11, QFont::Medium),
                                          Tone::secondary, m_listPage));
    selectAllRow->addStretch(1);
    m_filteredLabel = new ToneLabel({}, Theme::smallFont(), Tone::secondary, m_listPage);
    m_filteredLabel->setObjectName(QStringLiteral("filteredCount"));
    selectAllRow->addWidget(m_filteredLabel);
    list->addLayout(selectAllRow);
    list->addWidget(new Divider(kEdgePaddingPx, 0, m_listPage));
    // Wrapped, never cut: it says what the list holds and where other backups' files are.
    m_trashNote = new ToneLabel({}, Theme::captionFont(), Tone::secondary, m_listPage);
    m_trashNote->setObjectName(QStringLiteral("trashNote"));
    m_trashNote->setWordWrap(true);
    m_trashNote->setContentsMargins(kEdgePaddingPx, 6, kEdgePaddingPx, 6);
    list->addWidget(m_trashNote);
    m_incomplete = new ToneLabel({}, Theme::captionFont(), Tone::secondary, m_listPage);
    m_incomplete->setObjectName(QStringLiteral("listIncomplete"));
    m_incomplete->setWordWrap(true);
    m_incomplete->setContentsMargins(kEdgePaddingPx, 6, kEdgePaddingPx, 6);
    list->addWidget(m_incomplete);
    m_list = new QListView(m_listPage);
    m_list->setObjectName(QStringLiteral("fileList"));
    // The view starts on the model's filteredFiles, and showCurrentList later sets whatever filter
    // model the view model calls current.
    m_list->setModel(m_model->filteredFiles());
    m_list->setItemDelegate(new status::RestoreFileDelegate(m_list));
    // Uniform row sizes let the view skip measuring each row, which keeps long lists quick to lay
    // out.
    m_list->setUniformItemSizes(true);
    // Rows are neither selected nor edited in place. They change only through their check boxes,
    // which the list model's flags allow.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setBackgroundRole(QPalette::Window);
    // The right-click menu lists the view's actions, here only the show-hidden toggle.
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_list->addAction(m_showHiddenAction);
    list->addWidget(m_list, 1);
    m_area->addWidget(m_listPage);

    // clicked fires on user clicks and not on setChecked, so refreshList's syncing of the box does
    // not call back into the model.
    connect(m_selectAll, &QCheckBox::clicked, this, [this](bool checked) {
        m_model->setAllFilteredSelected(checked);
        refreshList(); // an empty filter result changes nothing, and the box stays clear
    });
    return m_area;
}

QWidget* RestoreView::makeFooter()
{
    auto* footer = new QWidget(this);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(kEdgePaddingPx, 10, kEdgePaddingPx, 10);
    column->setSpacing(6);

    m_messageRow = new QWidget(footer);
    auto* message = new QHBoxLayout(m_messageRow);
    message->setContentsMargins(0, 0, 0, 0);
    message->setSpacing(4);
    m_messageIcon = new SymbolView(QStringLiteral("checkmark.circle.fill"), kSmallIconPx, Tone::green, m_messageRow);
    message->addWidget(m_messageIcon);
    m_messageLabel = new ToneLabel({}, Theme::systemFont(11, QFont::Medium), Tone::label, m_messageRow);
    m_messageLabel->setObjectName(QStringLiteral("restoreMessage"));
    m_messageLabel->setWordWrap(true);
    message->addWidget(m_messageLabel, 1);
    column->addWidget(m_messageRow);

    m_progressLabel = new ToneLabel({}, Theme::captionFont(), Tone::secondary, footer);
    m_progressLabel->setObjectName(QStringLiteral("restoreProgress"));
    column->addWidget(m_progressLabel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_openButton = new TextButton(QStringLiteral("Open in File Manager"), Theme::captionFont(), Tone::secondary, footer);
    m_openButton->setObjectName(QStringLiteral("openInFileManager"));
    buttons->addWidget(m_openButton);
    buttons->addStretch(1);

    m_restoreToButton = new FilledButton(QStringLiteral("Restore to…"), Theme::bodyFont(), FilledButton::Kind::quiet, footer);
    m_restoreToButton->setCursor(Qt::PointingHandCursor);
    m_restoreToButton->setObjectName(QStringLiteral("restoreTo"));
    buttons->addWidget(m_restoreToButton);

    m_restoreOriginalButton = new FilledButton(QStringLiteral("Restore to Original"), Theme::systemFont(12, QFont::DemiBold),
                                               FilledButton::Kind::accent, footer);
    m_restoreOriginalButton->setCursor(Qt::PointingHandCursor);
    m_restoreOriginalButton->setObjectName(QStringLiteral("restoreToOriginal"));
    // The button keeps its width while its label gives way to the progress indicator.
    m_restoreOriginalButton->setMinimumSize(m_restoreOriginalButton->sizeHint());
    // The spinner is a child of the button and is drawn over it. refreshFooter shows, hides and
    // centres it.
    m_restoreSpinner = new status::BusyIndicator(kProgressSizePx, m_restoreOriginalButton);
    m_restoreSpinner->setObjectName(QStringLiteral("restoreSpinner"));
    m_restoreSpinner->setColor(Theme::white());
    m_restoreSpinner->hide();
    buttons->addWidget(m_restoreOriginalButton);
    column->addLayout(buttons);

    // The footer only forwards clicks. The model decides what each does, and refreshFooter
    // reflects the outcome.
    connect(m_openButton, &TextButton::clicked, m_model, &RestoreViewModel::openInFileManager);
    connect(m_restoreToButton, &FilledButton::clicked, m_model, &RestoreViewModel::chooseRestoreLocation);
    connect(m_restoreOriginalButton, &FilledButton::clicked, m_model, &RestoreViewModel::restoreToOriginal);
    return footer;
}

void RestoreView::refreshArea()
{
    m_emptyTitle->setText(m_model->emptyTitle());
    m_emptyCaption->setText(m_model->emptyCaption());
    // While the whole load runs, or on the backup tab, the label speaks of the backup scan. Only
    // the trash tab's own load says it reads the trash.
    m_loadingLabel->setText(m_model->isLoading() || m_model->currentList() == RestoreList::backup
                                ? QStringLiteral("Scanning backup files…")
                                : QStringLiteral("Reading the backup trash…"));
    // For the current list, loading wins over empty, and empty wins over the list.
    QWidget* page = m_model->isCurrentListLoading()            ? m_loadingPage
                  : m_model->isCurrentListEmpty()              ? m_emptyPage
                                                              : m_listPage;
    m_area->setCurrentWidget(page);
}

void RestoreView::refreshTabs()
{
    m_backupTab->setText(m_model->listTitle(RestoreList::backup));
    m_trashTab->setText(m_model->listTitle(RestoreList::trash));
    m_backupTab->setChecked(m_model->currentList() == RestoreList::backup);
    m_trashTab->setChecked(m_model->currentList() == RestoreList::trash);
}

void RestoreView::showCurrentList()
{
    // After the model swap, every part is refreshed, because the notes, counts, buttons and tabs
    // all depend on which list shows.
    m_list->setModel(m_model->currentFilteredFiles());
    refreshArea();
    refreshList();
    refreshFooter();
    refreshTabs();
}

void RestoreView::refreshList()
{
    // The trash note is shown only on the trash tab, although its text is set either way.
    m_trashNote->setVisible(m_model->currentList() == RestoreList::trash);
    m_trashNote->setText(m_model->trashNoteText());
    const auto incomplete = m_model->incompleteText();
    // An absent incompleteText hides the note, and its text is then cleared.
    m_incomplete->setVisible(incomplete.has_value());
    m_incomplete->setText(incomplete.value_or(QString()));
    m_selectedLabel->setText(m_model->selectedCountText());
    m_filteredLabel->setText(m_model->filteredCountText());
    // The blocker keeps this programmatic setChecked from emitting the box's signals.
    const QSignalBlocker blocker(m_selectAll);
    m_selectAll->setChecked(m_model->allFilteredSelected());
}

void RestoreView::refreshFooter()
{
    const auto& message = m_model->restoreMessage();
    m_messageRow->setVisible(message.has_value());
    // The icon and text change only while a message exists, so a hidden row keeps its last ones.
    if (message) {
        const bool isError = m_model->restoreMessageIsError();
        m_messageIcon->setSymbol(isError ? QStringLiteral("exclamationmark.triangle.fill")
                                         : QStringLiteral("checkmark.circle.fill"),
                                 isError ? Tone::red : Tone::green);
        m_messageLabel->setText(*message);
    }
    const bool inProgress = m_model->restoreInProgress();
    m_progressLabel->setVisible(inProgress);
    m_progressLabel->setText(m_model->restoreProgressText());

    m_restoreToButton->setEnabled(m_model->canRestore());
    m_restoreOriginalButton->setEnabled(m_model->canRestoreToOriginal());
    m_restoreToButton->setToolTip(m_model->restoreToTooltip());
    m_restoreOriginalButton->setToolTip(m_model->restoreToOriginalTooltip());
    // While restoring, the label is emptied and the spinner shows in its place. The minimum size
    // set in makeFooter keeps the button's width.
    m_restoreOriginalButton->setText(inProgress ? QString() : QStringLiteral("Restore to Original"));
    m_restoreSpinner->setVisible(inProgress);
    if (inProgress) {
        const QSize room = m_restoreOriginalButton->size();
        // The spinner is centred in the button: a 160×28 button puts the 12 px spinner at (74, 8).
        // It is placed again on each refresh, using the button's size at that moment.
        m_restoreSpinner->move((room.width() - kProgressSizePx) / 2, (room.height() - kProgressSizePx) / 2);
    }
}

} // namespace larkfold
