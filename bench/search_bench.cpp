// Search across all days on a large store: EntrySearch::find beside the same statement (SearchQuery's) run
// with the sqlite3 C API on the same file (the floor), and the time to build the index for that store.
// LEDGERLY_SEARCH_BENCH_ENTRIES sets the number of entries (1,000,000 by default; fewer for a quick run);
// the store is generated once into $TMPDIR/ledgerly-search-bench-N.sqlite and reused.
#include "journal/EntrySearch.h"
#include "journal/EntryStore.h"
#include "journal/SearchIndex.h"
#include "journal/SearchQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <map>
#include <sqlite3.h>
#include <string>

using namespace ledgerly;

namespace {

const QDate FirstDay(2016, 1, 1);
const int Days = int(FirstDay.daysTo(FirstDay.addYears(10)));
constexpr int VocabularySize = 5000;

int entries()
{
    bool ok = false;
    const int named = qEnvironmentVariableIntValue("LEDGERLY_SEARCH_BENCH_ENTRIES", &ok);
    return ok && named > 0 ? named : 1'000'000;
}

QString storePath()
{
    return QDir::tempPath() + QStringLiteral("/ledgerly-search-bench-%1.sqlite").arg(entries());
}

// Made-up words of two to four syllables, the same on every run; a few carry accents.
QStringList vocabulary()
{
    static const QStringList syllables = {"ka",  "lo",  "mi",  "ne",  "ru",  "sa",  "to", "vi", "zo", "pe",
                                          "qua", "dri", "ber", "fol", "gan", "hus", "jé", "wö", "xy", "cor"};
    QStringList words;
    QRandomGenerator random(42);
    while (words.size() < VocabularySize) {
        QString word;
        for (int s = 2 + int(random.bounded(3)); s > 0; --s)
            word += syllables.at(int(random.bounded(syllables.size())));
        if (!words.contains(word))
            words << word;
    }
    return words;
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

// Writes the store once: the schema (and an empty index) by Ledgerly, the rows with the C API, then the index
// built by Ledgerly, timed.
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
    const int count = entries();
    std::fprintf(stderr, "Generating %d entries over %d days in %s ...\n", count, Days, qPrintable(path));
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(partial.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die("cannot open the new store", db);
    exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO task (id, date, day, text, binned) VALUES (?1, ?2, ?3, ?4, ?5)", -1,
                           &insert, nullptr) != SQLITE_OK)
        die("cannot prepare", db);
    const QStringList words = vocabulary();
    QRandomGenerator random(2016);
    for (int i = 0; i < count; ++i) {
        const QDate date = FirstDay.addDays(int(qint64(i) * Days / count));
        const qint64 day = QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        QStringList text;
        // Skewed towards the first words, as in real writing: a few words are everywhere, most are rare.
        for (int w = 3 + int(random.bounded(6)); w > 0; --w)
            text << words.at(int(std::pow(random.generateDouble(), 3.0) * VocabularySize));
        const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        const QByteArray utf8 = text.join(QLatin1Char(' ')).toUtf8();
        sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, day + qint64(random.bounded(24 * 3600)) * 1000);
        sqlite3_bind_int64(insert, 3, day);
        sqlite3_bind_text(insert, 4, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 5, i % 10 == 0 ? 1 : 0);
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

// What the user types, by kind: a rare word, a word found everywhere, the first letters of a common word
// (prefix), and two words.
QString query(int kind)
{
    static const QStringList words = vocabulary();
    switch (kind) {
    case 0:
        return words.at(VocabularySize - 7);
    case 1:
        return words.at(0);
    case 2:
        return words.at(3).left(3);
    default:
        return words.at(10) + QLatin1Char(' ') + words.at(40);
    }
}

const char* queryName(int kind)
{
    static const char* names[] = {"rare word", "common word", "prefix", "two words"};
    return names[kind];
}

void searchLedgerly(benchmark::State& state)
{
    EntryStore container(QStringLiteral("Ledgerly"), storePath());
    if (container.load().isFailure())
        return state.SkipWithError("cannot open the store");
    EntrySearch search(container.connectionName());
    const QString input = query(int(state.range(0)));
    qint64 hits = 0;
    for (auto _ : state) {
        const Result<QList<SearchHit>> found = search.find(input);
        if (found.isFailure())
            return state.SkipWithError(qPrintable(found.error().message()));
        hits = found.value().size();
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(queryName(int(state.range(0))));
    state.counters["results"] = double(hits);
}

void searchFloor(benchmark::State& state)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(storePath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die("cannot open the store", db);
    const SearchQuery search(query(int(state.range(0))));
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, search.statement().toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &statement,
                           nullptr) != SQLITE_OK)
        die("cannot prepare the search", db);
    QList<QByteArray> bindings;
    for (const QString& value : search.bindings())
        bindings << value.toUtf8();
    for (auto _ : state) {
        int parameter = 0;
        for (const QByteArray& value : std::as_const(bindings))
            sqlite3_bind_text(statement, ++parameter, value.constData(), int(value.size()), SQLITE_STATIC);
        sqlite3_bind_int(statement, ++parameter, 100);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
            benchmark::DoNotOptimize(sqlite3_column_int64(statement, 1));
            benchmark::DoNotOptimize(sqlite3_column_int64(statement, 2));
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 3));
        }
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    state.SetLabel(queryName(int(state.range(0))));
}

// Building the index of every entry from nothing, as a store without one gets it on opening.
void buildIndex(benchmark::State& state)
{
    EntryStore container(QStringLiteral("Ledgerly"), storePath());
    if (container.load().isFailure())
        return state.SkipWithError("cannot open the store");
    QSqlDatabase db = QSqlDatabase::database(container.connectionName());
    for (auto _ : state) {
        if (SearchIndex::rebuild(db).isFailure())
            state.SkipWithError("cannot build the index");
    }
    state.counters["entries"] = double(entries());
}

BENCHMARK(searchLedgerly)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(searchFloor)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(buildIndex)->Iterations(1)->Unit(benchmark::kMillisecond);

// Prints the usual table and keeps each benchmark's time per iteration for the ratios.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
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
    for (int kind = 0; kind < 4; ++kind) {
        const auto ours = reporter.times.find("searchLedgerly/" + std::to_string(kind));
        const auto floor = reporter.times.find("searchFloor/" + std::to_string(kind));
        if (ours != reporter.times.end() && floor != reporter.times.end() && floor->second > 0)
            std::printf("search, %s: %.2fx the floor (CPU)\n", queryName(kind), ours->second / floor->second);
    }
    return 0;
}
