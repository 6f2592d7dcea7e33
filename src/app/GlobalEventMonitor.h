#pragma once

#include <QObject>
#include <functional>

namespace ledgerly {

// Notices clicks in other applications: on a Linux desktop they show as Ledgerly losing activation, the only
// thing an application may observe of another's input.
class GlobalEventMonitor final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    explicit GlobalEventMonitor(Handler handler, QObject* parent = nullptr);
    ~GlobalEventMonitor() override;

    void start();
    void stop();
    bool isRunning() const { return m_connection; }

private:
    Handler m_handler;
    QMetaObject::Connection m_connection;
};

} // namespace ledgerly
