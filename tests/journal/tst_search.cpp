#include "../platform/StoreRows.h"
#include "TestEnvironment.h"
#include "journal/EntryContext.h"
#include "journal/EntrySearch.h"
#include "journal/EntryStore.h"
#include "journal/SearchIndex.h"
#include "journal/SearchQuery.h"
#include "journal/Task.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <memory>

using namespace ledgerly;

namespace {

const QDate Monday(2026, 3, 2);

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void inputIsOnlyEverValues_data();
    void inputIsOnlyEverValues();
    void findsEntries_data();
    void findsEntries();
    void findsUnsavedTexts();
    void failedSearchLeavesTheIndexAlone();
    void newestDayFirst();
    void indexFollowsAddsEditsAndDeletions();
    void indexIsBuiltForAStoreWithout_data();
    void indexIsBuiltForAStoreWithout();
    void indexIsBroughtIntoStepSoonAfterOpening_data();
    void indexIsBroughtIntoStepSoonAfterOpening();
    void damagedIndexIsBuiltAgainOnSearch_data();
    void damagedIndexIsBuiltAgainOnSearch();
    void indexCatchesUpAfterTheSave();
    void damagedIndexDoesNotStopSaves_data();
    void damagedIndexDoesNotStopSaves();

private:
    Task* add(const std::optional<QString>& text, int day = 0, bool binned = false);
    QStringList found(const QString& input);
    QString difference();
    void reopen();
    // Closes the store and runs sql on its file behind Ledgerly's back; SQLite's words when that fails.
    QString damageClosedStore(const QString& sql);

    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<EntryStore> m_store;
    int m_added = 0;
    QStringList m_texts; // every text added, oldest first
};

void TestSearch::init()
{
    m_path = m_dir.filePath(QStringLiteral("search-%1.sqlite").arg(QUuid::createUuid().toString(QUuid::Id128)));
    m_store = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"), m_path);
    QVERIFY(m_store->load().isSuccess());
    m_added = 0;
    m_texts.clear();
}

void TestSearch::cleanup()
{
    m_store.reset();
}

Task* TestSearch::add(const std::optional<QString>& text, int day, bool binned)
{
    Task* task = m_store->context()->insertTask();
    task->setId(QUuid::createUuid());
    task->setText(text);
    task->setDate(QDateTime(Monday.addDays(day), QTime(8, 0).addSecs(60 * ++m_added), Qt::LocalTime));
    task->setBinned(binned);
    if (text && !binned)
        m_texts << *text;
    return task;
}

QStringList TestSearch::found(const QString& input)
{
    const Result<QList<SearchHit>> hits = EntrySearch(m_store->connectionName()).find(input);
    if (hits.isFailure())
        return {QStringLiteral("error: ") + hits.error().message()};
    QStringList texts;
    for (const SearchHit& hit : hits.value())
        texts << hit.text;
    return texts;
}

QString TestSearch::difference()
{
    return test::searchIndexDifference(QSqlDatabase::database(m_store->connectionName()));
}

void TestSearch::reopen()
{
    m_store = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"), m_path);
    const Result<void> loaded = m_store->load();
    QVERIFY2(loaded.isSuccess(), qPrintable(loaded.isFailure() ? loaded.error().message() : QString()));
}

QString TestSearch::damageClosedStore(const QString& sql)
{
    m_store.reset();
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
        db.setDatabaseName(m_path);
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(sql))
                failure = query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("damage"));
    return failure;
}

void TestSearch::inputIsOnlyEverValues_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("bindings");

    QTest::newRow("words in the substring index")
        << "  wrote   the repo " << QStringList{"\"wrote\" AND \"the\" AND \"repo\""};
    QTest::newRow("short words in the word index, the last by its start")
        << "a\tb\nc" << QStringList{"\"a\" AND \"b\" AND \"c\"*"};
    QTest::newRow("U+0000 separates") << QString::fromUtf8("ab\0cd", 5) << QStringList{"\"ab\" AND \"cd\"*"};
    QTest::newRow("quote inside a term") << "say\"hi\"" << QStringList{"\"say\"\"hi\"\"\""};
    QTest::newRow("FTS5 syntax is text") << "NEAR(a b) text:x y* ^z"
                                         << QStringList{"\"near(a\" AND \"text:x\"", "\"b)\" AND \"y*\" AND \"^z\"*"};
    QTest::newRow("SQL") << "x'); DROP TABLE task; --"
                         << QStringList{"\"x');\" AND \"drop\" AND \"table\" AND \"task;\"", "--"};
    QTest::newRow("exclusions only") << "-budget -\"a phrase\"" << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestSearch::inputIsOnlyEverValues()
{
    QFETCH(QString, input);
    QFETCH(QStringList, bindings);
    const SearchQuery query(input);
    QCOMPARE(query.bindings(), bindings);
    QCOMPARE(query.isEmpty(), bindings.isEmpty());
    // Whatever it is, the search runs without an error and the store stays whole.
    add(QStringLiteral("a b c d or not and"));
    QVERIFY(m_store->context()->save().isSuccess());
    QVERIFY(!found(input).join(QString()).startsWith(QStringLiteral("error")));
    QCOMPARE(difference(), QString());
}

void TestSearch::findsEntries_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("accents folded") << "cafe resume" << QStringList{"Café résumé review"};
    QTest::newRow("accents typed") << "CAFÉ" << QStringList{"Café résumé review"};
    QTest::newRow("start of words") << "rev" << QStringList{"Reviewed the budget", "Café résumé review"};
    QTest::newRow("inside a word") << "udge" << QStringList{"Reviewed the budget"};
    QTest::newRow("every term must be found") << "review budg" << QStringList{"Reviewed the budget"};
    QTest::newRow("short words whole, the last by its start") << "to b" << QStringList{"e-mail to Bob"};
    QTest::newRow("binned left out") << "binned" << QStringList{};
    QTest::newRow("Cyrillic") << "мир" << QStringList{"Привет мир"};
    QTest::newRow("Arabic") << "الميزانية" << QStringList{"مراجعة الميزانية"};
    QTest::newRow("Greek, accents folded") << "καλημερα" << QStringList{"Καλημέρα κόσμε"};
    QTest::newRow("CJK run, start") << "日本" << QStringList{"日本語のテスト"};
    QTest::newRow("CJK run, inside") << "のテス" << QStringList{"日本語のテスト"};
    QTest::newRow("hyphenated") << "e-mail" << QStringList{"e-mail to Bob"};
    QTest::newRow("2.3 in v2.3") << "2.3" << QStringList{"Released v2.3 🎉"};
    QTest::newRow("emoji") << "🎉" << QStringList{"Released v2.3 🎉"};
    QTest::newRow("asterisk") << "*" << QStringList{"Rate × 2 * 3"};
    QTest::newRow("percent, nowhere") << "%" << QStringList{};
    QTest::newRow("OR") << "budget OR sprint" << QStringList{"Sprint planning", "Reviewed the budget"};
    QTest::newRow("OR across both indexes")
        << "мир OR b" << QStringList{"a OR b", "e-mail to Bob", "Привет мир", "Reviewed the budget"};
    QTest::newRow("OR before anything is a word") << "OR" << QStringList{"a OR b"};
    QTest::newRow("OR being typed") << "sprint OR" << QStringList{"Sprint planning"};
    QTest::newRow("-word") << "review -budget" << QStringList{"Café résumé review"};
    QTest::newRow("-short word") << "bob -to" << QStringList{};
    QTest::newRow("-characters") << "v2 -🎉" << QStringList{};
    QTest::newRow("phrase") << "\"the budget\"" << QStringList{"Reviewed the budget"};
    QTest::newRow("phrase, other order") << "\"budget the\"" << QStringList{};
    QTest::newRow("quoted word") << "\"here\"" << QStringList{"quote \"here\""};
    QTest::newRow("no such word") << "zebra" << QStringList{};
}

void TestSearch::findsEntries()
{
    QFETCH(QString, input);
    QFETCH(QStringList, expected);
    // Oldest first; search lists the newest first.
    for (const char* text : {"Café résumé review", "Reviewed the budget", "مراجعة الميزانية", "Привет мир",
                             "Καλημέρα κόσμε", "日本語のテスト", "e-mail to Bob", "a OR b", "quote \"here\"",
                             "Released v2.3 🎉", "Sprint planning", "Rate × 2 * 3"})
        add(QString::fromUtf8(text), m_added);
    add(QStringLiteral("Binned review"), 1, true);
    add(std::nullopt, 2);
    QVERIFY(m_store->context()->save().isSuccess());
    QCOMPARE(found(input), expected);
    // Texts only in memory are read the same way.
    const SearchQuery query(input);
    QStringList matched;
    for (const QString& text : m_texts) {
        if (query.matches(text))
            matched.prepend(text);
    }
    QCOMPARE(matched, expected);
}

// The search field looks at what is on screen, not only at what the last save wrote.
void TestSearch::findsUnsavedTexts()
{
    Task* edited = add(QStringLiteral("budget draft"));
    Task* deleted = add(QStringLiteral("budget obsolete"));
    Task* binned = add(QStringLiteral("budget binned later"));
    add(QStringLiteral("budget kept"));
    QVERIFY(m_store->context()->save().isSuccess());

    edited->setText(QStringLiteral("sprint draft"));
    m_store->context()->removeTask(deleted);
    binned->setBinned(true);
    add(QStringLiteral("budget typed just now"), 1);
    const auto inMemory = [this](const QString& input) {
        const Result<QList<SearchHit>> hits =
            EntrySearch(m_store->connectionName()).find(input, 100, m_store->context());
        QStringList texts;
        for (const SearchHit& hit : hits.value())
            texts << hit.day.toString(Qt::ISODate) + QLatin1Char(' ') + hit.text;
        return texts;
    };
    QCOMPARE(inMemory(QStringLiteral("budget")),
             (QStringList{"2026-03-03 budget typed just now", "2026-03-02 budget kept"}));
    QCOMPARE(inMemory(QStringLiteral("sprint")), QStringList{"2026-03-02 sprint draft"});
    QCOMPARE(inMemory(QStringLiteral("just -budget")), QStringList{});
    // Without the context, the file as it is.
    QCOMPARE(found(QStringLiteral("budget")).size(), 4);
    // The limit counts what memory shows, not the rows it hides.
    const Result<QList<SearchHit>> one =
        EntrySearch(m_store->connectionName()).find(QStringLiteral("budget"), 1, m_store->context());
    QCOMPARE(one.value().size(), 1);
    QCOMPARE(one.value().first().text, QStringLiteral("budget typed just now"));
}

// A pasted U+0000 once made FTS5 fail, and every failed search threw the index away and built it again.
void TestSearch::failedSearchLeavesTheIndexAlone()
{
    add(QStringLiteral("a OR b"));
    add(QStringLiteral("alpha beta"));
    QVERIFY(m_store->context()->save().isSuccess());
    QVERIFY(m_store->context()->updateSearchIndex().isSuccess());
    QSqlDatabase db = QSqlDatabase::database(m_store->connectionName());
    const auto state = [this, &db] {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT (SELECT count(rowid) FROM task_search), "
                                       "(SELECT count(rowid) FROM task_trigram)")) ||
            !query.next())
            return QStringLiteral("error: ") + query.lastError().text();
        QCryptographicHash files(QCryptographicHash::Sha256);
        for (const QString& path : {m_path, m_path + QStringLiteral("-wal")}) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                files.addData(file.readAll());
        }
        return QStringLiteral("%1 %2 %3")
            .arg(query.value(0).toInt())
            .arg(query.value(1).toInt())
            .arg(QString::fromLatin1(files.result().toHex()));
    };
    const QString before = state();
    QCOMPARE(found(QString::fromUtf8("a\0b", 3)), QStringList{"a OR b"});
    QCOMPARE(found(QString::fromUtf8("alp\0bet", 7)), QStringList{"alpha beta"});
    QCOMPARE(state(), before);

    // Only damage builds it again: a corrupt index, or one missing a table.
    QVERIFY(!SearchIndex::isDamaged(db, 1));  // SQLITE_ERROR, the index whole
    QVERIFY(!SearchIndex::isDamaged(db, 5));  // SQLITE_BUSY
    QVERIFY(SearchIndex::isDamaged(db, 11));  // SQLITE_CORRUPT
    QVERIFY(SearchIndex::isDamaged(db, 267)); // SQLITE_CORRUPT_VTAB
    QCOMPARE(state(), before);
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("DROP TABLE task_trigram_docsize")));
    QVERIFY(SearchIndex::isDamaged(db, 1));
}

void TestSearch::newestDayFirst()
{
    add(QStringLiteral("report one"), 0);
    add(QStringLiteral("report three"), 5);
    add(QStringLiteral("report two"), 2);
    add(QStringLiteral("report three later"), 5);
    QVERIFY(m_store->context()->save().isSuccess());
    const Result<QList<SearchHit>> hits = EntrySearch(m_store->connectionName()).find(QStringLiteral("report"));
    QVERIFY(hits.isSuccess());
    QStringList texts;
    for (const SearchHit& hit : hits.value())
        texts << hit.day.toString(Qt::ISODate) + QLatin1Char(' ') + hit.text;
    QCOMPARE(texts, (QStringList{"2026-03-07 report three later", "2026-03-07 report three", "2026-03-04 report two",
                                 "2026-03-02 report one"}));
}

void TestSearch::indexFollowsAddsEditsAndDeletions()
{
    Task* kept = add(QStringLiteral("draft proposal"));
    Task* edited = add(QStringLiteral("call the plumber"));
    Task* deleted = add(QStringLiteral("obsolete plumbing note"));
    Task* cleared = add(QStringLiteral("clear me plumb"));
    QVERIFY(m_store->context()->save().isSuccess());
    QCOMPARE(difference(), QString());
    QCOMPARE(found(QStringLiteral("plumb")).size(), 3);

    edited->setText(QStringLiteral("called the electrician"));
    m_store->context()->removeTask(deleted);
    cleared->setText(std::nullopt);
    kept->setDate(kept->date().addDays(3)); // moved to another day, text unchanged
    Task* late = add(QStringLiteral("plumber came"));
    QVERIFY(m_store->context()->save().isSuccess());
    QCOMPARE(difference(), QString());
    QCOMPARE(found(QStringLiteral("plumb")), QStringList{"plumber came"});
    QCOMPARE(found(QStringLiteral("electric")), QStringList{"called the electrician"});
    QCOMPARE(found(QStringLiteral("draft")), QStringList{"draft proposal"});

    // Binning hides an entry from search without taking it out of the index.
    late->setBinned(true);
    QVERIFY(m_store->context()->save().isSuccess());
    QCOMPARE(found(QStringLiteral("plumb")), QStringList{});
    QCOMPARE(difference(), QString());

    // A save that fails leaves the index as the entries: neither changed.
    QSqlQuery(QSqlDatabase::database(m_store->connectionName()))
        .exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON task BEGIN SELECT RAISE(ABORT, 'no'); END"));
    edited->setText(QStringLiteral("plumbing again"));
    add(QStringLiteral("plumbing new"));
    QVERIFY(m_store->context()->save().isFailure());
    QCOMPARE(difference(), QString());
    QCOMPARE(found(QStringLiteral("plumb")), QStringList{});
}

void TestSearch::indexIsBuiltForAStoreWithout_data()
{
    QTest::addColumn<QString>("damage");

    // A store from before the index, or one whose index someone deleted.
    QTest::newRow("no index") << "DROP TABLE task_search";
    // Saves made by a Ledgerly that did not keep the index.
    QTest::newRow("entries not indexed") << "INSERT INTO task (id, date, day, text, binned) "
                                            "SELECT id, date + 1, day, 'unindexed ' || text, 0 FROM task";
    QTest::newRow("newest entry deleted without the index") << "DELETE FROM task WHERE text LIKE 'second%'";
    // The index's own tables gone or emptied.
    QTest::newRow("index data deleted") << "DELETE FROM task_search_data";
    QTest::newRow("index table gone") << "DROP TABLE task_search_docsize";
    // A store from before the substring index.
    QTest::newRow("no substring index") << "DROP TABLE task_trigram";
}

void TestSearch::indexIsBuiltForAStoreWithout()
{
    QFETCH(QString, damage);
    add(QStringLiteral("first entry"));
    add(QStringLiteral("second entry"));
    QVERIFY(m_store->context()->save().isSuccess());
    QCOMPARE(damageClosedStore(damage), QString());

    reopen();
    const QStringList entries = found(QStringLiteral("entry"));
    QVERIFY2(!entries.isEmpty() && !entries.first().startsWith(QStringLiteral("error")), qPrintable(entries.join(';')));
    QCOMPARE(difference(), QString());
    QSqlQuery count(QSqlDatabase::database(m_store->connectionName()));
    QVERIFY(count.exec(QStringLiteral("SELECT count(*) FROM task WHERE binned = 0")) && count.next());
    QCOMPARE(entries.size(), count.value(0).toInt());
}

void TestSearch::indexIsBroughtIntoStepSoonAfterOpening_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("entries not indexed") << "INSERT INTO task (id, date, day, text, binned) "
                                            "SELECT id, date + 1, day, 'unindexed ' || text, 0 FROM task";
    QTest::newRow("newest entry deleted without the index") << "DELETE FROM task WHERE text LIKE 'second%'";
    QTest::newRow("queue gone") << "DROP TABLE task_search_pending";
}

// The open itself only looks at the index's tables and queue; whether it holds the newest entry is checked on the
// next turn of the event loop, with no search needed to set it right.
void TestSearch::indexIsBroughtIntoStepSoonAfterOpening()
{
    QFETCH(QString, damage);
    add(QStringLiteral("first entry"));
    add(QStringLiteral("second entry"));
    QVERIFY(m_store->context()->save().isSuccess());
    QVERIFY(m_store->context()->updateSearchIndex().isSuccess());
    QCOMPARE(damageClosedStore(damage), QString());

    reopen();
    QTRY_COMPARE(difference(), QString());
    QCOMPARE(test::searchIndexDifference(QSqlDatabase::database(m_store->connectionName()), true), QString());
}

void TestSearch::damagedIndexIsBuiltAgainOnSearch_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("input"); // a search that reads the damaged index
    QTest::newRow("word index") << "DELETE FROM task_search_data"
                                << "bu";
    QTest::newRow("substring index") << "DELETE FROM task_trigram_data"
                                     << "budget";
}

void TestSearch::damagedIndexIsBuiltAgainOnSearch()
{
    QFETCH(QString, damage);
    QFETCH(QString, input);
    add(QStringLiteral("budget review"));
    QVERIFY(m_store->context()->save().isSuccess());
    // A search kept open (its statement prepared) across the damage, as the search field keeps one.
    EntrySearch kept(m_store->connectionName());
    QCOMPARE(kept.find(input).value().size(), 1);
    // Damaged while the store is open: the search builds the index again and answers.
    QSqlQuery damaging(QSqlDatabase::database(m_store->connectionName()));
    QVERIFY(damaging.exec(damage));
    const Result<QList<SearchHit>> again = kept.find(input);
    QVERIFY2(again.isSuccess(), qPrintable(again.isFailure() ? again.error().message() : QString()));
    QCOMPARE(again.value().size(), 1);
    QCOMPARE(found(input), QStringList{"budget review"});
    QCOMPARE(difference(), QString());
    // And the next save keeps it in step.
    add(QStringLiteral("budget approved"));
    QVERIFY(m_store->context()->save().isSuccess());
    QCOMPARE(found(input).size(), 2);
    QCOMPARE(difference(), QString());
}

void TestSearch::indexCatchesUpAfterTheSave()
{
    Task* edited = add(QStringLiteral("budget review"));
    add(QStringLiteral("budget draft"));
    QVERIFY(m_store->context()->save().isSuccess());
    QVERIFY(m_store->context()->updateSearchIndex().isSuccess());
    QCOMPARE(test::searchIndexDifference(QSqlDatabase::database(m_store->connectionName()), true), QString());

    // Saved, and the process gone before the index caught up: the queue holds the rows, the next open indexes them.
    edited->setText(QStringLiteral("budget approved"));
    add(QStringLiteral("budget sent"));
    QVERIFY(m_store->context()->save().isSuccess());
    QVERIFY(!test::searchIndexDifference(QSqlDatabase::database(m_store->connectionName()), true).isEmpty());
    m_store.reset();
    reopen();
    QCOMPARE(test::searchIndexDifference(QSqlDatabase::database(m_store->connectionName()), true), QString());
    QCOMPARE(found(QStringLiteral("budget")), (QStringList{"budget sent", "budget draft", "budget approved"}));

    // The save schedules the catch-up for the next turn of the event loop; a search does it at once.
    Task* later = add(QStringLiteral("budget rejected"));
    QVERIFY(m_store->context()->save().isSuccess());
    QCOMPARE(found(QStringLiteral("rejected")), QStringList{"budget rejected"});
    later->setText(QStringLiteral("budget reopened"));
    QVERIFY(m_store->context()->save().isSuccess());
    QTRY_COMPARE(test::searchIndexDifference(QSqlDatabase::database(m_store->connectionName()), true), QString());
}

void TestSearch::damagedIndexDoesNotStopSaves_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("index data deleted") << "DELETE FROM task_search_data";
    QTest::newRow("index dropped") << "DROP TABLE task_search";
    QTest::newRow("index blocks garbled") << "UPDATE task_search_data SET block = x'0000ffff' WHERE id > 10";
}

void TestSearch::damagedIndexDoesNotStopSaves()
{
    QFETCH(QString, damage);
    Task* first = add(QStringLiteral("budget review"));
    Task* second = add(QStringLiteral("budget draft"));
    QVERIFY(m_store->context()->save().isSuccess());
    QSqlQuery query(QSqlDatabase::database(m_store->connectionName()));
    QVERIFY2(query.exec(damage), qPrintable(query.lastError().text()));

    first->setText(QStringLiteral("budget approved"));
    m_store->context()->removeTask(second);
    add(QStringLiteral("budget sent"));
    const Result<void> saved = m_store->context()->save();
    QVERIFY2(saved.isSuccess(), qPrintable(saved.isFailure() ? saved.error().message() : QString()));
    // Damage FTS5 does not meet while writing is met (and mended) by the next search.
    QCOMPARE(found(QStringLiteral("budget")), (QStringList{"budget sent", "budget approved"}));
    QCOMPARE(difference(), QString());
}

LEDGERLY_TEST_MAIN(TestSearch)
#include "tst_search.moc"
