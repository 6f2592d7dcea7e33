// The default GitHub rules applied to 10,000 pull-request titles and commit messages, beside two floors: ICU
// compiling the pattern and finding the first match for each text, and ICU with each pattern compiled once.
// Prints the ratios.

#include "integrations/EventConfiguration.h"
#include "integrations/RuleTemplate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unicode/regex.h>
#include <unistd.h>
#include <vector>

using namespace ledgerly;

namespace {

struct Rule
{
    QString pattern;
    QString templateText;
};

const Rule openedRule{QStringLiteral("(?<title>.*)"), QStringLiteral("Opened $title")};
const Rule mergedRule{QStringLiteral("Merge pull request (?<prinfo>.*)"), QStringLiteral("Merged $prinfo")};

struct Activity
{
    QString text;
    const Rule* rule;
};

// Half titles of pull requests, half commit messages (about a third of those merges, some with a body), made
// the same way on every run.
QList<Activity> activities()
{
    const QStringList verbs = {"Fix", "Add", "Update", "Remove", "Refactor", "Document", "Speed up", "Revert"};
    const QStringList things = {"login screen",     "token refresh",  "calendar sync",       "README",
                                "CI workflow",      "crash on start", "dark mode colours",   "🐛 in the parser",
                                "flaky date tests", "settings page",  "GitHub event paging", "überlong titles"};
    const QStringList people = {"ana", "bo", "chen", "dmitri", "eve"};
    QList<Activity> list;
    list.reserve(10000);
    quint32 seed = 12345;
    const auto next = [&seed](qsizetype bound) {
        seed = seed * 1664525u + 1013904223u;
        return qsizetype((seed >> 8) % quint32(bound));
    };
    for (int i = 0; i < 10000; ++i) {
        const QString summary = verbs.at(next(verbs.size())) + QLatin1Char(' ') + things.at(next(things.size()));
        if (i % 2 == 0) {
            list.append({summary, &openedRule});
        } else if (i % 3 == 0) {
            const QString merge = QStringLiteral("Merge pull request #%1 from %2/%3\n\n%4")
                                      .arg(100 + i)
                                      .arg(people.at(next(people.size())), QStringLiteral("topic-%1").arg(i), summary);
            list.append({merge, &mergedRule});
        } else {
            const QString body = next(2) ? QStringLiteral("\n\nThe old behaviour lost entries when the day rolled "
                                                          "over; keep them.\n\nCloses #%1")
                                               .arg(i)
                                         : QString();
            list.append({summary + body, &mergedRule});
        }
    }
    return list;
}

const QList<Activity>& sample()
{
    static const QList<Activity> list = activities();
    return list;
}

// As a pull applies them: each rule an EventConfiguration, which compiles its pattern once.
void fillTemplateWithDefaultRules(benchmark::State& state)
{
    const QList<Activity>& list = sample();
    const EventConfiguration opened(QStringLiteral("Bench Opened"), QStringLiteral("title"), openedRule.pattern,
                                    openedRule.templateText);
    const EventConfiguration merged(QStringLiteral("Bench Merged"), QStringLiteral("message"), mergedRule.pattern,
                                    mergedRule.templateText);
    for (auto _ : state) {
        for (const Activity& activity : list) {
            auto filled = (activity.rule == &openedRule ? opened : merged).apply(activity.text);
            benchmark::DoNotOptimize(filled);
        }
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}

// RuleTemplate::fillTemplate, which compiles the pattern on every call (for the editor's checks).
void fillTemplateCompilingEachTime(benchmark::State& state)
{
    const QList<Activity>& list = sample();
    for (auto _ : state) {
        for (const Activity& activity : list) {
            auto filled =
                RuleTemplate::fillTemplate(activity.text, activity.rule->pattern, activity.rule->templateText);
            benchmark::DoNotOptimize(filled);
        }
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}

// What any ICU user pays at least: compile the pattern, find the first match, read the group's bounds.
void icuCompileAndFirstMatch(benchmark::State& state)
{
    const QList<Activity>& list = sample();
    for (auto _ : state) {
        for (const Activity& activity : list) {
            UParseError where{};
            UErrorCode status = U_ZERO_ERROR;
            const icu::UnicodeString pattern(false, reinterpret_cast<const char16_t*>(activity.rule->pattern.utf16()),
                                             int32_t(activity.rule->pattern.size()));
            const std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, 0, where, status));
            const icu::UnicodeString input(false, reinterpret_cast<const char16_t*>(activity.text.utf16()),
                                           int32_t(activity.text.size()));
            const std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
            if (matcher->find(status)) {
                benchmark::DoNotOptimize(matcher->start(1, status));
                benchmark::DoNotOptimize(matcher->end(1, status));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}

// The least a user of ICU pays with the patterns compiled once: a matcher, the first match, the group's bounds.
void icuCachedFirstMatch(benchmark::State& state)
{
    const QList<Activity>& list = sample();
    std::map<const Rule*, std::unique_ptr<icu::RegexPattern>> compiled;
    for (const Rule* rule : {&openedRule, &mergedRule}) {
        UParseError where{};
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString pattern(false, reinterpret_cast<const char16_t*>(rule->pattern.utf16()),
                                         int32_t(rule->pattern.size()));
        compiled[rule].reset(icu::RegexPattern::compile(pattern, 0, where, status));
    }
    for (auto _ : state) {
        for (const Activity& activity : list) {
            UErrorCode status = U_ZERO_ERROR;
            const icu::UnicodeString input(false, reinterpret_cast<const char16_t*>(activity.text.utf16()),
                                           int32_t(activity.text.size()));
            const std::unique_ptr<icu::RegexMatcher> matcher(compiled[activity.rule]->matcher(input, status));
            if (matcher->find(status)) {
                benchmark::DoNotOptimize(matcher->start(1, status));
                benchmark::DoNotOptimize(matcher->end(1, status));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}

BENCHMARK(fillTemplateWithDefaultRules)->Unit(benchmark::kMillisecond);
BENCHMARK(fillTemplateCompilingEachTime)->Unit(benchmark::kMillisecond);
BENCHMARK(icuCompileAndFirstMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(icuCachedFirstMatch)->Unit(benchmark::kMillisecond);

// The console's table, and the processor time of every run kept for the ratio (processor time, since the
// machine may be busy with other work).
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
    {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
            else if (run.aggregate_name == "median") // only aggregates are reported
                medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median time of a benchmark over its repetitions.
    double median(const std::string& name)
    {
        if (const auto found = medians.find(name); found != medians.end())
            return found->second;
        std::vector<double>& list = times[name];
        if (list.empty())
            return 0;
        std::sort(list.begin(), list.end());
        return list[list.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv)
{
    // The rules' settings of this run only, never the user's.
    const QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double fill = reporter.median("fillTemplateWithDefaultRules");
    const double floor = reporter.median("icuCompileAndFirstMatch");
    const double cachedFloor = reporter.median("icuCachedFirstMatch");
    if (fill > 0 && floor > 0)
        std::printf("rules / ICU compiling each time (median processor time): %.2f\n", fill / floor);
    if (fill > 0 && cachedFloor > 0)
        std::printf("rules / ICU with patterns compiled once (median processor time): %.2f\n", fill / cachedFloor);
    return 0;
}
