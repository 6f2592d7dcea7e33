// Applying another device's change files beside the same rows inserted with the sqlite3 C API: a day's changes
// (30 entries) and a first sync of 100,000 entries. Each run starts from an empty store; the change files are
// written once by a second store. Keys come from the passphrase at the cheapest cost: each device's key is
// derived once and kept, so the cost of a derivation is no part of applying files.
#include "journal/EntryStore.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <sqlite3.h>

using namespace ledgerly;

namespace {

constexpr qint64 Day = 86'400'000;
constexpr qint64 FirstDay = 20'000 * Day;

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

SyncEngine::Settings settings(const QString& store, const QString& folder, const QString& device)
{
    return {store, folder, device, "bench passphrase", SyncCipher::Cost::Minimum, {}};
}

// An empty store made by Ledgerly, copied for each run.
QString emptyStore(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("empty.sqlite"));
    if (!QFile::exists(path)) {
        EntryStore store(QStringLiteral("Ledgerly"), path);
        if (store.load().isFailure())
            die("cannot create the store");
    }
    return path;
}

QString freshCopy(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    for (const char* side : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(side));
    if (!QFile::copy(emptyStore(dir), path))
        die("cannot copy the empty store");
    return path;
}

// The shared folder with one device's first export of count entries, over days of thirty.
struct Shared
{
    QTemporaryDir dir;
    QString folder;
    explicit Shared(int count)
        : folder(dir.filePath(QStringLiteral("shared")))
    {
        const QString store = freshCopy(dir, QStringLiteral("writer.sqlite"));
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(store.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            die("cannot open the writer", db);
        SyncEngine writer(settings(store, folder, QUuid::createUuid().toString(QUuid::WithoutBraces)));
        if (writer.open().isFailure())
            die("cannot open the writer's sync");
        insertRows(db, count);
        sqlite3_close(db);
        if (writer.exportChanges().isFailure())
            die("cannot export");
    }
    static void insertRows(sqlite3* db, int count)
    {
        exec(db, "BEGIN");
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_prepare_v2(db, "INSERT INTO task (id, date, day, text, binned) VALUES (?1, ?2, ?3, ?4, 0)", -1,
                               &insert, nullptr) != SQLITE_OK)
            die("prepare", db);
        for (int i = 0; i < count; ++i) {
            const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
            const QByteArray text = QByteArray("Reviewed the change set number ") + QByteArray::number(i);
            const qint64 day = FirstDay + (i / 30) * Day;
            sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, day + (i % 30) * 60'000);
            sqlite3_bind_int64(insert, 3, day);
            sqlite3_bind_text(insert, 4, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE)
                die("insert", db);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec(db, "COMMIT");
    }
};

void applyLedgerly(benchmark::State& state)
{
    const int count = int(state.range(0));
    Shared shared(count);
    const QString readerId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (auto _ : state) {
        state.PauseTiming();
        const QString store = freshCopy(shared.dir, QStringLiteral("reader.sqlite"));
        auto reader = std::make_unique<SyncEngine>(settings(store, shared.folder, readerId));
        if (reader->open().isFailure())
            die("cannot open the reader's sync");
        state.ResumeTiming();
        const SyncEngine::Outcome outcome = reader->importChanges();
        if (outcome.applied != 1)
            die("the change file was not applied");
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// A day's changes as the running application meets them: the same two machines for every run, each run one more
// change file of thirty new entries from the writer, applied by the reader's engine, which lives on between files as
// it does in the application (its key derived and its statements prepared once).
void applyDay(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("shared"));
    const QString writerStore = freshCopy(dir, QStringLiteral("writer.sqlite"));
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(writerStore.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die("cannot open the writer", db);
    SyncEngine writer(settings(writerStore, folder, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    SyncEngine reader(settings(freshCopy(dir, QStringLiteral("reader.sqlite")), folder,
                               QUuid::createUuid().toString(QUuid::WithoutBraces)));
    if (writer.open().isFailure() || reader.open().isFailure())
        die("cannot open the syncs");
    for (auto _ : state) {
        state.PauseTiming();
        Shared::insertRows(db, 30);
        if (writer.exportChanges().isFailure())
            die("cannot export");
        state.ResumeTiming();
        if (reader.importChanges().applied != 1)
            die("the change file was not applied");
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * 30);
}

// Its floor: thirty more rows inserted into the same growing table with the sqlite3 C API in one transaction.
void dayFloor(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString store = freshCopy(dir, QStringLiteral("floor.sqlite"));
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die("cannot open the floor's store", db);
    exec(db, "CREATE INDEX IF NOT EXISTS task_id ON task (id)");
    for (auto _ : state)
        Shared::insertRows(db, 30);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * 30);
}

// The floor: the same rows inserted into the table a synced store has, with the index on ids (`task_id`) that every
// merge finds its entries by, which the sync makes when it first opens a store. Beside it (not the floor), the same
// inserts into the table without that index, which shows what the index alone costs.
void insertRaw(benchmark::State& state, bool idIndex)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        const QString store = freshCopy(dir, QStringLiteral("floor.sqlite"));
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(store.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            die("cannot open the floor's store", db);
        if (idIndex)
            exec(db, "CREATE INDEX IF NOT EXISTS task_id ON task (id)");
        state.ResumeTiming();
        Shared::insertRows(db, count);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void applyFloor(benchmark::State& state)
{
    insertRaw(state, true);
}

void insertWithoutIdIndex(benchmark::State& state)
{
    insertRaw(state, false);
}

} // namespace

BENCHMARK(applyDay)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dayFloor)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(applyLedgerly)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(applyFloor)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(insertWithoutIdIndex)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
