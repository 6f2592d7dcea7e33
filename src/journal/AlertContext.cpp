#include "journal/AlertContext.h"

#include <QThread>

namespace ledgerly {

AlertContext::AlertContext(QObject* parent)
    : QObject(parent)
{}

void AlertContext::setMessage(const std::optional<QString>& message)
{
    // Writers on other threads (the pull's handlers) hand the message over through GuiThread.
    Q_ASSERT_X(QThread::currentThread() == thread(), "AlertContext::setMessage", "called off the GUI thread");
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

} // namespace ledgerly
