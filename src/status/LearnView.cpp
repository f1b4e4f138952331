/*
 * Builds a scrollable help window listing the topics from learnTopics(), each as a row that opens
 * and closes. LearnView is a QScrollArea whose content widget stacks a title, a caption, a divider
 * and one TopicRow per topic, then a stretch. A TopicRow has a clickable header line and an
 * explanation that stays hidden and transparent until it is toggled. A click runs two animations
 * together: one rotates the Chevron, the other fades the explanation's opacity effect. The
 * explanation is shown before it fades in, and it is hidden only when a fade-out finishes with the
 * row still collapsed.
 */
#include "status/LearnView.h"

#include "status/LearnTopic.h"
#include "widgets/Divider.h"
#include "widgets/PlainButton.h"
#include "widgets/SymbolView.h"
#include "widgets/Theme.h"
#include "widgets/ToneLabel.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace larkfold {
namespace {

constexpr int kViewWidth = 400;
constexpr int kViewHeight = 520;
constexpr int kContentPadding = 16;
constexpr int kHeaderSpacing = 4;
constexpr int kDividerSpace = 8;
constexpr int kHeaderLineSpacing = 10;
constexpr int kHeaderLinePadding = 8;
constexpr double kTopicSymbolPoints = 16;
constexpr int kTopicSymbolWidth = 24;
constexpr int kTitleSpacing = 2;
constexpr double kChevronPoints = 10;
constexpr double kOpenChevronDegrees = 90;
// 34 equals kTopicSymbolWidth plus kHeaderLineSpacing (24 + 10), and the header line has no left
// margin, so the explanation text starts under the title rather than under the symbol.
constexpr int kExplanationIndent = 34;
constexpr int kExplanationBottom = 8;

// The font is taken by value, so the theme's font is left as it was and only the returned copy is
// demi-bold.
QFont semibold(QFont font)
{
    font.setWeight(QFont::DemiBold);
    return font;
}

// The chevron of a topic, which turns to point down while the topic is open.
class Chevron : public SymbolView {
public:
    explicit Chevron(QWidget* parent)
        : SymbolView(QStringLiteral("chevron.right"), Theme::systemFont(kChevronPoints, QFont::DemiBold), Tone::tertiary,
                     0, parent)
    {
    }

    // The angle is stored here rather than read back from the widget, so toggle can start a new
    // turn from wherever an interrupted one left the chevron.
    double degrees() const { return m_degrees; }
    void setDegrees(double degrees)
    {
        m_degrees = degrees;
        setRotation(degrees);
    }

private:
    double m_degrees = 0;
};

// The chevron turn and the explanation fade both use this, so they share one duration and curve.
void configure(QVariantAnimation& animation)
{
    animation.setDuration(Theme::quickAnimation().durationMs);
    animation.setEasingCurve(Theme::quickAnimation().curve);
}

} // namespace

// One topic: its header line and, while open, its explanation.
class TopicRow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool expanded READ isExpanded)
    Q_PROPERTY(double chevronDegrees READ chevronDegrees)

public:
    TopicRow(const LearnTopic& topic, QWidget* parent);

    // Both values are read-only through the Q_PROPERTY declarations as well; the state changes
    // only when a click on the header calls toggle.
    bool isExpanded() const { return m_expanded; }
    double chevronDegrees() const { return m_chevron->degrees(); }

private:
    void toggle();

    // The row starts collapsed, which matches the chevron's 0 degrees, the fade's opacity of 0 and
    // the hidden explanation.
    bool m_expanded = false;
    Chevron* m_chevron = nullptr;
    QWidget* m_explanation = nullptr;
    QGraphicsOpacityEffect* m_fade = nullptr;
    QVariantAnimation m_turn;
    QPropertyAnimation m_fadeAnimation;
};

TopicRow::TopicRow(const LearnTopic& topic, QWidget* parent) : QWidget(parent)
{
    // The whole header line is one button, so a click anywhere on it toggles the topic.
    auto* header = new PlainButton(this);
    header->setObjectName(QStringLiteral("topicHeader"));
    header->setAccessibleName(topic.title);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, kHeaderLinePadding, 0, kHeaderLinePadding);
    line->setSpacing(kHeaderLineSpacing);
    line->addWidget(new SymbolView(topic.icon, Theme::systemFont(kTopicSymbolPoints), Tone::green, kTopicSymbolWidth, header));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(kTitleSpacing);
    texts->addWidget(makeText(topic.title, semibold(Theme::bodyFont()), Tone::label, false, header));
    texts->addWidget(makeText(topic.subtitle, Theme::captionFont(), Tone::secondary, false, header));
    line->addLayout(texts);
    line->addStretch();
    m_chevron = new Chevron(header);
    line->addWidget(m_chevron);
    // Children let mouse events through to the button; otherwise a click on the title, caption,
    // symbol or chevron would stop at that child. This must come after every child is added,
    // because children added later would not get the attribute.
    for (QWidget* child : header->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(header, &QAbstractButton::clicked, this, &TopicRow::toggle);

    m_explanation = new QWidget(this);
    auto* explanationLayout = new QVBoxLayout(m_explanation);
    explanationLayout->setContentsMargins(kExplanationIndent, 0, 0, kExplanationBottom);
    QLabel* text = makeText(topic.explanation, Theme::captionFont(), Tone::label, false, m_explanation);
    text->setObjectName(QStringLiteral("explanation"));
    text->setWordWrap(true);
    explanationLayout->addWidget(text);
    // The effect is parented to the explanation and starts fully transparent. Hiding the widget as
    // well keeps the collapsed row from taking up the explanation's height.
    m_fade = new QGraphicsOpacityEffect(m_explanation);
    m_fade->setOpacity(0);
    m_explanation->setGraphicsEffect(m_fade);
    m_explanation->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(m_explanation);
    // The divider comes after the explanation, so it stays at the row's bottom edge whether the
    // topic is open or closed.
    layout->addWidget(new Divider(0, 0, this));

    configure(m_turn);
    // Each animation step sets the chevron's rotation and its stored angle together.
    connect(&m_turn, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_chevron->setDegrees(value.toDouble()); });
    m_fadeAnimation.setTargetObject(m_fade);
    m_fadeAnimation.setPropertyName("opacity");
    configure(m_fadeAnimation);
    // A finished fade hides the explanation only when the row is collapsed; when a fade-in
    // finishes, m_expanded is true and the text stays.
    connect(&m_fadeAnimation, &QAbstractAnimation::finished, this, [this] {
        if (!m_expanded)
            m_explanation->hide();
    });
}

// Both animations restart from where they stand, so a second click mid-animation reverses
// smoothly: a chevron at 45 degrees turns back from 45 to 0, and the fade runs down from its
// current opacity.
void TopicRow::toggle()
{
    m_expanded = !m_expanded;
    m_turn.stop();
    m_turn.setStartValue(m_chevron->degrees());
    m_turn.setEndValue(m_expanded ? kOpenChevronDegrees : 0.0);
    m_turn.start();
    m_fadeAnimation.stop();
    m_fadeAnimation.setStartValue(m_fade->opacity());
    m_fadeAnimation.setEndValue(m_expanded ? 1.0 : 0.0);
    // The explanation is shown before it fades in so that the fade is visible; hiding waits until
    // the fade-out has finished.
    if (m_expanded)
        m_explanation->show();
    m_fadeAnimation.start();
}

LearnView::LearnView(QWidget* parent) : QScrollArea(parent)
{
    setWindowTitle(QStringLiteral("How Larkfold Works"));
    setFrameShape(QFrame::NoFrame);
    // The content widget follows the viewport's width, so with no horizontal scroll bar the
    // explanations word-wrap to fit.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The window background under the whole list.
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);

    // The content widget is created without a parent; setWidget below gives it to the scroll area.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(kContentPadding, kContentPadding, kContentPadding, kContentPadding);
    layout->setSpacing(0);
    auto* header = new QVBoxLayout;
    header->setSpacing(kHeaderSpacing);
    header->addWidget(makeText(QStringLiteral("How Larkfold Keeps Your Files Safe"), Theme::titleFont(),
                                Tone::label, false, content));
    header->addWidget(makeText(QStringLiteral("Click any topic to learn more."), Theme::captionFont(),
                                Tone::secondary, false, content));
    layout->addLayout(header);
    layout->addSpacing(kDividerSpace);
    layout->addWidget(new Divider(0, 0, content));
    layout->addSpacing(kDividerSpace);
    for (const LearnTopic& topic : learnTopics())
        layout->addWidget(new TopicRow(topic, content));
    // The stretch keeps the rows at the top when they need less height than the window.
    layout->addStretch();
    setWidget(content);
    resize(sizeHint());
}

QSize LearnView::sizeHint() const
{
    return {kViewWidth, kViewHeight};
}

} // namespace larkfold

#include "LearnView.moc"
