#include "TestEnvironment.h"
#include "core/Future.h"

#include <QThread>
#include <atomic>
#include <thread>

using namespace ledgerly;

namespace {

// A future whose work completes on a thread of its own after delayMs.
Future<int> onThread(Result<int> result, int delayMs = 0, std::atomic<int>* starts = nullptr)
{
    return Future<int>([result, delayMs, starts](Future<int>::Completion completion) {
        if (starts)
            ++*starts;
        std::thread([result, delayMs, completion = std::move(completion)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            completion(result);
        }).detach();
    });
}

// Waits for a completion that arrives on another thread.
template <typename T>
struct Outcome
{
    std::mutex mutex;
    std::vector<Result<T>> results;
    void add(Result<T> r)
    {
        std::lock_guard lock(mutex);
        results.push_back(std::move(r));
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return int(results.size());
    }
};

} // namespace

class FutureTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mapAndFlatMap()
    {
        bool transformed = false;
        Future<int>::fromError(Error(QStringLiteral("offline")))
            .map([&](int v) {
                transformed = true;
                return v + 1;
            })
            .observe([](int) { QFAIL("a failed future must not succeed"); },
                     [](const Error& e) { QCOMPARE(e.message(), QStringLiteral("offline")); });
        QVERIFY(!transformed);

        // A transform that fails turns success into that failure.
        Future<int>::fromValue(2)
            .map([](int) -> Result<QString> { return Error(QStringLiteral("bad body")); })
            .observe([](Result<QString> r) { QCOMPARE(r.error().message(), QStringLiteral("bad body")); });

        Future<int>::fromValue(2).map([](int v) { return QString::number(v * 21); }).observe([](Result<QString> r) {
            QCOMPARE(r.value(), QStringLiteral("42"));
        });

        Future<int>::fromValue(1)
            .flatMap([](int) { return Future<int>::fromError(Error(QStringLiteral("second step"))); })
            .observe([](Result<int> r) { QCOMPARE(r.error().message(), QStringLiteral("second step")); });
    }

    void everyObservationRunsTheWorkAgain()
    {
        int runs = 0;
        const Future<int> future([&runs](const Future<int>::Completion& c) { c(++runs); });
        const Future<int> copy = future;
        future.observe([](Result<int>) {});
        copy.observe([](Result<int> r) { QCOMPARE(r.value(), 2); });
        QCOMPARE(runs, 2);
    }

    void whenAllKeepsTheOrderOfTheList()
    {
        Outcome<std::vector<int>> outcome;
        Future<int>::whenAll({onThread(1, 40), onThread(2, 80), onThread(3, 0)}).observe([&](auto r) {
            outcome.add(std::move(r));
        });
        QTRY_COMPARE(outcome.count(), 1);
        QCOMPARE(outcome.results[0].value(), (std::vector<int>{1, 2, 3}));

        Outcome<std::vector<int>> empty;
        Future<int>::whenAll({}).observe([&](auto r) { empty.add(std::move(r)); });
        QCOMPARE(empty.count(), 1);
        QVERIFY(empty.results[0].value().empty());
    }

    void whenAllFailsOnceWithTheFirstFailure()
    {
        Outcome<std::vector<int>> outcome;
        Future<int>::whenAll({onThread(1, 30), onThread(Error(QStringLiteral("page 2: 500")), 0),
                              onThread(Error(QStringLiteral("page 3: 502")), 60)})
            .observe([&](auto r) { outcome.add(std::move(r)); });
        QTest::qWait(150);
        QCOMPARE(outcome.count(), 1);
        QCOMPARE(outcome.results[0].error().message(), QStringLiteral("page 2: 500"));
    }

    void observeAll_data()
    {
        QTest::addColumn<int>("futures");
        QTest::addColumn<int>("failures");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one failing") << 1 << 1;
        QTest::newRow("three on three threads") << 3 << 0;
        QTest::newRow("many, some failing") << 64 << 16;
    }

    // The completion runs exactly once, after every handler, whatever threads the futures finish on.
    void observeAll()
    {
        QFETCH(int, futures);
        QFETCH(int, failures);
        std::vector<Future<int>> list;
        for (int i = 0; i < futures; ++i)
            list.push_back(i < failures ? onThread(Error(QStringLiteral("e"))) : onThread(i, i % 5));

        std::atomic<int> successes = 0, errors = 0, completions = 0, handledAtCompletion = -1;
        Future<int>::observeAll(
            list, [&](int) { ++successes; }, [&](const Error&) { ++errors; },
            [&] {
                handledAtCompletion = successes + errors;
                ++completions;
            });
        QTRY_COMPARE(completions.load(), 1);
        QTest::qWait(20);
        QCOMPARE(completions.load(), 1);
        QCOMPARE(handledAtCompletion.load(), futures);
        QCOMPARE(errors.load(), failures);
        QCOMPARE(successes.load(), futures - failures);
    }

    // Many futures racing to complete at the same moment: run under ThreadSanitizer as well.
    void whenAllUnderContention()
    {
        for (int round = 0; round < 20; ++round) {
            std::vector<Future<int>> list;
            for (int i = 0; i < 16; ++i)
                list.push_back(onThread(i));
            Outcome<std::vector<int>> outcome;
            Future<int>::whenAll(list).observe([&](auto r) { outcome.add(std::move(r)); });
            QTRY_COMPARE(outcome.count(), 1);
            QCOMPARE(outcome.results[0].value().size(), size_t(16));
            QCOMPARE(outcome.results[0].value()[15], 15);
        }
    }
};

LEDGERLY_TEST_MAIN(FutureTest)
#include "tst_future.moc"
