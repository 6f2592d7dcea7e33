#include "MessageBoxAnswer.h"
#include "StoreLimits.h"
#include "TestEnvironment.h"
#include "app/QuitQuestion.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/Task.h"

#include <QTemporaryDir>
#include <QUuid>

using namespace ledgerly;

namespace {

const QDate Today(2026, 3, 5);

// Adds an unsaved entry for Today.
void addEntry(EntryContext* context)
{
    Task* task = context->insertTask();
    task->setId(QUuid::createUuid());
    task->setText(QStringLiteral("Unsavable"));
    task->setDate(QDateTime(Today, QTime(9, 0), Qt::LocalTime));
}

} // namespace

// Quitting saves first; only a failed save asks, and only "Quit anyway" gives the changes up.
class TestQuitQuestion final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void withoutAStoreOrChangesNothingIsAsked()
    {
        EntryContext* context = nullptr;
        QuitQuestion question([&context] { return context; });
        QCOMPARE(question.ask(), QuitQuestion::Reply::Now);

        QTemporaryDir dir;
        EntryStore entries(QStringLiteral("Ledgerly"), dir.filePath(QStringLiteral("Ledgerly.sqlite")));
        QVERIFY(entries.load().isSuccess());
        context = entries.context();
        QCOMPARE(question.ask(), QuitQuestion::Reply::Now);
        addEntry(context);
        QCOMPARE(question.ask(), QuitQuestion::Reply::Now);
        QVERIFY(!context->hasChanges());
    }

    void afterAFailedSave_data()
    {
        QTest::addColumn<QString>("answer"); // a button's text, or empty for Escape
        QTest::addColumn<QuitQuestion::Reply>("reply");
        QTest::newRow("cancel") << QStringLiteral("Cancel") << QuitQuestion::Reply::Cancel;
        QTest::newRow("escape") << QString() << QuitQuestion::Reply::Cancel;
        QTest::newRow("quit anyway") << QStringLiteral("Quit anyway") << QuitQuestion::Reply::Now;
    }
    void afterAFailedSave()
    {
        QFETCH(QString, answer);
        QFETCH(QuitQuestion::Reply, reply);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Ledgerly.sqlite"));
        EntryStore entries(QStringLiteral("Ledgerly"), path);
        QVERIFY(entries.load().isSuccess());
        addEntry(entries.context());
        test::ReadOnlyConnection readOnly(entries.connectionName());
        QVERIFY(readOnly.isReadOnly());

        test::MessageBoxAnswer answered(QStringLiteral("quitAnywayQuestion"), answer);
        QuitQuestion question([&entries] { return entries.context(); });
        QCOMPARE(question.ask(), reply);
        QCOMPARE(answered.text, QStringLiteral("Could not save changes while quitting. Quit anyway?"));
        QCOMPARE(answered.informativeText,
                 QStringLiteral("Quitting now will lose any changes you have made since the last successful save"));
        QVERIFY2(answered.detailedText.contains(QStringLiteral("readonly")), qPrintable(answered.detailedText));
        QCOMPARE(answered.defaultButton, QStringLiteral("Cancel"));
        QVERIFY(entries.context()->hasChanges());
        EntryStore saved(QStringLiteral("Ledgerly"), path);
        QVERIFY(saved.load().isSuccess());
        QVERIFY(saved.context()->fetchTasks(DayKey(Today)).value().isEmpty());
    }
};

LEDGERLY_GUI_TEST_MAIN(TestQuitQuestion)
#include "tst_quitquestion.moc"
