#pragma once

#include "journal/DayRange.h"

#include <QString>
#include <Qt>

class QClipboard;
class QMimeData;

namespace ledgerly {

class TaskStore;

// Puts the shown day, or its week, on the clipboard: as plain text for anything that takes text, and as
// HTML (a heading and a bulleted list) for mails, documents and chats, or as Markdown.
class DayCopier final
{
public:
    // Neither is owned.
    DayCopier(TaskStore* taskStore, QClipboard* clipboard);

    // text/plain: the day's summary, exactly as it has always been copied; text/html: the same as a list.
    void copyDay();
    // text/plain and text/markdown: the day as Markdown.
    void copyDayAsMarkdown();
    // The days of the shown day's week (as firstDayOfWeek starts it) that have entries, oldest first, under
    // their dates: text/plain and text/html. Returns the first and the last day copied.
    DayRange copyWeek(Qt::DayOfWeek firstDayOfWeek);
    // "7–11 December", "30 November – 4 December", with the years when they differ.
    static QString rangeName(const DayRange& range);
    // Whether the week has an entry to copy.
    bool weekHasEntries(Qt::DayOfWeek firstDayOfWeek) const;

private:
    void put(QMimeData* data);

    TaskStore* m_taskStore;
    QClipboard* m_clipboard;
};

} // namespace ledgerly
