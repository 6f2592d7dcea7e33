#include "journal/Task.h"

#include "journal/EntryContext.h"

namespace ledgerly {

Task::Task(EntryContext* context)
    : m_context(context)
{}

void Task::touch(Unsaved what)
{
    m_unsaved |= what;
    m_context->markUpdated(this);
    Q_EMIT changed();
}

void Task::setId(const QUuid& id)
{
    if (m_id == id)
        return;
    m_id = id;
    touch(OtherUnsaved);
}

void Task::setDate(const QDateTime& date)
{
    if (m_date == date && m_date.isValid() == date.isValid())
        return;
    m_date = date;
    m_day = date.isValid() ? dayStart(date) : DayKey();
    touch(OtherUnsaved);
}

void Task::setLabel(const std::optional<QString>& label)
{
    if (m_label == label)
        return;
    m_label = label;
    touch(OtherUnsaved);
}

void Task::setOrigin(const std::optional<QString>& origin)
{
    if (m_origin == origin)
        return;
    m_origin = origin;
    touch(OtherUnsaved);
}

void Task::setMeeting(const std::optional<QString>& meeting)
{
    if (m_meeting == meeting)
        return;
    m_meeting = meeting;
    touch(OtherUnsaved);
}

void Task::setText(const std::optional<QString>& text)
{
    if (m_text == text)
        return;
    m_text = text;
    touch(TextUnsaved);
}

void Task::setBinned(bool binned)
{
    if (m_binned == binned)
        return;
    m_binned = binned;
    touch(OtherUnsaved);
}

} // namespace ledgerly
