#pragma once

#include "journal/DayKey.h"
#include "sync/SyncEngine.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

namespace ledgerly {

// Runs the sync of one store on a thread of its own, never on the GUI thread: soon after each save, whenever
// something changes in the shared folder (a watcher, and a look every minute, since sync engines write as they
// please), and says what landed. Lives on the GUI thread.
class SyncService final : public QObject
{
    Q_OBJECT
public:
    struct Status
    {
        QString folder;
        QDateTime lastSync; // invalid before the first
        QStringList problems;
        QList<SyncEngine::Device> devices;
    };

    explicit SyncService(QString storePath, QObject* parent = nullptr);
    ~SyncService() override;

    // Syncs the store through folder with the passphrase from now on, as device; the first sync starts at once.
    void start(const QString& folder, const QByteArray& passphrase, const QString& device);
    // No more syncing; what is in the folder stays.
    void stop();
    bool isRunning() const { return m_running; }
    const Status& status() const { return m_status; }

    // A sync a moment from now, however often asked meanwhile (after a save).
    void syncSoon();
    void syncNow();

    // The id of this machine, made and kept in the settings on first use.
    static QString deviceId();

    // Asked before each sync: false puts it off until the next syncSoon (the entries in memory are not saved yet).
    void setReadyCheck(std::function<bool()> ready) { m_ready = std::move(ready); }
    // The waits, and the cost of the keys, lowered by tests.
    void setDelays(int soonMs, int periodMs);
    void setKeyCost(SyncCipher::Cost cost) { m_cost = cost; }

Q_SIGNALS:
    // Another device's changes reached the store: the entries of these days changed.
    void landed(const QSet<DayKey>& days);
    // The status changed (a sync ended, sync started or stopped).
    void statusChanged();

private:
    void finished(const SyncEngine::Outcome& outcome, const QList<SyncEngine::Device>& devices, quint64 generation);
    void watch();

    QString m_storePath;
    QThread m_thread;
    QObject* m_worker; // lives on m_thread, owns the engine there
    // Both used on m_thread only, once made.
    std::shared_ptr<std::unique_ptr<SyncEngine>> m_engine;
    std::shared_ptr<QString> m_openProblem;
    QFileSystemWatcher m_watcher;
    QTimer m_soon;
    QTimer m_periodic;
    std::function<bool()> m_ready;
    SyncCipher::Cost m_cost = SyncCipher::Cost::Interactive;
    Status m_status;
    bool m_running = false;
    bool m_busy = false;
    bool m_again = false;
    quint64 m_generation = 0; // a stop or restart makes what a running sync reports stale
};

} // namespace ledgerly
