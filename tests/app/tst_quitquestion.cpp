#include "StoreLimits.h"
#include "TestEnvironment.h"
#include "app/QuitQuestion.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/Task.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

using namespace ledgerly;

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
        context->insertTask()->setId(QUuid::createUuid());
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
        EntryStore entries(QStringLiteral("Ledgerly"), dir.filePath(QStringLiteral("Ledgerly.sqlite")));
        QVERIFY(entries.load().isSuccess());
        entries.context()->insertTask()->setId(QUuid::createUuid());
        test::ReadOnlyConnection readOnly(entries.connectionName());
        QVERIFY(readOnly.isReadOnly());

        QString detail;
        QString defaultButton;
        QTimer answering;
        connect(&answering, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != QStringLiteral("quitAnywayQuestion"))
                return;
            answering.stop();
            detail = box->detailedText();
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            if (answer.isEmpty())
                QTest::keyClick(box, Qt::Key_Escape);
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == answer)
                    button->click();
            }
        });
        answering.start(10);
        QuitQuestion question([&entries] { return entries.context(); });
        QCOMPARE(question.ask(), reply);
        QVERIFY2(detail.contains(QStringLiteral("readonly")), qPrintable(detail));
        QCOMPARE(defaultButton, QStringLiteral("Cancel"));
        QVERIFY(entries.context()->hasChanges());
    }
};

LEDGERLY_GUI_TEST_MAIN(TestQuitQuestion)
#include "tst_quitquestion.moc"
