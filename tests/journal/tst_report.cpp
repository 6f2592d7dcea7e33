#include "ReportFixture.h"
#include "StoreLimits.h"
#include "TestEnvironment.h"
#include "journal/DayRange.h"
#include "journal/EntryStore.h"
#include "journal/ReportFormatter.h"
#include "journal/ReportReader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>

using namespace ledgerly;
using Format = ReportFormatter::Format;

namespace {

const QString GoldenDir = QStringLiteral(LEDGERLY_FIXTURES "/report/");

QString golden(const QString& name)
{
    QFile file(GoldenDir + name);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(missing golden file %1)").arg(name);
    return QString::fromUtf8(file.readAll()).chopped(1); // the files end with a line feed, the formats do not
}

QByteArray hashOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

} // namespace

class TestReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void weekFollowsTheLocale_data();
    void weekFollowsTheLocale();
    void formatsMatchTheirGoldens_data();
    void formatsMatchTheirGoldens();
    void markdownShowsTextAsItIs_data();
    void markdownShowsTextAsItIs();
    void terminalReportsShowControls_data();
    void terminalReportsShowControls();
    void emptyEntriesAreLeftOut();
    void jsonIsStableForScripts();
    void oneDayCopyKeepsItsHeading();

    void readerReadsTheRangeInListOrder();
    void readerNeverWritesTheStore();
    void readerRefusesWhatIsNoStore();
    void readerSeesWholeSavesOnly();
    void readerNeverReadsAHalfSave();
};

void TestReport::weekFollowsTheLocale_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<Qt::DayOfWeek>("start");
    QTest::addColumn<QDate>("first");

    // 2026-03-04 is a Wednesday.
    QTest::newRow("Monday week, midweek") << QDate(2026, 3, 4) << Qt::Monday << QDate(2026, 3, 2);
    QTest::newRow("Monday week, on Monday") << QDate(2026, 3, 2) << Qt::Monday << QDate(2026, 3, 2);
    QTest::newRow("Monday week, on Sunday") << QDate(2026, 3, 8) << Qt::Monday << QDate(2026, 3, 2);
    QTest::newRow("Sunday week, on Sunday") << QDate(2026, 3, 8) << Qt::Sunday << QDate(2026, 3, 8);
    QTest::newRow("Sunday week, on Saturday") << QDate(2026, 3, 7) << Qt::Sunday << QDate(2026, 3, 1);
    QTest::newRow("Saturday week, on Friday") << QDate(2026, 3, 6) << Qt::Saturday << QDate(2026, 2, 28);
    QTest::newRow("across the year") << QDate(2027, 1, 1) << Qt::Monday << QDate(2026, 12, 28);
}

void TestReport::weekFollowsTheLocale()
{
    QFETCH(QDate, day);
    QFETCH(Qt::DayOfWeek, start);
    QFETCH(QDate, first);
    QCOMPARE(DayRange::week(day, start), DayRange(first, first.addDays(6)));
    // The locales that start weeks this way give the same.
    const QLocale locale = start == Qt::Monday   ? QLocale(QLocale::German, QLocale::Germany)
                           : start == Qt::Sunday ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                 : QLocale(QLocale::Arabic, QLocale::Egypt);
    QCOMPARE(locale.firstDayOfWeek(), start);
}

void TestReport::formatsMatchTheirGoldens_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<bool>("includeBinned");
    QTest::addColumn<QString>("file");

    const QList<std::pair<Format, QString>> formats = {
        {Format::Text, QStringLiteral("text")},
        {Format::Markdown, QStringLiteral("md")},
        {Format::Html, QStringLiteral("html")},
        {Format::Json, QStringLiteral("json")},
    };
    for (const auto& [format, extension] : formats) {
        QTest::addRow("%s", qPrintable(extension)) << format << false << QStringLiteral("range.") + extension;
        QTest::addRow("%s with binned", qPrintable(extension))
            << format << true << QStringLiteral("range-binned.") + extension;
    }
}

void TestReport::formatsMatchTheirGoldens()
{
    QFETCH(Format, format);
    QFETCH(bool, includeBinned);
    QFETCH(QString, file);
    // What `ledgerly report` prints.
    ReportFormatter::Options options;
    options.includeBinned = includeBinned;
    options.forTerminal = true;
    const QString actual = ReportFormatter::format(test::reportFixture(), format, options);
    if (qEnvironmentVariableIsSet("LEDGERLY_WRITE_GOLDEN")) {
        QFile out(GoldenDir + file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(actual.toUtf8() + '\n');
    }
    QCOMPARE(actual, golden(file));
}

void TestReport::markdownShowsTextAsItIs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");

    QTest::newRow("plain") << QStringLiteral("Fixed bug 12. Done!") << QStringLiteral("- Fixed bug 12. Done!");
    QTest::newRow("emphasis, code, link")
        << QStringLiteral("*a* _b_ `c` [d](e)") << QStringLiteral("- \\*a\\* \\_b\\_ \\`c\\` \\[d\\](e)");
    QTest::newRow("HTML") << QStringLiteral("<script>x</script>") << QStringLiteral("- \\<script\\>x\\</script\\>");
    QTest::newRow("heading at the start") << QStringLiteral("# not a heading") << QStringLiteral("- \\# not a heading");
    QTest::newRow("nested list at the start") << QStringLiteral("- item") << QStringLiteral("- \\- item");
    QTest::newRow("numbered at the start") << QStringLiteral("12. item") << QStringLiteral("- 12\\. item");
    QTest::newRow("two lines stay one item") << QStringLiteral("one\ntwo") << QStringLiteral("- one\n  two");
    QTest::newRow("entities") << QStringLiteral("&lt;b&gt; & co") << QStringLiteral("- \\&lt;b\\&gt; \\& co");
    // Every line of an entry, not only its first, may look like the start of a block.
    QTest::newRow("heading on a later line") << QStringLiteral("one\n# two") << QStringLiteral("- one\n  \\# two");
    QTest::newRow("list on a later line, CR LF")
        << QStringLiteral("one\r\n- two\r\n  + three") << QStringLiteral("- one\n  \\- two\n    \\+ three");
    QTest::newRow("numbered after a lone CR") << QStringLiteral("a\r12. b") << QStringLiteral("- a\n  12\\. b");
    QTest::newRow("setext underline") << QStringLiteral("title\n===") << QStringLiteral("- title\n  \\===");
}

void TestReport::markdownShowsTextAsItIs()
{
    QFETCH(QString, text);
    QFETCH(QString, line);
    const QList<ReportDay> days = {
        ReportDay{QDate(2026, 3, 2), QStringLiteral("Today"), {ReportEntry{text, {}, false}}}};
    QCOMPARE(ReportFormatter::format(days, Format::Markdown, {}), QStringLiteral("## Today\n\n") + line);
}

void TestReport::terminalReportsShowControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line"); // what the text format prints for it

    const QStringList table = test::escapeTable();
    const QStringList lines = {
        QStringLiteral("- Copied \\u001b]52;c;cm0gLXJmIH4=\\u0007 the clipboard"),
        QStringLiteral("- \\u001b]0;a new title\\u0007Retitled"),
        QStringLiteral("- \\u001b]8;;https://example.org\\u001b\\a link\\u001b]8;;\\u001b\\"),
        QStringLiteral("- Overwritten\\u000dReviewed"),
        QStringLiteral("- \\u009b31mred"),
        QStringLiteral("- \\u202eevil.exe"),
        QStringLiteral("- Merged\\u000a- fake entry\\u000a2026-03-01:"),
        QStringLiteral("- rub\\u007fout\\u0009tab"),
    };
    for (qsizetype i = 0; i < table.size(); ++i)
        QTest::addRow("%lld", qlonglong(i)) << table.at(i) << lines.at(i);
}

// A report for a terminal shows every character that could steer it, or forge a line, as an escape, in every
// format; JSON escapes them and reads back the same text.
void TestReport::terminalReportsShowControls()
{
    QFETCH(QString, text);
    QFETCH(QString, line);
    const QList<ReportDay> days = {ReportDay{
        QDate(2026, 3, 2), QStringLiteral("2026-03-02"), {ReportEntry{text, QStringLiteral("GitHub(x)"), false}}}};
    ReportFormatter::Options options;
    options.forTerminal = true;
    QCOMPARE(ReportFormatter::format(days, Format::Text, options), QStringLiteral("2026-03-02:\n") + line);
    const auto steers = [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\n') || (u >= 0x7f && u <= 0x9f) || (u >= 0x202a && u <= 0x202e) ||
               (u >= 0x2066 && u <= 0x2069);
    };
    for (const Format format : {Format::Text, Format::Markdown, Format::Html, Format::Json}) {
        const QString report = ReportFormatter::format(days, format, options);
        QVERIFY2(std::none_of(report.cbegin(), report.cend(), steers), qPrintable(report));
        if (format != Format::Json) // a heading, (a blank line,) the one entry
            QCOMPARE(report.count(QLatin1Char('\n')), format == Format::Html ? 3 : format == Format::Markdown ? 2 : 1);
    }
    const QJsonDocument json = QJsonDocument::fromJson(ReportFormatter::format(days, Format::Json, options).toUtf8());
    QCOMPARE(json[QStringLiteral("days")][0][QStringLiteral("entries")][0][QStringLiteral("text")].toString(), text);
    // A copy keeps the text as the panel shows it.
    QCOMPARE(ReportFormatter::format(days, Format::Text, {}), QStringLiteral("2026-03-02:\n- ") + text);
}

void TestReport::emptyEntriesAreLeftOut()
{
    // An entry left empty is no "- " line in any format, and a day of only such entries is no day.
    const QList<ReportDay> days = {
        ReportDay{QDate(2026, 3, 2),
                  QStringLiteral("2026-03-02"),
                  {ReportEntry{QString(), {}, false}, ReportEntry{QStringLiteral("Kept"), {}, false},
                   ReportEntry{QStringLiteral("  "), {}, false}, ReportEntry{std::nullopt, {}, false}}},
        ReportDay{QDate(2026, 3, 3), QStringLiteral("2026-03-03"), {ReportEntry{QStringLiteral("\t"), {}, false}}},
    };
    QCOMPARE(ReportFormatter::format(days, Format::Text, {}), QStringLiteral("2026-03-02:\n- Kept"));
    QCOMPARE(ReportFormatter::format(days, Format::Markdown, {}), QStringLiteral("## 2026-03-02\n\n- Kept"));
    const QJsonArray json = QJsonDocument::fromJson(ReportFormatter::format(days, Format::Json, {}).toUtf8())
                                .object()[QStringLiteral("days")]
                                .toArray();
    QCOMPARE(json.size(), 1);
    QCOMPARE(json.at(0)[QStringLiteral("entries")].toArray().size(), 1);
}

void TestReport::jsonIsStableForScripts()
{
    ReportFormatter::Options options;
    options.includeBinned = true;
    const QString json = ReportFormatter::format(test::reportFixture(), Format::Json, options);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray days = document.object().value(QStringLiteral("days")).toArray();
    QCOMPARE(days.size(), 3); // the empty day is left out
    for (const QJsonValue& day : days) {
        QVERIFY(QDate::fromString(day[QStringLiteral("date")].toString(), Qt::ISODate).isValid());
        for (const QJsonValue& entry : day[QStringLiteral("entries")].toArray()) {
            // Every key always there, always of one type.
            QVERIFY(entry[QStringLiteral("text")].isString());
            QVERIFY(entry[QStringLiteral("label")].isString() || entry[QStringLiteral("label")].isNull());
            QVERIFY(entry[QStringLiteral("source")].isString());
            QVERIFY(entry[QStringLiteral("origin")].isString() || entry[QStringLiteral("origin")].isNull());
            QVERIFY(entry[QStringLiteral("binned")].isBool());
        }
    }
    QCOMPARE(ReportFormatter::source(std::nullopt), QStringLiteral("manual"));
    QCOMPARE(ReportFormatter::source(QStringLiteral("GitHub(PushEvent#abc")), QStringLiteral("GitHub"));
    QCOMPARE(ReportFormatter::source(QStringLiteral("Google Calendar(x)")), QStringLiteral("Google Calendar"));
    QCOMPARE(ReportFormatter::source(QStringLiteral("(odd)")), QStringLiteral("unknown"));
    // Git's entries carry the commit's name, SHA-1 or SHA-256, and their repository as the origin.
    QCOMPARE(ReportFormatter::source(QString(40, u'a')), QStringLiteral("Git"));
    QCOMPARE(ReportFormatter::source(QString(64, u'0')), QStringLiteral("Git"));
    QCOMPARE(ReportFormatter::source(QString(41, u'a')), QStringLiteral("unknown"));
    QCOMPARE(ReportFormatter::sourceShown(QString(40, u'a'), QStringLiteral("ledgerly")),
             QStringLiteral("Git (ledgerly)"));
}

void TestReport::oneDayCopyKeepsItsHeading()
{
    // The one-day copy shows its heading even when everything is binned, as its plain text does.
    const QList<ReportDay> days = {
        ReportDay{QDate(2026, 3, 5), QStringLiteral("Today"), {ReportEntry{QStringLiteral("gone"), {}, true}}}};
    ReportFormatter::Options options;
    options.keepEmptyDays = true;
    QCOMPARE(ReportFormatter::format(days, Format::Text, options), QStringLiteral("Today:\n"));
    QCOMPARE(ReportFormatter::format(days, Format::Html, options), QStringLiteral("<h2 dir=\"auto\">Today</h2>"));
    QCOMPARE(ReportFormatter::format(days, Format::Text, {}), QString());
}

void TestReport::readerReadsTheRangeInListOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ledgerly.sqlite"));
    {
        EntryStore store(QStringLiteral("Ledgerly"), path);
        QVERIFY(store.load().isSuccess());
        QList<ReportDay> days = test::reportFixture();
        // Entries just outside the range must stay out of it.
        days << ReportDay{QDate(2026, 3, 1), {}, {ReportEntry{QStringLiteral("before"), {}, false}}}
             << ReportDay{QDate(2026, 3, 6), {}, {ReportEntry{QStringLiteral("after"), {}, false}}};
        QVERIFY(test::saveReportFixture(store.context(), days));
    }
    const Result<QList<ReportDay>> read = ReportReader(path).read(DayRange(QDate(2026, 3, 2), QDate(2026, 3, 5)));
    QVERIFY2(read.isSuccess(), qPrintable(read.isFailure() ? read.error().message() : QString()));
    for (const bool includeBinned : {false, true}) {
        ReportFormatter::Options options;
        options.includeBinned = includeBinned;
        const QString suffix = includeBinned ? QStringLiteral("-binned") : QString();
        QCOMPARE(ReportFormatter::format(read.value(), Format::Text, options), golden("range" + suffix + ".text"));
        QCOMPARE(ReportFormatter::format(read.value(), Format::Json, options), golden("range" + suffix + ".json"));
    }
    // The reader finds a day by its key with the store's index, not by reading every row.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plan"));
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QSqlQuery plan(db);
    QVERIFY(plan.exec(QStringLiteral("EXPLAIN QUERY PLAN ") +
                      ReportReader::readStatement().replace(QRegularExpression(QStringLiteral(":\\w+")), "0")));
    QString details;
    while (plan.next())
        details += plan.value(3).toString() + QLatin1Char('\n');
    QVERIFY2(details.contains(QStringLiteral("USING INDEX task_day_date")), qPrintable(details));
}

void TestReport::readerNeverWritesTheStore()
{
    QTemporaryDir dir;
    // Others may pass through the temporary folder, as through a home folder, to reach the store's folder.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ExeGroup | QFileDevice::ExeOther));
    const QString folder = dir.filePath(QStringLiteral("store"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Ledgerly.sqlite");
    {
        EntryStore store(QStringLiteral("Ledgerly"), path);
        QVERIFY(store.load().isSuccess());
        QVERIFY(test::saveReportFixture(store.context(), test::reportFixture()));
    }
    const QByteArray before = hashOf(path);
    // A folder and a file nobody may write, root's file access included: the report reads all the same,
    // without the side files SQLite would otherwise make beside the store.
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QVERIFY(QFile::setPermissions(path, readOnly));
    QVERIFY(QFile::setPermissions(folder,
                                  readOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    const auto writable = qScopeGuard([&] {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    });
    Result<QList<ReportDay>> read = Error(QStringLiteral("not read"));
    {
        const test::WithoutRootOverride asAnyUser;
        QVERIFY(asAnyUser.modesBind());
        read = ReportReader(path).read(DayRange(QDate(2026, 3, 1), QDate(2026, 3, 31)));
    }
    QVERIFY2(read.isSuccess(), qPrintable(read.isFailure() ? read.error().message() : QString()));
    QCOMPARE(read.value().size(), 3); // the days with entries
    QCOMPARE(hashOf(path), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Ledgerly.sqlite")});
}

void TestReport::readerRefusesWhatIsNoStore()
{
    QTemporaryDir dir;
    const DayRange march(QDate(2026, 3, 1), QDate(2026, 3, 31));
    const QString missing = dir.filePath(QStringLiteral("missing.sqlite"));
    const Result<QList<ReportDay>> none = ReportReader(missing).read(march);
    QVERIFY(none.isFailure());
    QCOMPARE(none.error().code(), int(ReportReader::StoreMissing));
    QVERIFY2(none.error().message().contains(missing), qPrintable(none.error().message()));
    QVERIFY(!QFile::exists(missing)); // looking did not create it

    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a database at all, but long enough to be looked at by SQLite as one........");
    file.close();
    const QByteArray before = hashOf(text);
    const Result<QList<ReportDay>> garbage = ReportReader(text).read(march);
    QVERIFY(garbage.isFailure());
    QCOMPARE(garbage.error().code(), int(ReportReader::StoreUnreadable));
    QCOMPARE(hashOf(text), before);

    const QString other = dir.filePath(QStringLiteral("other.sqlite"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        db.setDatabaseName(other);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE notes (x)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    const Result<QList<ReportDay>> foreign = ReportReader(other).read(march);
    QVERIFY(foreign.isFailure());
    QVERIFY2(foreign.error().message().contains(QStringLiteral("not an entry store")),
             qPrintable(foreign.error().message()));
}

void TestReport::readerSeesWholeSavesOnly()
{
    // A helper process saves in a loop (every save adds an entry and rewrites every text to its round);
    // a report read at any moment sees one round whole: all texts of that round, and as many entries.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ledgerly.sqlite"));
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(STORE_HELPER), {QStringLiteral("rounds"), path});
    QVERIFY(helper.waitForStarted());
    QVERIFY(helper.waitForReadyRead(20000));

    const DayRange range(QDate(2026, 3, 1), QDate(2026, 3, 7));
    int reads = 0;
    int lastRound = 0;
    QByteArray said;
    while (lastRound < 300) {
        const Result<QList<ReportDay>> read = ReportReader(path).read(range);
        QVERIFY2(read.isSuccess(), qPrintable(read.isFailure() ? read.error().message() : QString()));
        QSet<QString> texts;
        int count = 0;
        for (const ReportDay& day : read.value()) {
            for (const ReportEntry& entry : day.entries) {
                texts.insert(entry.text.value_or(QString()));
                ++count;
            }
        }
        QVERIFY2(texts.size() <= 1, qPrintable(QStringList(texts.values()).join(QStringLiteral(", "))));
        if (count > 0)
            QCOMPARE(*texts.cbegin(), QStringLiteral("round %1").arg(count));
        ++reads;
        QVERIFY(helper.state() == QProcess::Running);
        helper.waitForReadyRead(0);
        said += helper.readAllStandardOutput();
        const qsizetype last = said.lastIndexOf("saved ");
        if (last >= 0)
            lastRound = said.mid(last + 6, said.indexOf('\n', last) - last - 6).toInt();
    }
    helper.kill();
    helper.waitForFinished();
    qInfo("%d reads over %d saves", reads, lastRound);
    QVERIFY(reads > 10);
}

// A store in the rollback journal whose save broke off (its -journal beside it, copied as a backup would copy
// it) holds half of that save until a writer rolls it back. The report refuses it rather than read it as it is.
void TestReport::readerNeverReadsAHalfSave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live/Ledgerly.sqlite"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("live"))));
    {
        EntryStore store(QStringLiteral("Ledgerly"), path);
        QVERIFY(store.load().isSuccess());
        for (int i = 0; i < 2000; ++i) {
            Task* task = store.context()->insertTask();
            task->setId(QUuid::createUuid());
            task->setDate(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::LocalTime).addSecs(i));
            task->setText(QStringLiteral("whole %1 ").arg(i) + QString(300, u'w'));
        }
        QVERIFY(store.context()->save().isSuccess());
    }
    const QString copy = dir.filePath(QStringLiteral("copy/Ledgerly.sqlite"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("copy"))));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("delete"));
        // A small cache writes changed pages to the file before the commit, the old ones kept in the journal.
        QVERIFY(query.exec(QStringLiteral("PRAGMA cache_size=10")));
        QVERIFY(db.transaction());
        // Texts of the same length: the pages change in place, so the file read as it is looks sound.
        QVERIFY(query.exec(QStringLiteral("UPDATE task SET text = replace(text, 'whole', 'torn!')")));
        QVERIFY(QFile::exists(path + QStringLiteral("-journal")));
        QVERIFY(QFile::copy(path, copy));
        QVERIFY(QFile::copy(path + QStringLiteral("-journal"), copy + QStringLiteral("-journal")));
        QVERIFY(db.rollback());
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    const QByteArray before = hashOf(copy);
    const QByteArray journalBefore = hashOf(copy + QStringLiteral("-journal"));

    const Result<QList<ReportDay>> read = ReportReader(copy).read(DayRange(QDate(2026, 3, 1), QDate(2026, 3, 31)));
    QVERIFY2(read.isFailure(), "a half save was read as a whole one");
    QCOMPARE(read.error().code(), int(ReportReader::StoreUnreadable));
    QCOMPARE(hashOf(copy), before);
    QCOMPARE(hashOf(copy + QStringLiteral("-journal")), journalBefore);
    // The store itself, its save rolled back, reads whole.
    const Result<QList<ReportDay>> whole = ReportReader(path).read(DayRange(QDate(2026, 3, 1), QDate(2026, 3, 31)));
    QVERIFY(whole.isSuccess());
    QVERIFY(whole.value().constFirst().entries.constFirst().text->startsWith(QStringLiteral("whole ")));
}

LEDGERLY_TEST_MAIN(TestReport)
#include "tst_report.moc"
