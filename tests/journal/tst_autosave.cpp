#include "TestEnvironment.h"
#include "core/Clock.h"
#include "journal/AutoSaver.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/ReportReader.h"
#include "journal/Task.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

using namespace ledgerly;

namespace {

const QDateTime Noon(QDate(2026, 3, 5), QTime(12, 0), Qt::LocalTime);

} // namespace

// Changes reach the file a second after they stop, in one save, without waiting for the panel to close.
class TestAutoSaver final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"), path());
        QVERIFY(m_store->load().isSuccess());
        m_clock = std::make_unique<ManualClock>(Noon);
    }
    void cleanup()
    {
        m_store.reset();
        m_clock.reset();
        m_dir.reset();
    }

    void typingIsSavedASecondAfterItStops()
    {
        AutoSaver saver(m_store->context(), *m_clock);
        QSignalSpy saved(m_store->context(), &EntryContext::saved);
        Task* task = m_store->context()->insertTask();
        task->setId(QUuid::createUuid());
        task->setDate(Noon);
        // A key every 300 ms for nearly six seconds: nothing is written while the typing goes on.
        const QString typed = QStringLiteral("Reviewed the budget");
        for (qsizetype i = 1; i <= typed.size(); ++i) {
            task->setText(typed.left(i));
            m_clock->advanceMSecs(300);
        }
        QCOMPARE(saved.count(), 0);
        QCOMPARE(fileTexts(), QStringList());
        m_clock->advanceMSecs(AutoSaver::quietMilliseconds - 300 - 1);
        QCOMPARE(saved.count(), 0);
        m_clock->advanceMSecs(1);
        QTRY_COMPARE(saved.count(), 1);
        QCOMPARE(fileTexts(), QStringList{typed});
        QVERIFY(!m_store->context()->hasChanges());
        QVERIFY(!saver.isPending());

        // A save by someone else meanwhile (the panel closing) leaves the saver nothing to do.
        task->setBinned(true);
        QVERIFY(saver.isPending());
        QVERIFY(m_store->context()->save().isSuccess());
        m_clock->advanceMSecs(AutoSaver::quietMilliseconds);
        QCoreApplication::processEvents();
        QCOMPARE(saved.count(), 2);

        // Deleting is a change like any other.
        m_store->context()->removeTask(task);
        m_clock->advanceMSecs(AutoSaver::quietMilliseconds);
        QTRY_COMPARE(saved.count(), 3);
        QCOMPARE(fileTexts(), QStringList());
    }

private:
    QString path() const { return m_dir->filePath(QStringLiteral("Ledgerly.sqlite")); }
    // The texts the file holds for the day, binned ones included, as another process reads them.
    QStringList fileTexts() const
    {
        const Result<QList<ReportDay>> days = ReportReader(path()).read(DayRange(Noon.date(), Noon.date()));
        if (days.isFailure())
            return {days.error().message()};
        QStringList texts;
        for (const ReportDay& day : days.value()) {
            for (const ReportEntry& entry : day.entries)
                texts << entry.text.value_or(QString());
        }
        return texts;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EntryStore> m_store;
    std::unique_ptr<ManualClock> m_clock;
};

LEDGERLY_TEST_MAIN(TestAutoSaver)
#include "tst_autosave.moc"
