#include "views/AlertSheet.h"

#include "journal/AlertContext.h"
#include "views/Accessibility.h"
#include "views/IconButton.h"
#include "views/theme/Constants.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

namespace ledgerly {

namespace {

// The padding around the message and around the button row.
constexpr int contentPadding = 16;
constexpr qreal panelRadius = 10;

} // namespace

AlertSheet::AlertSheet(AlertContext* context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_panel(new QWidget(this))
    , m_scroll(new QScrollArea(m_panel))
    , m_text(new QLabel(m_scroll))
    , m_dismiss(new IconButton(QStringLiteral("Check Mark Colour"),
                               QSize(Constants::largeIconWidth, Constants::largeIconHeight), 5, m_panel))
{
    Q_ASSERT(context);
    Q_ASSERT(parent);
    setObjectName(QStringLiteral("alertSheet"));
    // An alert to screen readers: they speak it when it shows, wherever the focus was.
    Accessibility::setRole(this, QAccessible::AlertMessage);
    setAccessibleName(tr("Alert"));
    m_panel->setObjectName(QStringLiteral("alertPanel"));

    // The message is shown as written: never taken for markup, long lines wrap, and it can be copied.
    m_text->setObjectName(QStringLiteral("alertMessage"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setContextMenuPolicy(Qt::DefaultContextMenu);

    // A message longer than the panel scrolls instead of being cut off.
    m_scroll->setObjectName(QStringLiteral("alertScroll"));
    m_scroll->setWidget(m_text);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_text->setAutoFillBackground(false);

    m_dismiss->setObjectName(QStringLiteral("dismissButton"));
    m_dismiss->setLabel(tr("Dismiss"));
    connect(m_dismiss, &QAbstractButton::clicked, m_context, &AlertContext::clear);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(contentPadding, contentPadding, contentPadding, contentPadding);
    buttonRow->addStretch();
    buttonRow->addWidget(m_dismiss, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* textRow = new QHBoxLayout;
    textRow->setContentsMargins(contentPadding, contentPadding, contentPadding, 0);
    textRow->addWidget(m_scroll);
    column->addLayout(textRow, 1);
    column->addLayout(buttonRow);

    setFocusPolicy(Qt::NoFocus);
    parent->installEventFilter(this);
    connect(m_context, &AlertContext::messageChanged, this, &AlertSheet::sync);
    hide();
    sync();
}

QString AlertSheet::shownText() const
{
    return isVisibleTo(parentWidget()) ? m_text->text() : QString();
}

void AlertSheet::sync()
{
    const std::optional<QString>& message = m_context->message();
    if (!message) {
        if (!isHidden()) {
            hide();
            if (m_previousFocus)
                m_previousFocus->setFocus(Qt::OtherFocusReason);
            m_previousFocus = nullptr;
        }
        return;
    }

    m_text->setText(*message);
    m_scroll->verticalScrollBar()->setValue(0);
    setAccessibleDescription(*message);
    if (isHidden()) {
        QWidget* focused = QApplication::focusWidget();
        m_previousFocus = focused && !isAncestorOf(focused) ? focused : nullptr;
        setGeometry(parentWidget()->rect());
        placePanel();
        show();
    } else {
        // A new message in the sheet already up: shown again as far as screen readers can tell, so they speak it.
        QAccessibleEvent shownAgain(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shownAgain);
    }
    raise();
    m_dismiss->setFocus(Qt::OtherFocusReason);

    QAccessibleEvent announcement(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
}

void AlertSheet::placePanel()
{
    // A parent narrower or lower than the panel (never the popover) still shows all of it.
    const QSize size(std::min(panelWidth, width()), std::min(panelHeight, height()));
    m_panel->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

bool AlertSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            placePanel();
        } else if (event->type() == QEvent::ChildAdded && !isHidden()) {
            // Content added to the parent after the sheet must not cover it.
            raise();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AlertSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 96));

    const QRectF panel = QRectF(m_panel->geometry());
    // A soft shadow: a few widening, fading outlines under the panel.
    painter.setPen(Qt::NoPen);
    for (int i = 6; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, 10));
        painter.drawRoundedRect(panel.adjusted(-i, -i + 2, i, i + 2), panelRadius + i, panelRadius + i);
    }
    painter.setBrush(palette().color(QPalette::Window));
    painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
    painter.drawRoundedRect(panel.adjusted(0.25, 0.25, -0.25, -0.25), panelRadius, panelRadius);
}

void AlertSheet::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_context->clear();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void AlertSheet::mousePressEvent(QMouseEvent* event)
{
    // The dimmed content underneath is out of reach while the sheet is shown.
    event->accept();
}

bool AlertSheet::focusNextPrevChild(bool next)
{
    // Tab cycles through the sheet's own controls; the content underneath is out of reach.
    QWidget* current = QApplication::focusWidget();
    if (!current || !isAncestorOf(current)) {
        m_dismiss->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    QWidget* candidate = current;
    do {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    } while (candidate != current && !(isAncestorOf(candidate) && candidate->isVisible() && candidate->isEnabled() &&
                                       (candidate->focusPolicy() & Qt::TabFocus)));
    candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace ledgerly
