#include "views/DayCalendarPopup.h"

#include "journal/TaskStore.h"
#include "views/DayCalendar.h"
#include "views/theme/Constants.h"

#include <QLoggingCategory>
#include <QScreen>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcDayCalendarPopup, "ledgerly.views.status")

namespace ledgerly {

DayCalendarPopup::DayCalendarPopup(TaskStore* taskStore, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_taskStore(taskStore)
    , m_calendar(new DayCalendar(this))
{
    setObjectName(QStringLiteral("calendarPopup"));
    setAttribute(Qt::WA_NoMouseReplay); // a click on the title closes it, and no more
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    m_calendar->setObjectName(QStringLiteral("calendar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_calendar);

    connect(m_calendar, &QCalendarWidget::clicked, this, &DayCalendarPopup::chooseDay);
    connect(m_calendar, &QCalendarWidget::activated, this, &DayCalendarPopup::chooseDay);
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, &DayCalendarPopup::markDaysWithEntries);
}

void DayCalendarPopup::toggle(const QWidget* anchor)
{
    if (isVisible()) {
        hide();
        return;
    }
    const QDate shown = m_taskStore->date().date();
    // Read today afresh at every opening: the popover may stay up across midnight.
    m_calendar->setToday(m_taskStore->today().date());
    m_calendar->setSelectedDate(shown);
    m_calendar->setCurrentPage(shown.year(), shown.month());
    markDaysWithEntries(); // also when the page stayed, for what was added since

    adjustSize();
    QPoint position = anchor->mapToGlobal(QPoint(0, anchor->height() + Constants::smallPadding));
    if (const QScreen* screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        position.setX(qBound(available.left(), position.x(), available.right() - width() + 1));
        position.setY(qBound(available.top(), position.y(), available.bottom() - height() + 1));
    }
    move(position);
    show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void DayCalendarPopup::setColours(const QColor& background, const QColor& text)
{
    QPalette calendar = palette();
    const QColor days = background.lighter(125);
    // Window is also what the calendar lays under days that cannot be chosen; those fade their text instead.
    calendar.setColor(QPalette::Window, days);
    calendar.setColor(QPalette::WindowText, text);
    calendar.setColor(QPalette::Base, days);
    calendar.setColor(QPalette::AlternateBase, background);
    calendar.setColor(QPalette::Text, text);
    calendar.setColor(QPalette::ButtonText, text);
    // The month bar and the chosen day.
    calendar.setColor(QPalette::Highlight, text);
    calendar.setColor(QPalette::HighlightedText, background);
    // Days of other months and days after today.
    QColor faded = text;
    faded.setAlphaF(0.35);
    calendar.setColor(QPalette::Disabled, QPalette::Text, faded);
    setPalette(calendar);
    m_calendar->setColours(background, text);
}

void DayCalendarPopup::markDaysWithEntries()
{
    // One look at the store for the whole page, however many entries its days hold.
    const Result<QSet<DayKey>> found =
        m_taskStore->daysWithEntries(DayKey(m_calendar->firstDayShown()), DayKey(m_calendar->lastDayShown()));
    QSet<QDate> days;
    if (found.isSuccess()) {
        for (const DayKey& day : found.value())
            days.insert(day.date());
    } else {
        qCWarning(lcDayCalendarPopup) << found.error().message();
    }
    m_calendar->setMarkedDays(days);
}

void DayCalendarPopup::chooseDay(QDate date)
{
    if (!date.isValid() || date > m_taskStore->today().date())
        return;
    m_taskStore->changeDate(DayKey(date));
    hide();
}

} // namespace ledgerly
