#include "views/EventConfigurationView.h"

#include "integrations/EventConfiguration.h"
#include "integrations/RuleTemplate.h"
#include "views/FlowLayout.h"
#include "views/Images.h"
#include "views/WrapperContext.h"
#include "views/theme/ColourScheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextStream>

namespace ledgerly {

namespace {

constexpr int chipPadding = 5;
constexpr int wordPadding = 5;
constexpr int cautionSize = 16;

// A text field as wide as its text, so that a chip reads like a word of the sentence.
class ChipField final : public QLineEdit
{
public:
    explicit ChipField(QWidget* parent)
        : QLineEdit(parent)
    {
        setFrame(false);
        setAttribute(Qt::WA_MacShowFocusRect, false);
        connect(this, &QLineEdit::textChanged, this, &QWidget::updateGeometry);
    }

    QSize minimumSizeHint() const override { return {QLineEdit::minimumSizeHint().width(), sizeHint().height()}; }

    QSize sizeHint() const override
    {
        // The line edit's own inner margins (2 on each side) and room for the cursor.
        constexpr int innerMargins = 8;
        const QMargins margins = textMargins();
        const int textWidth = fontMetrics().horizontalAdvance(text()) + innerMargins + margins.left() + margins.right();
        // As tall as a line of text (plus the line edit's one-point inner margins), so that the chip's text
        // sits on the same line as the words around it.
        constexpr int innerVertical = 2;
        return {std::max(textWidth, 3 * fontMetrics().averageCharWidth()), fontMetrics().height() + innerVertical};
    }
};

QLabel* word(const QString& text, QWidget* parent, Qt::TextFormat format = Qt::PlainText)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(format);
    label->setText(text);
    label->setContentsMargins(0, wordPadding, 0, wordPadding);
    return label;
}

} // namespace

EventConfigurationView::EventConfigurationView(EventConfiguration* eventConfiguration, ColourScheme* colourScheme,
                                               QWidget* parent)
    : QWidget(parent)
    , m_eventConfiguration(eventConfiguration)
    , m_colourScheme(colourScheme)
    , m_flow(new FlowLayout(this))
{
    Q_ASSERT(eventConfiguration && colourScheme);
    const QString name = eventConfiguration->name();
    setObjectName(QStringLiteral("eventConfigurationView ") + name);

    auto* ifWord = word(tr("If"), this);
    auto* subject = word(QStringLiteral("<b>%1</b>%2")
                             .arg(name.toHtmlEscaped(), (tr("'s ") + eventConfiguration->field()).toHtmlEscaped()),
                         this, Qt::RichText);
    subject->setObjectName(QStringLiteral("ruleSubject"));
    auto* matches = word(tr("matches"), this);
    m_patternChip = makeChip(m_patternField, m_patternCaution, "pattern", tr("Pattern of %1").arg(name));
    auto* create = word(tr("create"), this);
    m_templateChip = makeChip(m_templateField, m_templateCaution, "template", tr("Template of %1").arg(name));
    m_patternCaution->setToolTip(tr("This pattern is not a valid regular expression"));
    m_templateCaution->setToolTip(tr("This template names a group that the pattern does not have"));

    for (QWidget* item : {static_cast<QWidget*>(ifWord), static_cast<QWidget*>(subject), static_cast<QWidget*>(matches),
                          m_patternChip, static_cast<QWidget*>(create), m_templateChip})
        m_flow->addWidget(item);
    setTabOrder(m_patternField, m_templateField);

    // Every change changes the rule at once, typed or set by a screen reader or dictation tool; the rule's change
    // notice brings the marks up to date. Text the rule itself put there is already the rule's.
    connect(m_patternField, &QLineEdit::textChanged, m_eventConfiguration, &EventConfiguration::setPattern);
    connect(m_templateField, &QLineEdit::textChanged, m_eventConfiguration, &EventConfiguration::setTemplateText);
    connect(m_patternField, &QLineEdit::returnPressed, this, &EventConfigurationView::commit);
    connect(m_templateField, &QLineEdit::returnPressed, this, &EventConfigurationView::commit);
    connect(m_eventConfiguration, &EventConfiguration::changed, this, &EventConfigurationView::syncFields);
    connect(m_colourScheme, &ColourScheme::changed, this, &EventConfigurationView::updateColours);
    connect(m_flow, &FlowLayout::totalHeightChanged, this, [this] { updateGeometry(); });

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    syncFields();
    updateColours();
}

QWidget* EventConfigurationView::makeChip(QLineEdit*& field, QLabel*& caution, const char* name,
                                          const QString& accessibleName)
{
    auto* chip = new QWidget(this);
    chip->setObjectName(QLatin1String(name) + QStringLiteral("Chip"));
    chip->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(chipPadding, chipPadding, chipPadding, chipPadding);
    row->setSpacing(2);

    field = new ChipField(chip);
    field->setObjectName(QLatin1String(name) + QStringLiteral("Field"));
    field->setAccessibleName(accessibleName);
    row->addWidget(field, 1, Qt::AlignVCenter);

    caution = new QLabel(chip);
    caution->setObjectName(QLatin1String(name) + QStringLiteral("Caution"));
    caution->setFixedSize(cautionSize, cautionSize);
    caution->setPixmap(
        Images::pixmap(QStringLiteral("Caution Colour"), QSize(cautionSize, cautionSize), devicePixelRatioF()));
    caution->hide();
    row->addWidget(caution, 0, Qt::AlignVCenter);
    return chip;
}

int EventConfigurationView::totalHeight() const
{
    return m_flow->totalHeight();
}

bool EventConfigurationView::patternCompiles(const QString& pattern)
{
    return RuleTemplate::checkPattern(pattern).isSuccess();
}

void EventConfigurationView::syncFields()
{
    const QString pattern = m_eventConfiguration->pattern();
    const QString templateText = m_eventConfiguration->templateText();
    // Only a change from elsewhere is written back, so typing keeps its cursor.
    if (m_patternField->text() != pattern)
        m_patternField->setText(pattern);
    if (m_templateField->text() != templateText)
        m_templateField->setText(templateText);

    const bool patternUsable = patternCompiles(pattern);
    const bool templateUsable = m_eventConfiguration->validate().isSuccess();
    m_patternCaution->setVisible(!patternUsable);
    m_templateCaution->setVisible(!templateUsable);
    m_patternField->setAccessibleDescription(patternUsable ? QString() : m_patternCaution->toolTip());
    m_templateField->setAccessibleDescription(templateUsable ? QString() : m_templateCaution->toolTip());
    m_patternChip->updateGeometry();
    m_templateChip->updateGeometry();
}

QString EventConfigurationView::cautionReason() const
{
    if (const Result<void> compiled = RuleTemplate::checkPattern(m_eventConfiguration->pattern()); compiled.isFailure())
        return compiled.error().message();
    if (const Result<void> valid = m_eventConfiguration->validate(); valid.isFailure())
        return valid.error().message();
    return {};
}

void EventConfigurationView::commit()
{
    if (const QString reason = cautionReason(); !reason.isEmpty()) {
        QTextStream(stdout) << reason << '\n';
        Q_EMIT refused(reason);
        return;
    }
    m_eventConfiguration->save();
    Q_EMIT saved();
}

void EventConfigurationView::resizeEvent(QResizeEvent* event)
{
    // A chip is never wider than a wrapped line can hold.
    const int maximum = std::max(0, width() - int(WrapperContext::leading));
    m_patternChip->setMaximumWidth(maximum);
    m_templateChip->setMaximumWidth(maximum);
    QWidget::resizeEvent(event);
}

void EventConfigurationView::updateColours()
{
    const QColor background = m_colourScheme->headerBackground().toQColor();
    const QColor text = m_colourScheme->headerText().toQColor();
    for (QWidget* chip : {m_patternChip, m_templateChip}) {
        QPalette colours;
        colours.setColor(QPalette::Window, background);
        colours.setColor(QPalette::WindowText, text);
        colours.setColor(QPalette::Base, Qt::transparent);
        colours.setColor(QPalette::Text, text);
        chip->setPalette(colours);
    }
}

} // namespace ledgerly
