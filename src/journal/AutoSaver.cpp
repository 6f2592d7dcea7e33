#include "journal/AutoSaver.h"

#include "core/Clock.h"
#include "journal/EntryContext.h"

namespace ledgerly {

AutoSaver::AutoSaver(EntryContext* context, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_clock(&clock)
{
    connect(m_context, &EntryContext::changed, this, &AutoSaver::noteChange);
}

void AutoSaver::noteChange()
{
    // Only the deadline moves with each keystroke; the call waiting on the clock looks at it when it comes.
    m_due = m_clock->currentDateTime().addMSecs(quietMilliseconds);
    if (m_waiting)
        return;
    m_waiting = true;
    m_clock->callAt(m_due, this, [this] { saveIfQuiet(); });
}

void AutoSaver::saveIfQuiet()
{
    if (m_clock->currentDateTime() < m_due) {
        m_clock->callAt(m_due, this, [this] { saveIfQuiet(); });
        return;
    }
    m_waiting = false;
    if (!m_context->hasChanges())
        return; // saved meanwhile (the panel closed)
    if (Result<void> saved = m_context->save(); saved.isFailure())
        Q_EMIT saveFailed(saved.error().message());
}

} // namespace ledgerly
