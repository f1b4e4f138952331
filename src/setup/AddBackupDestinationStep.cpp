/*
 * Builds the add-backup sheet's destination step: a short scrolling list of the source folders
 * already chosen, a heading, a scrolling list of places to copy to, a note, a button to pick any
 * folder, and a warning box. The constructor lays these parts out once, in that top-to-bottom
 * order. Each refresh rebuilds both lists as new widgets from the model and shows the model's
 * validation warning, or hides the box when there is none. Clicks go back to the model: an earlier
 * destination is selected at once, while a drive row and the button open a folder panel through
 * the sheet's openPanelLater.
 */
#include "setup/AddBackupDestinationStep.h"

#include "platform/Paths.h"
#include "setup/AddBackupView.h"
#include "setup/SheetParts.h"
#include "setup/VolumePickerRow.h"
#include "widgets/BoundedScrollArea.h"
#include "widgets/Divider.h"
#include "widgets/ElidedText.h"
#include "widgets/PlainButton.h"
#include "widgets/SymbolView.h"
#include "widgets/ToneLabel.h"
#include "widgets/WarningBox.h"
#include "widgets/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace larkfold {
namespace {

namespace fs = std::filesystem;

// The left and right inset shared by the source rows, heading, note, button row, warning row,
// dividers and the no-drives line, so their edges line up.
constexpr int kInsetPixels = 14;
constexpr int kRowInsetPixels = 6;
constexpr int kListPaddingPixels = 4;
constexpr int kRowSpacingPixels = 3;
constexpr int kSourceRowPaddingPixels = 6;
constexpr int kSourceRowSpacingPixels = 8;
constexpr int kSourceLineSpacingPixels = 1;
constexpr double kSourceSymbolPoints = 12;
constexpr double kFolderSymbolPoints = 14;
constexpr double kCheckmarkPoints = 11;
// Two chosen folders show whole; more scroll, so the destinations keep their room.
constexpr int kSourcesMaximumHeightPixels = 90;
constexpr int kChoicesMaximumHeightPixels = 200;
constexpr int kHeadingTopPixels = 12;
constexpr int kHeadingBottomPixels = 6;
constexpr int kNoDrivesTopPixels = 8;
constexpr int kNoteTopPixels = 4;
// The note's last line keeps clear of the divider below it.
constexpr int kNoteBottomPixels = 8;
constexpr int kButtonPaddingPixels = 10;
constexpr int kWarningBottomPixels = 8;

// Gives `widget` a vertical layout with no side margins and no spacing; `verticalPadding` goes
// equally above and below, and the default of 0 lets children touch the widget's edges.
QVBoxLayout* column(QWidget* widget, int verticalPadding = 0)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    layout->setSpacing(0);
    return layout;
}

// The stack has no parent widget, so the caller must add it with addLayout, which then owns it;
// rows sit 3 pixels apart inside a 6-by-4 pixel inset.
QVBoxLayout* rowStack()
{
    auto* stack = new QVBoxLayout;
    stack->setContentsMargins(kRowInsetPixels, kListPaddingPixels, kRowInsetPixels, kListPaddingPixels);
    stack->setSpacing(kRowSpacingPixels);
    return stack;
}

// One row per chosen source: a secondary-tone folder symbol, then the folder's name in demi-bold
// above its full path in caption text.
QWidget* sourceRow(const fs::path& source)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("sourceRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kInsetPixels, kSourceRowPaddingPixels, kInsetPixels, kSourceRowPaddingPixels);
    layout->setSpacing(kSourceRowSpacingPixels);
    layout->addWidget(new SymbolView(QStringLiteral("folder.fill"), Theme::systemFont(kSourceSymbolPoints),
                                     Tone::secondary));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(kSourceLineSpacingPixels);
    lines->addWidget(new ElidedText(AddBackupModel::folderName(source),
                                          withWeight(Theme::bodyFont(), QFont::DemiBold), Tone::label));
    auto* path = new ElidedText(AddBackupModel::pathText(source), Theme::captionFont(),
                                      Tone::tertiary);
    // The tooltip holds the same whole path as the line above it, so it can still be read when
    // ElidedText cuts it short.
    path->setToolTip(AddBackupModel::pathText(source));
    lines->addWidget(path);
    // Stretch factor 1 gives the text column all the width left after the symbol.
    layout->addLayout(lines, 1);
    return row;
}

} // namespace

AddBackupDestinationStep::AddBackupDestinationStep(AddBackupView& sheet, QWidget* parent)
    : AddBackupStep(sheet, parent)
{
    QVBoxLayout* steps = column(this);

    m_sources = new QWidget(this);
    QVBoxLayout* sourcesColumn = column(m_sources);
    // The scroll area starts with an empty widget; refreshSources swaps in the real rows. Its
    // height is capped at 90 pixels, so more than two folders scroll.
    m_sourceList = new BoundedScrollArea(new QWidget, kSourcesMaximumHeightPixels, m_sources);
    // The folders chosen keep their rows whole: the list of places below scrolls instead.
    m_sourceList->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sourcesColumn->addWidget(m_sourceList);
    // The divider sits inside m_sources, so hiding m_sources when there are no sources also hides
    // the divider.
    sourcesColumn->addWidget(new Divider(0, 0, m_sources));
    steps->addWidget(m_sources);

    QLabel* heading = makeText(QStringLiteral("Where should copies go?"), Theme::headingFont(), Tone::label,
                               false, this);
    heading->setContentsMargins(kInsetPixels, kHeadingTopPixels, kInsetPixels, kHeadingBottomPixels);
    steps->addWidget(heading);

    // The choice list also starts empty and is filled by refreshChoices. The 200 pixel cap makes a
    // long list of places scroll instead of pushing the note and button off the sheet.
    m_choices = new BoundedScrollArea(new QWidget, kChoicesMaximumHeightPixels, this);
    steps->addWidget(m_choices);

    QLabel* note = makeText(QStringLiteral("Larkfold will create a folder called \"Larkfold\" in the location you "
                                           "pick. Your files will be mirrored inside it."),
                            Theme::smallFont(), Tone::tertiary, true, this);
    note->setObjectName(QStringLiteral("destinationNote"));
    note->setContentsMargins(kInsetPixels, kNoteTopPixels, kInsetPixels, kNoteBottomPixels);
    steps->addWidget(note);
    auto* divider = new Divider(0, 0, this);
    divider->setObjectName(QStringLiteral("noteDivider"));
    steps->addWidget(divider);

    // The button calls chooseDestinationFolder without a starting folder, so the model starts the
    // panel at the drives folder.
    PlainButton* chooseAny = makeChooseAnyFolderButton(this);
    connect(chooseAny, &QAbstractButton::clicked, this,
            [this] { this->sheet().openPanelLater([this] { model().chooseDestinationFolder(); }); });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(kInsetPixels, kButtonPaddingPixels, kInsetPixels, kButtonPaddingPixels);
    buttonRow->addStretch(1);
    buttonRow->addWidget(chooseAny);
    steps->addLayout(buttonRow);

    // The box is created without text; refresh sets its text and whether it shows.
    m_warning = new WarningBox(this);
    m_warning->setObjectName(QStringLiteral("validationWarning"));
    auto* warningRow = new QHBoxLayout;
    warningRow->setContentsMargins(kInsetPixels, 0, kInsetPixels, kWarningBottomPixels);
    warningRow->addWidget(m_warning);
    steps->addLayout(warningRow);
    // The final stretch keeps every part packed at the top when the sheet is taller than its
    // content.
    steps->addStretch(1);
}

// Rebuilds both lists, then syncs the warning. With no warning, value_or clears the old text and
// the box is hidden, so stale text never shows.
void AddBackupDestinationStep::refresh()
{
    refreshSources();
    refreshChoices();
    const auto& warning = model().validationWarning();
    m_warning->setText(warning.value_or(QString()));
    m_warning->setVisible(warning.has_value());
}

void AddBackupDestinationStep::refreshSources()
{
    // A new widget is built on every refresh instead of editing the old rows; replaceContent then
    // swaps it in.
    auto* rows = new QWidget;
    QVBoxLayout* list = column(rows, kListPaddingPixels);
    for (const fs::path& source : model().sourceURLs())
        list->addWidget(sourceRow(source));
    m_sourceList->replaceContent(rows);
    // With no sources the whole section, divider included, disappears.
    m_sources->setVisible(!model().sourceURLs().empty());
}

// Fills two groups: earlier destinations from saved pairs, then the mounted drives. A divider
// follows the earlier group whenever it has rows. With no earlier destinations and two drives,
// only the two drive rows show. When both groups are empty, a "No external drives connected." line
// shows instead.
void AddBackupDestinationStep::refreshChoices()
{
    auto* content = new QWidget;
    QVBoxLayout* choices = column(content);
    const bool reduceMotion = sheet().reduceMotion();
    // earlierDestinations already leaves out each mounted drive's own folder, so one folder never
    // shows up in both groups.
    const std::vector<fs::path> earlier = model().earlierDestinations();
    if (!earlier.empty()) {
        QVBoxLayout* stack = rowStack();
        for (const fs::path& destination : earlier) {
            const QString path = AddBackupModel::pathText(destination);
            // isChosenDestination compares standardised paths, so a row is checked even when the
            // saved spelling differs from the chosen one.
            RowButton* row = makeChoiceRow({QStringLiteral("folder.fill"), kFolderSymbolPoints, 0,
                                            AddBackupModel::folderName(destination),
                                            AddBackupModel::pathText(platform::standardized(destination).parent_path()),
                                            path, QStringLiteral("checkmark"),
                                            Theme::systemFont(kCheckmarkPoints, QFont::DemiBold)},
                                           model().isChosenDestination(destination), reduceMotion);
            row->setObjectName(QStringLiteral("earlierDestinationRow"));
            connect(row, &QAbstractButton::clicked, this,
                    [this, destination] { model().selectDestination(destination); });
            stack->addWidget(row);
        }
        choices->addLayout(stack);
        choices->addWidget(new Divider(kInsetPixels, kInsetPixels));
    }
    const auto& volumes = model().mountedVolumes();
    if (!volumes.empty()) {
        QVBoxLayout* stack = rowStack();
        for (const VolumeMonitor::VolumeInfo& volume : volumes) {
            const fs::path folder = volume.id;
            // A drive row does not select the drive itself. It opens the folder panel at the
            // drive, so a folder inside it can be picked, and that pick still goes through
            // selectDestination's alerts and refusal check.
            stack->addWidget(new VolumePickerRow(
                volume, model().isChosenDestination(folder),
                [this, folder] { sheet().openPanelLater([this, folder] { model().chooseDestinationFolder(folder); }); },
                reduceMotion));
        }
        choices->addLayout(stack);
    } else if (earlier.empty()) {
        QLabel* none = makeText(QStringLiteral("No external drives connected."), Theme::bodyFont(),
                                Tone::secondary);
        none->setObjectName(QStringLiteral("noDrives"));
        none->setContentsMargins(kInsetPixels, kNoDrivesTopPixels, kInsetPixels, 0);
        choices->addWidget(none);
    }
    m_choices->replaceContent(content);
}

} // namespace larkfold
