#include "views/DayCopier.h"

#include "journal/ReportFormatter.h"
#include "journal/TaskList.h"
#include "journal/TaskReport.h"
#include "journal/TaskStore.h"

#include <QClipboard>
#include <QLocale>
#include <QMimeData>
#include <algorithm>

namespace ledgerly {

namespace {

using Format = ReportFormatter::Format;

// Some applications read HTML from the clipboard in a legacy encoding unless told.
QString htmlDocument(const QString& fragment)
{
    return QStringLiteral("<meta charset=\"utf-8\">") + fragment;
}

} // namespace

DayCopier::DayCopier(TaskStore* taskStore, QClipboard* clipboard)
    : m_taskStore(taskStore)
    , m_clipboard(clipboard)
{}

void DayCopier::copyDay()
{
    const QString title = m_taskStore->dayTitle();
    const ReportDay day = TaskReport::ofList(*m_taskStore->taskList(), m_taskStore->date().date(), title);
    ReportFormatter::Options options;
    options.keepEmptyDays = true; // the heading alone, as the plain text has it
    auto* data = new QMimeData;
    data->setText(m_taskStore->taskList()->summary(title));
    data->setHtml(htmlDocument(ReportFormatter::format({day}, Format::Html, options)));
    put(data);
}

void DayCopier::copyDayAsMarkdown()
{
    const ReportDay day =
        TaskReport::ofList(*m_taskStore->taskList(), m_taskStore->date().date(), m_taskStore->dayTitle());
    ReportFormatter::Options options;
    options.keepEmptyDays = true;
    const QString markdown = ReportFormatter::format({day}, Format::Markdown, options);
    auto* data = new QMimeData;
    data->setText(markdown);
    data->setData(QStringLiteral("text/markdown"), markdown.toUtf8());
    put(data);
}

DayRange DayCopier::copyWeek(Qt::DayOfWeek firstDayOfWeek)
{
    const QList<ReportDay> week = TaskReport::weekOf(*m_taskStore, firstDayOfWeek);
    auto* data = new QMimeData;
    data->setText(ReportFormatter::format(week, Format::Text, {}));
    data->setHtml(htmlDocument(ReportFormatter::format(week, Format::Html, {})));
    put(data);
    QDate first, last;
    for (const ReportDay& day : week) {
        if (std::any_of(day.entries.cbegin(), day.entries.cend(),
                        [](const ReportEntry& entry) { return ReportFormatter::isShown(entry, {}); })) {
            first = first.isValid() ? first : day.date;
            last = day.date;
        }
    }
    return DayRange(first, last);
}

QString DayCopier::rangeName(const DayRange& range)
{
    const QLocale locale;
    const QDate first = range.first();
    const QDate last = range.last();
    const QString lastName = QStringLiteral("%1 %2").arg(last.day()).arg(locale.monthName(last.month()));
    if (first == last)
        return lastName;
    if (first.year() != last.year()) {
        return QStringLiteral("%1 %2 %3 \u2013 %4 %5")
            .arg(first.day())
            .arg(locale.monthName(first.month()))
            .arg(first.year())
            .arg(lastName)
            .arg(last.year());
    }
    if (first.month() != last.month())
        return QStringLiteral("%1 %2 \u2013 %3").arg(first.day()).arg(locale.monthName(first.month()), lastName);
    return QStringLiteral("%1\u2013%2").arg(first.day()).arg(lastName);
}

bool DayCopier::weekHasEntries(Qt::DayOfWeek firstDayOfWeek) const
{
    return !ReportFormatter::format(TaskReport::weekOf(*m_taskStore, firstDayOfWeek), Format::Text, {}).isEmpty();
}

void DayCopier::put(QMimeData* data)
{
    m_clipboard->clear();
    m_clipboard->setMimeData(data); // the clipboard owns it from here
}

} // namespace ledgerly
