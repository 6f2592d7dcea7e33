#include "views/DayTitleButton.h"

#include "views/theme/Colour.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace ledgerly {

namespace {

// Where the text starts (the style sheet's border and padding), the gap before the chevron, and its size.
constexpr int textInset = 4;
constexpr int gap = 8;
constexpr int chevronWidth = 10;
constexpr qreal chevronHeight = 5.5;
// How far the font may shrink before words are cut, and the narrowest the button becomes.
constexpr qreal smallestScale = 0.75;
constexpr int minimumTextWidth = 60;

} // namespace

DayTitleButton::DayTitleButton(QWidget* parent)
    : QPushButton(parent)
    , m_fullFont(font())
{
    // As wide as the whole title where there is room, narrower where there is not.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFlat(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(tr("Choose day"));
}

void DayTitleButton::setColours(const QColor& text, const QColor& ring)
{
    // A button only for the calendar: no bezel, and a ring only for keyboard focus.
    setStyleSheet(QStringLiteral("QPushButton { border: 2px solid transparent; border-radius: 6px; padding: 0px 2px; "
                                 "background: transparent; color: %1; text-align: left; outline: none; }"
                                 "QPushButton[keyboardFocus=\"true\"] { border-color: %2; }")
                      .arg(Colour::css(text), Colour::css(ring)));
}

void DayTitleButton::focusInEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    setKeyboardFocus(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                     reason == Qt::ShortcutFocusReason);
    QPushButton::focusInEvent(event);
}

void DayTitleButton::focusOutEvent(QFocusEvent* event)
{
    setKeyboardFocus(false);
    QPushButton::focusOutEvent(event);
}

void DayTitleButton::setKeyboardFocus(bool keyboard)
{
    if (property("keyboardFocus").toBool() == keyboard)
        return;
    setProperty("keyboardFocus", keyboard);
    style()->unpolish(this);
    style()->polish(this);
}

void DayTitleButton::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    m_title = title;
    updateGeometry();
    // The row makes room for the new title now, so that it never shows cut for the width of the old one.
    if (parentWidget() && parentWidget()->layout())
        parentWidget()->layout()->activate();
    fit();
}

int DayTitleButton::textWidth(const QFont& font, const QString& text) const
{
    return QFontMetrics(font).horizontalAdvance(text);
}

QSize DayTitleButton::sizeHint() const
{
    // Just the text and the chevron: the style's minimum width for push buttons would part them.
    const int width = textInset + textWidth(m_fullFont, m_title) + gap + chevronWidth + textInset;
    return {width, QPushButton::sizeHint().height()};
}

QSize DayTitleButton::minimumSizeHint() const
{
    return {std::min(sizeHint().width(), textInset + minimumTextWidth + gap + chevronWidth + textInset),
            sizeHint().height()};
}

void DayTitleButton::changeEvent(QEvent* event)
{
    // A font set from outside (the view's title font) is the full one; the smaller ones are fit's own.
    if (event->type() == QEvent::FontChange && !m_fitting) {
        m_fullFont = font();
        updateGeometry();
        fit();
    }
    QPushButton::changeEvent(event);
}

void DayTitleButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    fit();
}

void DayTitleButton::fit()
{
    const int room = width() - (textInset + gap + chevronWidth + textInset);
    QFont font = m_fullFont;
    QString shown = m_title;
    if (textWidth(font, shown) > room) {
        const qreal size = m_fullFont.pixelSize() > 0 ? m_fullFont.pixelSize() : m_fullFont.pointSizeF();
        const auto setSize = [&font](qreal value) {
            if (font.pixelSize() > 0)
                font.setPixelSize(qRound(value));
            else
                font.setPointSizeF(value);
        };
        // First a smaller font, a pixel at a time, down to three quarters of the full one.
        for (qreal step = size - 1; step >= size * smallestScale && textWidth(font, shown) > room; step -= 1)
            setSize(step);
        // Then whole words: the longest start of the title that fits, with an ellipsis.
        if (textWidth(font, shown) > room) {
            const QStringList words = m_title.split(QLatin1Char(' '));
            shown = words.first() + QStringLiteral("\u2026");
            for (qsizetype count = words.size() - 1; count > 0; --count) {
                QString start = QStringList(words.mid(0, count)).join(QLatin1Char(' '));
                while (start.endsWith(QLatin1Char(',')))
                    start.chop(1);
                if (textWidth(font, start + QStringLiteral("\u2026")) <= room) {
                    shown = start + QStringLiteral("\u2026");
                    break;
                }
            }
        }
    }
    m_fitting = true;
    setFont(font);
    m_fitting = false;
    if (text() != shown)
        setText(shown);
    // A title cut short is read whole in the tooltip.
    setToolTip(shown == m_title ? tr("Choose day") : tr("%1 (choose day)").arg(m_title));
}

void DayTitleButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::ButtonText), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal left = textInset + fontMetrics().horizontalAdvance(text()) + gap;
    const qreal right = left + chevronWidth;
    const qreal top = height() / 2.0 - chevronHeight / 2.0 + 1;
    painter.drawPolyline(
        QPolygonF{QPointF(left, top), QPointF((left + right) / 2, top + chevronHeight), QPointF(right, top)});
}

} // namespace ledgerly
