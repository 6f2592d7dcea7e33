#pragma once

#include <QCalendarWidget>
#include <QDate>
#include <QSet>

namespace ledgerly {

// The day view's month grid: days after today read as unavailable, and days that have entries carry a dot
// under their number (and bold digits, for those who do not see the dot).
class DayCalendar final : public QCalendarWidget
{
    Q_OBJECT
public:
    explicit DayCalendar(QWidget* parent = nullptr);

    // The last day that may be chosen; later ones are faded.
    void setToday(QDate today);
    // Replaces the days marked as having entries.
    void setMarkedDays(const QSet<QDate>& days);
    bool isMarked(QDate day) const { return m_marked.contains(day); }

    // The month bar's and the weekend's colours: chevrons of background on the bar, weekend days in text.
    void setColours(const QColor& background, const QColor& text);

    // The first and last day the grid can show for the month on display (six weeks around it).
    QDate firstDayShown() const;
    QDate lastDayShown() const;

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;
    void changeEvent(QEvent* event) override;

private:
    void updateFormats();

    QDate m_today;
    QSet<QDate> m_marked;
};

} // namespace ledgerly
