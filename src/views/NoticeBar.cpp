#include "views/NoticeBar.h"

#include "core/Clock.h"
#include "views/Announcer.h"
#include "views/theme/Colour.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <utility>

namespace ledgerly {

namespace {

// How long a deadline waits again while the user is on the bar.
constexpr int lingerMilliseconds = 1000;
constexpr qreal cornerRadius = 6;

} // namespace

NoticeBar::NoticeBar(const Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(&clock)
    , m_label(new QLabel(this))
    , m_undoButton(new QPushButton(tr("Undo"), this))
    , m_announcer(new Announcer(this))
{
    setObjectName(QStringLiteral("noticeBar"));
    m_label->setObjectName(QStringLiteral("noticeText"));
    m_label->setTextFormat(Qt::PlainText);
    m_undoButton->setObjectName(QStringLiteral("undoButton"));
    m_undoButton->setAutoDefault(false);
    m_undoButton->setCursor(Qt::PointingHandCursor);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(12);
    row->addWidget(m_label);
    row->addWidget(m_undoButton);

    connect(m_undoButton, &QPushButton::clicked, this, &NoticeBar::undo);
    // A text field being typed in keeps Ctrl+Z for its own undo; elsewhere in the window it reaches the bar,
    // which only answers while it is shown.
    auto* shortcut = new QShortcut(QKeySequence::Undo, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (isVisible() && canUndo() && m_action.actionLabel.isEmpty())
            undo();
    });
    setColours(QColor(0x33, 0x33, 0x33), Qt::white);
    if (parent)
        parent->installEventFilter(this);
    hide();
}

void NoticeBar::showNote(const QString& message)
{
    m_action = {};
    present(message, false);
}

void NoticeBar::offer(Undoable action)
{
    m_action = std::move(action);
    m_undoButton->setText(m_action.actionLabel.isEmpty() ? tr("Undo") : m_action.actionLabel);
    present(m_action.message, true);
}

void NoticeBar::dismiss()
{
    ++m_shown;
    m_action = {};
    // The keyboard user stays in the popover rather than losing the focus with the bar.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    if (hadFocus && parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
}

QString NoticeBar::message() const
{
    return isHidden() ? QString() : m_label->text();
}

void NoticeBar::setColours(const QColor& background, const QColor& text)
{
    m_background = background;
    QPalette colours = m_label->palette();
    colours.setColor(QPalette::WindowText, text);
    m_label->setPalette(colours);
    m_undoButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; font-weight: bold; "
                                               "border: 2px solid transparent; border-radius: 4px; padding: 2px 6px; }"
                                               "QPushButton:focus { border-color: %1; }")
                                    .arg(Colour::css(text)));
    update();
}

void NoticeBar::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}

bool NoticeBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void NoticeBar::place()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    const int margin = parent->style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    const QSize size = sizeHint().boundedTo(parent->size() - QSize(2 * margin, 2 * margin));
    setGeometry(QRect(QPoint(margin, parent->height() - margin - size.height()), size));
}

void NoticeBar::hideEvent(QHideEvent* event)
{
    // The popover closing ends the notice, and the chance to undo: the bar is not there when it opens again.
    ++m_shown;
    m_action = {};
    if (!isHidden())
        hide();
    QWidget::hideEvent(event);
}

void NoticeBar::present(const QString& message, bool undoable)
{
    m_label->setText(message);
    m_undoButton->setVisible(undoable);
    place();
    show();
    raise();
    m_announcer->announce(undoable ? tr("%1 \u2014 %2").arg(message, m_undoButton->text()) : message);
    expireLater(m_clock->currentDateTime().addMSecs(shownMilliseconds));
}

void NoticeBar::expireLater(const QDateTime& moment)
{
    const int shown = ++m_shown;
    m_clock->callAt(moment, this, [this, shown] {
        if (shown != m_shown)
            return;
        // Not while the user is on it: reading it, or about to press Undo.
        if (underMouse() || isAncestorOf(QApplication::focusWidget())) {
            expireLater(m_clock->currentDateTime().addMSecs(lingerMilliseconds));
            return;
        }
        dismiss();
    });
}

void NoticeBar::undo()
{
    Undoable action = std::exchange(m_action, {});
    dismiss();
    if (action.undo) {
        action.undo();
        Q_EMIT undone();
    }
}

} // namespace ledgerly
