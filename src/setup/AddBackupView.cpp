/*
 * Hosts the add-a-backup sheet: a header with a back button and step title, a divider, and a stack
 * with one page per model step. It owns the prompts (the ones passed in, or dialog-based ones when
 * none are) and the model, which keeps a reference to the prompts, so the prompts are set up
 * first. Model signals drive it: a step change runs showStep(), which retitles the header,
 * refreshes the new page and fades it in, while narrower signals refresh only the destination or
 * offsite page. finished and cancelled are passed straight on to whoever shows the sheet.
 */
#include "setup/AddBackupView.h"

#include "platform/MotionPreference.h"
#include "setup/AddBackupConfirmStep.h"
#include "setup/AddBackupDestinationStep.h"
#include "setup/AddBackupOffsiteStep.h"
#include "setup/AddBackupSourceStep.h"
#include "setup/DialogSetupPrompts.h"
#include "setup/SheetParts.h"
#include "widgets/Divider.h"
#include "widgets/PlainButton.h"
#include "widgets/SymbolView.h"
#include "widgets/ToneLabel.h"
#include "widgets/Theme.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace larkfold {
namespace {

// The popover's size, in which the sheet is shown.
constexpr int kWidthPixels = 300;
constexpr int kHeightPixels = 360;
constexpr int kHeaderPaddingHorizontalPixels = 14;
constexpr int kHeaderPaddingVerticalPixels = 11;
constexpr int kBackSpacingPixels = 4;
constexpr double kBackChevronPoints = 11;
constexpr double kBackLabelPoints = 12;
constexpr double kTitlePoints = 13;
// Balances the back button, so the title stays near the middle.
constexpr int kTrailingBoxWidthPixels = 56;

} // namespace

// The motion preference is read once here; a later change takes effect only in a new sheet.
AddBackupView::AddBackupView(StatusManager& statusManager, std::unique_ptr<SetupPrompts> prompts, QWidget* parent)
    : QWidget(parent), m_prompts(prompts ? std::move(prompts) : std::make_unique<DialogSetupPrompts>(this)),
      m_model(std::make_unique<AddBackupModel>(statusManager, *m_prompts)),
      m_reduceMotion(platform::prefersReducedMotion())
{
    setObjectName(QStringLiteral("addBackupView"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // Takes the keyboard, so Return reaches the confirmation step's button.
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(new Divider);
    m_steps = new QStackedWidget(this);
    m_sourceStep = new AddBackupSourceStep(*this);
    m_destinationStep = new AddBackupDestinationStep(*this);
    m_offsiteStep = new AddBackupOffsiteStep(*this);
    m_confirmStep = new AddBackupConfirmStep(*this);
    // Each page is built with a reference to this view and becomes the stack's child here; page()
    // maps steps to pages, so the insertion order does not select them.
    for (AddBackupStep* step : std::initializer_list<AddBackupStep*>{m_sourceStep, m_destinationStep, m_offsiteStep,
                                                                     m_confirmStep})
        m_steps->addWidget(step);
    column->addWidget(m_steps, 1);

    connect(m_model.get(), &AddBackupModel::stepChanged, this, &AddBackupView::showStep);
    connect(m_model.get(), &AddBackupModel::finished, this, &AddBackupView::finished);
    connect(m_model.get(), &AddBackupModel::cancelled, this, &AddBackupView::cancelled);
    // These refresh the destination page only while it shows; on any other step showStep()
    // refreshes it when it is entered.
    for (const auto signal : {&AddBackupModel::destinationURLChanged, &AddBackupModel::validationWarningChanged,
                              &AddBackupModel::destinationChoicesChanged}) {
        connect(m_model.get(), signal, this, [this] {
            if (m_model->step() == AddBackupModel::Step::chooseDestination)
                m_destinationStep->refresh();
        });
    }
    // The offsite page is refreshed on these signals whatever step is shown.
    connect(m_model.get(), &AddBackupModel::offsiteWarningChanged, m_offsiteStep, &AddBackupStep::refresh);
    connect(m_model.get(), &AddBackupModel::cloudFoldersChanged, m_offsiteStep, &AddBackupStep::refresh);
    // Sets the header texts and the first page before the sheet appears; as the view is not
    // visible yet, no fade runs.
    showStep();
}

AddBackupView::~AddBackupView() = default;

QSize AddBackupView::sizeHint() const
{
    return {kWidthPixels, kHeightPixels};
}

// The window is raised and activated first, then the panel is opened on a zero-delay timer, after
// the current event has been handled; the timer is tied to this view, so the call is dropped if
// the view is destroyed first.
void AddBackupView::openPanelLater(std::function<void()> openPanel)
{
    window()->raise();
    window()->activateWindow();
    QTimer::singleShot(0, this, std::move(openPanel));
}

QWidget* AddBackupView::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kHeaderPaddingHorizontalPixels, kHeaderPaddingVerticalPixels,
                            kHeaderPaddingHorizontalPixels, kHeaderPaddingVerticalPixels);
    row->setSpacing(0);

    auto* back = new PlainButton(header);
    back->setObjectName(QStringLiteral("backButton"));
    auto* backRow = new QHBoxLayout(back);
    backRow->setContentsMargins(0, 0, 0, 0);
    backRow->setSpacing(kBackSpacingPixels);
    backRow->addWidget(new SymbolView(QStringLiteral("chevron.left"),
                                      Theme::systemFont(kBackChevronPoints, QFont::DemiBold),
                                      Tone::secondary));
    m_backLabel = makeText({}, Theme::systemFont(kBackLabelPoints), Tone::secondary);
    m_backLabel->setObjectName(QStringLiteral("backLabel"));
    backRow->addWidget(m_backLabel);
    connect(back, &QAbstractButton::clicked, m_model.get(), &AddBackupModel::goBack);
    row->addWidget(back);
    row->addStretch(1);

    m_title = makeText({}, Theme::systemFont(kTitlePoints, QFont::DemiBold), Tone::label, false, header);
    m_title->setObjectName(QStringLiteral("stepTitle"));
    row->addWidget(m_title);
    row->addStretch(1);
    // The back button is about as wide as the box, so the title stays near the middle.
    row->addSpacing(kTrailingBoxWidthPixels);
    return header;
}

AddBackupStep* AddBackupView::page(AddBackupModel::Step step) const
{
    switch (step) {
    case AddBackupModel::Step::chooseSource:
        return m_sourceStep;
    case AddBackupModel::Step::chooseDestination:
        return m_destinationStep;
    case AddBackupModel::Step::chooseOffsite:
        return m_offsiteStep;
    case AddBackupModel::Step::confirm:
        return m_confirmStep;
    }
    // Reached only for a value outside the four steps; the first page is shown then.
    return m_sourceStep;
}

void AddBackupView::showStep()
{
    const AddBackupModel::Step step = m_model->step();
    m_backLabel->setText(AddBackupModel::backButtonLabel(step));
    m_title->setText(AddBackupModel::title(step));
    AddBackupStep* next = page(step);
    next->refresh();
    // On the confirm step the view takes focus so Return reaches keyPressEvent, unless focus is
    // already on the view or one of its children.
    if (step == AddBackupModel::Step::confirm && !hasFocus() && !isAncestorOf(QApplication::focusWidget()))
        setFocus();
    // Compared before switching, so a refresh of the page already shown does not fade it in again.
    const bool changed = m_steps->currentWidget() != next;
    m_steps->setCurrentWidget(next);
    if (!changed || m_reduceMotion || !isVisible())
        return;
    // The new step fades in; the effect goes once it is fully there, so nothing stays blended.
    auto* fade = new QGraphicsOpacityEffect(next);
    fade->setOpacity(0);
    next->setGraphicsEffect(fade);
    // The animation is a child of the effect; removing the effect at the end deletes the effect
    // and, with it, the animation.
    auto* animation = new QPropertyAnimation(fade, "opacity", fade);
    animation->setDuration(Theme::stepAnimation().durationMs);
    animation->setEasingCurve(Theme::stepAnimation().curve);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QAbstractAnimation::finished, next, [next] { next->setGraphicsEffect(nullptr); });
    animation->start();
}

void AddBackupView::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter add the backups only on the confirm step; any other key, or these keys on
    // another step, get the default handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && m_model->step() == AddBackupModel::Step::confirm) {
        m_model->addBackups();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace larkfold
