#include "TestEnvironment.h"
#include "integrations/EventConfiguration.h"
#include "integrations/RuleTemplate.h"
#include "platform/Settings.h"

#include <QSignalSpy>
#include <atomic>
#include <thread>
#include <vector>

using namespace ledgerly;
using Text = std::optional<QString>;

namespace {

const QString titlePattern = QStringLiteral("(?<title>.*)");

// A rule as the GitHub integration defines "Opened PR", under a name of the test's own so that stored values
// of one test never reach another.
std::unique_ptr<EventConfiguration> openedRule(const QString& name)
{
    return std::make_unique<EventConfiguration>(name, QStringLiteral("title"), titlePattern,
                                                QStringLiteral("Opened $title"));
}

} // namespace

class EventConfigurationTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaultsWhenNothingIsStored()
    {
        const auto rule = openedRule(QStringLiteral("Opened PR"));
        QCOMPARE(rule->name(), QStringLiteral("Opened PR"));
        QCOMPARE(rule->field(), QStringLiteral("title"));
        QCOMPARE(rule->pattern(), titlePattern);
        QCOMPARE(rule->templateText(), QStringLiteral("Opened $title"));
        QVERIFY(rule->validate().isSuccess());

        const auto applied = rule->apply(QStringLiteral("Fix crash"));
        QVERIFY(applied.isSuccess());
        QCOMPARE(applied.value(), Text(QStringLiteral("Opened Fix crash")));
    }

    void storedValuesAreReadOnceAtCreation()
    {
        const QString name = QStringLiteral("Stored Rule");
        Settings::setString(Settings::Keys::templateText(name), QStringLiteral("Opened: $title"));

        const auto rule = openedRule(name);
        QCOMPARE(rule->templateText(), QStringLiteral("Opened: $title"));
        QCOMPARE(rule->pattern(), titlePattern); // nothing stored for it

        // Later changes of the stored values by other means are not picked up.
        Settings::setString(Settings::Keys::pattern(name), QStringLiteral("(?<title>x)"));
        QCOMPARE(rule->pattern(), titlePattern);
        QCOMPARE(openedRule(name)->pattern(), QStringLiteral("(?<title>x)"));
    }

    void saveStoresBothUnderTheRuleName()
    {
        const QString name = QStringLiteral("Saved Rule");
        {
            const auto rule = openedRule(name);
            rule->setTemplateText(QStringLiteral("Opened: $title"));
            rule->save();
        }
        QCOMPARE(Settings::string(QStringLiteral("Template: Saved Rule")), QStringLiteral("Opened: $title"));
        QCOMPARE(Settings::string(QStringLiteral("Pattern: Saved Rule")), titlePattern);

        const auto nextRun = openedRule(name);
        QCOMPARE(nextRun->templateText(), QStringLiteral("Opened: $title"));
        QCOMPARE(nextRun->pattern(), titlePattern);
    }

    void anUnsavedEditAppliesAtOnceButIsNotStored()
    {
        const QString name = QStringLiteral("Edited Rule");
        {
            const auto rule = openedRule(name);
            rule->setTemplateText(QStringLiteral("Reviewed $title"));
            QCOMPARE(rule->apply(QStringLiteral("Fix crash")).value(), Text(QStringLiteral("Reviewed Fix crash")));
        }
        QVERIFY(!Settings::contains(Settings::Keys::templateText(name)));
        QCOMPARE(openedRule(name)->templateText(), QStringLiteral("Opened $title"));
    }

    void validate_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("templateText");
        // The group names the readable description lists; empty when the rule is valid.
        QTest::addColumn<QString>("missing");

        QTest::newRow("missing author") << titlePattern << QStringLiteral("Closed $title by $author")
                                        << QStringLiteral("author");
        QTest::newRow("both groups") << QStringLiteral("(?<title>.*) by (?<author>.*)")
                                     << QStringLiteral("Closed $title by $author") << QString();
        QTest::newRow("numbers are exempt")
            << QStringLiteral("(x)") << QStringLiteral("$1 and $2 and ${9}") << QString();
        QTest::newRow("braces") << titlePattern << QStringLiteral("${title}") << QString();
        QTest::newRow("braces, missing") << titlePattern << QStringLiteral("${author} $author $who")
                                         << QStringLiteral("author, who");
        QTest::newRow("escaped group counts") << QStringLiteral("\\(?<x>") << QStringLiteral("$x") << QString();
        QTest::newRow("bracketed group counts") << QStringLiteral("[(?<x>a)]") << QStringLiteral("$x") << QString();
        QTest::newRow("not compiled") << QStringLiteral("(") << QStringLiteral("$1 done") << QString();
        QTest::newRow("not compiled, missing") << QStringLiteral("(") << QStringLiteral("$x") << QStringLiteral("x");
        QTest::newRow("literal dollars") << titlePattern << QStringLiteral("Cost $ 5 and $_x") << QString();
        QTest::newRow("twenty nines is a name")
            << titlePattern << QStringLiteral("$99999999999999999999") << QStringLiteral("99999999999999999999");
        QTest::newRow("longer name") << titlePattern << QStringLiteral("$titles") << QStringLiteral("titles");
    }

    void validate()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, templateText);
        QFETCH(QString, missing);

        const auto rule = openedRule(QStringLiteral("Validated Rule"));
        rule->setRule(pattern, templateText);
        const Result<void> valid = rule->validate();
        if (missing.isEmpty()) {
            if (valid.isFailure())
                QFAIL(qPrintable(valid.error().message()));
            return;
        }
        QVERIFY(valid.isFailure());
        QCOMPARE(valid.error().domain(), QString::fromLatin1(ruleErrorDomain));
        QCOMPARE(valid.error().code(), int(RuleError::UnknownGroup));
        QCOMPARE(valid.error().details(), QVariantMap({{QString::fromLatin1(invalidValueKey), templateText}}));
        QCOMPARE(valid.error().message(),
                 QStringLiteral("The template \"%1\" names groups the pattern does not define: %2")
                     .arg(templateText, missing));
    }

    void applyFailsOnlyForThePattern()
    {
        const auto rule = openedRule(QStringLiteral("Broken Rule"));
        rule->setRule(QStringLiteral("("), QStringLiteral("$1 done"));
        QVERIFY(rule->validate().isSuccess());
        const auto applied = rule->apply(QStringLiteral("Fix crash"));
        QVERIFY(applied.isFailure());
        QVERIFY(applied.error().message().startsWith(QStringLiteral("The pattern \"(\" is not valid")));

        // No match and a numbered placeholder beyond the groups give nothing, not a failure.
        rule->setRule(QStringLiteral("(?<title>Fix.*)"), QStringLiteral("$9"));
        QVERIFY(rule->validate().isSuccess());
        QCOMPARE(rule->apply(QStringLiteral("Fix crash")).value(), Text());
        rule->setTemplateText(QStringLiteral("$title"));
        QCOMPARE(rule->apply(QStringLiteral("Update readme")).value(), Text());
    }

    void aRunawayPatternFailsTheApplication()
    {
        const auto rule = openedRule(QStringLiteral("Runaway Rule"));
        rule->setPattern(QStringLiteral("(?<title>(a+)+$)"));
        const auto applied = rule->apply(QString(40, QLatin1Char('a')) + QLatin1Char('b'));
        QVERIFY(applied.isFailure());
        QVERIFY(applied.error().message().contains(QStringLiteral("took too long")));
    }

    void editsSendChangeNotices()
    {
        const auto rule = openedRule(QStringLiteral("Noticed Rule"));
        QSignalSpy patternSpy(rule.get(), &EventConfiguration::patternChanged);
        QSignalSpy templateSpy(rule.get(), &EventConfiguration::templateTextChanged);
        QSignalSpy changedSpy(rule.get(), &EventConfiguration::changed);

        rule->setPattern(QStringLiteral("(?<title>.+)"));
        rule->setPattern(QStringLiteral("(?<title>.+)")); // same text: no notice
        QCOMPARE(patternSpy.count(), 1);
        QCOMPARE(changedSpy.count(), 1);

        rule->setProperty("templateText", QStringLiteral("Did $title"));
        QCOMPARE(rule->templateText(), QStringLiteral("Did $title"));
        QCOMPARE(templateSpy.count(), 1);
        QCOMPARE(changedSpy.count(), 2);

        rule->setRule(QStringLiteral("(?<x>.)"), QStringLiteral("$x"));
        QCOMPARE(patternSpy.count(), 2);
        QCOMPARE(templateSpy.count(), 2);
        QCOMPARE(changedSpy.count(), 3); // one edit, one notice
    }

    // The editor switches between two rules whose pattern and template only work together while pulls apply
    // and validate on other threads: every reader must see one whole rule, never half of each.
    void applyReadsOneConsistentPair()
    {
        const auto rule = openedRule(QStringLiteral("Shared Rule"));
        const QString as = QStringLiteral("(?<left>a+)");
        const QString bs = QStringLiteral("(?<right>b+)");
        rule->setRule(as, QStringLiteral("$left"));

        std::atomic<bool> stop = false;
        std::atomic<int> torn = 0;
        std::atomic<int> applied = 0;
        std::vector<std::thread> pulls;
        for (int i = 0; i < 3; ++i) {
            pulls.emplace_back([&] {
                while (!stop) {
                    const auto result = rule->apply(QStringLiteral("aaabb"));
                    if (result.isFailure() || !result.value() ||
                        (*result.value() != QLatin1String("aaa") && *result.value() != QLatin1String("bb")))
                        ++torn;
                    if (rule->validate().isFailure())
                        ++torn;
                    ++applied;
                }
            });
        }
        for (int edit = 0; edit < 2000 || applied < 200; ++edit) {
            if (edit % 2)
                rule->setRule(as, QStringLiteral("$left"));
            else
                rule->setRule(bs, QStringLiteral("$right"));
            // The editor also reads what it shows.
            if (rule->pattern().isEmpty() || rule->templateText().isEmpty())
                ++torn;
        }
        stop = true;
        for (std::thread& pull : pulls)
            pull.join();
        QCOMPARE(torn.load(), 0);
    }
};

LEDGERLY_TEST_MAIN(EventConfigurationTest)
#include "tst_eventconfiguration.moc"
