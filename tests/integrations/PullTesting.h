#pragma once

#include "TestServices.h"
#include "core/Clock.h"
#include "core/GuiThread.h"
#include "integrations/Integration.h"
#include "integrations/IntegrationStore.h"
#include "journal/AlertContext.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "platform/ClientConfig.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <optional>

// What the pull tests share: an integration pointed at a fake API on 127.0.0.1 with a token in place, a pull
// waited for on the GUI thread, and the recorded payloads.
namespace ledgerly::test {

// Credentials and the API address for service name; a token for it in the token store of services.
inline ClientConfig serviceInfo(const QString& name, const QUrl& api, TestServices& services)
{
    TokenSet tokens;
    tokens.accessToken = QStringLiteral("token-") + name;
    services.tokens.write(name, tokens);
    return ClientConfig(QJsonObject{{name + QStringLiteral(" Client ID"), QStringLiteral("id")},
                                    {name + QStringLiteral(" Client Secret"), QStringLiteral("secret")},
                                    {name + QStringLiteral(" API URL"), api.toString()}});
}

template <typename T>
struct Outcome
{
    std::optional<Result<T>> result;
    // The pull's steps after an answer ran on the GUI thread.
    bool ranOnGuiThread = false;
};
using PullOutcome = Outcome<QList<EventData>>;

// Observes future once and waits for its completion (bounded: a pull that never completes fails the test).
template <typename T>
Outcome<T> observeAndWait(const Future<T>& future)
{
    auto outcome = std::make_shared<Outcome<T>>();
    QThread* gui = QThread::currentThread();
    future.observe([outcome, gui](Result<T> result) {
        const bool onGui = QThread::currentThread() == gui;
        GuiThread::async([outcome, result, onGui] {
            outcome->result = result;
            outcome->ranOnGuiThread = onGui;
        });
    });
    (void)QTest::qWaitFor([&] { return outcome->result.has_value(); }, 20'000);
    return *outcome;
}

inline PullOutcome pullAndWait(Integration& integration, const DayKey& day)
{
    return observeAndWait(integration.pullEvents(day));
}

// The pull as the task store asks for it: the records with the lines for the alert.
// The records of a pull, or a failure that says why the pull is wrong: it did not complete, or its steps ran on
// the GUI thread.
inline Result<QList<EventData>> pullOffTheGuiThread(Integration& integration, const DayKey& day)
{
    PullOutcome outcome = pullAndWait(integration, day);
    if (!outcome.result)
        return Error(QStringLiteral("the pull did not complete"));
    if (outcome.ranOnGuiThread)
        return Error(QStringLiteral("the pull's steps ran on the GUI thread"));
    return *outcome.result;
}

inline Outcome<PulledDay> pullDayAndWait(Integration& integration, const DayKey& day)
{
    return observeAndWait(integration.pullDay(day));
}

// The same for the pull as the task store asks for it, with the lines for the alert.
inline Result<PulledDay> pullDayOffTheGuiThread(Integration& integration, const DayKey& day)
{
    Outcome<PulledDay> outcome = pullDayAndWait(integration, day);
    if (!outcome.result)
        return Error(QStringLiteral("the pull did not complete"));
    if (outcome.ranOnGuiThread)
        return Error(QStringLiteral("the pull's steps ran on the GUI thread"));
    return *outcome.result;
}

inline QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(LEDGERLY_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

inline QJsonObject fixtureObject(const QString& name)
{
    return QJsonDocument::fromJson(fixture(name)).object();
}

inline QByteArray json(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

inline QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The moment of local date and time, as a service writes it: "2026-03-05T11:00:00Z".
inline QString internetMoment(QDate date, QTime time)
{
    return QDateTime(date, time, Qt::LocalTime).toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Why result failed; empty for a success.
template <typename T>
QString failureOf(const Result<T>& result)
{
    return result.isFailure() ? result.error().message() : QString();
}

// The entries of events as "text | label", sorted.
inline QStringList entryLines(const QList<EventData>& events)
{
    QStringList list;
    for (const EventData& event : events)
        list << event.text + QStringLiteral(" | ") + event.label.value_or(QString());
    list.sort();
    return list;
}

// tasks as "text | label", sorted, and a line for each one stored under another day than day.
inline QStringList storedLines(const QList<Task*>& tasks, const DayKey& day)
{
    QStringList list;
    for (const Task* task : tasks) {
        if (task->day() != day)
            list << QStringLiteral("wrong day: ") + task->text().value_or(QString());
        list << task->text().value_or(QString()) + QStringLiteral(" | ") + task->label().value_or(QString());
    }
    list.sort();
    return list;
}

// What the store holds after each of two pulls of a day through the task store, as the application pulls, and
// after a save and a new start; with the alert's message after the first pull.
struct StoredPulls
{
    QStringList first;
    QStringList second;
    QStringList reopened;
    QString alert;
};

// Pulls date twice from the integrations info installs, into a new entry store.
inline StoredPulls pullTwiceIntoStore(const ClientConfig& info, TestServices& services, QDate date)
{
    StoredPulls pulls;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ledgerly.sqlite"));
    EntryStore container(QStringLiteral("Ledgerly"), path);
    if (container.load().isFailure())
        return {{QStringLiteral("the store did not open")}, {}, {}, {}};
    AlertContext alert;
    IntegrationStore integrations{info, services.services()};
    const SystemClock clock;
    TaskStore store(container.context(), &integrations, clock, DayKey(date));
    QObject::connect(&store, &TaskStore::pullFailed, &alert, &AlertContext::setMessage);
    for (QStringList* after : {&pulls.first, &pulls.second}) {
        store.pull(true);
        if (!QTest::qWaitFor([&store] { return !store.isPulling(); }, 20'000))
            return {{QStringLiteral("the pull did not end")}, {}, {}, {}};
        *after = storedLines(store.taskList()->items(), DayKey(date));
        if (after == &pulls.first)
            pulls.alert = alert.message().value_or(QString());
    }
    if (container.context()->save().isFailure())
        return pulls;
    EntryStore reopened(QStringLiteral("Ledgerly"), path);
    if (reopened.load().isSuccess()) {
        Result<QList<Task*>> saved = reopened.context()->fetchTasks(DayKey(date));
        if (saved.isSuccess())
            pulls.reopened = storedLines(saved.value(), DayKey(date));
    }
    return pulls;
}

// The day the calendar tests pull, and a local moment of it (or of another date).
inline const QDate meetingDate(2026, 3, 5);
inline QDateTime meetingAt(int hour, int minute = 0, QDate date = meetingDate)
{
    return QDateTime(date, QTime(hour, minute), Qt::LocalTime);
}

// Each record as "text | label | moment (UTC)", in its order.
inline QStringList timedLines(const QList<EventData>& events)
{
    QStringList lines;
    for (const EventData& event : events)
        lines << QStringLiteral("%1 | %2 | %3")
                     .arg(event.text, event.label.value_or(QString()), event.date.toUTC().toString(Qt::ISODate));
    return lines;
}

// Counts the requests that the OAuth client of the tests sends, from its own trace, whatever the transport
// does with them afterwards. One instance at a time.
class SentRequests
{
public:
    explicit SentRequests(QString needle)
        : m_needle(std::move(needle))
    {
        s_current = this;
        QLoggingCategory::setFilterRules(QStringLiteral("ledgerly.oauth2.debug=true"));
        m_previous = qInstallMessageHandler(&SentRequests::handle);
    }
    ~SentRequests()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QStringLiteral("ledgerly.oauth2.debug=false"));
        s_current = nullptr;
    }
    int count() const
    {
        QMutexLocker lock(&m_mutex);
        return m_count;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (SentRequests* self = s_current) {
            if (message.contains(QLatin1String(": GET ")) && message.contains(self->m_needle)) {
                QMutexLocker lock(&self->m_mutex);
                ++self->m_count;
                return;
            }
            if (self->m_previous && QLatin1String(context.category) != QLatin1String("ledgerly.oauth2"))
                self->m_previous(type, context, message);
        }
    }

    inline static SentRequests* s_current = nullptr;
    QString m_needle;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    int m_count = 0;
};

} // namespace ledgerly::test
