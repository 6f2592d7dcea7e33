// The Git source against the floor: one day's commits by the user in a repository of 200,000 commits over
// five years, read by a pull of GitSource, beside `git log --all --author=... --since=... --until=...
// --format=%H` on the same repository. The repository is generated once with `git fast-import` and reused
// (LEDGERLY_BENCH_GIT names its folder; the default is under the build folder).
#include "integrations/GitConfiguration.h"
#include "integrations/GitSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <sys/resource.h>

using namespace ledgerly;

namespace {

constexpr int Commits = 200'000;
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

QByteArray runGit(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess git;
    git.setWorkingDirectory(repositoryPath());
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
// commits and a remote-tracking copy of main.
QByteArray history()
{
    QByteArray stream;
    stream.reserve(Commits * 220);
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
    for (int i = 0; i < Commits; ++i) {
        const qint64 when = first + span * i / (Commits - 1);
        const QByteArray signature = person(i) + ' ' + QByteArray::number(when) + ' ' + zone(i);
        const QByteArray content = "line " + QByteArray::number(i) + '\n';
        const bool merge = i % 50 == 49 && mainMark > 0;
        int sideMark = 0;
        if (merge) {
            // The side commit, branched from main's tip, then merged below.
            sideMark = ++mark;
            const QByteArray message = "Side work " + QByteArray::number(i) + '\n';
            stream += "commit refs/heads/side\nmark :" + QByteArray::number(sideMark) + "\nauthor " + signature +
                      "\ncommitter " + signature + "\ndata " + QByteArray::number(message.size()) + '\n' + message +
                      "from :" + QByteArray::number(mainMark) + "\nM 100644 inline side.txt\ndata " +
                      QByteArray::number(content.size()) + '\n' + content + '\n';
        }
        const QByteArray message = merge ? "Merge pull request #" + QByteArray::number(i) + " from team/side\n"
                                         : "Change " + QByteArray::number(i) + '\n';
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

void ensureRepository()
{
    const QString path = repositoryPath();
    if (QFileInfo::exists(path + QStringLiteral("/.git/ledgerly-bench-complete")))
        return;
    std::fprintf(stderr, "generating %d commits in %s...\n", Commits, qPrintable(path));
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    runGit({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    runGit({QStringLiteral("fast-import"), QStringLiteral("--quiet")}, history());
    QFile marker(path + QStringLiteral("/.git/ledgerly-bench-complete"));
    if (!marker.open(QIODevice::WriteOnly))
        die(QStringLiteral("cannot mark the repository complete"));
}

QStringList floorHashes(const DayKey& day)
{
    const QByteArray out = runGit({QStringLiteral("log"), QStringLiteral("--all"), QStringLiteral("--author=") + Me,
                                   QStringLiteral("--since=") + day.localStart().toString(Qt::ISODate),
                                   QStringLiteral("--until=") + day.localEnd().addSecs(-1).toString(Qt::ISODate),
                                   QStringLiteral("--format=%H")});
    QStringList hashes = QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    hashes.sort();
    return hashes;
}

QStringList pulledHashes(GitSource& source, const DayKey& day)
{
    QSemaphore done;
    QStringList hashes;
    source.pullDay(day).observe([&](Result<PulledDay> result) {
        if (result.isFailure() || !result.value().notices.isEmpty())
            die(QStringLiteral("the pull failed"));
        for (const EventData& event : result.value().events)
            hashes << *event.label;
        done.release();
    });
    done.acquire();
    hashes.sort();
    return hashes;
}

struct Fixture
{
    GitConfiguration configuration;
    GitSource source{&configuration};
    Fixture()
    {
        configuration.setFolders({repositoryPath()});
        configuration.setAuthors({Me});
    }
};

Fixture& fixture()
{
    static Fixture instance;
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

void pullLedgerly(benchmark::State& state, DayKey day)
{
    qsizetype found = 0;
    const double before = processorMs(RUSAGE_SELF);
    for (auto _ : state)
        found = pulledHashes(fixture().source, day).size();
    state.counters["commits"] = double(found);
    state.counters["cpu_ms"] = benchmark::Counter((processorMs(RUSAGE_SELF) - before) / double(state.iterations()));
}

void logFloor(benchmark::State& state, DayKey day)
{
    qsizetype found = 0;
    const double before = processorMs(RUSAGE_CHILDREN);
    for (auto _ : state)
        found = floorHashes(day).size();
    state.counters["commits"] = double(found);
    state.counters["cpu_ms"] = benchmark::Counter((processorMs(RUSAGE_CHILDREN) - before) / double(state.iterations()));
}

BENCHMARK_CAPTURE(pullLedgerly, lastDay, LastDay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(logFloor, lastDay, LastDay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(pullLedgerly, yearAgo, YearAgo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(logFloor, yearAgo, YearAgo)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    ensureRepository();
    for (const DayKey& day : {LastDay, YearAgo}) {
        const QStringList ours = pulledHashes(fixture().source, day);
        if (ours != floorHashes(day) || ours.isEmpty())
            die(QStringLiteral("the pull and git log disagree on %1").arg(day.date().toString(Qt::ISODate)));
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* day : {"lastDay", "yearAgo"}) {
        const std::string ours = std::string("pullLedgerly/") + day + "/real_time";
        const std::string floor = std::string("logFloor/") + day + "/real_time";
        if (!reporter.times.contains(ours) || !reporter.times.contains(floor) || reporter.times[floor] <= 0)
            continue;
        std::printf("%s: %.2fx the floor (wall)", day, reporter.times[ours] / reporter.times[floor]);
        if (reporter.processor[floor] > 0)
            std::printf(", %.2fx (processor: %.1f ms against %.1f ms)",
                        reporter.processor[ours] / reporter.processor[floor], reporter.processor[ours],
                        reporter.processor[floor]);
        std::printf("\n");
    }
    return 0;
}
