#include "TestEnvironment.h"
#include "TestServices.h"
#include "integrations/Integration.h"
#include "integrations/IntegrationStore.h"
#include "journal/AlertContext.h"
#include "journal/EntryStore.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "platform/ClientConfig.h"
#include "platform/Settings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <thread>

using namespace ledgerly;
using ledgerly::test::TestServices;

namespace {

using Events = QList<EventData>;

EventData activity(const QString& label, const QString& text, const DayKey& day)
{
    EventData event;
    event.label = label;
    event.text = text;
    event.date = day.localStart().addSecs(9 * 3600);
    return event;
}

// A stand-in service: installed, and answering each pull on a thread of its own after a delay.
class FakeIntegration final : public Integration
{
public:
    FakeIntegration(TestServices& services, const QString& name, int delayMs, Result<Events> answer)
        : Integration(parameters(name), ClientConfig(), services.services())
        , m_delayMs(delayMs)
        , m_answer(std::move(answer))
    {
        setInstalled(true);
    }

    Future<Events> pullEvents(const DayKey& day) override
    {
        ++m_pulls;
        m_lastDay = day;
        return Future<Events>([delay = m_delayMs, answer = m_answer](Future<Events>::Completion completion) {
            std::thread([delay, answer, completion = std::move(completion)] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                completion(answer);
            }).detach();
        });
    }

    int pulls() const { return m_pulls; }
    DayKey lastDay() const { return m_lastDay; }

private:
    static Parameters parameters(const QString& name)
    {
        Parameters p;
        p.name = name;
        p.baseURL = QStringLiteral("http://127.0.0.1:9/");
        p.authorizeURL = QStringLiteral("http://127.0.0.1:9/authorize");
        p.tokenURL = QStringLiteral("http://127.0.0.1:9/token");
        return p;
    }

    int m_delayMs;
    Result<Events> m_answer;
    std::atomic<int> m_pulls = 0;
    DayKey m_lastDay;
};

QStringList texts(const TaskList* list)
{
    QStringList result;
    for (const Task* task : list->items())
        result << task->text().value_or(QString());
    return result;
}

} // namespace

// Pulling a day from several services at once.
class PullTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Settings::remove(QString::fromLatin1(Settings::Keys::ActivePull));
        m_dir = std::make_unique<QTemporaryDir>();
        m_container = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"),
                                                   m_dir->filePath(QStringLiteral("Ledgerly.sqlite")));
        QVERIFY(m_container->load().isSuccess());
        m_alert = std::make_unique<AlertContext>();
    }
    void cleanup()
    {
        m_store.reset();
        m_integrations.reset();
        m_container.reset();
        m_alert.reset();
        m_dir.reset();
    }

    void unforcedPullWaitsForActivePull()
    {
        auto* service = new FakeIntegration(m_services, QStringLiteral("A"), 0, Events{});
        start({service});
        m_store->changeDate(m_today.addDays(-1));
        QVERIFY(!m_store->isPulling());
        QCOMPARE(service->pulls(), 0);

        m_store->pull(true); // the pull button pulls whatever the switch says
        QVERIFY(m_store->isPulling());
        QCOMPARE(service->pulls(), 1);
        QCOMPARE(service->lastDay(), m_today.addDays(-1));

        Settings::setBool(QString::fromLatin1(Settings::Keys::ActivePull), true);
        m_store->changeDate(m_today);
        QCOMPARE(service->pulls(), 2);
        QCOMPARE(service->lastDay(), m_today);
    }

    void withNothingInstalledThePullIsStillSeenForASecond()
    {
        start({});
        QSignalSpy pulling(m_store.get(), &TaskStore::isPullingChanged);
        m_store->pull(true);
        QVERIFY(m_store->isPulling());
        QTest::qWait(500);
        QVERIFY(m_store->isPulling());
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isPulling(), 3000);
        QCOMPARE(pulling.count(), 2);
        QVERIFY(!m_alert->message());
    }

    // One service answers quickly, the other fails late: the answer shows at once, the flag and the message
    // wait for the failure.
    void answersShowAsTheyArriveAndFailuresAtTheEnd()
    {
        start({new FakeIntegration(m_services, QStringLiteral("Quick"), 200,
                                   Events{activity(QStringLiteral("q1"), QStringLiteral("Reviewed"), m_today),
                                          activity(QStringLiteral("q2"), QStringLiteral("Merged"), m_today)}),
               new FakeIntegration(m_services, QStringLiteral("Slow"), 1500,
                                   Error(QStringLiteral("Slow answered 502 Bad Gateway")))});
        m_store->pull(true);
        QTRY_COMPARE(texts(m_store->taskList()), (QStringList{QStringLiteral("Reviewed"), QStringLiteral("Merged")}));
        QVERIFY(m_store->isPulling());
        QVERIFY(!m_alert->message());
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isPulling(), 5000);
        QCOMPARE(m_alert->message(), std::optional(QStringLiteral("Slow answered 502 Bad Gateway")));
    }

    void failuresAreJoinedInTheOrderTheyArrive()
    {
        start({new FakeIntegration(m_services, QStringLiteral("Late"), 300, Error(QStringLiteral("second"))),
               new FakeIntegration(m_services, QStringLiteral("Early"), 50, Error(QStringLiteral("first")))});
        m_store->pull(true);
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isPulling(), 5000);
        QCOMPARE(m_alert->message(), std::optional(QStringLiteral("first\nsecond")));
    }

    void pullingTheSameDayTwiceAddsNothingNew()
    {
        start({new FakeIntegration(
            m_services, QStringLiteral("A"), 10,
            Events{activity(QStringLiteral("GitHub(PushEvent#4b1d1e5"), QStringLiteral("Merged #12"), m_today)})});
        m_store->pull(true);
        QTRY_COMPARE(m_store->taskList()->items().size(), 1);
        m_store->pull(true);
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isPulling(), 5000);
        QCOMPARE(m_store->taskList()->items().size(), 1);
    }

    // A second pull while one runs: both land, and the flag stays up until the later one is done.
    void overlappingPulls()
    {
        auto* slow = new FakeIntegration(m_services, QStringLiteral("A"), 1600,
                                         Events{activity(QStringLiteral("a"), QStringLiteral("A"), m_today)});
        start({slow});
        m_store->pull(true);
        QTest::qWait(800);
        m_store->pull(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_store->taskList()->items().size() == 1, 5000);
        // The first pull is done, the second still runs.
        QTest::qWait(300);
        QVERIFY(m_store->isPulling());
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isPulling(), 5000);
        QCOMPARE(slow->pulls(), 2);
        QCOMPARE(m_store->taskList()->items().size(), 1);
    }

    // The user moves to another day while the pull runs: the activity joins the day it belongs to.
    void resultsJoinThePulledDay()
    {
        start({new FakeIntegration(m_services, QStringLiteral("A"), 300,
                                   Events{activity(QStringLiteral("a"), QStringLiteral("Shipped"), m_today)})});
        TaskList* todaysList = m_store->taskList();
        m_store->pull(true);
        m_store->changeDate(m_today.addDays(-3));
        TaskList* otherList = m_store->taskList();
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isPulling(), 5000);
        QCOMPARE(texts(todaysList), QStringList{QStringLiteral("Shipped")});
        QVERIFY(otherList->items().isEmpty());
        QCOMPARE(todaysList->items().first()->day(), m_today);
    }

    // Many services failing on many threads at once: every failure is kept (run under ThreadSanitizer too).
    void failuresFromManyThreads()
    {
        QList<Integration*> services;
        for (int i = 0; i < 24; ++i)
            services << new FakeIntegration(m_services, QStringLiteral("S%1").arg(i), i % 3,
                                            Error(QStringLiteral("e")));
        start(services);
        m_store->pull(true);
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isPulling(), 5000);
        QCOMPARE(m_alert->message()->split(QLatin1Char('\n')).size(), 24);
    }

private:
    void start(QList<Integration*> services)
    {
        m_integrations = std::make_unique<IntegrationStore>(std::move(services));
        m_store = std::make_unique<TaskStore>(m_container->context(), m_integrations.get(), m_today);
        QObject::connect(m_store.get(), &TaskStore::pullFailed, m_alert.get(), &AlertContext::setMessage);
    }

    const DayKey m_today = DayKey::today();
    TestServices m_services;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EntryStore> m_container;
    std::unique_ptr<AlertContext> m_alert;
    std::unique_ptr<IntegrationStore> m_integrations;
    std::unique_ptr<TaskStore> m_store;
};

LEDGERLY_TEST_MAIN(PullTest)
#include "tst_pull.moc"
