// Resident memory while stepping through a year of days, one at a time as the day navigation does, in a store of
// ten years with 30 entries a day. Every day shown stays reachable, but a day no longer shown and without unsaved
// changes is released, so memory stays flat. Reports the growth of VmRSS over the 365 days and how many day lists
// were still held at the end.
#include "core/Clock.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/PullSource.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <sqlite3.h>
#include <string>

using namespace ledgerly;

namespace {

const QDate FirstDay(2016, 1, 1);
constexpr int Years = 10;
constexpr int EntriesPerDay = 30;

QString storePath()
{
    return QDir::tempPath() + QStringLiteral("/ledgerly-scale-bench.sqlite");
}

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Written once: the schema by Ledgerly, the rows in one transaction with the C API.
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
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(partial.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die("cannot open the new store");
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO task (id, date, day, label, text, binned) VALUES (?1, ?2, ?3, ?4, ?5, 0)", -1,
                       &insert, nullptr);
    sqlite3_stmt* index = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO task_search (rowid, text) VALUES (?1, ?2)", -1, &index, nullptr);
    // The texts are ASCII: lower() folds them as Ledgerly's substring index does.
    sqlite3_stmt* substrings = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO task_trigram (rowid, text) VALUES (?1, lower(?2))", -1, &substrings, nullptr);
    const int days = int(FirstDay.daysTo(FirstDay.addYears(Years)));
    for (int d = 0; d < days; ++d) {
        const qint64 day = QDateTime(FirstDay.addDays(d), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        for (int i = 0; i < EntriesPerDay; ++i) {
            const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
            const QByteArray label = "github:PushEvent:" + QByteArray::number(d * EntriesPerDay + i);
            const QByteArray text = "Merged pull request #" + QByteArray::number(d * EntriesPerDay + i) +
                                    " from someone/some-topic-branch into main";
            sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, day + qint64(i) * 2'000'000);
            sqlite3_bind_int64(insert, 3, day);
            sqlite3_bind_text(insert, 4, label.constData(), int(label.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE)
                die("cannot insert");
            sqlite3_reset(insert);
            const sqlite3_int64 row = sqlite3_last_insert_rowid(db);
            for (sqlite3_stmt* statement : {index, substrings}) {
                sqlite3_bind_int64(statement, 1, row);
                sqlite3_bind_text(statement, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(statement) != SQLITE_DONE)
                    die("cannot index");
                sqlite3_reset(statement);
            }
        }
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(index);
    sqlite3_finalize(substrings);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (!QFile::rename(partial, path))
        die("cannot move the new store into place");
}

double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

class NoSources final : public PullSourceList
{
public:
    QList<PullSource*> pullSources() const override { return {}; }
};

void stepThroughYear(benchmark::State& state)
{
    EntryStore container(QStringLiteral("Ledgerly"), storePath());
    if (container.load().isFailure())
        return state.SkipWithError("cannot open the store");
    NoSources sources;
    SystemClock clock;
    const QDate last = FirstDay.addYears(Years).addDays(-1);
    for (auto _ : state) {
        TaskStore store(container.context(), &sources, clock, DayKey(last));
        // A few days first, so that the figure is the growth of the walk, not the first use of every cache.
        for (int d = 1; d <= 5; ++d)
            store.changeDate(DayKey(last.addDays(-d)));
        const double before = residentMiB();
        qint64 entries = 0;
        for (int d = 6; d < 6 + 365; ++d) {
            store.changeDate(DayKey(last.addDays(-d)));
            entries += store.taskList()->items().size();
        }
        const double growth = residentMiB() - before;
        state.counters["rss_growth_mib"] = growth;
        state.counters["entries_seen"] = double(entries);
        state.counters["days_kept"] = double(store.findChildren<TaskList*>().size());
    }
}

BENCHMARK(stepThroughYear)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // Settings of this run only (no pulls without sources anyway).
    const QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ensureStore();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
