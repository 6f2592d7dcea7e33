#pragma once

#include "journal/DayKey.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <cstddef>
#include <optional>

namespace ledgerly {

class EntryContext;

// One done entry: a record of the entry store, living in a EntryContext from its creation until it
// is deleted. Every change is tracked by the context and written at its next save. The context owns it, not as
// its QObject parent: the child list and its events cost every row of a day's fetch.
class Task final : public QObject
{
    Q_OBJECT
public:
    QUuid id() const { return m_id; }
    // The moment the entry stands for; entries of a day are sorted by it.
    QDateTime date() const { return m_date; }
    // The day the entry belongs to: always the day of date, written together with it.
    DayKey day() const { return m_day; }
    // The identity of the activity the entry came from; absent for entries added by hand.
    const std::optional<QString>& label() const { return m_label; }
    // The entry's text; absent once the user clears it. Readers treat absent as empty.
    const std::optional<QString>& text() const { return m_text; }
    bool binned() const { return m_binned; }
    // Where within its source a pulled entry came from, when its label does not say (a Git repository's
    // folder name); absent otherwise.
    const std::optional<QString>& origin() const { return m_origin; }
    // The meeting a pulled calendar entry stands for, as every calendar names it (its start and title), so
    // that another calendar's copy of the meeting gives no second entry; absent for anything else.
    const std::optional<QString>& meeting() const { return m_meeting; }

    void setId(const QUuid& id);
    // Sets date and, with it, day.
    void setDate(const QDateTime& date);
    void setLabel(const std::optional<QString>& label);
    void setText(const std::optional<QString>& text);
    void setBinned(bool binned);
    void setOrigin(const std::optional<QString>& origin);
    void setMeeting(const std::optional<QString>& meeting);

    // The record has been deleted from its context (and is waiting for the save that removes it).
    bool isDeleted() const { return m_deleted; }

Q_SIGNALS:
    // Fires after any attribute of the record changed.
    void changed();

private:
    friend class EntryContext;
    explicit Task(EntryContext* context);
    // What changed since the last save, so that a save writes only that.
    enum Unsaved : quint8
    {
        TextUnsaved = 1,
        OtherUnsaved = 2
    };
    void touch(Unsaved what);

    EntryContext* m_context;
    std::size_t m_slot = 0; // its place among the context's records
    qint64 m_rowId = 0;     // 0 until the record has been saved once
    QUuid m_id;
    QDateTime m_date;
    DayKey m_day;
    std::optional<QString> m_label;
    std::optional<QString> m_text;
    // The text's bytes as the file held them when last read or saved: a save writes over that text only, so
    // another machine's text that landed meanwhile is never overwritten unseen.
    std::optional<QByteArray> m_storedText;
    std::optional<QString> m_origin;
    std::optional<QString> m_meeting;
    bool m_binned = false;
    bool m_deleted = false;
    quint8 m_unsaved = 0;
};

} // namespace ledgerly
