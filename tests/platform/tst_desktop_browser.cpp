#include "TestEnvironment.h"
#include "platform/DesktopBrowser.h"

#include <QSignalSpy>

using namespace ledgerly;

// The desktop's opener is a program of its own; these stand-ins (coreutils' true and false) open nothing.
class DesktopBrowserTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void openerOutcome_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("failsLater");
        QTest::newRow("opener succeeds") << "true" << true << false;
        QTest::newRow("opener finds no browser") << "false" << true << true;
        QTest::newRow("no opener") << "ledgerly-no-such-opener" << false << false;
    }
    void openerOutcome()
    {
        QFETCH(QString, program);
        QFETCH(bool, started);
        QFETCH(bool, failsLater);
        DesktopBrowser browser(program);
        QCOMPARE(browser.isAvailable(), started);
        QSignalSpy ended(&browser, &DesktopBrowser::openerEnded);
        int failures = 0;
        QCOMPARE(
            browser.open(QUrl(QStringLiteral("http://127.0.0.1:9/authorize?state=s")), [&failures] { ++failures; }),
            started);
        if (started) {
            QVERIFY(ended.wait(10'000));
            QCOMPARE(ended.first().first().toBool(), !failsLater);
        }
        QCOMPARE(failures, failsLater ? 1 : 0);
    }
};

LEDGERLY_TEST_MAIN(DesktopBrowserTest)
#include "tst_desktop_browser.moc"
