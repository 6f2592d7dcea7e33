#include "TestEnvironment.h"
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace ledgerly;

class AutostartTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void execQuoting_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/ledgerly") << QStringLiteral("/usr/bin/ledgerly");
        QTest::newRow("space") << QStringLiteral("/home/a b/.local/bin/ledgerly")
                               << QStringLiteral("\"/home/a b/.local/bin/ledgerly\"");
        QTest::newRow("percent") << QStringLiteral("/opt/100%/ledgerly") << QStringLiteral("\"/opt/100%%/ledgerly\"");
        // Inside quotes ", `, $ and \ are escaped with a backslash, and the entry format doubles every backslash.
        QTest::newRow("dollar") << QStringLiteral("/opt/$HOME/ledgerly")
                                << QStringLiteral("\"/opt/\\\\$HOME/ledgerly\"");
        QTest::newRow("quote") << QStringLiteral("/opt/a\"b/ledgerly") << QStringLiteral("\"/opt/a\\\\\"b/ledgerly\"");
        QTest::newRow("backslash") << QStringLiteral("/opt/a\\b/ledgerly")
                                   << QStringLiteral("\"/opt/a\\\\\\\\b/ledgerly\"");
        QTest::newRow("non-ASCII") << QStringLiteral("/home/zoë/ledgerly") << QStringLiteral("\"/home/zoë/ledgerly\"");
    }

    void execQuoting()
    {
        QFETCH(QString, executable);
        QFETCH(QString, exec);
        QCOMPARE(Autostart::quotedForExec(executable), exec);
        QVERIFY(QString::fromUtf8(Autostart::entry(executable))
                    .contains(QStringLiteral("\nExec=") + exec + QStringLiteral(" --login\n")));
    }

    // On, off, on again: the entry comes and goes, and the desktop's own validator accepts what is written.
    void switchesTheEntry()
    {
        QTemporaryDir config;
        Autostart autostart(QStringLiteral("/home/a b/.local/bin/ledgerly"), config.path());
        QCOMPARE(autostart.entryPath(), config.filePath(QStringLiteral("autostart/ledgerly.desktop")));
        QVERIFY(!autostart.isEnabled());

        QVERIFY(autostart.setEnabled(true).isSuccess());
        QVERIFY(autostart.isEnabled());
        if (const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
            !validator.isEmpty()) {
            QProcess validate;
            validate.start(validator, {autostart.entryPath()});
            QVERIFY(validate.waitForFinished());
            QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        }

        QVERIFY(autostart.setEnabled(false).isSuccess());
        QVERIFY(!autostart.isEnabled());
        QVERIFY(autostart.setEnabled(false).isSuccess());
        QVERIFY(autostart.setEnabled(true).isSuccess());
        QVERIFY(autostart.isEnabled());
    }

    void refusesWhatItCannotWrite()
    {
        QTemporaryDir config;
        // A file where the folder should be: the folder cannot be made.
        QFile blocker(config.filePath(QStringLiteral("autostart")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const Result<void> blocked = Autostart(QStringLiteral("/usr/bin/ledgerly"), config.path()).setEnabled(true);
        QVERIFY(blocked.isFailure());
        QVERIFY(blocked.error().message().contains(QStringLiteral("autostart/ledgerly.desktop")));

        QTemporaryDir other;
        const Result<void> newline = Autostart(QStringLiteral("/tmp/a\nType=Link"), other.path()).setEnabled(true);
        QVERIFY(newline.isFailure());
        QVERIFY(!QFile::exists(other.filePath(QStringLiteral("autostart/ledgerly.desktop"))));
    }
};

LEDGERLY_TEST_MAIN(AutostartTest)
#include "tst_autostart.moc"
