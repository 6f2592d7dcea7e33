#include "../platform/StoreRows.h"
#include "TestEnvironment.h"
#include "journal/EntryContext.h"
#include "journal/EntrySearch.h"
#include "journal/EntryStore.h"
#include "journal/SearchIndex.h"
#include "journal/Task.h"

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

    void inputIsOnlyEverWords_data();
    void inputIsOnlyEverWords();
    void findsEntriesByTheirWords_data();
    void findsEntriesByTheirWords();
    void newestDayFirst();
    void indexFollowsAddsEditsAndDeletions();
    void indexIsBuiltForAStoreWithout_data();
    void indexIsBuiltForAStoreWithout();
    void indexIsBroughtIntoStepSoonAfterOpening_data();
    void indexIsBroughtIntoStepSoonAfterOpening();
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
};

void TestSearch::init()
{
    m_path = m_dir.filePath(QStringLiteral("search-%1.sqlite").arg(QUuid::createUuid().toString(QUuid::Id128)));
    m_store = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"), m_path);
    QVERIFY(m_store->load().isSuccess());
    m_added = 0;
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

void TestSearch::inputIsOnlyEverWords_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expression");

    QTest::newRow("one word") << "cafe"
                              << "\"cafe\"*";
    QTest::newRow("words") << "  wrote   the repo "
                           << "\"wrote\" \"the\" \"repo\"*";
    QTest::newRow("quotes") << "say \"hi\""
                            << "\"say\" \"\"\"hi\"\"\"*";
    QTest::newRow("operators are words") << "a OR b NOT c AND d"
                                         << "\"a\" \"OR\" \"b\" \"NOT\" \"c\" \"AND\" \"d\"*";
    QTest::newRow("NEAR, columns, prefix, caret") << "NEAR(a b) text:x y* ^z"
                                                  << "\"NEAR(a\" \"b)\" \"text:x\" \"y*\" \"^z\"*";
    QTest::newRow("SQL") << "x'); DROP TABLE task; --"
                         << "\"x');\" \"DROP\" \"TABLE\" \"task;\"*";
    QTest::newRow("punctuation only") << "* - \" ( )"
                                      << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("tabs and new lines") << "a\tb\nc"
                                        << "\"a\" \"b\" \"c\"*";
}

void TestSearch::inputIsOnlyEverWords()
{
    QFETCH(QString, input);
    QFETCH(QString, expression);
    QCOMPARE(EntrySearch::matchExpression(input), expression);
    // Whatever it is, the search runs without an error and the store stays whole.
    add(QStringLiteral("a b c d or not and"));
    QVERIFY(m_store->context()->save().isSuccess());
    QVERIFY(!found(input).join(QString()).startsWith(QStringLiteral("error")));
    QCOMPARE(difference(), QString());
}

void TestSearch::findsEntriesByTheirWords_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("accents folded") << "cafe resume" << QStringList{"Café résumé review"};
    QTest::newRow("accents typed") << "CAFÉ" << QStringList{"Café résumé review"};
    QTest::newRow("last word is a prefix") << "rev" << QStringList{"Reviewed the budget", "Café résumé review"};
    QTest::newRow("earlier words are whole") << "review budg" << QStringList{};
    QTest::newRow("several words") << "reviewed bud" << QStringList{"Reviewed the budget"};
    QTest::newRow("binned left out") << "binned" << QStringList{};
    QTest::newRow("Cyrillic") << "мир" << QStringList{"Привет мир"};
    QTest::newRow("Arabic") << "الميزانية" << QStringList{"مراجعة الميزانية"};
    // SQLite folds accents of Latin letters only; Greek is folded for case.
    QTest::newRow("Greek, case folded") << "καλημέρα" << QStringList{"Καλημέρα κόσμε"};
    QTest::newRow("CJK run, prefix") << "日本" << QStringList{"日本語のテスト"};
    QTest::newRow("hyphenated") << "e-mail" << QStringList{"e-mail to Bob"};
    QTest::newRow("operator as a word") << "OR" << QStringList{"a OR b"};
    QTest::newRow("quoted word") << "\"here\"" << QStringList{"quote \"here\""};
    QTest::newRow("no such word") << "zebra" << QStringList{};
}

void TestSearch::findsEntriesByTheirWords()
{
    QFETCH(QString, input);
    QFETCH(QStringList, expected);
    // Oldest first; search lists the newest first.
    for (const char* text : {"Café résumé review", "Reviewed the budget", "مراجعة الميزانية", "Привет мир",
                             "Καλημέρα κόσμε", "日本語のテスト", "e-mail to Bob", "a OR b", "quote \"here\""})
        add(QString::fromUtf8(text), m_added);
    add(QStringLiteral("Binned review"), 1, true);
    add(std::nullopt, 2);
    QVERIFY(m_store->context()->save().isSuccess());
    QCOMPARE(found(input), expected);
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
    m_store->context()->deleteObject(deleted);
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

void TestSearch::damagedIndexIsBuiltAgainOnSearch()
{
    add(QStringLiteral("budget review"));
    QVERIFY(m_store->context()->save().isSuccess());
    // A search kept open (its statement prepared) across the damage, as the search field keeps one.
    EntrySearch kept(m_store->connectionName());
    QCOMPARE(kept.find(QStringLiteral("budget")).value().size(), 1);
    // Damaged while the store is open: the search builds the index again and answers.
    QSqlQuery damage(QSqlDatabase::database(m_store->connectionName()));
    QVERIFY(damage.exec(QStringLiteral("DELETE FROM task_search_data")));
    const Result<QList<SearchHit>> again = kept.find(QStringLiteral("budget"));
    QVERIFY2(again.isSuccess(), qPrintable(again.isFailure() ? again.error().message() : QString()));
    QCOMPARE(again.value().size(), 1);
    QCOMPARE(found(QStringLiteral("budget")), QStringList{"budget review"});
    QCOMPARE(difference(), QString());
    // And the next save keeps it in step.
    add(QStringLiteral("budget approved"));
    QVERIFY(m_store->context()->save().isSuccess());
    QCOMPARE(found(QStringLiteral("budget")).size(), 2);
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
    m_store->context()->deleteObject(second);
    add(QStringLiteral("budget sent"));
    const Result<void> saved = m_store->context()->save();
    QVERIFY2(saved.isSuccess(), qPrintable(saved.isFailure() ? saved.error().message() : QString()));
    // Damage FTS5 does not meet while writing is met (and mended) by the next search.
    QCOMPARE(found(QStringLiteral("budget")), (QStringList{"budget sent", "budget approved"}));
    QCOMPARE(difference(), QString());
}

LEDGERLY_TEST_MAIN(TestSearch)
#include "tst_search.moc"
