// The entry store against the floor: each operation beside the same work done with the sqlite3 C API on the
// same file. The store of 1,000,000 entries over ten years is generated once and reused (LEDGERLY_BENCH_STORE
// names it; the default is in the temporary folder).
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/Task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <string>

using namespace ledgerly;

namespace {

constexpr int Entries = 1'000'000;
const QDate FirstDay(2016, 1, 1);
const int Days = int(FirstDay.daysTo(FirstDay.addYears(10)));
constexpr int ChangedEntries = 1000;

QString storePath()
{
    const QString named = qEnvironmentVariable("LEDGERLY_BENCH_STORE");
    return named.isEmpty() ? QDir::tempPath() + QStringLiteral("/ledgerly-bench-1M.sqlite") : named;
}

[[noreturn]] void die(const char* what, sqlite3* db = nullptr)
{
    std::fprintf(stderr, "%s%s%s\n", what, db ? ": " : "", db ? sqlite3_errmsg(db) : "");
    std::exit(1);
}

void exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        die(sql, db);
}

sqlite3* openFloor()
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(storePath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die("cannot open the store", db);
    sqlite3_busy_timeout(db, 2000);
    return db;
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        die(sql, db);
    return statement;
}

// Writes the store once: the schema by Ledgerly itself, the rows in one transaction with the C API.
void ensureStore()
{
    const QString path = storePath();
    if (QFile::exists(path))
        return;
    const QString partial = path + QStringLiteral(".partial");
    for (const char* side : {"", "-wal", "-shm"})
        QFile::remove(partial + QLatin1String(side));
    {
        EntryStore container(QStringLiteral("Ledgerly"), partial);
        if (container.load().isFailure())
            die("cannot create the store");
    }
    std::fprintf(stderr, "Generating %d entries over %d days in %s ...\n", Entries, Days, qPrintable(path));
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(partial.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die("cannot open the new store", db);
    exec(db, "BEGIN");
    sqlite3_stmt* insert =
        prepare(db, "INSERT INTO task (id, date, day, label, text, binned) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    QRandomGenerator random(2016);
    for (int i = 0; i < Entries; ++i) {
        const int dayIndex = int(qint64(i) * Days / Entries);
        const QDate date = FirstDay.addDays(dayIndex);
        const qint64 day = QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        const qint64 moment = day + qint64(random.bounded(24 * 3600)) * 1000;
        const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        const QByteArray label = QByteArray("github:PullRequestEvent:") + QByteArray::number(i);
        const QByteArray text = QByteArray("Merged pull request #") + QByteArray::number(i) + " into main";
        sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, moment);
        sqlite3_bind_int64(insert, 3, day);
        if (i % 2)
            sqlite3_bind_text(insert, 4, label.constData(), int(label.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(insert, 4);
        sqlite3_bind_text(insert, 5, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 6, i % 10 == 0 ? 1 : 0);
        if (sqlite3_step(insert) != SQLITE_DONE)
            die("cannot insert", db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    if (!QFile::rename(partial, path))
        die("cannot move the new store into place");
}

// The days visited by the fetch benchmarks: the same pseudo-random walk for both, over all ten years.
DayKey dayNumber(qint64 n)
{
    return DayKey(FirstDay.addDays((n * 7919) % Days));
}

// --- opening ------------------------------------------------------------------------------------------------

void openLedgerly(benchmark::State& state)
{
    for (auto _ : state) {
        auto container = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"), storePath());
        if (container->load().isFailure())
            state.SkipWithError("cannot open the store");
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
}

void openFloor(benchmark::State& state)
{
    for (auto _ : state) {
        sqlite3* db = openFloor();
        // Reading the schema is the least any use of the file needs.
        sqlite3_stmt* statement = prepare(db, "SELECT pk, id, date, day, label, text, binned FROM task LIMIT 0");
        sqlite3_finalize(statement);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

// --- fetching one day, not cached --------------------------------------------------------------------------

void fetchLedgerly(benchmark::State& state)
{
    EntryStore container(QStringLiteral("Ledgerly"), storePath());
    if (container.load().isFailure())
        return state.SkipWithError("cannot open the store");
    EntryContext* context = container.context();
    qint64 n = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        const Result<QList<Task*>> tasks = context->fetchTasks(dayNumber(n++));
        rows += tasks.value().size();
        // Released, as the application releases a day it no longer shows: nothing of it stays in memory, and
        // the next fetch reads the file again. The statement stays prepared, as the floor's does.
        state.PauseTiming();
        if (!context->release(tasks.value()))
            state.SkipWithError("the day could not be released");
        state.ResumeTiming();
    }
    state.counters["entries/day"] = benchmark::Counter(double(rows) / double(n));
}

void fetchFloor(benchmark::State& state)
{
    sqlite3* db = openFloor();
    sqlite3_stmt* fetch = prepare(db, EntryContext::fetchStatement().toUtf8().constData());
    qint64 n = 0;
    for (auto _ : state) {
        sqlite3_bind_int64(fetch, 1, dayNumber(n++).stored().toMSecsSinceEpoch());
        while (sqlite3_step(fetch) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(fetch, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(fetch, 1));
            benchmark::DoNotOptimize(sqlite3_column_int64(fetch, 2));
            benchmark::DoNotOptimize(sqlite3_column_text(fetch, 3));
            benchmark::DoNotOptimize(sqlite3_column_text(fetch, 4));
            benchmark::DoNotOptimize(sqlite3_column_int(fetch, 5));
        }
        sqlite3_reset(fetch);
    }
    sqlite3_finalize(fetch);
    sqlite3_close(db);
}

// --- saving 1,000 changed entries --------------------------------------------------------------------------

// Saves of ChangedEntries edited texts, round after round; with the search index's catch-up after each save
// when index is set (which the application does on the next turn of its event loop), for the whole cost of an
// edit.
void saveRounds(benchmark::State& state, bool index)
{
    EntryStore container(QStringLiteral("Ledgerly"), storePath());
    if (container.load().isFailure())
        return state.SkipWithError("cannot open the store");
    EntryContext* context = container.context();
    QList<Task*> tasks;
    for (qint64 d = 0; tasks.size() < ChangedEntries; ++d)
        tasks << context->fetchTasks(DayKey(FirstDay.addDays(Days / 2 + d))).value();
    tasks.resize(ChangedEntries);
    qint64 round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (Task* task : std::as_const(tasks))
            task->setText(
                (index ? QStringLiteral("Edited and indexed in round %1") : QStringLiteral("Edited in round %1"))
                    .arg(round));
        state.ResumeTiming();
        if (context->save().isFailure() || (index && context->updateSearchIndex().isFailure()))
            state.SkipWithError("save failed");
    }
}

void saveLedgerly(benchmark::State& state)
{
    saveRounds(state, false);
}

void saveAndIndexLedgerly(benchmark::State& state)
{
    saveRounds(state, true);
}

void saveFloor(benchmark::State& state)
{
    sqlite3* db = openFloor();
    // The same durability as Ledgerly's store.
    exec(db, "PRAGMA synchronous=FULL");
    std::vector<qint64> rows;
    {
        sqlite3_stmt* pick = prepare(db, "SELECT pk FROM task WHERE day >= ?1 ORDER BY day, date LIMIT ?2");
        sqlite3_bind_int64(pick, 1, DayKey(FirstDay.addDays(Days / 2)).stored().toMSecsSinceEpoch());
        sqlite3_bind_int(pick, 2, ChangedEntries);
        while (sqlite3_step(pick) == SQLITE_ROW)
            rows.push_back(sqlite3_column_int64(pick, 0));
        sqlite3_finalize(pick);
    }
    sqlite3_stmt* update = prepare(db, "UPDATE task SET text = ?1 WHERE pk = ?2");
    qint64 round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray text = "Edited by the floor in round " + QByteArray::number(++round);
        state.ResumeTiming();
        exec(db, "BEGIN");
        for (qint64 row : rows) {
            sqlite3_bind_text(update, 1, text.constData(), int(text.size()), SQLITE_STATIC);
            sqlite3_bind_int64(update, 2, row);
            if (sqlite3_step(update) != SQLITE_DONE)
                state.SkipWithError("update failed");
            sqlite3_reset(update);
        }
        exec(db, "COMMIT");
    }
    sqlite3_finalize(update);
    sqlite3_close(db);
}

// --- the calendar's marks: which days of a six-week page have entries -------------------------------------

// The pages visited: the same pseudo-random walk for both, over all ten years.
std::pair<DayKey, DayKey> pageNumber(qint64 n)
{
    const DayKey first = dayNumber(n);
    return {first, first.addDays(49)};
}

void marksLedgerly(benchmark::State& state)
{
    EntryStore container(QStringLiteral("Ledgerly"), storePath());
    if (container.load().isFailure())
        return state.SkipWithError("cannot open the store");
    qint64 n = 0;
    qint64 marked = 0;
    for (auto _ : state) {
        const auto [first, last] = pageNumber(n++);
        const Result<QSet<DayKey>> days = container.context()->daysWithEntries(first, last);
        marked += days.value().size();
    }
    state.counters["days marked/page"] = benchmark::Counter(double(marked) / double(n));
}

void marksFloor(benchmark::State& state)
{
    sqlite3* db = openFloor();
    sqlite3_stmt* marks = prepare(db, EntryContext::daysWithEntriesStatement().toUtf8().constData());
    qint64 n = 0;
    for (auto _ : state) {
        const auto [first, last] = pageNumber(n++);
        sqlite3_bind_int64(marks, 1, first.stored().toMSecsSinceEpoch());
        sqlite3_bind_int64(marks, 2, last.stored().toMSecsSinceEpoch());
        sqlite3_bind_text(marks, 3, "[]", 2, SQLITE_STATIC);
        while (sqlite3_step(marks) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_int64(marks, 0));
        sqlite3_reset(marks);
    }
    sqlite3_finalize(marks);
    sqlite3_close(db);
}

BENCHMARK(openLedgerly)->Unit(benchmark::kMicrosecond);
BENCHMARK(openFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(fetchLedgerly)->Unit(benchmark::kMicrosecond);
BENCHMARK(fetchFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(saveLedgerly)->Unit(benchmark::kMillisecond);
BENCHMARK(saveFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(saveAndIndexLedgerly)->Unit(benchmark::kMillisecond);
BENCHMARK(marksLedgerly)->Unit(benchmark::kMicrosecond);
BENCHMARK(marksFloor)->Unit(benchmark::kMicrosecond);

// Prints the usual table and keeps each benchmark's time per iteration for the ratios.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ensureStore();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* operation : {"open", "fetch", "save", "marks"}) {
        const auto ours = reporter.times.find(std::string(operation) + "Ledgerly");
        const auto floor = reporter.times.find(std::string(operation) + "Floor");
        if (ours != reporter.times.end() && floor != reporter.times.end() && floor->second > 0)
            std::printf("%s: %.2fx the floor\n", operation, ours->second / floor->second);
    }
    return 0;
}
