#pragma once

#include "journal/EntryContext.h"
#include "journal/ReportDay.h"
#include "journal/Task.h"

#include <QUuid>

namespace ledgerly::test {

// A small range for the report formats, 2026-03-02 (a Monday) to 2026-03-05: a day with a hand-made entry,
// a labelled one with HTML in its text, a binned one, a cleared text, accents and CJK, and right-to-left
// text; an empty day; a day with a Google entry whose text looks like Markdown; a day with only a binned entry.
inline QList<ReportDay> reportFixture()
{
    const auto entry = [](std::optional<QString> text, std::optional<QString> label = {}, bool binned = false) {
        return ReportEntry{std::move(text), std::move(label), binned};
    };
    return {
        ReportDay{QDate(2026, 3, 2),
                  QStringLiteral("2026-03-02"),
                  {
                      entry(QStringLiteral("Wrote the report")),
                      entry(QStringLiteral("Reviewed <b>PR</b> #12 & merged"),
                            QStringLiteral("GitHub(PullRequestEvent#77@1772409600000)")),
                      entry(QStringLiteral("Old idea"), {}, true),
                      entry(std::nullopt),
                      entry(QStringLiteral("Café déjà vu — 日本語 ✓")),
                      entry(QStringLiteral("نشر التقرير الأسبوعي")),
                  }},
        ReportDay{QDate(2026, 3, 3), QStringLiteral("2026-03-03"), {}},
        ReportDay{QDate(2026, 3, 4),
                  QStringLiteral("2026-03-04"),
                  {entry(QStringLiteral("# Planned *next* week_"), QStringLiteral("Google Calendar(evt1)"))}},
        ReportDay{QDate(2026, 3, 5), QStringLiteral("2026-03-05"), {entry(QStringLiteral("Only binned"), {}, true)}},
    };
}

// Writes days into the store of context, each entry an hour after the one before it from 09:00 local time,
// and saves. Entries are inserted last first, so only the store's date order puts them right.
inline bool saveReportFixture(EntryContext* context, const QList<ReportDay>& days)
{
    for (const ReportDay& day : days) {
        for (qsizetype i = day.entries.size() - 1; i >= 0; --i) {
            const ReportEntry& entry = day.entries.at(i);
            Task* task = context->insertTask();
            task->setId(QUuid::createUuid());
            task->setDate(QDateTime(day.date, QTime(9 + int(i), 0), Qt::LocalTime));
            task->setLabel(entry.label);
            task->setText(entry.text);
            task->setBinned(entry.binned);
        }
    }
    return context->save().isSuccess();
}

} // namespace ledgerly::test
