#include "TestEnvironment.h"
#include "app/FirstRunAutostart.h"
#include "platform/Autostart.h"
#include "platform/Settings.h"

#include <QFile>
#include <QTemporaryDir>

using namespace ledgerly;

// Starting at login is turned on once, at the first start; what the user chooses later stands.
class TestFirstRunAutostart final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { Settings::remove(QString::fromLatin1(Settings::Keys::StartAtLoginOffered)); }

    void turnsItOnOnce()
    {
        QTemporaryDir config;
        const QString executable = QStringLiteral("/opt/Ledgerly/ledgerly");
        Autostart autostart(executable, config.path());
        FirstRunAutostart(executable, config.path()).apply();
        QVERIFY(autostart.isEnabled());

        // The user turns it off: a later start leaves it so.
        QVERIFY(autostart.setEnabled(false).isSuccess());
        FirstRunAutostart(executable, config.path()).apply();
        QVERIFY(!autostart.isEnabled());
    }

    // An entry that could not be written leaves the offer open for the next start.
    void aFailedWriteIsTriedAgain()
    {
        QTemporaryDir config;
        const QString executable = QStringLiteral("/opt/Ledgerly/ledgerly");
        QFile blocker(config.filePath(QStringLiteral("autostart")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        FirstRunAutostart(executable, config.path()).apply();
        QVERIFY(!Settings::contains(QString::fromLatin1(Settings::Keys::StartAtLoginOffered)));

        QVERIFY(blocker.remove());
        FirstRunAutostart(executable, config.path()).apply();
        QVERIFY(Autostart(executable, config.path()).isEnabled());
        QVERIFY(Settings::contains(QString::fromLatin1(Settings::Keys::StartAtLoginOffered)));
    }
};

LEDGERLY_TEST_MAIN(TestFirstRunAutostart)
#include "tst_firstrunautostart.moc"
