// The Git source against its floor, git itself: one day's commits by the user in a repository of 200,000
// commits over five years, read by a pull of GitSource, beside the same `git log` (GitLog's arguments and
// environment) run as one process; and the day of twenty smaller repositories, beside the same twenty `git log`
// run `nproc` at a time by `xargs -P`. The repositories are generated once with `git fast-import` and reused
// (LEDGERLY_BENCH_GIT names the big one's folder; the default is under the build folder).
#include "integrations/GitConfiguration.h"
#include "integrations/GitLog.h"
#include "integrations/GitSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/resource.h>

using namespace ledgerly;

namespace {

constexpr int Commits = 200'000;
// The twenty repositories of the concurrent pull, each with a twentieth of the big one's history.
constexpr int ManyRepositories = 20;
constexpr int CommitsOfEach = 10'000;
const QDateTime FirstMoment(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC);
const QDateTime LastMoment(QDate(2025, 12, 31), QTime(23, 0), Qt::UTC);
const QString Me = QStringLiteral("me@example.com");
// The days measured: the last day of the history, and one a year before it (a year of history above it).
const DayKey LastDay(QDate(2025, 12, 31));
const DayKey YearAgo(QDate(2024, 12, 31));

QString repositoryPath()
{
    const QString named = qEnvironmentVariable("LEDGERLY_BENCH_GIT");
    return named.isEmpty() ? QStringLiteral(LEDGERLY_BENCH_GIT_DEFAULT) : named;
}

[[noreturn]] void die(const QString& what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

QString manyPath()
{
    return repositoryPath() + QStringLiteral("-many");
}

QString repositoryOfMany(int i)
{
    return manyPath() + QStringLiteral("/repo-%1").arg(i, 2, 10, QLatin1Char('0'));
}

QByteArray runGit(const QStringList& arguments, const QByteArray& input, const QString& where)
{
    QProcess git;
    git.setWorkingDirectory(where);
    git.start(QStringLiteral("git"), arguments);
    if (!input.isEmpty()) {
        git.write(input);
        git.closeWriteChannel();
    }
    if (!git.waitForFinished(-1) || git.exitCode() != 0)
        die(QStringLiteral("git %1 failed: %2")
                .arg(arguments.join(QLatin1Char(' ')), QString::fromUtf8(git.readAllStandardError())));
    return git.readAllStandardOutput();
}

// A stream for `git fast-import`: a main line with a merged side commit every 50 commits, a commit in seven by
// the user, offsets from UTC of -8 to +9 hours, a small file changed by each, a release branch every 20,000
// commits and a remote-tracking copy of main. Messages name the repository (where), so no two share a commit.
QByteArray history(int commits, const QByteArray& where)
{
    QByteArray stream;
    stream.reserve(qsizetype(commits) * 220);
    const qint64 first = FirstMoment.toSecsSinceEpoch();
    const qint64 span = LastMoment.toSecsSinceEpoch() - first;
    const auto person = [](int i) {
        return i % 7 == 0
                   ? QByteArray("Me <me@example.com>")
                   : "Dev " + QByteArray::number(i % 11) + " <dev" + QByteArray::number(i % 11) + "@example.com>";
    };
    const auto zone = [](int i) {
        const int hours = i % 18 - 8;
        return QByteArray(hours < 0 ? "-" : "+") + QByteArray::number(std::abs(hours) * 100).rightJustified(4, '0');
    };
    int mark = 0;
    int mainMark = 0;
    for (int i = 0; i < commits; ++i) {
        const qint64 when = first + span * i / (commits - 1);
        const QByteArray signature = person(i) + ' ' + QByteArray::number(when) + ' ' + zone(i);
        const QByteArray content = "line " + QByteArray::number(i) + '\n';
        const bool merge = i % 50 == 49 && mainMark > 0;
        int sideMark = 0;
        if (merge) {
            // The side commit, branched from main's tip, then merged below.
            sideMark = ++mark;
            const QByteArray message = "Side work " + QByteArray::number(i) + where + '\n';
            stream += "commit refs/heads/side\nmark :" + QByteArray::number(sideMark) + "\nauthor " + signature +
                      "\ncommitter " + signature + "\ndata " + QByteArray::number(message.size()) + '\n' + message +
                      "from :" + QByteArray::number(mainMark) + "\nM 100644 inline side.txt\ndata " +
                      QByteArray::number(content.size()) + '\n' + content + '\n';
        }
        const QByteArray message = merge ? "Merge pull request #" + QByteArray::number(i) + " from team/side\n"
                                         : "Change " + QByteArray::number(i) + where + '\n';
        stream += "commit refs/heads/main\nmark :" + QByteArray::number(++mark) + "\nauthor " + signature +
                  "\ncommitter " + signature + "\ndata " + QByteArray::number(message.size()) + '\n' + message;
        if (mainMark > 0)
            stream += "from :" + QByteArray::number(mainMark) + '\n';
        if (merge)
            stream += "merge :" + QByteArray::number(sideMark) + '\n';
        stream += "M 100644 inline main.txt\ndata " + QByteArray::number(content.size()) + '\n' + content + '\n';
        mainMark = mark;
        if (i % 20'000 == 19'999)
            stream += "reset refs/heads/release-" + QByteArray::number(i / 20'000) +
                      "\nfrom :" + QByteArray::number(mainMark) + "\n\n";
    }
    stream += "reset refs/remotes/origin/main\nfrom :" + QByteArray::number(mainMark) + "\n\n";
    return stream;
}

void generate(const QString& path, int commits)
{
    std::fprintf(stderr, "generating %d commits in %s...\n", commits, qPrintable(path));
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    runGit({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")}, {}, path);
    runGit({QStringLiteral("fast-import"), QStringLiteral("--quiet")},
           history(commits, " in " + QFileInfo(path).fileName().toUtf8()), path);
}

void markComplete(const QString& marker)
{
    QFile file(marker);
    if (!file.open(QIODevice::WriteOnly))
        die(QStringLiteral("cannot mark %1").arg(marker));
}

void ensureRepositories()
{
    const QString marker = repositoryPath() + QStringLiteral("/.git/ledgerly-bench-complete");
    if (!QFileInfo::exists(marker)) {
        generate(repositoryPath(), Commits);
        markComplete(marker);
    }
    const QString manyMarker = manyPath() + QStringLiteral("/ledgerly-bench-complete");
    if (!QFileInfo::exists(manyMarker)) {
        for (int i = 0; i < ManyRepositories; ++i)
            generate(repositoryOfMany(i), CommitsOfEach);
        markComplete(manyMarker);
    }
}

QStringList sortedHashes(const QByteArray& output, const DayKey& day)
{
    QStringList hashes;
    for (const GitCommit& commit : GitLog::read(QString(), output, day.localStart(), day.localEnd(), QStringList{Me}))
        hashes << commit.hash;
    hashes.sort();
    return hashes;
}

// git log as GitSource runs it, by hand: the same program, arguments and environment, one process.
QStringList floorHashes(const DayKey& day)
{
    QProcess git;
    git.setProcessEnvironment(GitLog::environment(repositoryPath()));
    git.start(QStandardPaths::findExecutable(QStringLiteral("git")),
              GitLog::arguments(repositoryPath(), day.localStart(), {Me}));
    if (!git.waitForFinished(-1) || git.exitCode() != 0)
        die(QStringLiteral("git log failed: %1").arg(QString::fromUtf8(git.readAllStandardError())));
    return sortedHashes(git.readAllStandardOutput(), day);
}

// The same git log for each of the twenty repositories, nproc at a time, by xargs -P.
QStringList manyFloorHashes(const DayKey& day)
{
    QStringList arguments = GitLog::arguments(QStringLiteral("{}"), day.localStart(), {Me});
    arguments.prepend(QStandardPaths::findExecutable(QStringLiteral("git")));
    arguments = QStringList{QStringLiteral("-0"), QStringLiteral("-P"), QString::number(QThread::idealThreadCount()),
                            QStringLiteral("-I{}")} +
                arguments;
    QByteArray input;
    for (int i = 0; i < ManyRepositories; ++i)
        input += QFile::encodeName(repositoryOfMany(i)) + '\0';
    QProcess xargs;
    // The repositories share their parent, so one environment serves them all.
    xargs.setProcessEnvironment(GitLog::environment(repositoryOfMany(0)));
    xargs.start(QStringLiteral("xargs"), arguments);
    xargs.write(input);
    xargs.closeWriteChannel();
    if (!xargs.waitForFinished(-1) || xargs.exitCode() != 0)
        die(QStringLiteral("xargs git log failed: %1").arg(QString::fromUtf8(xargs.readAllStandardError())));
    return sortedHashes(xargs.readAllStandardOutput(), day);
}

QStringList pulledHashes(GitSource& source, const DayKey& day)
{
    QEventLoop loop;
    QStringList hashes;
    source.pullDay(day).observe([&](Result<PulledDay> result) {
        if (result.isFailure() || !result.value().notices.isEmpty())
            die(QStringLiteral("the pull failed"));
        for (const EventData& event : result.value().events)
            hashes << *event.label;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    hashes.sort();
    return hashes;
}

struct Fixture
{
    GitConfiguration configuration;
    GitSource source{&configuration};
    explicit Fixture(const QString& folder)
    {
        configuration.setFolders({folder});
        configuration.setAuthors({Me});
    }
};

Fixture& fixture()
{
    static Fixture instance(repositoryPath());
    return instance;
}

// The twenty repositories are found in their common folder, as in a user's folder of checkouts.
Fixture& manyFixture()
{
    static Fixture instance(manyPath());
    return instance;
}

// Processor time in milliseconds, user and system: of this process (the pull's thread included) or of the
// children it waited for (git). Steadier than wall time on a busy machine.
double processorMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// This process (the pull's threads included) and the children it waited for (git, which Qt reaps for the pull
// and QProcess for the floor): both sides count the same way.
double processorMsAll()
{
    return processorMs(RUSAGE_SELF) + processorMs(RUSAGE_CHILDREN);
}

void measure(benchmark::State& state, const std::function<QStringList()>& run)
{
    qsizetype found = 0;
    const double before = processorMsAll();
    for (auto _ : state)
        found = run().size();
    state.counters["commits"] = double(found);
    state.counters["cpu_ms"] = benchmark::Counter((processorMsAll() - before) / double(state.iterations()));
}

void pullLedgerly(benchmark::State& state, DayKey day)
{
    measure(state, [day] { return pulledHashes(fixture().source, day); });
}

void logFloor(benchmark::State& state, DayKey day)
{
    measure(state, [day] { return floorHashes(day); });
}

void pullMany(benchmark::State& state)
{
    measure(state, [] { return pulledHashes(manyFixture().source, LastDay); });
}

void xargsFloor(benchmark::State& state)
{
    measure(state, [] { return manyFloorHashes(LastDay); });
}

BENCHMARK_CAPTURE(pullLedgerly, lastDay, LastDay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(logFloor, lastDay, LastDay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(pullLedgerly, yearAgo, YearAgo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(logFloor, yearAgo, YearAgo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pullMany)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(xargsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table and keeps each benchmark's wall time per iteration for the ratios: the median when
// the run is repeated (--benchmark_repetitions), else the one measurement.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const auto keep = [&] {
                times[run.run_name.str()] = run.GetAdjustedRealTime();
                if (const auto cpu = run.counters.find("cpu_ms"); cpu != run.counters.end())
                    processor[run.run_name.str()] = cpu->second.value;
            };
            if (run.run_type == Run::RT_Iteration && !medians.contains(run.run_name.str()))
                keep();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians.insert(run.run_name.str());
                keep();
            }
        }
    }
    std::map<std::string, double> times;     // wall, per iteration
    std::map<std::string, double> processor; // milliseconds of processor, per iteration
    std::set<std::string> medians;
};

} // namespace

int main(int argc, char* argv[])
{
    // The day is a UTC day, and the settings the configuration writes go to a folder of the run's own.
    qputenv("TZ", "UTC");
    tzset();
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ensureRepositories();
    for (const DayKey& day : {LastDay, YearAgo}) {
        const QStringList ours = pulledHashes(fixture().source, day);
        if (ours != floorHashes(day) || ours.isEmpty())
            die(QStringLiteral("the pull and git log disagree on %1").arg(day.date().toString(Qt::ISODate)));
    }
    const QStringList many = pulledHashes(manyFixture().source, LastDay);
    if (many != manyFloorHashes(LastDay) || many.isEmpty())
        die(QStringLiteral("the pull of twenty repositories and xargs disagree"));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const std::pair<std::string, std::string> pairs[] = {
        {"pullLedgerly/lastDay/real_time", "logFloor/lastDay/real_time"},
        {"pullLedgerly/yearAgo/real_time", "logFloor/yearAgo/real_time"},
        {"pullMany/real_time", "xargsFloor/real_time"}};
    for (const auto& [ours, floor] : pairs) {
        if (!reporter.times.contains(ours) || !reporter.times.contains(floor) || reporter.times[floor] <= 0)
            continue;
        std::printf("%s: %.2fx the floor (wall)", ours.c_str(), reporter.times[ours] / reporter.times[floor]);
        if (reporter.processor[floor] > 0)
            std::printf(", %.2fx (processor: %.1f ms against %.1f ms)",
                        reporter.processor[ours] / reporter.processor[floor], reporter.processor[ours],
                        reporter.processor[floor]);
        std::printf("\n");
    }
    return 0;
}
