#include "views/DayStepper.h"

#include "journal/TaskStore.h"
#include "views/Images.h"
#include "views/theme/Colour.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QToolButton>

namespace ledgerly {

namespace {

constexpr int buttonSize = 28;

QToolButton* stepButton(const QString& objectName, const QString& name, const QKeySequence& keys, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAccessibleName(name);
    button->setToolTip(QStringLiteral("%1 (%2)").arg(name, keys.toString(QKeySequence::NativeText)));
    button->setAutoRaise(true);
    // Keyboard users reach it with Tab; a click leaves the focus where it was (a field being typed in).
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(buttonSize);
    return button;
}

} // namespace

DayStepper::DayStepper(TaskStore* taskStore, QWidget* parent)
    : QWidget(parent)
    , m_taskStore(taskStore)
{
    setObjectName(QStringLiteral("dayStepper"));
    const QKeySequence previousKeys(Qt::ALT | Qt::Key_Left);
    const QKeySequence nextKeys(Qt::ALT | Qt::Key_Right);
    const QKeySequence todayKeys(Qt::ALT | Qt::Key_Home);
    m_previous = stepButton(QStringLiteral("previousDayButton"), tr("Previous day"), previousKeys, this);
    m_next = stepButton(QStringLiteral("nextDayButton"), tr("Next day"), nextKeys, this);
    m_today = stepButton(QStringLiteral("todayButton"), tr("Today"), todayKeys, this);
    m_today->setText(tr("Today"));
    m_today->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_previous->setFixedWidth(buttonSize);
    m_next->setFixedWidth(buttonSize);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(m_today);

    connect(m_previous, &QToolButton::clicked, this, &DayStepper::showPreviousDay);
    connect(m_next, &QToolButton::clicked, this, &DayStepper::showNextDay);
    connect(m_today, &QToolButton::clicked, this, &DayStepper::showToday);
    // The window's keys, wherever the focus is in it; they rest while the stepper is hidden (bin, other tabs).
    const std::pair<QKeySequence, void (DayStepper::*)()> keys[] = {
        {previousKeys, &DayStepper::showPreviousDay},
        {nextKeys, &DayStepper::showNextDay},
        {todayKeys, &DayStepper::showToday},
    };
    for (const auto& [sequence, step] : keys) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, step);
    }
    connect(m_taskStore, &TaskStore::changed, this, &DayStepper::updateButtons);
    setColours(palette().color(QPalette::ButtonText), palette().color(QPalette::Highlight));
    updateButtons();
}

void DayStepper::showPreviousDay()
{
    m_taskStore->changeDate(m_taskStore->date().addDays(-1));
}

void DayStepper::showNextDay()
{
    const DayKey next = m_taskStore->date().addDays(1);
    if (next <= m_taskStore->today())
        m_taskStore->changeDate(next);
}

void DayStepper::showToday()
{
    const DayKey today = m_taskStore->today();
    if (m_taskStore->date() != today)
        m_taskStore->changeDate(today);
}

QList<QWidget*> DayStepper::focusChain() const
{
    return {m_previous, m_next, m_today};
}

void DayStepper::updateButtons()
{
    // Today is read afresh: the panel may stay open across midnight.
    const bool beforeToday = m_taskStore->date() < m_taskStore->today();
    // A button that rests would drop the keyboard focus out of the panel's reach: it stays on the arrows.
    if (!beforeToday && (m_next->hasFocus() || m_today->hasFocus()))
        m_previous->setFocus(Qt::TabFocusReason);
    m_next->setEnabled(beforeToday);
    m_today->setEnabled(beforeToday);
}

void DayStepper::setColours(const QColor& text, const QColor& focusRing)
{
    QColor faded = text;
    faded.setAlphaF(0.35);
    QColor hover = text;
    hover.setAlphaF(0.12);
    for (const bool left : {true, false}) {
        // Sharp at 1x and 2x whichever screen the panel opens on; the icon picks the nearest.
        QIcon icon;
        for (const qreal ratio : {1.0, 2.0}) {
            icon.addPixmap(Images::arrow(text, left ? Qt::LeftArrow : Qt::RightArrow, ratio), QIcon::Normal);
            icon.addPixmap(Images::arrow(faded, left ? Qt::LeftArrow : Qt::RightArrow, ratio), QIcon::Disabled);
        }
        (left ? m_previous : m_next)->setIcon(icon);
    }
    // No bezel, like the other header controls; a ring only where the keyboard put the focus.
    setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; border-radius: 6px; padding: 0px 4px; "
                                 "color: %1; background: transparent; font-weight: bold; }"
                                 "QToolButton:hover { background: %2; }"
                                 "QToolButton:focus { border-color: %3; }"
                                 "QToolButton:disabled { color: %4; background: transparent; }")
                      .arg(Colour::css(text), Colour::css(hover), Colour::css(focusRing), Colour::css(faded)));
}

} // namespace ledgerly
