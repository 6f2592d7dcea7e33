#pragma once

#include <QObject>
#include <QTimer>

namespace ledgerly {

// Tells when a system tray appears (a panel started after Ledgerly, a tray extension switched on). Qt has no
// signal for it, so this asks now and then while there is none.
class TrayWatcher final : public QObject
{
    Q_OBJECT
public:
    explicit TrayWatcher(QObject* parent = nullptr);

    // Starts asking; stops by itself once the tray is there.
    void start();

Q_SIGNALS:
    void trayAvailable();

private:
    void check();

    QTimer m_timer;
};

} // namespace ledgerly
