#include "TestEnvironment.h"
#include "journal/AlertContext.h"

#include <QSignalSpy>

using namespace ledgerly;

class AlertContextTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void messageLifecycle()
    {
        AlertContext context;
        QSignalSpy changes(&context, &AlertContext::messageChanged);
        QCOMPARE(context.message(), std::nullopt);

        const QString twoFailures = QStringLiteral("GitHub: offline\nGoogle Calendar: token expired");
        context.setMessage(twoFailures);
        QCOMPARE(context.message(), std::optional<QString>(twoFailures));
        QCOMPARE(changes.count(), 1);

        // The same text again is the same alert.
        context.setMessage(twoFailures);
        QCOMPARE(changes.count(), 1);

        // A different text is a new alert.
        context.setMessage(QStringLiteral("Congratulations! You're all set!"));
        QCOMPARE(changes.count(), 2);
        QCOMPARE(context.message(), std::optional<QString>(QStringLiteral("Congratulations! You're all set!")));

        context.clear();
        QCOMPARE(context.message(), std::nullopt);
        QCOMPARE(changes.count(), 3);
        context.clear();
        QCOMPARE(changes.count(), 3);
    }
};

LEDGERLY_TEST_MAIN(AlertContextTest)
#include "tst_alert_context.moc"
