#pragma once

#include <QDateTime>
#include <QObject>

namespace ledgerly {

class Clock;
class EntryContext;

// Saves the entries once their changes have rested for about a second, so that a crash or a power cut loses at
// most the last second of typing. Each change moves the save a second further on; one transaction then writes
// everything that changed meanwhile. The saves on closing the panel and on quitting stay as they are.
class AutoSaver final : public QObject
{
    Q_OBJECT
public:
    static constexpr int quietMilliseconds = 1000;

    // Neither is owned; the clock must outlive the saver.
    AutoSaver(EntryContext* context, const Clock& clock, QObject* parent = nullptr);

    // A save is waiting for the changes to rest.
    bool isPending() const { return m_waiting; }

Q_SIGNALS:
    // Fires after a save failed, with its message; the changes stay for the next try (the next change, the
    // panel closing, the quit).
    void saveFailed(const QString& message);

private:
    void noteChange();
    void saveIfQuiet();

    EntryContext* m_context;
    const Clock* m_clock;
    QDateTime m_due;
    bool m_waiting = false; // one call waits on the clock, however many changes came
};

} // namespace ledgerly
