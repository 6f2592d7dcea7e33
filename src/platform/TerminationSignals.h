#pragma once

#include <QObject>

class QSocketNotifier;

namespace ledgerly {

// Turns SIGTERM and SIGINT into a Qt signal on the GUI thread, so that a logout or a Ctrl+C goes through
// the same quit flow as the exit button. One instance per process.
class TerminationSignals final : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    // Fires on the GUI thread after the process received SIGTERM or SIGINT.
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace ledgerly
