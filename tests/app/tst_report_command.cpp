#include "ReportFixture.h"
#include "TestEnvironment.h"
#include "app/ReportCommand.h"
#include "integrations/SlackDayMessage.h"
#include "journal/EntryStore.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

using namespace ledgerly;

namespace {

const QString GoldenDir = QStringLiteral(LEDGERLY_FIXTURES "/report/");

QByteArray goldenBytes(const QString& name)
{
    QFile file(GoldenDir + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing golden file)");
}

// The store the application itself uses in this isolated home.
QString userStorePath()
{
    return EntryStore::defaultPath(QStringLiteral("Ledgerly"));
}

struct Outcome
{
    int status;
    QString out;
    QString err;
};

Outcome runCommand(const QString& storePath, const QStringList& arguments, const ReportCommand::DaySender& send = {})
{
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    // Today is Wednesday 2026-03-04 and weeks start on Monday.
    const ReportCommand command(storePath, QDate(2026, 3, 4), QLocale(QLocale::German, QLocale::Germany));
    const int status = command.run(QStringList{QStringLiteral("report")} + arguments, outStream, errStream, send);
    outStream.flush();
    errStream.flush();
    return {status, out, err};
}

} // namespace

class TestReportCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rangesAndFormats_data();
    void rangesAndFormats();
    void badCommandLines_data();
    void badCommandLines();
    void missingStoreFails();
    void sendsOneDay();
    void binaryPrintsWithoutDisplayOrInstance();
    void binaryReadsWhileAnotherProcessSaves();
    void binaryPrintsNoTerminalControls();

private:
    QString m_storePath;
};

void TestReportCommand::initTestCase()
{
    m_storePath = userStorePath();
    EntryStore store(QStringLiteral("Ledgerly"), m_storePath);
    QVERIFY(store.load().isSuccess());
    QVERIFY(test::saveReportFixture(store.context(), test::reportFixture()));
}

void TestReportCommand::rangesAndFormats_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray text = goldenBytes(QStringLiteral("range.text"));
    QTest::newRow("week of a date, markdown")
        << QStringList{"--week", "2026-03-05", "--format", "markdown"} << goldenBytes(QStringLiteral("range.md"));
    QTest::newRow("this week (today is 2026-03-04)") << QStringList{"--week"} << text;
    // The date of --week or --day may stand anywhere.
    QTest::newRow("week, its date last") << QStringList{"--week", "--format", "markdown", "2026-03-05"}
                                         << goldenBytes(QStringLiteral("range.md"));
    QTest::newRow("week, its date first") << QStringList{"2026-03-05", "--week"} << text;
    QTest::newRow("day, its date after the format") << QStringList{"--day", "--format", "text", "2026-03-04"}
                                                    << QByteArray("2026-03-04:\n- # Planned *next* week_\n");
    QTest::newRow("a date alone is that day")
        << QStringList{"2026-03-04"} << QByteArray("2026-03-04:\n- # Planned *next* week_\n");
    QTest::newRow("from, to, html, binned")
        << QStringList{"--from", "2026-03-02", "--to", "2026-03-05", "--format=html", "--include-binned"}
        << goldenBytes(QStringLiteral("range-binned.html"));
    QTest::newRow("json") << QStringList{"--from=2026-03-01", "--to=2026-03-31", "--format", "json"}
                          << goldenBytes(QStringLiteral("range.json"));
    QTest::newRow("one day") << QStringList{"--day", "2026-03-04"}
                             << QByteArray("2026-03-04:\n- # Planned *next* week_\n");
    QTest::newRow("today by default") << QStringList{} << QByteArray("2026-03-04:\n- # Planned *next* week_\n");
    QTest::newRow("empty day prints nothing") << QStringList{"--day", "2026-03-03"} << QByteArray();
    QTest::newRow("only binned prints nothing") << QStringList{"--day", "2026-03-05"} << QByteArray();
    QTest::newRow("empty json prints nothing")
        << QStringList{"--day", "2026-03-03", "--format", "json"} << QByteArray();
    QTest::newRow("only binned, included") << QStringList{"--day", "2026-03-05", "--include-binned"}
                                           << QByteArray("2026-03-05:\n- Only binned (binned)\n");
    QTest::newRow("a week far away") << QStringList{"--week", "1999-12-31"} << QByteArray();
}

void TestReportCommand::rangesAndFormats()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expected);
    const Outcome outcome = runCommand(m_storePath, arguments);
    QCOMPARE(outcome.err, QString());
    QCOMPARE(outcome.status, int(ReportCommand::Done));
    QCOMPARE(outcome.out.toUtf8(), expected);
}

void TestReportCommand::badCommandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("not a date") << QStringList{"--day", "yesterday"} << "\"yesterday\" is not a date (YYYY-MM-DD)";
    QTest::newRow("no such day") << QStringList{"--day", "2026-02-30"} << "\"2026-02-30\" is not a date";
    QTest::newRow("other date form") << QStringList{"--day", "02.03.2026"} << "\"02.03.2026\" is not a date";
    QTest::newRow("date with time") << QStringList{"--day", "2026-03-02T10:00"} << "is not a date";
    QTest::newRow("day without date") << QStringList{"--day"} << "--day needs a date (YYYY-MM-DD)";
    QTest::newRow("day then option") << QStringList{"--day", "--format", "json"} << "--day needs a date";
    QTest::newRow("bad week date") << QStringList{"--week", "2026-13-01"} << "\"2026-13-01\" is not a date";
    QTest::newRow("from after to") << QStringList{"--from", "2026-03-05", "--to", "2026-03-01"}
                                   << "--from 2026-03-05 is after --to 2026-03-01";
    QTest::newRow("from alone") << QStringList{"--from", "2026-03-05"} << "--from and --to go together";
    QTest::newRow("to alone") << QStringList{"--to", "2026-03-05"} << "--from and --to go together";
    QTest::newRow("day and week") << QStringList{"--day", "2026-03-02", "--week"} << "--week cannot be combined";
    QTest::newRow("week and from") << QStringList{"--week", "--from", "2026-03-02"} << "cannot be combined";
    QTest::newRow("day twice") << QStringList{"--day", "2026-03-02", "--day", "2026-03-03"} << "--day is given twice";
    QTest::newRow("unknown format") << QStringList{"--format", "pdf"}
                                    << "\"pdf\" is not a format (text, markdown, html or json)";
    QTest::newRow("format without name") << QStringList{"--format"} << "--format needs one of";
    QTest::newRow("format twice") << QStringList{"--format", "json", "--format", "html"} << "--format is given twice";
    QTest::newRow("unknown option") << QStringList{"--all"} << "\"--all\" is not an option of report";
    QTest::newRow("stray word") << QStringList{"reprot"} << "\"reprot\" is not an option of report";
    QTest::newRow("stray date") << QStringList{"2026-02-30", "--week"} << "\"2026-02-30\" is not a date";
    QTest::newRow("two dates") << QStringList{"--week", "2026-03-02", "2026-03-09"} << "the date is given twice";
    QTest::newRow("a date beside from and to")
        << QStringList{"--from", "2026-03-02", "--to", "2026-03-05", "2026-03-04"} << "does not go with --from";
    QTest::newRow("yes without send-to") << QStringList{"--yes"} << "--yes goes with --send-to";
    QTest::newRow("send-to without channel") << QStringList{"--send-to"} << "--send-to needs a Slack channel";
    QTest::newRow("send a week") << QStringList{"--week", "--send-to", "#standup"} << "--send-to sends one day";
    QTest::newRow("send in a format") << QStringList{"--send-to", "#standup", "--format", "json"}
                                      << "--send-to sends one day";
}

void TestReportCommand::badCommandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Outcome outcome = runCommand(m_storePath, arguments);
    QCOMPARE(outcome.status, int(ReportCommand::BadUsage));
    QCOMPARE(outcome.out, QString());
    QVERIFY2(outcome.err.startsWith(QStringLiteral("ledgerly report: ")), qPrintable(outcome.err));
    QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
    QVERIFY2(outcome.err.contains(QStringLiteral("Usage: ledgerly report")), qPrintable(outcome.err));
}

void TestReportCommand::missingStoreFails()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("Ledgerly/Ledgerly.sqlite"));
    const Outcome outcome = runCommand(missing, {QStringLiteral("--week")});
    QCOMPARE(outcome.status, int(ReportCommand::StoreFailed));
    QCOMPARE(outcome.out, QString());
    QCOMPARE(outcome.err,
             QStringLiteral("ledgerly report: There is no entry store at %1 (Ledgerly has not saved an entry yet).\n")
                 .arg(missing));
    QVERIFY(!QFile::exists(missing));
    // A bad command line is reported before the store is looked at.
    QCOMPARE(runCommand(missing, {QStringLiteral("--day"), QStringLiteral("x")}).status, int(ReportCommand::BadUsage));
}

// --send-to hands the day's Slack message (what the panel's "Send day" previews) to the sender, with the
// channel and whether --yes spared the question; a day without entries sends nothing.
void TestReportCommand::sendsOneDay()
{
    QStringList calls;
    const auto sender = [&calls](const QString& channel, const QString& message, bool confirmed) {
        calls << QStringLiteral("%1|%2|%3").arg(channel, message, confirmed ? "yes" : "ask");
        return int(ReportCommand::Done);
    };
    Outcome outcome = runCommand(m_storePath, {"--send-to", "#standup"}, sender);
    QCOMPARE(outcome.status, int(ReportCommand::Done));
    QCOMPARE(calls, QStringList{"#standup|" +
                                SlackDayMessage::text(DayKey(QDate(2026, 3, 4)), {"# Planned *next* week_"}) + "|ask"});
    calls.clear();
    outcome = runCommand(m_storePath, {"2026-03-03", "--yes", "--send-to=#standup"}, sender);
    QCOMPARE(outcome.status, int(ReportCommand::NotSent));
    QVERIFY(calls.isEmpty());
    QCOMPARE(outcome.err, QStringLiteral("ledgerly report: 2026-03-03 has no entries to send; nothing was sent.\n"));
}

void TestReportCommand::binaryPrintsWithoutDisplayOrInstance()
{
    // A running Ledgerly listens; the report must neither reach it nor need a display.
    SingleInstance running;
    QCOMPARE(running.listen().value(), SingleInstance::Role::First);
    QSignalSpy activations(&running, &SingleInstance::activationRequested);
    QSignalSpy urls(&running, &SingleInstance::urlReceived);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const auto run = [&environment](const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(LEDGERLY_BINARY), QStringList{QStringLiteral("report")} + arguments);
        process.waitForFinished(60000);
        return std::tuple(process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError());
    };

    const auto [status, out, err] = run({"--from", "2026-03-02", "--to", "2026-03-08", "--format", "json"});
    QCOMPARE(err, QByteArray());
    QCOMPARE(status, 0);
    QCOMPARE(out, goldenBytes(QStringLiteral("range.json")));

    const auto [badStatus, badOut, badErr] = run({"--week", "2026-02-30"});
    QCOMPARE(badStatus, 2);
    QCOMPARE(badOut, QByteArray());
    QVERIFY(badErr.startsWith("ledgerly report: \"2026-02-30\" is not a date"));

    environment.insert(QStringLiteral("XDG_DATA_HOME"), test::isolatedHome() + QStringLiteral("/nowhere"));
    const auto [missingStatus, missingOut, missingErr] = run({});
    QCOMPARE(missingStatus, 1);
    QVERIFY(missingErr.startsWith("ledgerly report: There is no entry store at "));

    // A mistyped command is an error with the usage, and reaches no running Ledgerly either.
    for (const QStringList& mistyped : {QStringList{"reprot"}, QStringList{"--verbose", "reprot"}}) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(LEDGERLY_BINARY), mistyped);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 2);
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        const QByteArray said = process.readAllStandardError();
        QVERIFY2(said.contains("is neither a command") && said.contains("Usage: ledgerly"), said.constData());
    }

    QCoreApplication::processEvents();
    QCOMPARE(activations.size(), 0);
    QCOMPARE(urls.size(), 0);
}

void TestReportCommand::binaryReadsWhileAnotherProcessSaves()
{
    // A store another process saves in a loop (see store_helper rounds): every report is a whole save.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ledgerly/Ledgerly.sqlite"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QProcess helper;
    helper.start(QStringLiteral(STORE_HELPER), {QStringLiteral("rounds"), path});
    QVERIFY(helper.waitForReadyRead(20000));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
    for (int i = 0; i < 5; ++i) {
        QProcess report;
        report.setProcessEnvironment(environment);
        report.start(QStringLiteral(LEDGERLY_BINARY),
                     {"report", "--from", "2026-03-01", "--to", "2026-03-07", "--format", "json"});
        QVERIFY(report.waitForFinished(60000));
        QCOMPARE(report.readAllStandardError(), QByteArray());
        QCOMPARE(report.exitCode(), 0);
        const QJsonArray days = QJsonDocument::fromJson(report.readAllStandardOutput())["days"].toArray();
        QSet<QString> texts;
        int count = 0;
        for (const QJsonValue& day : days) {
            for (const QJsonValue& entry : day[QStringLiteral("entries")].toArray()) {
                texts.insert(entry[QStringLiteral("text")].toString());
                ++count;
            }
        }
        QVERIFY(count > 0);
        QCOMPARE(texts, QSet<QString>{QStringLiteral("round %1").arg(count)});
    }
    QVERIFY(helper.state() == QProcess::Running);
    helper.kill();
    helper.waitForFinished();
}

// What others wrote (titles of pull requests, events, commit subjects) reaches the terminal as text: in
// every format, no byte below 0x20 but the format's own line feeds, no DEL, C1 or bidirectional control.
void TestReportCommand::binaryPrintsNoTerminalControls()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ledgerly/Ledgerly.sqlite"));
    {
        EntryStore store(QStringLiteral("Ledgerly"), path);
        QVERIFY(store.load().isSuccess());
        QList<ReportEntry> entries;
        for (const QString& text : test::escapeTable())
            entries.append(ReportEntry{text, QStringLiteral("GitHub(%1)").arg(entries.size()), false});
        QVERIFY(test::saveReportFixture(store.context(), {ReportDay{QDate(2026, 3, 2), {}, entries}}));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
    const QList<std::pair<QString, qsizetype>> formats = {
        // The format and its own line feeds: the eight entries a line each, under a heading.
        {QStringLiteral("text"), 8},
        {QStringLiteral("markdown"), 9},
        {QStringLiteral("html"), 10},
        {QStringLiteral("json"), -1},
    };
    for (const auto& [format, lineFeeds] : formats) {
        QProcess report;
        report.setProcessEnvironment(environment);
        report.start(QStringLiteral(LEDGERLY_BINARY), {"report", "--format", format, "2026-03-02"});
        QVERIFY(report.waitForFinished(60000));
        QCOMPARE(report.exitCode(), 0);
        const QByteArray out = report.readAllStandardOutput();
        for (qsizetype i = 0; i < out.size(); ++i) {
            const auto byte = quint8(out.at(i));
            const auto next = i + 1 < out.size() ? quint8(out.at(i + 1)) : 0;
            const auto third = i + 2 < out.size() ? quint8(out.at(i + 2)) : 0;
            const bool c0 = byte < 0x20 && byte != '\n';
            const bool c1 = byte == 0xc2 && next >= 0x80 && next <= 0x9f;
            const bool bidi = byte == 0xe2 && ((next == 0x80 && third >= 0xaa && third <= 0xae) ||
                                               (next == 0x81 && third >= 0xa6 && third <= 0xa9));
            QVERIFY2(!c0 && byte != 0x7f && !c1 && !bidi, qPrintable(QStringLiteral("%1: byte %2 at %3 of %4")
                                                                         .arg(format)
                                                                         .arg(byte)
                                                                         .arg(i)
                                                                         .arg(QString::fromUtf8(out))));
        }
        if (lineFeeds >= 0)
            QCOMPARE(out.count('\n'), lineFeeds + 1); // and the one that ends the output
    }
}

LEDGERLY_TEST_MAIN(TestReportCommand)
#include "tst_report_command.moc"
