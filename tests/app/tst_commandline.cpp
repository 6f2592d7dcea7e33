#include "TestEnvironment.h"
#include "app/CommandLine.h"

using namespace ledgerly;
using Action = CommandLine::Action;

class CommandLineTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("errorPart");

        const QString link = QStringLiteral("ledgerly://oauth2/GitHub?code=c&state=s");
        QTest::newRow("nothing") << QStringList() << Action::Run << QString() << false << false << QString();
        QTest::newRow("a link") << QStringList{link} << Action::Run << link << false << false << QString();
        QTest::newRow("verbose and a link")
            << QStringList{QStringLiteral("--verbose"), link} << Action::Run << link << true << false << QString();
        QTest::newRow("at login") << QStringList{QStringLiteral("--login")} << Action::Run << QString() << false << true
                                  << QString();
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << Action::Help << QString() << false << false
                              << QString();
        QTest::newRow("-h wins over --version") << QStringList{QStringLiteral("--version"), QStringLiteral("-h")}
                                                << Action::Help << QString() << false << false << QString();
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << Action::Version << QString() << false
                                 << false << QString();
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << Action::Invalid << QString()
                                        << false << false << QStringLiteral("unknown option --frobnicate");
        QTest::newRow("unknown option after a link") << QStringList{link, QStringLiteral("-x")} << Action::Invalid
                                                     << link << false << false << QStringLiteral("unknown option -x");
        QTest::newRow("two links") << QStringList{link, link} << Action::Invalid << link << false << false
                                   << QStringLiteral("one link at a time");
        // Neither an option, a command nor a link: an error, never a start.
        QTest::newRow("mistyped command") << QStringList{QStringLiteral("reprot")} << Action::Invalid << QString()
                                          << false << false << QStringLiteral("reprot is neither a command");
        QTest::newRow("a word after a link") << QStringList{link, QStringLiteral("now")} << Action::Invalid << link
                                             << false << false << QStringLiteral("now is neither");
        QTest::newRow("another scheme") << QStringList{QStringLiteral("https://example.org")} << Action::Invalid
                                        << QString() << false << false << QStringLiteral("neither a command");
        QTest::newRow("help as a command")
            << QStringList{QStringLiteral("help")} << Action::Help << QString() << false << false << QString();
        QTest::newRow("link scheme in capitals")
            << QStringList{QStringLiteral("LEDGERLY://oauth2/GitHub")} << Action::Run
            << QStringLiteral("LEDGERLY://oauth2/GitHub") << false << false << QString();
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QString, url);
        QFETCH(bool, verbose);
        QFETCH(bool, login);
        QFETCH(QString, errorPart);
        const CommandLine line = CommandLine::parse(arguments);
        QCOMPARE(line.action, action);
        if (action != Action::Invalid) {
            QCOMPARE(line.url, url);
            QCOMPARE(line.verbose, verbose);
            QCOMPARE(line.login, login);
        }
        QVERIFY2(line.error.contains(errorPart), qPrintable(line.error));
        QCOMPARE(line.error.isEmpty(), errorPart.isEmpty());
        if (action == Action::Invalid)
            QVERIFY2(line.error.endsWith(CommandLine::usage()), qPrintable(line.error));
    }

    // Everything after "report" belongs to the report, even what would be an option of Ledgerly's own.
    void reportTakesTheRest()
    {
        const CommandLine line = CommandLine::parse({QStringLiteral("report"), QStringLiteral("--week"),
                                                     QStringLiteral("--help"), QStringLiteral("--verbose")});
        QCOMPARE(line.action, Action::Report);
        QCOMPARE(line.reportArguments,
                 (QStringList{QStringLiteral("--week"), QStringLiteral("--help"), QStringLiteral("--verbose")}));
        QVERIFY(!line.verbose);
    }
};

LEDGERLY_TEST_MAIN(CommandLineTest)
#include "tst_commandline.moc"
