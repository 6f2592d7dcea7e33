#pragma once

#include <QObject>
#include <functional>

class QMouseEvent;

namespace ledgerly {

// Watches the mouse presses delivered to Ledgerly's own windows while it runs. The handler sees each
// press before its widget does and returns whether the press goes on to be delivered.
class LocalEventMonitor final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<bool(QMouseEvent*)>;

    // buttons: the mouse buttons whose presses are watched (for example Qt::LeftButton | Qt::RightButton).
    LocalEventMonitor(Qt::MouseButtons buttons, Handler handler, QObject* parent = nullptr);
    ~LocalEventMonitor() override;

    void start();
    void stop();
    bool isRunning() const { return m_running; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Qt::MouseButtons m_buttons;
    Handler m_handler;
    bool m_running = false;
};

} // namespace ledgerly
