#include "views/DayCalendar.h"

#include "views/Images.h"

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QTextCharFormat>
#include <QToolButton>

namespace ledgerly {

DayCalendar::DayCalendar(QWidget* parent)
    : QCalendarWidget(parent)
{
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    setGridVisible(false);
    setDateEditEnabled(false);
    setMinimumSize(320, 240);
    connect(this, &QCalendarWidget::currentPageChanged, this, &DayCalendar::updateFormats);
}

void DayCalendar::setToday(QDate today)
{
    m_today = today;
    setMaximumDate(today);
    updateFormats();
}

void DayCalendar::setMarkedDays(const QSet<QDate>& days)
{
    if (days == m_marked)
        return;
    m_marked = days;
    updateFormats();
}

void DayCalendar::setColours(const QColor& background, const QColor& text)
{
    QTextCharFormat weekend;
    weekend.setForeground(text);
    setWeekdayTextFormat(Qt::Saturday, weekend);
    setWeekdayTextFormat(Qt::Sunday, weekend);
    // Plain chevrons in the month bar's colours instead of the style's coloured icons; the buttons are the
    // widget's own, found by the names it gives them.
    for (const bool previous : {true, false}) {
        const char* name = previous ? "qt_calendar_prevmonth" : "qt_calendar_nextmonth";
        if (auto* arrow = findChild<QToolButton*>(QLatin1String(name)))
            arrow->setIcon(
                QIcon(Images::arrow(background, previous ? Qt::LeftArrow : Qt::RightArrow, devicePixelRatioF())));
    }
}

QDate DayCalendar::firstDayShown() const
{
    // The grid starts in the week of the first, or a week earlier when the first opens a week.
    return QDate(yearShown(), monthShown(), 1).addDays(-7);
}

QDate DayCalendar::lastDayShown() const
{
    return QDate(yearShown(), monthShown(), 1).addDays(6 * 7);
}

void DayCalendar::paintCell(QPainter* painter, const QRect& rect, QDate date) const
{
    QCalendarWidget::paintCell(painter, rect, date);
    if (!m_marked.contains(date))
        return;
    const bool selected = date == selectedDate();
    QColor dot = palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
    if (date.month() != monthShown())
        dot.setAlphaF(0.35);
    const qreal radius = qMax(1.5, rect.height() / 14.0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(dot);
    painter->drawEllipse(QPointF(rect.center().x() + 0.5, rect.bottom() - radius * 2), radius, radius);
    painter->restore();
}

void DayCalendar::changeEvent(QEvent* event)
{
    QCalendarWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateFormats();
}

void DayCalendar::updateFormats()
{
    QColor faded = palette().color(QPalette::Text);
    faded.setAlphaF(0.35);
    setDateTextFormat(QDate(), QTextCharFormat()); // clears every earlier date format
    for (QDate day = firstDayShown(); day <= lastDayShown(); day = day.addDays(1)) {
        QTextCharFormat format;
        if (m_today.isValid() && day > m_today)
            format.setForeground(faded);
        if (m_marked.contains(day))
            format.setFontWeight(QFont::Bold);
        if (!format.properties().isEmpty())
            setDateTextFormat(day, format);
    }
}

} // namespace ledgerly
