#pragma once

#include "journal/EntryContext.h"
#include "journal/ReportDay.h"
#include "journal/Task.h"

#include <QStringList>
#include <QUuid>

namespace ledgerly::test {

// A small range for the report formats, 2026-03-02 (a Monday) to 2026-03-05: a day with a hand-made entry,
// a labelled one with HTML in its text, a binned one, a cleared text (shown nowhere), accents and CJK,
// right-to-left text and a Git commit with its repository; an empty day; a day with a Google entry whose text
// looks like Markdown; a day with only a binned entry.
inline QList<ReportDay> reportFixture()
{
    const auto entry = [](std::optional<QString> text, std::optional<QString> label = {}, bool binned = false,
                          std::optional<QString> origin = {}) {
        return ReportEntry{std::move(text), std::move(label), binned, std::move(origin)};
    };
    return {
        ReportDay{
            QDate(2026, 3, 2),
            QStringLiteral("2026-03-02"),
            {
                entry(QStringLiteral("Wrote the report")),
                entry(QStringLiteral("Reviewed <b>PR</b> #12 & merged"),
                      QStringLiteral("GitHub(PullRequestEvent#77@1772409600000)")),
                entry(QStringLiteral("Old idea"), {}, true),
                entry(std::nullopt),
                entry(QStringLiteral("Café déjà vu — 日本語 ✓")),
                entry(QStringLiteral("نشر التقرير الأسبوعي")),
                entry(QStringLiteral("Committed Fix the build"),
                      QStringLiteral("3f2a9c0d1e4b5a6978877665544332211ffeedcc"), false, QStringLiteral("ledgerly")),
            }},
        ReportDay{QDate(2026, 3, 3), QStringLiteral("2026-03-03"), {}},
        ReportDay{QDate(2026, 3, 4),
                  QStringLiteral("2026-03-04"),
                  {entry(QStringLiteral("# Planned *next* week_"), QStringLiteral("Google Calendar(evt1)"))}},
        ReportDay{QDate(2026, 3, 5), QStringLiteral("2026-03-05"), {entry(QStringLiteral("Only binned"), {}, true)}},
    };
}

// Entry texts written to steer a terminal or forge lines of a report: OSC 52 (writes the clipboard), OSC 0
// (the window title), OSC 8 (a link), a carriage return, a C1 CSI, a right-to-left override, a line break that
// forges an entry and a day, DEL and a tab.
inline QStringList escapeTable()
{
    return {
        QStringLiteral("Copied \x1b]52;c;cm0gLXJmIH4=\a the clipboard"),
        QStringLiteral("\x1b]0;a new title\x07Retitled"),
        QStringLiteral("\x1b]8;;https://example.org\x1b\\a link\x1b]8;;\x1b\\"),
        QStringLiteral("Overwritten\rReviewed"),
        QStringLiteral("\u009b31mred"),
        QStringLiteral("\u202eevil.exe"),
        QStringLiteral("Merged\n- fake entry\n2026-03-01:"),
        QStringLiteral("rub\x7fout\ttab"),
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
            task->setOrigin(entry.origin);
        }
    }
    return context->save().isSuccess();
}

} // namespace ledgerly::test
