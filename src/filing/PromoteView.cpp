/*
 * Shows the four steps of filing a finished project as pages of one stacked widget: choosing a
 * folder, reviewing name, year, archive folder, warnings and the optional tidy-up, watching the
 * copy's progress, and seeing the outcome. The pages are added in the order of
 * PromoteViewModel::Step, because refresh uses the step's value as the page index. Every change
 * signal of the model runs refresh, which rewrites all pages from the model; the warning bullets
 * are rebuilt only when the inspection changes, and the left-out bullets only when their text
 * changes. Edits flow back to the model: the name on each keystroke, the year when editing ends,
 * the tidy-up box on toggle, and the buttons through reset, file and the folder prompts.
 */
#include "filing/PromoteView.h"

#include "filing/FilingPrompts.h"
#include "filing/FilingText.h"
#include "filing/PromoteViewModel.h"
#include "widgets/CheckBox.h"
#include "widgets/ElidedText.h"
#include "widgets/RoundedCard.h"
#include "widgets/SymbolView.h"
#include "widgets/Theme.h"
#include "widgets/ToneLabel.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace larkfold {
namespace {

constexpr int kInsetPixels = 16;
constexpr int kStepSpacingPixels = 16;
constexpr int kSectionSpacingPixels = 6;
constexpr int kWarningsInsetPixels = 12;
constexpr int kWarningsCornerRadiusPixels = 8;
constexpr int kMinimumWidthPixels = 460;
constexpr int kMinimumHeightPixels = 340;
constexpr int kYearFieldWidthPixels = 64;
// A line of this size is 20 pixels tall, as the title beside it needs.
constexpr double kHeaderSymbolPoints = 17;
// The bar runs from 0 to 1000, so a model fraction of 0.4567 shows as qRound(456.7) = 457, finer
// than whole percents.
constexpr int kProgressSteps = 1000;

// makeText with word wrap on, in the label tone unless another is given.
ToneLabel* wrappingText(const QString& text, const QFont& font, Tone tone = Tone::label)
{
    return makeText(text, font, tone, true);
}

// A step's content in a frameless area that scrolls up and down.
QScrollArea* scrolling(QWidget* content, const char* name)
{
    // The content follows the area's width and no horizontal bar is offered, so wrapping text
    // breaks into lines and only vertical scrolling remains.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QLatin1String(name));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

// The layout is installed on the page itself with no margins, since the outer frame already
// supplies the inset.
QVBoxLayout* stepColumn(QWidget* page)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kStepSpacingPixels);
    return column;
}

// Returned without a parent; the caller adds it to a layout or sets it on a widget.
QVBoxLayout* sectionColumn()
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSectionSpacingPixels);
    return column;
}

QHBoxLayout* row()
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSectionSpacingPixels);
    return layout;
}

QPushButton* button(const QString& text, const char* objectName)
{
    auto* control = new QPushButton(text);
    control->setObjectName(QLatin1String(objectName));
    return control;
}

// The warnings' amber panel with rounded corners.
RoundedCard* warningsBox()
{
    auto* box = new RoundedCard(kWarningsCornerRadiusPixels);
    box->setFill(Theme::warningFill());
    return box;
}

// Takes the width it is given and a fixed height; when the text is cut, the full text is shown as
// a tool tip.
ElidedText* elided(const QFont& font, Tone tone, Qt::TextElideMode mode)
{
    auto* text = new ElidedText(font, tone, mode);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    text->setToolTipWhenCut(true);
    return text;
}

// A label that toggles its check box when clicked, as a check box's own text would.
class CheckBoxLabel final : public QLabel {
public:
    // Holds only a pointer to the box, without owning it.
    CheckBoxLabel(QCheckBox* box) : m_box(box) {}

protected:
    // The base handler runs first; toggling on release only when the box is enabled keeps a
    // disabled box from changing through its text, and the toggle emits toggled as a click on the
    // box would.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (m_box->isEnabled())
            m_box->toggle();
    }

private:
    QCheckBox* m_box;
};

} // namespace

PromoteView::PromoteView(PromoteViewModel& model, FilingPrompts& prompts, QWidget* parent)
    : QWidget(parent), m_model(model), m_prompts(prompts)
{
    setMinimumSize(kMinimumWidthPixels, kMinimumHeightPixels);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(kInsetPixels, kInsetPixels, kInsetPixels, kInsetPixels);
    m_steps = new QStackedWidget;
    // Added in step order: choose, review, filing, finished, matching the indices that refresh
    // picks.
    m_steps->addWidget(makeChooseStep());
    m_steps->addWidget(makeReviewStep());
    m_steps->addWidget(makeFilingStep());
    m_steps->addWidget(makeFinishedStep());
    frame->addWidget(m_steps);

    // Any change in the model redraws every page, whichever step is showing.
    for (const auto signal : {&PromoteViewModel::stepChanged, &PromoteViewModel::projectChanged,
                              &PromoteViewModel::inspectionChanged, &PromoteViewModel::rebuildableChanged,
                              &PromoteViewModel::outcomeChanged, &PromoteViewModel::archiveRootChanged,
                              &PromoteViewModel::yearChanged, &PromoteViewModel::nameChanged,
                              &PromoteViewModel::removeRebuildableChanged, &PromoteViewModel::progressChanged,
                              &PromoteViewModel::progressLabelChanged})
        connect(&m_model, signal, this, &PromoteView::refresh);
    // The warnings alone wait for inspectionChanged, since showBullets deletes and recreates their
    // labels.
    connect(&m_model, &PromoteViewModel::inspectionChanged, this, &PromoteView::refreshWarnings);
    // Fills every page once from the model's current state, before any signal has arrived.
    refreshWarnings();
    refresh();
}

QWidget* PromoteView::makeChooseStep()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("chooseStep"));
    QVBoxLayout* column = stepColumn(page);
    column->addWidget(makeText(QStringLiteral("File a finished project"), Theme::titleFont(), Tone::label));
    column->addWidget(wrappingText(QStringLiteral("Pick a project folder you've finished with. It gets copied into "
                                                   "your archive under the right year — your original stays exactly "
                                                   "where it is."),
                                    Theme::bodyFont(), Tone::secondary));
    m_chooseProjectButton = button(QStringLiteral("Choose Project Folder…"), "chooseProjectButton");
    m_chooseProjectButton->setDefault(true);
    connect(m_chooseProjectButton, &QPushButton::clicked, this, &PromoteView::chooseProject);
    column->addWidget(m_chooseProjectButton, 0, Qt::AlignLeft);
    column->addStretch();
    return page;
}

QWidget* PromoteView::makeReviewStep()
{
    auto* content = new QWidget;
    QVBoxLayout* column = stepColumn(content);

    // Middle elision keeps both the start and the end of a long project name.
    m_projectName = elided(Theme::titleFont(), Tone::label, Qt::ElideMiddle);
    m_projectName->setObjectName(QStringLiteral("projectName"));
    column->addWidget(m_projectName);

    m_warningsBox = warningsBox();
    m_warningsBox->setObjectName(QStringLiteral("warningsBox"));
    auto* warnings = sectionColumn();
    warnings->setContentsMargins(kWarningsInsetPixels, kWarningsInsetPixels, kWarningsInsetPixels, kWarningsInsetPixels);
    m_warningsBox->setLayout(warnings);
    auto* heading = makeText(QStringLiteral("Worth a look first"), Theme::subheadingFont(), Tone::label);
    heading->setTone(Tone::amber);
    warnings->addWidget(heading);
    // Starts empty; refreshWarnings sets its text and hides it when there is no note.
    m_layoutNote = wrappingText({}, Theme::captionFont(), Tone::secondary);
    m_layoutNote->setObjectName(QStringLiteral("layoutNote"));
    warnings->addWidget(m_layoutNote);
    // Filled with bullet labels by showBullets.
    m_warningLines = sectionColumn();
    warnings->addLayout(m_warningLines);
    warnings->addWidget(
        wrappingText(QStringLiteral("You can file it anyway — this is just a heads-up."), Theme::captionFont(), Tone::secondary));
    column->addWidget(m_warningsBox);

    auto* nameSection = sectionColumn();
    nameSection->addWidget(makeText(QStringLiteral("File it as"), Theme::headingFont(), Tone::label));
    auto* nameRow = row();
    m_nameField = new QLineEdit;
    m_nameField->setObjectName(QStringLiteral("nameField"));
    m_nameField->setPlaceholderText(QStringLiteral("Name"));
    // textEdited fires only for the user's typing, not for the setText in refreshReview, so
    // redrawing the field does not send the name back to the model.
    connect(m_nameField, &QLineEdit::textEdited, &m_model, &PromoteViewModel::setName);
    nameRow->addWidget(m_nameField, 1);
    nameRow->addWidget(makeText(QStringLiteral("in"), Theme::bodyFont(), Tone::secondary));
    m_yearField = new QLineEdit;
    m_yearField->setObjectName(QStringLiteral("yearField"));
    m_yearField->setPlaceholderText(QStringLiteral("Year"));
    m_yearField->setFixedWidth(kYearFieldWidthPixels);
    // The year is taken when editing ends, by Return or leaving the field, not per keystroke, so
    // partial input such as "20" never reaches the model.
    connect(m_yearField, &QLineEdit::editingFinished, this, &PromoteView::commitYear);
    nameRow->addWidget(m_yearField);
    nameSection->addLayout(nameRow);
    column->addLayout(nameSection);

    auto* archiveSection = sectionColumn();
    archiveSection->addWidget(makeText(QStringLiteral("Archive folder"), Theme::headingFont(), Tone::label));
    auto* archiveRow = row();
    // Left elision keeps the end of the path, where the archive folder's own name is.
    m_archivePath = elided(Theme::captionFont(), Tone::label, Qt::ElideLeft);
    m_archivePath->setObjectName(QStringLiteral("archivePath"));
    archiveRow->addWidget(m_archivePath, 1);
    // Its text, "Choose…" or "Change…", is set in refreshReview.
    m_archiveButton = button(QString(), "archiveButton");
    connect(m_archiveButton, &QPushButton::clicked, this, &PromoteView::chooseArchive);
    archiveRow->addWidget(m_archiveButton);
    archiveSection->addLayout(archiveRow);
    m_goesTo = elided(Theme::smallFont(), Tone::tertiary, Qt::ElideLeft);
    m_goesTo->setObjectName(QStringLiteral("goesTo"));
    archiveSection->addWidget(m_goesTo);
    column->addLayout(archiveSection);

    // A widget of its own so that refreshReview can hide the box and its text together.
    m_tidyUpRow = new QWidget;
    auto* tidyUp = row();
    tidyUp->setContentsMargins(0, 0, 0, 0);
    m_tidyUpRow->setLayout(tidyUp);
    m_tidyUpBox = new CheckBox;
    m_tidyUpBox->setObjectName(QStringLiteral("tidyUpBox"));
    connect(m_tidyUpBox, &QCheckBox::toggled, &m_model, &PromoteViewModel::setRemoveRebuildable);
    tidyUp->addWidget(m_tidyUpBox, 0, Qt::AlignTop);
    m_tidyUpLabel = new CheckBoxLabel(m_tidyUpBox);
    m_tidyUpLabel->setObjectName(QStringLiteral("tidyUpLabel"));
    m_tidyUpLabel->setFont(Theme::bodyFont());
    m_tidyUpLabel->setWordWrap(true);
    m_tidyUpLabel->setTextFormat(Qt::PlainText);
    m_tidyUpLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    tidyUp->addWidget(m_tidyUpLabel, 1);
    column->addWidget(m_tidyUpRow);

    auto* buttons = new QHBoxLayout;
    auto* back = button(QStringLiteral("Back"), "backButton");
    // Back and File Another both call the model's reset.
    connect(back, &QPushButton::clicked, &m_model, &PromoteViewModel::reset);
    buttons->addWidget(back);
    buttons->addStretch();
    m_fileButton = button(QStringLiteral("File It"), "fileButton");
    m_fileButton->setDefault(true);
    connect(m_fileButton, &QPushButton::clicked, &m_model, &PromoteViewModel::file);
    buttons->addWidget(m_fileButton);
    column->addLayout(buttons);
    column->addStretch();

    // The review can be taller than the window, so it scrolls.
    return scrolling(content, "reviewStep");
}

QWidget* PromoteView::makeFilingStep()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("filingStep"));
    QVBoxLayout* column = stepColumn(page);
    // Its text, with the project's name, is set in refresh.
    m_filingTitle = wrappingText(QString(), Theme::titleFont());
    m_filingTitle->setObjectName(QStringLiteral("filingTitle"));
    column->addWidget(m_filingTitle);
    m_progressBar = new QProgressBar;
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setRange(0, kProgressSteps);
    m_progressBar->setTextVisible(false);
    column->addWidget(m_progressBar);
    m_progressLabel = elided(Theme::captionFont(), Tone::secondary, Qt::ElideMiddle);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    column->addWidget(m_progressLabel);
    column->addWidget(makeText(QStringLiteral("Your original isn't being touched."), Theme::smallFont(), Tone::tertiary));
    column->addStretch();
    return page;
}

QWidget* PromoteView::makeFinishedStep()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("finishedStep"));
    QVBoxLayout* column = stepColumn(page);
    auto* header = row();
    // The starting symbol; refreshFinished switches between the check mark and the warning
    // triangle by the outcome.
    m_finishedIcon = new SymbolView(QStringLiteral("checkmark.circle.fill"), Theme::systemFont(kHeaderSymbolPoints),
                                    Tone::green);
    m_finishedIcon->setObjectName(QStringLiteral("finishedIcon"));
    header->addWidget(m_finishedIcon);
    m_finishedTitle = makeText({}, Theme::titleFont(), Tone::label);
    m_finishedTitle->setObjectName(QStringLiteral("finishedTitle"));
    header->addWidget(m_finishedTitle, 1);
    column->addLayout(header);
    m_summary = wrappingText(QString(), Theme::bodyFont());
    m_summary->setObjectName(QStringLiteral("summary"));
    // Selectable so the summary can be copied.
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_summary);

    m_leftOutBox = warningsBox();
    m_leftOutBox->setObjectName(QStringLiteral("leftOutBox"));
    auto* leftOut = sectionColumn();
    leftOut->setContentsMargins(kWarningsInsetPixels, kWarningsInsetPixels, kWarningsInsetPixels, kWarningsInsetPixels);
    m_leftOutBox->setLayout(leftOut);
    // Amber's text colour, deepened to read on the box's fill, as the heading of the review's warnings.
    m_leftOutHeading = makeText({}, Theme::subheadingFont(), Tone::amber);
    m_leftOutHeading->setObjectName(QStringLiteral("leftOutHeading"));
    leftOut->addWidget(m_leftOutHeading);
    m_leftOutLines = sectionColumn();
    leftOut->addLayout(m_leftOutLines);
    column->addWidget(m_leftOutBox);
    m_revealButton = button(QStringLiteral("Show in File Manager"), "revealButton");
    // Nothing happens when there is no outcome; otherwise the plan's destination is shown in the
    // file manager.
    connect(m_revealButton, &QPushButton::clicked, this, [this] {
        if (const auto& outcome = m_model.outcome())
            m_prompts.revealInFileManager(outcome->plan.destination);
    });
    column->addWidget(m_revealButton, 0, Qt::AlignLeft);
    auto* again = row();
    auto* fileAnother = button(QStringLiteral("File Another"), "fileAnotherButton");
    connect(fileAnother, &QPushButton::clicked, &m_model, &PromoteViewModel::reset);
    again->addWidget(fileAnother);
    again->addStretch();
    column->addLayout(again);
    column->addStretch();

    // A long list of what was left out scrolls rather than pushing the buttons off the window.
    return scrolling(page, "finishedScroll");
}

void PromoteView::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter press the default button of the choose or review step only, and only when
    // it is enabled; in the review step with nothing fileable yet the key goes on to QWidget.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QPushButton* defaultButton = m_model.step() == PromoteViewModel::Step::choose ? m_chooseProjectButton
            : m_model.step() == PromoteViewModel::Step::review                      ? m_fileButton
                                                                                     : nullptr;
        if (defaultButton && defaultButton->isEnabled()) {
            defaultButton->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void PromoteView::chooseProject()
{
    // Deferred to the event loop so the click finishes before the folder dialog runs; the window
    // is activated first, and a cancelled dialog leaves the model as it was.
    QTimer::singleShot(0, this, [this] {
        window()->activateWindow();
        if (const auto folder = m_prompts.chooseProjectFolder(window()))
            m_model.choose(*folder);
    });
}

void PromoteView::chooseArchive()
{
    QTimer::singleShot(0, this, [this] {
        window()->activateWindow();
        if (const auto folder = m_prompts.chooseArchiveFolder(window()))
            m_model.setArchiveRoot(*folder);
    });
}

void PromoteView::commitYear()
{
    // Text that yearFromText rejects leaves the model's year unchanged.
    if (const auto year = PromoteViewModel::yearFromText(m_yearField->text()))
        m_model.setYear(*year);
    // A refused year shows the one that stays.
    m_yearField->setText(QString::number(m_model.year()));
}

void PromoteView::refresh()
{
    // The step's value is the page index, given the order the pages were added in.
    m_steps->setCurrentIndex(int(m_model.step()));
    refreshReview();
    m_filingTitle->setText(QStringLiteral("Filing ") + quotedName(m_model.name()) + QStringLiteral("…"));
    // The model's fraction from 0 to 1 is scaled to the bar's 0 to 1000 range.
    m_progressBar->setValue(qRound(m_model.progress() * kProgressSteps));
    // With no label from the model, "Copying…" is shown.
    m_progressLabel->setText(m_model.progressLabel().isEmpty() ? QStringLiteral("Copying…") : m_model.progressLabel());
    refreshFinished();
}

void PromoteView::refreshReview()
{
    const auto& inspection = m_model.inspection();
    m_projectName->setText(inspection ? inspection->name : QString());
    // Set only when it differs, so a refresh while typing does not move the cursor or undo the
    // edit.
    if (m_nameField->text() != m_model.name())
        m_nameField->setText(m_model.name());
    // Left alone while focused, so a refresh from progress or other changes does not overwrite a
    // year being typed.
    if (!m_yearField->hasFocus())
        m_yearField->setText(QString::number(m_model.year()));

    const auto& archive = m_model.archiveRoot();
    m_archivePath->setText(archive ? pathText(*archive) : QStringLiteral("Not chosen yet"));
    m_archivePath->setTone(archive ? Tone::secondary : Tone::tertiary);
    m_archiveButton->setText(archive ? QStringLiteral("Change…") : QStringLiteral("Choose…"));

    // canFile both enables File It and shows where the project would go.
    const bool canFile = m_model.canFile();
    m_goesTo->setText(QStringLiteral("Goes to ") + m_model.destinationPath());
    m_goesTo->setVisible(canFile);
    m_fileButton->setEnabled(canFile);

    const auto& rebuildable = m_model.rebuildable();
    // Hidden when there is no tidy-up report or it found nothing.
    m_tidyUpRow->setVisible(rebuildable && !rebuildable->items.empty());
    m_tidyUpLabel->setText(rebuildable ? rebuildable->summary() : QString());
    m_tidyUpBox->setChecked(m_model.removeRebuildable());
}

void PromoteView::refreshWarnings()
{
    const auto& inspection = m_model.inspection();
    // With no inspection there are no warnings and no note, and the whole box hides.
    const QStringList warnings = inspection ? inspection->warnings() : QStringList();
    const QString note = inspection ? inspection->layoutNote() : QString();
    m_layoutNote->setText(note);
    m_layoutNote->setVisible(!note.isEmpty());
    showBullets(m_warningLines, warnings);
    m_warningsBox->setVisible(!warnings.isEmpty());
}

void PromoteView::showBullets(QVBoxLayout* lines, const QStringList& texts)
{
    // takeAt(0) returns null once the layout is empty; widget() is null for a non-widget item, and
    // deleting null does nothing.
    while (QLayoutItem* item = lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& text : texts)
        lines->addWidget(wrappingText(QStringLiteral("• ") + text, Theme::bodyFont()));
}

void PromoteView::refreshFinished()
{
    const auto& outcome = m_model.outcome();
    // Without an outcome the page reads as a failure, with the triangle and "Couldn't file it".
    const bool succeeded = outcome && outcome->isFiled();
    m_finishedIcon->setSymbol(succeeded ? QStringLiteral("checkmark.circle.fill")
                                        : QStringLiteral("exclamationmark.triangle.fill"),
                              succeeded ? Tone::green : Tone::red);
    m_finishedTitle->setText(succeeded ? QStringLiteral("Filed") : QStringLiteral("Couldn't file it"));
    m_summary->setText(outcome ? outcome->summary() : QString());
    m_revealButton->setVisible(succeeded);
    const QStringList leftOut = outcome ? outcome->leftOutLines() : QStringList();
    // Refresh runs on every progress signal, so the bullets are rebuilt only when the lines
    // change.
    if (leftOut != m_shownLeftOut) {
        showBullets(m_leftOutLines, leftOut);
        m_shownLeftOut = leftOut;
    }
    // The heading counts the lines, as in "Not in the archive (3)".
    m_leftOutHeading->setText(QStringLiteral("Not in the archive (%1)").arg(leftOut.size()));
    m_leftOutBox->setVisible(!leftOut.isEmpty());
}

} // namespace larkfold
