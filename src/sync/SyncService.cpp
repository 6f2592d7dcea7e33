/*
 * Drives syncing from the GUI thread while every engine call runs on a worker object that lives on
 * a low-priority thread of its own. Saves, folder changes and the periodic timer all end in
 * syncNow, which queues one importChanges at a time and hands its outcome back to finished on the
 * GUI thread. The engine and its open error sit behind shared pointers that the queued lambdas
 * capture. A generation counter, bumped by start and stop, lets finished drop what an older sync
 * reports.
 */
#include "sync/SyncService.h"

#include "core/GuiThread.h"
#include "core/ThreadHandOff.h"
#include "platform/Settings.h"
#include "sync/SyncFolder.h"

#include <QDir>
#include <QUuid>

namespace ledgerly {

namespace {

constexpr int SoonMs = 2000;        // after a save: a burst of saves is one sync
constexpr int PeriodMs = 60 * 1000; // a look at the folder, for what the watcher misses

// Work for the sync's own thread, queued to its worker; ThreadSanitizer is told of the queue's ordering.
template <typename Fn>
void onSyncThread(QObject* worker, Fn fn)
{
    // Queued calls to one receiver run in the order they were posted, so opening the engine always
    // runs before the first import and a reset runs after earlier imports.
    QMetaObject::invokeMethod(worker, ThreadHandOff::handedOver<ThreadHandOff::Queue::EventLoop>(std::move(fn)),
                              Qt::QueuedConnection);
}

} // namespace

SyncService::SyncService(QString storePath, QObject* parent)
    : QObject(parent)
    , m_storePath(std::move(storePath))
    , m_worker(new QObject)
    , m_engine(std::make_shared<std::unique_ptr<SyncEngine>>())
    , m_openProblem(std::make_shared<QString>())
{
    m_thread.setObjectName(QStringLiteral("Ledgerly sync"));
    m_worker->moveToThread(&m_thread);
    // The worker is freed on its own thread as that thread ends, never from the GUI thread.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start(QThread::LowPriority);

    m_soon.setSingleShot(true);
    m_soon.setInterval(SoonMs);
    connect(&m_soon, &QTimer::timeout, this, &SyncService::syncNow);
    m_periodic.setInterval(PeriodMs);
    connect(&m_periodic, &QTimer::timeout, this, &SyncService::syncNow);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        watch();
        syncSoon();
    });
}

SyncService::~SyncService()
{
    // A sync running now finishes its file first: each is one transaction, never left half-way.
    m_thread.quit();
    // wait returns only once the thread has stopped, so resetting the engine afterwards cannot
    // race a job still using it.
    m_thread.wait();
    m_engine->reset();
}

QString SyncService::deviceId()
{
    const QString key = QString::fromLatin1(Settings::Keys::SyncDevice);
    // A stored id that isDeviceId rejects is replaced by a new one, as if none had been stored.
    if (const std::optional<QString> known = Settings::string(key); known && SyncFolder::isDeviceId(*known))
        return *known;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Settings::setString(key, made);
    return made;
}

void SyncService::setDelays(int soonMs, int periodMs)
{
    m_soon.setInterval(soonMs);
    m_periodic.setInterval(periodMs);
}

void SyncService::start(const QString& folder, const QByteArray& passphrase, const QString& device)
{
    // The old engine's reset is queued before the new engine's creation, so the two never overlap.
    stop();
    m_running = true;
    m_status = Status{folder, {}, {}, {}};
    // A sync still running from before this start reports an older generation, and finished
    // ignores it.
    ++m_generation;
    SyncEngine::Settings settings{m_storePath, folder, device, passphrase, m_cost, {}};
    onSyncThread(m_worker, [engine = m_engine, problem = m_openProblem, settings = std::move(settings)] {
        *engine = std::make_unique<SyncEngine>(settings);
        problem->clear();
        // A failed open leaves the engine empty and its message in the shared problem, which every
        // later sync reports until the next start.
        if (Result<void> opened = (*engine)->open(); opened.isFailure()) {
            engine->reset();
            *problem = opened.error().message();
        }
    });
    watch();
    m_periodic.start();
    // Queued after the open job, so this sync runs on the freshly opened engine or reports why it
    // could not open.
    syncNow();
    Q_EMIT statusChanged();
}

void SyncService::stop()
{
    if (!m_running)
        return;
    m_running = false;
    ++m_generation;
    m_soon.stop();
    m_periodic.stop();
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    // Runs after any import already queued, which finishes on the engine first.
    onSyncThread(m_worker, [engine = m_engine] { engine->reset(); });
    m_status = {};
    Q_EMIT statusChanged();
}

void SyncService::syncSoon()
{
    if (m_running)
        m_soon.start();
}

void SyncService::syncNow()
{
    // When not ready, the request is dropped, not queued: the next syncSoon, folder change or
    // periodic tick asks again.
    if (!m_running || (m_ready && !m_ready()))
        return;
    // Only one sync is in flight; any number of requests meanwhile collapse into a single rerun
    // once it finishes.
    if (m_busy) {
        m_again = true;
        return;
    }
    m_busy = true;
    // This sync covers whatever the pending soon timer was waiting for.
    m_soon.stop();
    const quint64 generation = m_generation;
    onSyncThread(m_worker, [this, engine = m_engine, problem = m_openProblem, generation] {
        SyncEngine::Outcome outcome;
        QList<SyncEngine::Device> devices;
        if (*engine) {
            outcome = (*engine)->importChanges();
            devices = (*engine)->devices();
        } else {
            outcome.problems << *problem; // it could not start
        }
        GuiThread::async(this, [this, outcome = std::move(outcome), devices = std::move(devices), generation] {
            finished(outcome, devices, generation);
        });
    });
}

void SyncService::finished(const SyncEngine::Outcome& outcome, const QList<SyncEngine::Device>& devices,
                           quint64 generation)
{
    // Cleared even for a stale result, so a later syncNow is not refused forever.
    m_busy = false;
    if (generation != m_generation)
        return;
    m_status.lastSync = QDateTime::currentDateTime();
    m_status.problems = outcome.problems;
    m_status.devices = devices;
    if (!outcome.days.isEmpty()) {
        QSet<DayKey> days;
        for (qint64 day : outcome.days)
            days.insert(DayKey::fromStored(QDateTime::fromMSecsSinceEpoch(day, Qt::UTC)));
        Q_EMIT landed(days);
    }
    Q_EMIT statusChanged();
    // Reading and clearing the flag in one step makes the rerun happen once, however many requests
    // came in.
    if (std::exchange(m_again, false))
        syncNow();
}

void SyncService::watch()
{
    if (!m_running)
        return;
    const SyncFolder folder(m_status.folder);
    // The Ledgerly folder is made so it can be watched before any device has written to it. Each
    // device folder is watched too, since a directory watcher reports only its direct entries.
    QStringList paths{m_status.folder + QStringLiteral("/Ledgerly")};
    QDir().mkpath(paths.first());
    for (const QString& device : folder.devices())
        paths << folder.deviceFolder(device);
    const QStringList watched = m_watcher.directories();
    // Called again on every directoryChanged, so device folders that appear later get added; paths
    // already watched are skipped.
    for (const QString& path : std::as_const(paths)) {
        if (!watched.contains(path))
            m_watcher.addPath(path);
    }
}

} // namespace ledgerly
