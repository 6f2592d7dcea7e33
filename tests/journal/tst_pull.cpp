#include "TestEnvironment.h"
#include "TestServices.h"
#include "core/Clock.h"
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
#include <deque>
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

// A stand-in service: installed, and holding each pull until the test answers it from a thread of its own.
class FakeIntegration final : public Integration
{
public:
    FakeIntegration(TestServices& services, const QString& name, Result<Events> answer, bool answersAtOnce = false)
        : Integration(parameters(name), ClientConfig(), services.services())
        , m_answer(std::move(answer))
        , m_answersAtOnce(answersAtOnce)
    {
        setInstalled(true);
    }

    Future<Events> pullEvents(const DayKey& day) override
    {
        ++m_pulls;
        m_lastDay = day;
        return Future<Events>([this](Future<Events>::Completion completion) {
            m_waiting.push_back(std::move(completion));
            if (m_answersAtOnce)
                answer();
        });
    }

    // Completes the oldest waiting pull on a new thread; join it to know the answer was handed over.
    std::thread answerOnThread()
    {
        Q_ASSERT(!m_waiting.empty());
        Future<Events>::Completion completion = std::move(m_waiting.front());
        m_waiting.pop_front();
        return std::thread([completion = std::move(completion), answer = m_answer] { completion(answer); });
    }
    void answer() { answerOnThread().join(); }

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

    Result<Events> m_answer;
    bool m_answersAtOnce;
    std::deque<Future<Events>::Completion> m_waiting;
    int m_pulls = 0;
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
        m_clock = std::make_unique<ManualClock>(m_today.localStart().addSecs(10 * 3600));
    }
    void cleanup()
    {
        m_store.reset();
        m_integrations.reset();
        m_container.reset();
        m_alert.reset();
        m_dir.reset();
        m_clock.reset();
    }

    void unforcedPullWaitsForActivePull()
    {
        auto* service = new FakeIntegration(m_services, QStringLiteral("A"), Events{}, true);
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
        QVERIFY(answersArrived());
        m_clock->advanceMSecs(999);
        QVERIFY(m_store->isPulling());
        m_clock->advanceMSecs(1);
        QVERIFY(!m_store->isPulling());
        QCOMPARE(pulling.count(), 2);
        QVERIFY(!m_alert->message());
    }

    // One service answers, the other fails later: the answer shows at once, the flag and the message wait for
    // the failure.
    void answersShowAsTheyArriveAndFailuresAtTheEnd()
    {
        auto* quick = new FakeIntegration(m_services, QStringLiteral("Quick"),
                                          Events{activity(QStringLiteral("q1"), QStringLiteral("Reviewed"), m_today),
                                                 activity(QStringLiteral("q2"), QStringLiteral("Merged"), m_today)});
        auto* slow = new FakeIntegration(m_services, QStringLiteral("Slow"),
                                         Error(QStringLiteral("Slow answered 502 Bad Gateway")));
        start({quick, slow});
        m_store->pull(true);
        quick->answer();
        QTRY_COMPARE(texts(m_store->taskList()), (QStringList{QStringLiteral("Reviewed"), QStringLiteral("Merged")}));
        m_clock->advanceSecs(5);
        QVERIFY(m_store->isPulling());
        QVERIFY(!m_alert->message());

        slow->answer();
        QTRY_COMPARE(m_alert->message(), std::optional(QStringLiteral("Slow answered 502 Bad Gateway")));
        QTRY_VERIFY(!m_store->isPulling()); // the second had passed long before
    }

    // Each installed source learns when its own pull ended and whether it worked; a source signed out
    // before its answer came learns nothing.
    void eachSourceLearnsHowItsPullEnded()
    {
        auto* working = new FakeIntegration(m_services, QStringLiteral("Working"), Events{});
        auto* failing =
            new FakeIntegration(m_services, QStringLiteral("Failing"), Error(QStringLiteral("Failing answered 500")));
        auto* leaving = new FakeIntegration(m_services, QStringLiteral("Leaving"), Events{});
        start({working, failing, leaving});
        QSignalSpy workingEnded(working, &Integration::lastPullChanged);
        QCOMPARE(working->lastPullEnd(), QDateTime());
        const QDateTime moment = m_clock->currentDateTime();

        m_store->pull(true);
        leaving->setInstalled(false);
        working->answer();
        failing->answer();
        leaving->answer();
        QVERIFY(answersArrived());
        QTRY_COMPARE(workingEnded.count(), 1);
        QCOMPARE(working->lastPullEnd(), moment);
        QCOMPARE(working->lastPullFailure(), QString());
        QTRY_COMPARE(failing->lastPullEnd(), moment);
        QCOMPARE(failing->lastPullFailure(), QStringLiteral("Failing answered 500"));
        QCOMPARE(leaving->lastPullEnd(), QDateTime());
    }

    void failuresAreJoinedInTheOrderTheyArrive()
    {
        auto* late = new FakeIntegration(m_services, QStringLiteral("Late"), Error(QStringLiteral("second")));
        auto* early = new FakeIntegration(m_services, QStringLiteral("Early"), Error(QStringLiteral("first")));
        start({late, early});
        m_store->pull(true);
        early->answer();
        late->answer();
        QTRY_COMPARE(m_alert->message(), std::optional(QStringLiteral("first\nsecond")));
    }

    void pullingTheSameDayTwiceAddsNothingNew()
    {
        start({new FakeIntegration(
            m_services, QStringLiteral("A"),
            Events{activity(QStringLiteral("GitHub(PushEvent#4b1d1e5"), QStringLiteral("Merged #12"), m_today)},
            true)});
        m_store->pull(true);
        QTRY_COMPARE(m_store->taskList()->items().size(), 1);
        QVERIFY(answersArrived());
        m_store->pull(true);
        QVERIFY(answersArrived(2));
        m_clock->advanceSecs(1);
        QVERIFY(!m_store->isPulling());
        QCOMPARE(m_store->taskList()->items().size(), 1);
    }

    // A second pull while one runs: both land, and the flag stays up until the later one is done.
    void overlappingPulls()
    {
        auto* slow = new FakeIntegration(m_services, QStringLiteral("A"),
                                         Events{activity(QStringLiteral("a"), QStringLiteral("A"), m_today)});
        start({slow});
        m_store->pull(true);
        m_clock->advanceMSecs(800);
        m_store->pull(true);
        slow->answer();
        QTRY_COMPARE(m_store->taskList()->items().size(), 1);
        QVERIFY(answersArrived());
        // The first pull is done and past its second; the second still runs.
        m_clock->advanceMSecs(300);
        QCOMPARE(m_clock->pendingCalls(), 0);
        QVERIFY(m_store->isPulling());

        slow->answer();
        QVERIFY(answersArrived());
        QVERIFY(m_store->isPulling()); // 1.1 seconds after the first, 0.3 after the second
        m_clock->advanceMSecs(700);
        QVERIFY(!m_store->isPulling());
        QCOMPARE(slow->pulls(), 2);
        QCOMPARE(m_store->taskList()->items().size(), 1);
    }

    // The user moves to another day while the pull runs: the activity joins the day it belongs to.
    void resultsJoinThePulledDay()
    {
        auto* service = new FakeIntegration(m_services, QStringLiteral("A"),
                                            Events{activity(QStringLiteral("a"), QStringLiteral("Shipped"), m_today)});
        start({service});
        TaskList* todaysList = m_store->taskList();
        m_store->pull(true);
        m_store->changeDate(m_today.addDays(-3));
        TaskList* otherList = m_store->taskList();
        service->answer();
        QTRY_COMPARE(texts(todaysList), QStringList{QStringLiteral("Shipped")});
        QVERIFY(otherList->items().isEmpty());
        QCOMPARE(todaysList->items().first()->day(), m_today);
    }

    // Cancelled, a pull changes nothing more: what it brings later is dropped and the flag goes down at once.
    void cancelledPullsAreDropped()
    {
        auto* service = new FakeIntegration(m_services, QStringLiteral("A"),
                                            Events{activity(QStringLiteral("a"), QStringLiteral("Late"), m_today)});
        auto* failing = new FakeIntegration(m_services, QStringLiteral("B"), Error(QStringLiteral("B answered 500")));
        start({service, failing});
        QSignalSpy pulling(m_store.get(), &TaskStore::isPullingChanged);
        m_store->pull(true);
        m_store->cancelPulls();
        QVERIFY(!m_store->isPulling());
        QCOMPARE(pulling.count(), 2);

        service->answer();
        failing->answer();
        QCoreApplication::processEvents();
        QCOMPARE(m_clock->pendingCalls(), 0);
        QVERIFY(m_store->taskList()->items().isEmpty());
        QVERIFY(!m_alert->message());
        QCOMPARE(pulling.count(), 2);

        // A pull started afterwards is heard again.
        m_store->pull(true);
        service->answer();
        failing->answer();
        QTRY_COMPARE(texts(m_store->taskList()), QStringList{QStringLiteral("Late")});
        QTRY_COMPARE(m_alert->message(), std::optional(QStringLiteral("B answered 500")));
    }

    // Many services failing on many threads at once: every failure is kept (run under ThreadSanitizer too).
    void failuresFromManyThreads()
    {
        QList<FakeIntegration*> services;
        for (int i = 0; i < 24; ++i)
            services << new FakeIntegration(m_services, QStringLiteral("S%1").arg(i), Error(QStringLiteral("e")));
        start(QList<Integration*>(services.begin(), services.end()));
        m_store->pull(true);
        std::vector<std::thread> answers;
        for (FakeIntegration* service : std::as_const(services))
            answers.push_back(service->answerOnThread());
        for (std::thread& answer : answers)
            answer.join();
        QTRY_VERIFY(m_alert->message());
        QCOMPARE(m_alert->message()->split(QLatin1Char('\n')).size(), 24);
    }

private:
    void start(QList<Integration*> services)
    {
        m_integrations = std::make_unique<IntegrationStore>(std::move(services));
        m_store = std::make_unique<TaskStore>(m_container->context(), m_integrations.get(), *m_clock, m_today);
        QObject::connect(m_store.get(), &TaskStore::pullFailed, m_alert.get(), &AlertContext::setMessage);
    }

    // The pulls' last answer reached the store, which now waits for the clock to end the pull.
    bool answersArrived(int pulls = 1)
    {
        return QTest::qWaitFor([this, pulls] { return m_clock->pendingCalls() == pulls; }, 5000);
    }

    const DayKey m_today{QDate(2026, 3, 5)};
    std::unique_ptr<ManualClock> m_clock;
    TestServices m_services;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EntryStore> m_container;
    std::unique_ptr<AlertContext> m_alert;
    std::unique_ptr<IntegrationStore> m_integrations;
    std::unique_ptr<TaskStore> m_store;
};

LEDGERLY_TEST_MAIN(PullTest)
#include "tst_pull.moc"
