/*
 * Builds the failures window for one pair: a heading, a note shown only when some failures were
 * left out, a three-column table and a copy button, all filled from a RunErrorsModel. The model is
 * rebuilt from the engine's last-run errors at construction and again each time the engine reports
 * a changed run outcome. The engine is held through a QPointer, so once it is destroyed refresh
 * builds an empty model. The copy button puts the model's clipboard text on the clipboard and is
 * disabled while there are no rows.
 */
#include "status/RunErrorsView.h"

#include "engine/BackupEngine.h"
#include "widgets/Theme.h"
#include "widgets/ToneLabel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace larkfold {
namespace {

constexpr int kMarginPixels = 16;
constexpr int kSpacingPixels = 8;
constexpr int kPathColumnPixels = 200;
constexpr int kActionColumnPixels = 140;
constexpr int kColumns = 3;

// A path on one line whose middle gives way, so a long one keeps its file's name in sight (a
// wrapped column would cut it at the right).
class PathDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The table turns word wrap on for every column; clearing WrapText after the base has
        // filled the option keeps just the path column on one line.
        option->features &= ~QStyleOptionViewItem::WrapText;
        option->textElideMode = Qt::ElideMiddle;
    }
};

} // namespace

RunErrorsView::RunErrorsView(QString pairName, BackupEngine* engine, QWidget* parent)
    : QWidget(parent), m_pairName(std::move(pairName)), m_engine(engine), m_model(m_pairName, {})
{
    setObjectName(QStringLiteral("runErrorsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMarginPixels, kMarginPixels, kMarginPixels, kMarginPixels);
    column->setSpacing(kSpacingPixels);

    m_heading = makeText({}, Theme::headingFont(), Tone::label, true, this);
    m_heading->setObjectName(QStringLiteral("runErrorsHeading"));
    column->addWidget(m_heading);
    m_note = makeText({}, Theme::captionFont(), Tone::label, false, this);
    m_note->setObjectName(QStringLiteral("runErrorsNote"));
    column->addWidget(m_note);

    // Starts with no rows; refresh sets the count.
    m_list = new QTableWidget(0, kColumns, this);
    m_list->setObjectName(QStringLiteral("runErrorsList"));
    m_list->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("While"), QStringLiteral("What went wrong")});
    m_list->verticalHeader()->hide();
    m_list->setShowGrid(false);
    // A list to read, with no cell to pick: "Copy to Clipboard" takes it all.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The advice is read whole: its words wrap and each row is as tall as they need at the width
    // the column has, also after the window is resized.
    m_list->setWordWrap(true);
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The delegate is parented to the table, which deletes it.
    m_list->setItemDelegateForColumn(0, new PathDelegate(m_list));
    m_list->setColumnWidth(0, kPathColumnPixels);
    m_list->setColumnWidth(1, kActionColumnPixels);
    // The message column takes the width that is left, so its wrapping follows the window's width.
    m_list->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(m_list, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    m_copy = new QPushButton(QStringLiteral("Copy to Clipboard"), this);
    m_copy->setObjectName(QStringLiteral("copyRunErrorsButton"));
    connect(m_copy, &QPushButton::clicked, this, &RunErrorsView::copyToClipboard);
    footer->addWidget(m_copy);
    column->addLayout(footer);

    // With a null engine the window shows no failures; with one, each new run outcome rebuilds the
    // rows.
    if (m_engine)
        connect(m_engine, &BackupEngine::runOutcomeChanged, this, &RunErrorsView::refresh);
    refresh();
}

void RunErrorsView::copyToClipboard()
{
    QGuiApplication::clipboard()->setText(m_model.clipboardText());
}

void RunErrorsView::refresh()
{
    // The whole model is rebuilt rather than patched; the QPointer reads as null once the engine
    // is gone, so the list then empties.
    m_model = RunErrorsModel(m_pairName, m_engine ? m_engine->lastRunErrors() : RunFileErrors{});
    m_heading->setText(m_model.heading());
    m_note->setText(m_model.shownNote());
    m_note->setVisible(!m_model.shownNote().isEmpty());
    const auto& rows = m_model.rows();
    // setRowCount drops the rows past the new count, and setItem replaces the items of the rows
    // that are kept, so no earlier failure stays on screen.
    m_list->setRowCount(int(rows.size()));
    for (int index = 0; index < int(rows.size()); ++index) {
        const RunErrorsModel::Row& row = rows[std::size_t(index)];
        const QString texts[kColumns] = {row.path, row.action, row.message};
        for (int column = 0; column < kColumns; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            // Each cell's tooltip carries its whole text, which the path column may cut in the
            // middle.
            item->setToolTip(texts[column]);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
            m_list->setItem(index, column, item);
        }
    }
    // The button is off when there are no rows, although the heading alone could still be copied.
    m_copy->setEnabled(!m_model.rows().empty());
}

} // namespace larkfold
