/*
 * Shows one backup pair as a row: a status dot that pulses while busy, the name and destination
 * with warning icons, a status text with a Relink button, a bar while syncing, and a foldable
 * error detail with action buttons. refresh() rebuilds all of it from the pair, the engine's
 * status and the status manager. It is wired to the engine set by setEngine() and to the manager's
 * redundancy, reconnecting and held signals. The bar's drawn value feeds showStatusText(), so the
 * figure matches the bar. A left click on a row with a problem folds the detail in or out; a right
 * click opens a menu refreshed before showing and while open.
 */
#include "status/BackupPairRow.h"

#include "engine/BackupEngine.h"
#include "platform/Paths.h"
#include "shell/StatusManager.h"
#include "status/PairActions.h"
#include "status/PopoverTexts.h"
#include "widgets/ElidedText.h"
#include "widgets/SymbolView.h"
#include "widgets/TextButton.h"
#include "widgets/Theme.h"
#include "widgets/ToneLabel.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace larkfold {
namespace {

constexpr int kPaddingHorizontalPixels = 12;
constexpr int kPaddingVerticalPixels = 10;
constexpr int kLineSpacingPixels = 8;
// The dot's share of the row's line; its 20-pixel box overhangs this by 2 pixels on each side.
constexpr int kDotAreaWidthPixels = 16;
// The ring grows to 1.3 times 14 pixels: its box is wider than the dot's area, which it overhangs.
constexpr int kDotBoxPixels = 20;
constexpr int kDotDiameterPixels = 8;
constexpr int kRingDiameterPixels = 14;
// At the end of a cycle the radius is 7 × 1.3 = 9.1 pixels, which still fits in the 10-pixel
// half-width of the box.
constexpr double kRingEndScale = 1.3;
// The ring starts at 0.6 of the dot colour's alpha and falls linearly to 0 by the end of each
// cycle.
constexpr double kRingStartOpacity = 0.6;
// One grow-and-fade cycle lasts 1.4 s.
constexpr int kRingPeriodMs = 1400;
constexpr int kTextBlockSpacingPixels = 2;
constexpr int kDetailSpacingPixels = 4;
constexpr int kStatusBlockSpacingPixels = 6;
constexpr double kIconPoints = 9;
constexpr double kRelinkPoints = 10;
constexpr int kProgressHeightPixels = 4;
constexpr int kProgressBottomPixels = 6;
constexpr double kProgressCornerRadiusPixels = 1;
constexpr int kErrorIndentPixels = 24;
constexpr int kErrorBottomPixels = 8;
constexpr int kErrorSpacingPixels = 4;
constexpr int kErrorActionSpacingPixels = 12;

QString displayPath(const std::filesystem::path& path)
{
    // Turns the path's native bytes into a QString with Qt's file-name decoding.
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString folderName(const std::filesystem::path& path)
{
    // Only the last component is shown; the full path goes to the tool tip.
    return displayPath(platform::lastPathComponent(path));
}

void startAnimation(QVariantAnimation& animation, double from, double to)
{
    // Stopping first lets a running animation restart from a new start value.
    animation.stop();
    animation.setStartValue(from);
    animation.setEndValue(to);
    animation.start();
}

void setUpQuickAnimation(QVariantAnimation& animation)
{
    // Every quick animation here shares the theme's duration and curve.
    animation.setDuration(Theme::quickAnimation().durationMs);
    animation.setEasingCurve(Theme::quickAnimation().curve);
}

} // namespace

namespace pairrow {

// The status dot, and while work is under way the ring that grows out of it and fades.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(kDotBoxPixels, kDotBoxPixels);
        // Clicks pass through the dot to the row, so a press on the dot folds the detail like any
        // other.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_ring.setDuration(kRingPeriodMs);
        m_ring.setEasingCurve(Theme::quickAnimation().curve);
        m_ring.setStartValue(0.0);
        m_ring.setEndValue(1.0);
        // Grows and fades, then starts again from the dot: no reversing.
        m_ring.setLoopCount(-1);
        // Each step of the ring repaints the dot.
        QObject::connect(&m_ring, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    void setTone(Tone tone)
    {
        // Repaints only when the tone actually changes.
        if (m_tone != tone) {
            m_tone = tone;
            update();
        }
    }

    bool isPulsing() const { return m_pulsing; }
    void setPulsing(bool pulsing)
    {
        // refresh() calls this each time, so the early return keeps a running ring from
        // restarting.
        if (m_pulsing == pulsing)
            return;
        m_pulsing = pulsing;
        // A new ring starts afresh.
        m_ring.stop();
        if (pulsing)
            m_ring.start();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        // The status must be seen: a mark's colour, which reads on light and dark windows.
        const QColor color = toneMarkColor(m_tone);
        if (m_pulsing) {
            const double phase = m_ring.currentValue().toDouble();
            // The radius goes from 7 pixels at phase 0 to 9.1 at phase 1. Example: phase 0.5 gives
            // 7 × 1.15 = 8.05.
            const double radius = kRingDiameterPixels / 2.0 * (1.0 + (kRingEndScale - 1.0) * phase);
            QColor ring = color;
            // Example: with an opaque colour at phase 0.5, the ring's alpha is 0.6 × 0.5 = 0.3.
            ring.setAlphaF(float(color.alphaF() * kRingStartOpacity * (1.0 - phase)));
            painter.setPen(QPen(ring, 1.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(centre, radius, radius);
        }
        // The dot is drawn after the ring so it stays on top.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(centre, kDotDiameterPixels / 2.0, kDotDiameterPixels / 2.0);
    }

private:
    Tone m_tone = Tone::green;
    bool m_pulsing = false;
    QVariantAnimation m_ring;
};

// A thin track with the part done in green.
class ProgressBar : public QWidget {
public:
    // `shownChanged` is told each value the bar draws, so the figure beside it can show the same.
    ProgressBar(std::function<void()> shownChanged, QWidget* parent)
        : QWidget(parent), m_shownChanged(std::move(shownChanged))
    {
        setFixedHeight(kProgressHeightPixels);
        setUpQuickAnimation(m_animation);
        QObject::connect(&m_animation, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant& value) { show(value.toDouble()); });
    }

    double progress() const { return m_target; }
    // The value drawn now, on its way to progress() while it moves.
    double shown() const { return m_shown; }
    void setProgress(double progress, bool animated)
    {
        // Values outside 0…1 are clamped, so a report of 1.2 draws a full bar.
        const double clamped = std::clamp(progress, 0.0, 1.0);
        // Returns early when the target is unchanged and either a move to it is already under way
        // or it is already drawn. An unanimated call with a different drawn value falls through
        // and snaps.
        if (clamped == m_target && (animated || m_shown == clamped))
            return;
        m_target = clamped;
        if (!animated) {
            m_animation.stop();
            // An unanimated set snaps at once and still notifies the figure.
            show(clamped);
        } else if (m_animation.state() == QAbstractAnimation::Running) {
            // Reports come faster than a move takes: the move under way goes on to the new value.
            // Started afresh each time, the bar would never catch up with the figure.
            m_animation.setEndValue(clamped);
        } else {
            // A new move starts from the value drawn now, not from the old target.
            startAnimation(m_animation, m_shown, clamped);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::separatorColor());
        painter.drawRoundedRect(QRectF(rect()), kProgressCornerRadiusPixels, kProgressCornerRadiusPixels);
        // Example: a bar 200 pixels wide at 0.25 fills 50 pixels.
        const double filled = width() * m_shown;
        // At zero only the track is drawn.
        if (filled <= 0)
            return;
        painter.setBrush(Theme::green());
        painter.drawRoundedRect(QRectF(0, 0, filled, height()), kProgressCornerRadiusPixels,
                                kProgressCornerRadiusPixels);
    }

private:
    void show(double value)
    {
        // Both snaps and animation steps pass through here, so the status text hears every drawn
        // value.
        m_shown = value;
        update();
        if (m_shownChanged)
            m_shownChanged();
    }

    std::function<void()> m_shownChanged;
    double m_target = 0;
    double m_shown = 0;
    QVariantAnimation m_animation;
};

} // namespace pairrow

BackupPairRow::BackupPairRow(StatusManager& statusManager, PairActions& actions, const BackupPair& pair,
                             bool reduceMotion, std::function<QDateTime()> now, QWidget* parent)
    : QWidget(parent), m_statusManager(statusManager), m_actions(actions), m_pair(pair),
      m_reduceMotion(reduceMotion), m_now(std::move(now)), m_hover(*this, reduceMotion)
{
    setObjectName(QStringLiteral("pairRow"));
    // Hover attributes let the row receive hover events.
    setAttribute(Qt::WA_Hover);
    // The row's height comes from its content, not from the list it sits in.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* line = new QHBoxLayout;
    // The dot's box overhangs its area by the same amount on both sides.
    const int overhang = (kDotBoxPixels - kDotAreaWidthPixels) / 2;
    line->setContentsMargins(kPaddingHorizontalPixels - overhang, kPaddingVerticalPixels, kPaddingHorizontalPixels,
                             kPaddingVerticalPixels);
    line->setSpacing(0);
    m_dot = new pairrow::StatusDot(this);
    m_dot->setObjectName(QStringLiteral("statusDot"));
    line->addWidget(m_dot, 0, Qt::AlignVCenter);
    line->addSpacing(kLineSpacingPixels - overhang);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(kTextBlockSpacingPixels);
    m_name = new ElidedText(Theme::headingFont(), Tone::label, Qt::ElideMiddle, this);
    m_name->setObjectName(QStringLiteral("pairName"));
    texts->addWidget(m_name);
    auto* detail = new QHBoxLayout;
    detail->setSpacing(kDetailSpacingPixels);
    m_destination = new ElidedText(Theme::captionFont(), Tone::secondary, Qt::ElideMiddle, this);
    m_destination->setObjectName(QStringLiteral("destinationText"));
    detail->addWidget(m_destination);
    const QFont iconFont = Theme::systemFont(kIconPoints);
    m_freeSpaceIcon
        = new SymbolView(QStringLiteral("externaldrive.badge.exclamationmark"), iconFont, Tone::amber, 0, this);
    m_freeSpaceIcon->setObjectName(QStringLiteral("freeSpaceIcon"));
    m_offsiteIcon = new SymbolView(QStringLiteral("cloud.fill"), iconFont, Tone::green, 0, this);
    m_offsiteIcon->setObjectName(QStringLiteral("offsiteIcon"));
    m_redundancyIcon = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), iconFont, Tone::red, 0, this);
    m_redundancyIcon->setObjectName(QStringLiteral("redundancyIcon"));
    m_watchIcon = new SymbolView(QStringLiteral("folder.badge.questionmark"), iconFont, Tone::amber, 0, this);
    m_watchIcon->setObjectName(QStringLiteral("watchIcon"));
    for (SymbolView* icon : {m_freeSpaceIcon, m_offsiteIcon, m_redundancyIcon, m_watchIcon})
        detail->addWidget(icon, 0, Qt::AlignVCenter);
    // The stretch keeps the icons beside the destination text instead of spreading them out.
    detail->addStretch(1);
    texts->addLayout(detail);
    // The text column takes the remaining width, and the status block keeps its own size.
    line->addLayout(texts, 1);
    line->addSpacing(kLineSpacingPixels);

    auto* statusBlock = new QHBoxLayout;
    statusBlock->setSpacing(kStatusBlockSpacingPixels);
    m_statusLabel = new ToneLabel({}, Theme::captionFont(), Tone::secondary, this);
    m_statusLabel->setObjectName(QStringLiteral("statusText"));
    statusBlock->addWidget(m_statusLabel, 0, Qt::AlignVCenter);
    m_relink = new TextButton(QStringLiteral("Relink"), Theme::systemFont(kRelinkPoints, QFont::Medium), Tone::green, this);
    m_relink->setObjectName(QStringLiteral("relinkButton"));
    m_relink->setToolTip(QStringLiteral("Change backup destination"));
    connect(m_relink, &QAbstractButton::clicked, this, [this] { m_actions.changeDestination(m_pair.id); });
    statusBlock->addWidget(m_relink, 0, Qt::AlignVCenter);
    line->addLayout(statusBlock);
    column->addLayout(line);

    m_progressHolder = new QWidget(this);
    auto* progressLayout = new QHBoxLayout(m_progressHolder);
    progressLayout->setContentsMargins(kPaddingHorizontalPixels, 0, kPaddingHorizontalPixels, kProgressBottomPixels);
    // The bar calls back with each value it draws, so the percentage follows the bar as it moves.
    m_progress = new pairrow::ProgressBar([this] { showStatusText(); }, m_progressHolder);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    progressLayout->addWidget(m_progress);
    column->addWidget(m_progressHolder);

    m_errorDetail = makeErrorDetail();
    column->addWidget(m_errorDetail);
    // The detail starts hidden; setErrorDetailShown() folds it in and out.
    m_errorDetail->hide();
    setUpQuickAnimation(m_detailAnimation);
    // The animation value runs from 0 to 1 and sets both opacity and height. Example: a detail 60
    // pixels tall at 0.5 is half opaque and clipped to 30 pixels.
    connect(&m_detailAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double amount = value.toDouble();
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_errorDetail->graphicsEffect()))
            fade->setOpacity(amount);
        // Slides down from the main line as it fades in.
        m_errorDetail->setMaximumHeight(int(m_errorDetail->sizeHint().height() * amount));
    });
    // At the end, the effect is removed and the height cap lifted. Visibility follows
    // m_showErrorDetail, so a fold-out ends hidden, and errorDetailUnfolded fires only once
    // unfolding is complete.
    connect(&m_detailAnimation, &QAbstractAnimation::finished, this, [this] {
        m_errorDetail->setGraphicsEffect(nullptr);
        m_errorDetail->setMaximumHeight(QWIDGETSIZE_MAX);
        m_errorDetail->setVisible(m_showErrorDetail);
        if (m_showErrorDetail)
            emit errorDetailUnfolded();
    });

    buildMenu();
    // These manager signals change what the row shows, so each one refreshes the whole row.
    connect(&m_statusManager, &StatusManager::copyRedundancyChanged, this, &BackupPairRow::refresh);
    connect(&m_statusManager, &StatusManager::reconnectingChanged, this, &BackupPairRow::refresh);
    connect(&m_statusManager, &StatusManager::heldChanged, this, &BackupPairRow::refresh);
    refresh();
}

BackupPairRow::~BackupPairRow() = default;

QWidget* BackupPairRow::makeErrorDetail()
{
    auto* detail = new QWidget(this);
    detail->setObjectName(QStringLiteral("errorDetail"));
    auto* column = new QVBoxLayout(detail);
    // The detail text starts 12 + 24 = 36 pixels from the left, indented under the main line.
    column->setContentsMargins(kPaddingHorizontalPixels + kErrorIndentPixels, 0, kPaddingHorizontalPixels,
                               kErrorBottomPixels);
    column->setSpacing(kErrorSpacingPixels);

    m_errorDescriptionRow = new QWidget(detail);
    auto* descriptionRow = new QHBoxLayout(m_errorDescriptionRow);
    descriptionRow->setContentsMargins(0, 0, 0, 0);
    descriptionRow->setSpacing(kDetailSpacingPixels);
    descriptionRow->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), Theme::captionFont(),
                                             Tone::red, 0, m_errorDescriptionRow),
                              0, Qt::AlignTop);
    m_errorDescription = new ToneLabel({}, Theme::captionFont(), Tone::red, m_errorDescriptionRow);
    m_errorDescription->setObjectName(QStringLiteral("errorDescription"));
    // Wrapping makes the detail's height depend on the row's width, which sizeHint() accounts for.
    m_errorDescription->setWordWrap(true);
    descriptionRow->addWidget(m_errorDescription, 1);
    column->addWidget(m_errorDescriptionRow);

    m_errorSuggestion = new ToneLabel({}, Theme::captionFont(), Tone::label, detail);
    m_errorSuggestion->setObjectName(QStringLiteral("errorSuggestion"));
    m_errorSuggestion->setWordWrap(true);
    column->addWidget(m_errorSuggestion);

    m_errorActions = new QWidget(detail);
    auto* actions = new QHBoxLayout(m_errorActions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(kErrorActionSpacingPixels);
    // The id is copied so each button keeps the pair it was built for.
    const QUuid id = m_pair.id;
    // Builds one action button wired to the given PairActions member with this pair's id.
    const auto addAction = [&](ProblemAction action, const char* name, void (PairActions::*command)(const QUuid&)) {
        auto* button = new TextButton(problemActionLabel(action), Theme::systemFont(kRelinkPoints, QFont::Medium),
                                      Tone::green, m_errorActions);
        button->setObjectName(QString::fromLatin1(name));
        // Reached by reference, not through the captured row: GCC 12's vptr check takes the lambda
        // itself for the row in a pointer-to-member call and reports a fault that is not there.
        connect(button, &QAbstractButton::clicked, this,
                [&pairActions = m_actions, id, command] { (pairActions.*command)(id); });
        actions->addWidget(button);
        return button;
    };
    m_showDetails = addAction(ProblemAction::showDetails, "showDetailsButton", &PairActions::showRunErrors);
    m_restoreHeld = addAction(ProblemAction::restoreHeld, "restoreHeldButton", &PairActions::restoreHeldDeletions);
    m_confirmDeletion
        = addAction(ProblemAction::confirmDeletion, "confirmDeletionButton", &PairActions::confirmHeldDeletions);
    actions->addStretch(1);
    column->addWidget(m_errorActions);
    return detail;
}

void BackupPairRow::setPair(const BackupPair& pair)
{
    // An unchanged pair skips the rebuild.
    if (pair == m_pair)
        return;
    m_pair = pair;
    refresh();
}

void BackupPairRow::setEngine(BackupEngine* engine)
{
    if (m_engine == engine)
        return;
    // Every connection from the old engine to this row is dropped before the new one is wired.
    if (m_engine)
        disconnect(m_engine, nullptr, this, nullptr);
    m_engine = engine;
    if (engine) {
        connect(engine, &BackupEngine::statusChanged, this, &BackupPairRow::refresh);
        connect(engine, &BackupEngine::destinationFreeSpaceChanged, this, &BackupPairRow::refresh);
        connect(engine, &BackupEngine::runOutcomeChanged, this, &BackupPairRow::refresh);
        connect(engine, &BackupEngine::watchWarningChanged, this, &BackupPairRow::refresh);
    }
    // With no engine, the row shows an idle status.
    refresh();
}

QString BackupPairRow::statusText() const
{
    return m_statusLabel->text();
}

bool BackupPairRow::isPulsing() const
{
    return m_dot->isPulsing();
}

void BackupPairRow::refresh()
{
    m_status = m_engine ? m_engine->status() : BackupStatus::idle();
    const bool problem = hasProblem(m_status);
    // The problem went: its details go with it, at once.
    if (!problem && m_showErrorDetail)
        setErrorDetailShown(false, false);

    // Files waiting for editors override the dot's tone and the status text and tool tip.
    const auto waiting = editorWaitsShown(m_status, m_engine ? m_engine->filesWaitingForEditors() : EditorWaits{});
    m_dot->setTone(waiting ? waiting->tone : statusDotTone(m_status));
    // The ring runs only while the status is busy and animates() allows it.
    m_dot->setPulsing(isBusy(m_status) && animates());

    m_name->setText(m_pair.name);
    m_destination->setText(QStringLiteral("→ ") + folderName(m_pair.destinationURL));
    m_destination->setToolTip(displayPath(m_pair.destinationURL));

    // The free-space icon shows only when a warning text comes back, and that text is its tool
    // tip.
    const auto freeSpace = freeSpaceWarning(m_engine ? m_engine->destinationFreeSpace() : std::nullopt);
    m_freeSpaceIcon->setVisible(freeSpace.has_value());
    m_freeSpaceIcon->setToolTip(freeSpace.value_or(QString()));

    const QString watchWarning = m_engine ? m_engine->watchWarning() : QString();
    m_watchIcon->setVisible(!watchWarning.isEmpty());
    m_watchIcon->setToolTip(watchWarning);
    m_watchIcon->setAccessibleName(watchWarning);

    const QString offsite = offsiteSummary(m_pair, m_now());
    m_offsiteIcon->setVisible(!offsite.isEmpty());
    m_offsiteIcon->setToolTip(offsite);

    const auto& redundancies = m_statusManager.copyRedundancy();
    const auto found = redundancies.find(m_pair.id);
    // A pair missing from the manager's redundancy map passes no redundancy, so no warning is
    // shown for it.
    const auto redundancy
        = redundancyWarning(found == redundancies.end() ? std::nullopt : std::optional<CopyRedundancy>(found->second));
    m_redundancyIcon->setVisible(redundancy.has_value());
    if (redundancy) {
        // The warning decides the icon's symbol and tone, not only its visibility.
        m_redundancyIcon->setSymbol(redundancy->symbol, redundancy->tone);
        m_redundancyIcon->setToolTip(redundancy->text);
        m_redundancyIcon->setAccessibleName(redundancy->text);
    }

    m_statusLabel->setTone(waiting ? waiting->tone : statusTextTone(m_status));
    const auto* syncing = m_status.as<BackupStatus::Syncing>();
    // The tool tip shows the current file while syncing, otherwise the editor-wait tip, otherwise
    // nothing.
    m_statusLabel->setToolTip(syncing ? syncing->currentFile : waiting ? waiting->toolTip : QString());
    m_relink->setVisible(offersRelink(m_status));

    // A bar that comes into view starts at its value: it must not run up from the last run's.
    const bool barShowing = m_progressHolder->isVisible();
    m_progressHolder->setVisible(syncing != nullptr);
    // The bar animates only if it was already showing before this refresh.
    if (syncing)
        m_progress->setProgress(syncing->progress, barShowing && animates());
    // Called again here because the status may have changed without the bar moving.
    showStatusText();

    refreshErrorDetail();
    setAccessibleDescription(problem ? QStringLiteral("Click for details") : QString());
    // An open menu is updated in place, so Pause/Resume follows a change that arrives while it is
    // up.
    if (m_menu && m_menu->isVisible())
        updateMenu();
}

void BackupPairRow::showStatusText()
{
    // While copying, the figure is the value the bar draws, also while the bar moves to a new one.
    BackupStatus shown = m_status;
    if (const auto* syncing = m_status.as<BackupStatus::Syncing>())
        shown = BackupStatus::syncing(m_progress->shown(), syncing->currentFile);
    const auto waiting = editorWaitsShown(m_status, m_engine ? m_engine->filesWaitingForEditors() : EditorWaits{});
    const QString text = waiting
        ? waiting->label
        : statusLabel(shown, m_pair.lastBackupAt, m_now(), m_statusManager.isReconnecting(m_pair.id));
    // Text is set only on change, avoiding needless relayouts on each animation step.
    if (text != m_statusLabel->text())
        m_statusLabel->setText(text);
    // The accessible name reads as the pair name, a comma, then the status text.
    if (const QString name = m_pair.name + QStringLiteral(", ") + text; name != accessibleName())
        setAccessibleName(name);
}

double BackupPairRow::shownProgress() const
{
    return m_progress->shown();
}

void BackupPairRow::refreshErrorDetail()
{
    const auto error = problemError(m_status, m_pair.destinationURL);
    const RunFileErrors* failures = m_engine ? &m_engine->lastRunErrors() : nullptr;
    // Only the first kept failure's path is passed to the description.
    const auto firstFailed = failures && !failures->kept.empty()
        ? std::optional<std::filesystem::path>(failures->kept.front().path)
        : std::nullopt;
    const QString description = error ? problemDescription(*error, firstFailed) : QString();
    const QString suggestion = error ? error->recoverySuggestion() : QString();
    m_errorDescription->setText(description);
    // The description and suggestion rows are hidden when their text is empty, so no blank space
    // is left.
    m_errorDescriptionRow->setVisible(!description.isEmpty());
    m_errorSuggestion->setText(suggestion);
    m_errorSuggestion->setVisible(!suggestion.isEmpty());

    const bool hasRunErrors = m_engine && !m_engine->lastRunErrors().empty();
    const std::vector<ProblemAction> actions = problemActions(m_status, hasRunErrors);
    const auto offered = [&](ProblemAction action) {
        return std::find(actions.begin(), actions.end(), action) != actions.end();
    };
    m_showDetails->setVisible(offered(ProblemAction::showDetails));
    m_restoreHeld->setVisible(offered(ProblemAction::restoreHeld));
    m_confirmDeletion->setVisible(offered(ProblemAction::confirmDeletion));
    // With no actions offered, the whole button row is hidden.
    m_errorActions->setVisible(!actions.empty());
}

void BackupPairRow::toggleErrorDetail()
{
    // Clicks on a row without a problem do nothing.
    if (!hasProblem(m_status))
        return;
    setErrorDetailShown(!m_showErrorDetail, animates());
}

void BackupPairRow::setErrorDetailShown(bool shown, bool animated)
{
    m_showErrorDetail = shown;
    // Stops any fold under way before setting the new state.
    m_detailAnimation.stop();
    // Without animation, or while the row is hidden, the final state is applied at once.
    if (!animated || !isVisible()) {
        m_errorDetail->setGraphicsEffect(nullptr);
        m_errorDetail->setMaximumHeight(QWIDGETSIZE_MAX);
        m_errorDetail->setVisible(shown);
        if (shown)
            emit errorDetailUnfolded();
        return;
    }
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_errorDetail->graphicsEffect());
    // An existing effect is reused, so reversing mid-fold starts from the current opacity. A new
    // one starts at 0 for showing and at 1 for hiding.
    if (!fade) {
        fade = new QGraphicsOpacityEffect(m_errorDetail);
        fade->setOpacity(shown ? 0.0 : 1.0);
        m_errorDetail->setGraphicsEffect(fade);
    }
    if (shown) {
        // The height cap is set to match the opacity before showing, so the detail does not appear
        // at full height for a frame.
        m_errorDetail->setMaximumHeight(int(m_errorDetail->sizeHint().height() * fade->opacity()));
        m_errorDetail->show();
    }
    // The animation runs from the current opacity to the end value, so the duration covers a full
    // fold even when reversed partway.
    startAnimation(m_detailAnimation, fade->opacity(), shown ? 1.0 : 0.0);
}

// --- Menu ---

void BackupPairRow::buildMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("pairMenu"));
    // Each action captures the pair's id.
    const QUuid id = m_pair.id;
    m_backUpNow = m_menu->addAction(QStringLiteral("Back Up Now"), this, [this, id] { m_actions.backUpNow(id); });
    m_pauseResume = m_menu->addAction(QStringLiteral("Pause"), this, [this, id] { m_actions.togglePause(id); });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Change Destination…"), this, [this, id] { m_actions.changeDestination(id); });
    m_menu->addAction(QStringLiteral("Reveal in File Manager"), this, [this, id] { m_actions.reveal(id); });
    m_menu->addAction(QStringLiteral("Restore Files…"), this, [this, id] { m_actions.requestRestore(id); });
    m_menu->addAction(QStringLiteral("Redo Smart Setup…"), this, [this, id] { m_actions.redoSmartSetup(id); });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Remove This Backup…"), this, [this, id] { m_actions.remove(id); });
    // Pause/Resume and Back Up Now are refreshed just before the menu opens.
    connect(m_menu, &QMenu::aboutToShow, this, &BackupPairRow::updateMenu);
    // The pointer may have gone elsewhere while the menu was open.
    connect(m_menu, &QMenu::aboutToHide, this, &BackupPairRow::followPointer);
    // Sets the initial text and enabled state.
    updateMenu();
}

void BackupPairRow::updateMenu()
{
    // Paused by the user alone or with "Pause All", the pair is resumed, not backed up.
    const bool paused = m_statusManager.isPaused(m_pair);
    // A paused pair cannot be backed up from the menu.
    m_backUpNow->setEnabled(!paused);
    m_pauseResume->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
}

QMenu* BackupPairRow::contextMenu()
{
    // Refreshed here as well, for callers that show the menu themselves.
    updateMenu();
    return m_menu;
}

// --- Painting and the pointer ---

QSize BackupPairRow::sizeHint() const
{
    // Wrapped detail texts need the height of the width the row has, not of their one-line width.
    const int height = width() > 0 && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                                    : layout()->sizeHint().height();
    return {QWidget::sizeHint().width(), height};
}

void BackupPairRow::paintEvent(QPaintEvent*)
{
    // With no hover amount, nothing is painted behind the children.
    if (m_hover.amount() <= 0)
        return;
    QColor fill = Theme::subtleFill();
    // The hover amount scales the fill's alpha; at 0.5 the fill is half as strong.
    fill.setAlphaF(float(fill.alphaF() * m_hover.amount()));
    QPainter painter(this);
    painter.fillRect(rect(), fill);
}

void BackupPairRow::followPointer()
{
    // The row is hovered only if it is visible and the cursor lies in its visible region.
    m_hover.setHovered(isVisible() && visibleRegion().contains(mapFromGlobal(QCursor::pos())));
}

void BackupPairRow::mousePressEvent(QMouseEvent* event)
{
    // Only the left button is handled here; other buttons go to the base class.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The press is remembered, so a release arriving without a press in this row is ignored.
    m_pressed = true;
    event->accept();
}

void BackupPairRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    event->accept();
    // Releasing outside the row cancels the click.
    if (rect().contains(event->position().toPoint()))
        toggleErrorDetail();
}

void BackupPairRow::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu is refreshed and opened at the pointer.
    contextMenu()->popup(event->globalPos());
    event->accept();
}

} // namespace larkfold
