/*
 * Tests Future: map and flatMap let failures pass through, each observe runs the work again,
 * whenAll and observeAll gather completions that arrive on other threads, and steps guarded by a
 * token stop once it is cancelled. ThreadedFutures hands out futures whose work only stores the
 * completion it is given, then calls those completions from new threads in the order the test
 * picks. Outcome collects results under a mutex so the test thread can count them. A test must
 * join the threads before it reads results; the ThreadedFutures destructor also joins, before its
 * slots are released.
 */
#include "TestEnvironment.h"
#include "core/Future.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace ledgerly;

namespace {

// Futures that the test completes, each from a thread of its own, in the order it chooses. Every thread is
// joined before the futures go, so no completion outlives the test that waits for it.
class ThreadedFutures
{
public:
    ThreadedFutures() = default;
    ThreadedFutures(const ThreadedFutures&) = delete;
    ThreadedFutures& operator=(const ThreadedFutures&) = delete;
    // In the whenAll tests, threads is declared after outcome, so this join finishes before
    // outcome is destroyed.
    ~ThreadedFutures() { join(); }

    Future<int> make()
    {
        // Each future gets its own Slot, shared by the work lambda and m_slots, so complete() can
        // still reach it by index after the Future has been copied into a chain.
        auto slot = std::make_shared<Slot>();
        m_slots.push_back(slot);
        // The work never answers by itself. Each observation overwrites the stored completion, so
        // complete() answers only the latest observer.
        return Future<int>([slot](Future<int>::Completion completion) {
            std::lock_guard lock(slot->mutex);
            slot->completion = std::move(completion);
        });
    }
    // The futures are made in index order 0..count-1, which are the indices complete() takes.
    std::vector<Future<int>> make(int count)
    {
        std::vector<Future<int>> futures;
        for (int i = 0; i < count; ++i)
            futures.push_back(make());
        return futures;
    }

    // Completes the future made index-th (once observed) with result, on a new thread.
    void complete(std::size_t index, Result<int> result)
    {
        // m_slots.at throws for an index that was never made. The result is captured by value, so
        // the thread owns its own copy.
        m_threads.emplace_back([slot = m_slots.at(index), result = std::move(result)] {
            Future<int>::Completion completion;
            {
                std::lock_guard lock(slot->mutex);
                // Moving the completion out empties the slot, so a second complete() for the same
                // observation finds nothing. The completion is then called outside the lock.
                completion = std::move(slot->completion);
            }
            // This is empty when nothing has observed the future since the last completion, and
            // the result is then dropped.
            if (completion)
                completion(result);
        });
    }
    // Waits until every completion started so far has returned.
    void join()
    {
        // Clearing afterwards lets a test call complete() and join() again in stages, as
        // whenAllKeepsTheOrderOfTheList does.
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

private:
    struct Slot
    {
        // Guards completion, which the observing thread writes and a completer thread takes.
        std::mutex mutex;
        Future<int>::Completion completion;
    };
    // The index is the order of make() calls; each slot is also owned by its future's work lambda.
    std::vector<std::shared_ptr<Slot>> m_slots;
    std::vector<std::thread> m_threads;
};

// Waits for a completion that arrives on another thread.
template <typename T>
struct Outcome
{
    // add() runs on completer threads while count() runs on the test thread. Tests read results
    // directly only after a join.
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
        // Checked after observe returns, which relies on the fromError chain answering inside
        // observe; had map run its transform, transformed would already be set.
        QVERIFY(!transformed);

        // A transform that fails turns success into that failure.
        Future<int>::fromValue(2)
            .map([](int) -> Result<QString> { return Error(QStringLiteral("bad body")); })
            .observe([](Result<QString> r) { QCOMPARE(r.error().message(), QStringLiteral("bad body")); });

        // Worked example: 2 * 21 = 42, and QString::number gives "42", so map turns a Future<int>
        // into a QString result.
        Future<int>::fromValue(2).map([](int v) { return QString::number(v * 21); }).observe([](Result<QString> r) {
            QCOMPARE(r.value(), QStringLiteral("42"));
        });

        // flatMap adopts the inner future's failure even though the outer step succeeded.
        Future<int>::fromValue(1)
            .flatMap([](int) { return Future<int>::fromError(Error(QStringLiteral("second step"))); })
            .observe([](Result<int> r) { QCOMPARE(r.error().message(), QStringLiteral("second step")); });
    }

    void everyObservationRunsTheWorkAgain()
    {
        int runs = 0;
        // Each observation runs this lambda, copies included: the first observe yields 1 and the
        // copy's observe yields 2, so runs ends at 2.
        const Future<int> future([&runs](const Future<int>::Completion& c) { c(++runs); });
        const Future<int> copy = future;
        future.observe([](Result<int>) {});
        copy.observe([](Result<int> r) { QCOMPARE(r.value(), 2); });
        QCOMPARE(runs, 2);
    }

    void whenAllKeepsTheOrderOfTheList()
    {
        Outcome<std::vector<int>> outcome;
        ThreadedFutures threads;
        Future<int>::whenAll(threads.make(3)).observe([&](auto r) { outcome.add(std::move(r)); });
        // Indices 2 and 0 are done but 1 is still pending, so whenAll must not have answered yet.
        threads.complete(2, 3);
        threads.complete(0, 1);
        threads.join();
        QCOMPARE(outcome.count(), 0);
        // The last one arrives. The vector follows the list's order {1, 2, 3}, not the arrival
        // order 3, 1, 2.
        threads.complete(1, 2);
        threads.join();
        QCOMPARE(outcome.count(), 1);
        QCOMPARE(outcome.results[0].value(), (std::vector<int>{1, 2, 3}));

        Outcome<std::vector<int>> empty;
        // An empty list answers at once, within observe, with an empty vector.
        Future<int>::whenAll({}).observe([&](auto r) { empty.add(std::move(r)); });
        QCOMPARE(empty.count(), 1);
        QVERIFY(empty.results[0].value().empty());
    }

    void whenAllFailsOnceWithTheFirstFailure()
    {
        Outcome<std::vector<int>> outcome;
        ThreadedFutures threads;
        Future<int>::whenAll(threads.make(3)).observe([&](auto r) { outcome.add(std::move(r)); });
        // Joined before the rest, so index 1's error is surely the first failure seen.
        threads.complete(1, Error(QStringLiteral("page 2: 500")));
        threads.join();
        // A later success and a second failure must neither add a completion nor replace the first
        // error.
        threads.complete(0, 1);
        threads.complete(2, Error(QStringLiteral("page 3: 502")));
        threads.join();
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
        // failures counts from index 0; in the last row, indices 0..15 fail and 16..63 succeed.
        QTest::newRow("many, some failing") << 64 << 16;
    }

    // The completion runs exactly once, after every handler, whatever threads the futures finish on.
    void observeAll()
    {
        QFETCH(int, futures);
        QFETCH(int, failures);
        // handledAtCompletion starts at -1, so a completion that never ran is told apart from one
        // that ran after zero handlers.
        std::atomic<int> successes = 0, errors = 0, completions = 0, handledAtCompletion = -1;
        ThreadedFutures threads;
        Future<int>::observeAll(
            threads.make(futures), [&](int) { ++successes; }, [&](const Error&) { ++errors; },
            [&] {
                // Read when the completion runs; it equals futures only if every handler has
                // already returned.
                handledAtCompletion = successes + errors;
                ++completions;
            });
        // All at once, from as many threads.
        for (int i = 0; i < futures; ++i)
            threads.complete(std::size_t(i), i < failures ? Result<int>(Error(QStringLiteral("e"))) : Result<int>(i));
        threads.join();
        QCOMPARE(completions.load(), 1);
        QCOMPARE(handledAtCompletion.load(), futures);
        QCOMPARE(errors.load(), failures);
        QCOMPARE(successes.load(), futures - failures);
    }

    // Many futures racing to complete at the same moment: run under ThreadSanitizer as well.
    void whenAllUnderContention()
    {
        // Twenty rounds repeat the race, which makes an ordering or data-race fault likelier to
        // show.
        for (int round = 0; round < 20; ++round) {
            Outcome<std::vector<int>> outcome;
            ThreadedFutures threads;
            Future<int>::whenAll(threads.make(16)).observe([&](auto r) { outcome.add(std::move(r)); });
            for (int i = 0; i < 16; ++i)
                threads.complete(std::size_t(i), i);
            threads.join();
            QCOMPARE(outcome.count(), 1);
            QCOMPARE(outcome.results[0].value().size(), size_t(16));
            // Slot 15 is completed with 15, so this holds only if results are placed by list
            // position.
            QCOMPARE(outcome.results[0].value()[15], 15);
        }
    }

    // Steps with a token run only until it is cancelled; the future then fails as cancelled, and what
    // arrives later does not reach the transform.
    void stepsWithAToken()
    {
        CancellationToken token;
        ThreadedFutures threads;
        std::atomic<int> transformed = 0;
        Outcome<int> outcome;
        const Future<int> chain = threads.make()
                                      .map(token,
                                           [&](int v) {
                                               ++transformed;
                                               return v + 1;
                                           })
                                      .flatMap(token, [&](int v) {
                                          ++transformed;
                                          return Future<int>::fromValue(v * 2);
                                      });
        chain.observe([&](Result<int> r) { outcome.add(std::move(r)); });
        // 20 goes through map to 21, and flatMap doubles it to 42; each step ran once.
        threads.complete(0, 20);
        threads.join();
        QCOMPARE(outcome.results.at(0).value(), 42);
        QCOMPARE(transformed.load(), 2);

        // Observing again runs the work again, which stores a new completion in slot 0.
        chain.observe([&](Result<int> r) { outcome.add(std::move(r)); });
        // Observed again, the same work waits again; the token is cancelled before it answers.
        token.cancelAndWait();
        // cancelAndWait has already returned, so when 20 arrives the map step refuses it: the
        // chain fails as cancelled and transformed stays at 2.
        threads.complete(0, 20);
        threads.join();
        QCOMPARE(outcome.count(), 2);
        QVERIFY(CancellationToken::isCancelledError(outcome.results.at(1).error()));
        QCOMPARE(transformed.load(), 2);
    }

    // cancelAndWait returns only once the step inside has left, and later steps are refused.
    void cancelAndWaitWaitsForTheStepInside()
    {
        CancellationToken token;
        std::atomic<bool> entered = false;
        std::atomic<bool> release = false;
        std::atomic<bool> left = false;
        std::atomic<bool> leftBeforeCancelReturned = false;
        std::thread step([&] {
            // The scope tests true while the token is live, and the step holds it until release is
            // set.
            const CancellationToken::Scope scope = token.enter();
            entered = bool(scope);
            while (!release)
                std::this_thread::yield();
            left = true;
        });
        QTRY_VERIFY(entered);
        // cancelAndWait blocks until the step leaves its scope, so it needs a thread of its own.
        std::thread canceller([&] {
            token.cancelAndWait();
            // Read right after cancelAndWait returns; true shows that it waited for the step to
            // leave.
            leftBeforeCancelReturned = left.load();
        });
        // The token reads as cancelled while the step is still inside and cancelAndWait is still
        // blocked.
        QTRY_VERIFY(token.isCancelled());
        // An enter after cancellation yields a scope that tests false.
        QVERIFY(!token.enter());
        release = true;
        canceller.join();
        step.join();
        QVERIFY(leftBeforeCancelReturned);
    }
};

LEDGERLY_TEST_MAIN(FutureTest)
#include "tst_future.moc"
