#include "TestEnvironment.h"
#include "integrations/CompiledRule.h"
#include "integrations/RuleTemplate.h"

#include <optional>

using namespace ledgerly;
using Text = std::optional<QString>;

Q_DECLARE_METATYPE(Text)

namespace QTest {
template <>
char* toString(const Text& text)
{
    return text ? QTest::toString(QStringLiteral("\"%1\"").arg(*text)) : qstrdup("absent");
}
} // namespace QTest

namespace {

const QString titlePattern = QStringLiteral("(?<title>.*)");
const QString mergePattern = QStringLiteral("Merge pull request (?<prinfo>.*)");

// A match as "position:length" per group, "-" for a group that took no part.
QStringList ranges(const Match& match)
{
    QStringList out;
    for (qsizetype group = 0; group <= match.groupCount(); ++group) {
        const auto range = match.range(group);
        out.append(range ? QStringLiteral("%1:%2").arg(range->position).arg(range->length) : QStringLiteral("-"));
    }
    return out;
}

} // namespace

class RuleTemplateTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fillTemplate_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<Text>("expected");

        const QString fix = QStringLiteral("Fix login screen");
        const QString merge = QStringLiteral("Merge pull request #12 from team/topic");
        const auto row = [](const char* name, const QString& subject, const QString& pattern, const char* templ,
                            Text expected) {
            QTest::newRow(name) << subject << pattern << QString::fromUtf8(templ) << expected;
        };
        const Text absent;

        row("opened", fix, titlePattern, "Opened $title", QStringLiteral("Opened Fix login screen"));
        row("merged", merge, mergePattern, "Merged $prinfo", QStringLiteral("Merged #12 from team/topic"));
        row("no match", QStringLiteral("Update readme"), mergePattern, "Merged $prinfo", absent);
        row("case-sensitive", QStringLiteral("merge pull request #3"), mergePattern, "Merged $prinfo", absent);
        row("number of a named group", fix, titlePattern, "$1", fix);
        row("whole match", QStringLiteral("Fix it"), QStringLiteral("i(?<rest>t)"), "$0|$rest", QStringLiteral("it|t"));
        row("number beyond the groups", fix, titlePattern, "$2", absent);
        row("number beyond 32 bits", fix, titlePattern, "$4294967297", absent);
        row("leading zeros", fix, titlePattern, "$001", fix);
        row("twenty nines", fix, titlePattern, "$99999999999999999999", absent);
        row("twenty nines in braces", fix, titlePattern, "${99999999999999999999}", absent);
        row("braces end a name", fix, titlePattern, "${title}s", QStringLiteral("Fix login screens"));
        row("braces end a number", QStringLiteral("ab"), QStringLiteral("(a)(b)"), "${1}2", QStringLiteral("a2"));
        row("longer name", fix, titlePattern, "$titles", absent);
        row("unknown name", fix, titlePattern, "$author", absent);
        row("optional group unused", QStringLiteral("y"), QStringLiteral("(?<a>x)?(?<b>y)"), "$b", QStringLiteral("y"));
        row("optional group asked for", QStringLiteral("y"), QStringLiteral("(?<a>x)?(?<b>y)"), "$a$b", absent);
        row("no placeholder, match", fix, titlePattern, "Done", QStringLiteral("Done"));
        row("no placeholder, no match", QStringLiteral("Update readme"), mergePattern, "Done", absent);
        row("literal dollars", fix, titlePattern, "Cost $ 5 and $_x and ${} and ${a and $",
            QStringLiteral("Cost $ 5 and $_x and ${} and ${a and $"));
        row("name stops at underscore", QStringLiteral("v"), QStringLiteral("(?<a>v)"), "$a_b", QStringLiteral("v_b"));
        row("number stops at letter", QStringLiteral("v"), QStringLiteral("(v)"), "$1a", QStringLiteral("va"));
        row("dollar before a placeholder", fix, titlePattern, "$$title", QStringLiteral("$Fix login screen"));
        row("dollar does not join the value", QStringLiteral("bc"), QStringLiteral("(?<a>b)(?<b>c)"), "$${a}",
            QStringLiteral("$b"));
        row("value ending in a dollar", QStringLiteral("cost$"), QStringLiteral("(?<v>.*)"), "${v}title",
            QStringLiteral("cost$title"));
        row("value is not rescanned", QStringLiteral("Merge pull request $prinfo"), mergePattern, "Merged $prinfo",
            QStringLiteral("Merged $prinfo"));
        row("value holding placeholders", QStringLiteral("$1 ${title} $0"), titlePattern, "<$title>",
            QStringLiteral("<$1 ${title} $0>"));
        row("empty pattern", fix, QString(), "[$0]", QStringLiteral("[]"));
        row("empty subject", QString(), titlePattern, "Opened $title", QStringLiteral("Opened "));
        row("dot stops at a line end", QStringLiteral("Merge pull request #5 from a/b\n\nLonger text"), mergePattern,
            "Merged $prinfo", QStringLiteral("Merged #5 from a/b"));
        row("caret anchors at the start only", QStringLiteral("Notes\nMerge pull request #1"),
            QStringLiteral("^Merge pull request (?<prinfo>.*)"), "Merged $prinfo", absent);
        row("emoji before the group", QStringLiteral("🎉🚀 Ship it"), QStringLiteral("(?<title>Ship.*)"), "Opened $title",
            QStringLiteral("Opened Ship it"));
        row("emoji in the group", QStringLiteral("Fix 🐛 in parser 🧪"),
            QStringLiteral("Fix (?<what>.*) in (?<w>.*)"), "$what/$w", QStringLiteral("🐛/parser 🧪"));
        row("emoji in the template", fix, titlePattern, "✅ $title 👍", QStringLiteral("✅ Fix login screen 👍"));
    }

    void fillTemplate()
    {
        QFETCH(QString, subject);
        QFETCH(QString, pattern);
        QFETCH(QString, templateText);
        QFETCH(Text, expected);

        const Result<Text> filled = RuleTemplate::fillTemplate(subject, pattern, templateText);
        if (filled.isFailure())
            QFAIL(qPrintable(filled.error().message()));
        QCOMPARE(filled.value(), expected);

        // A rule compiled once fills the same text, and again for a second subject.
        const auto compiled = CompiledRule::make(pattern, templateText);
        QVERIFY(compiled.isSuccess());
        QCOMPARE(compiled.value()->fill(subject).value(), expected);
        QCOMPARE(compiled.value()->fill(subject).value(), expected);
    }

    void searches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        // Every match, each as the ranges of its groups.
        QTest::addColumn<QList<QStringList>>("expected");

        QTest::newRow("numbers") << QStringLiteral("a1b22c333") << QStringLiteral("[0-9]+")
                                 << QList<QStringList>{{"1:1"}, {"3:2"}, {"6:3"}};
        QTest::newRow("none") << QStringLiteral("abc") << QStringLiteral("[0-9]") << QList<QStringList>{};
        QTest::newRow("groups") << QStringLiteral("y xy") << QStringLiteral("(?<a>x)?(y)")
                                << QList<QStringList>{{"0:1", "-", "0:1"}, {"2:2", "2:1", "3:1"}};
        QTest::newRow("empty matches") << QStringLiteral("axx") << QStringLiteral("x*")
                                       << QList<QStringList>{{"0:0"}, {"1:2"}, {"3:0"}};
        // Positions count UTF-16 code units; an empty match never splits a surrogate pair.
        QTest::newRow("after emoji") << QStringLiteral("😀a😀a") << QStringLiteral("a")
                                     << QList<QStringList>{{"2:1"}, {"5:1"}};
        QTest::newRow("empty pattern over emoji")
            << QStringLiteral("😀x") << QString() << QList<QStringList>{{"0:0"}, {"2:0"}, {"3:0"}};
        QTest::newRow("case-sensitive") << QStringLiteral("Aa") << QStringLiteral("a") << QList<QStringList>{{"1:1"}};
    }

    void searches()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QList<QStringList>, expected);

        const Result<QList<Match>> all = RuleTemplate::allMatches(text, pattern);
        QVERIFY(all.isSuccess());
        QList<QStringList> found;
        for (const Match& match : all.value())
            found.append(ranges(match));
        QCOMPARE(found, expected);

        const Result<std::optional<Match>> first = RuleTemplate::firstMatch(text, pattern);
        QVERIFY(first.isSuccess());
        QCOMPARE(first.value().has_value(), !expected.isEmpty());
        if (first.value())
            QCOMPARE(ranges(*first.value()), expected.first());
    }

    void matchTextIsExactlyTheGroup()
    {
        const QString subject = QStringLiteral("👩‍💻 Review: 🚀 launch");
        const auto match = RuleTemplate::firstMatch(subject, QStringLiteral("Review: (?<what>\\S+) (\\w+)"));
        QVERIFY(match.isSuccess() && match.value());
        QCOMPARE(match.value()->groupCount(), 2);
        QCOMPARE(match.value()->text(0), QStringLiteral("Review: 🚀 launch"));
        QCOMPARE(match.value()->text(1), QStringLiteral("🚀"));
        QCOMPARE(match.value()->text(2), QStringLiteral("launch"));
        QCOMPARE(match.value()->text(3), std::nullopt);
        QCOMPARE(match.value()->text(-1), std::nullopt);
    }

    void patternThatDoesNotCompile_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");

        QTest::newRow("open parenthesis") << QStringLiteral("(") << int(U_REGEX_MISMATCHED_PAREN)
                                          << QStringLiteral("The pattern \"(\" is not valid: mismatched parentheses "
                                                            "at position 1");
        QTest::newRow("open bracket") << QStringLiteral("[a") << int(U_REGEX_MISSING_CLOSE_BRACKET)
                                      << QStringLiteral("The pattern \"[a\" is not valid: missing closing bracket at "
                                                        "position 2");
        QTest::newRow("repeated name")
            << QStringLiteral("(?<x>a)(?<x>b)") << int(U_REGEX_INVALID_CAPTURE_GROUP_NAME)
            << QStringLiteral("The pattern \"(?<x>a)(?<x>b)\" is not valid: invalid or repeated group name at "
                              "position 12");
        QTest::newRow("second line") << QStringLiteral("a\n(") << int(U_REGEX_MISMATCHED_PAREN)
                                     << QStringLiteral("The pattern \"a (\" is not valid: mismatched parentheses at "
                                                       "line 2, position 1");
    }

    void patternThatDoesNotCompile()
    {
        QFETCH(QString, pattern);
        QFETCH(int, code);
        QFETCH(QString, description);

        const auto check = [&](const Error& error) {
            QCOMPARE(error.message(), description);
            QCOMPARE(error.code(), code);
            QCOMPARE(error.domain(), QString::fromLatin1(RuleTemplate::errorDomain));
        };
        const QString subject = QStringLiteral("anything");
        const auto first = RuleTemplate::firstMatch(subject, pattern);
        QVERIFY(first.isFailure());
        check(first.error());
        const auto all = RuleTemplate::allMatches(subject, pattern);
        QVERIFY(all.isFailure());
        check(all.error());
        // Even a template without placeholders does not hide a broken pattern.
        const auto filled = RuleTemplate::fillTemplate(subject, pattern, QStringLiteral("Done"));
        QVERIFY(filled.isFailure());
        check(filled.error());
        const Result<void> checked = RuleTemplate::checkPattern(pattern);
        QVERIFY(checked.isFailure());
        check(checked.error());
        QVERIFY(RuleTemplate::checkPattern(QStringLiteral("(?<title>.*)")).isSuccess());
    }

    void aRunawayPatternIsStopped()
    {
        // Nested quantifiers backtrack exponentially on a run that almost matches: without a bound this search
        // would not end in a lifetime.
        const QString pattern = QStringLiteral("(a+)+$");
        const QString subject = QString(40, QLatin1Char('a')) + QLatin1Char('b');

        const auto first = RuleTemplate::firstMatch(subject, pattern);
        QVERIFY(first.isFailure());
        QCOMPARE(first.error().code(), int(U_REGEX_TIME_OUT));
        QCOMPARE(first.error().message(),
                 QStringLiteral("The pattern \"(a+)+$\" took too long on \"%1\"").arg(subject));

        // The same pattern on a text it handles quickly still works.
        const auto quick = RuleTemplate::fillTemplate(QStringLiteral("aaa"), pattern, QStringLiteral("[$1]"));
        QVERIFY(quick.isSuccess());
        QCOMPARE(quick.value(), Text(QStringLiteral("[aaa]")));
    }

    void longTextsAreShortenedInMessages()
    {
        // A long commit message in an alert line: cut, flattened to one line, never through a surrogate pair.
        const QString subject =
            QStringLiteral("Fix\nthis ") + QString(70, 'a') + QStringLiteral("😀") + QString(40, 'a') + 'b';
        const auto first = RuleTemplate::firstMatch(subject, QStringLiteral("(a+)+$"));
        QVERIFY(first.isFailure());
        QCOMPARE(first.error().message(),
                 QStringLiteral("The pattern \"(a+)+$\" took too long on \"Fix this %1…\"").arg(QString(70, 'a')));
    }

    void fixedExpressions()
    {
        const auto placeholders = RuleTemplate::allMatches(QStringLiteral("$a ${b} $12 ${3} $ ${} ${c $_ $$d"),
                                                           RuleTemplate::placeholderExpression());
        QVERIFY(placeholders.isSuccess());
        QStringList written;
        for (const Match& m : placeholders.value())
            written.append(*m.text(1));
        QCOMPARE(written, QStringList({"a", "{b}", "12", "{3}", "d"}));

        const auto names = RuleTemplate::allMatches(QStringLiteral("(?<a>x)\\(?<b2>[?<c>](?<_d>)(?<e"),
                                                    RuleTemplate::namedGroupExpression());
        QVERIFY(names.isSuccess());
        written.clear();
        for (const Match& m : names.value())
            written.append(*m.text(1));
        QCOMPARE(written, QStringList({"a", "b2", "c"}));
    }
};

LEDGERLY_TEST_MAIN(RuleTemplateTest)
#include "tst_ruletemplate.moc"
