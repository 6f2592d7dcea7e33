#include "TestEnvironment.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace ledgerly;

class SingleInstanceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondProcessHandsItsRequestToTheFirst()
    {
        SingleInstance running(QStringLiteral("first"));
        QCOMPARE(running.listen().value(), SingleInstance::Role::First);
        running.startDelivering();
        QSignalSpy urls(&running, &SingleInstance::urlReceived);
        QSignalSpy opens(&running, &SingleInstance::activationRequested);

        // The sender blocks while it waits for the answer, so it runs on a thread of its own.
        SingleInstance second(QStringLiteral("first"));
        QCOMPARE(second.listen().value(), SingleInstance::Role::AnotherRuns);
        const QString url = QStringLiteral("ledgerly://oauth2/GitHub?code=x&state=y");
        bool delivered = false;
        std::thread sender([&] { delivered = second.sendToRunning(url) && second.sendToRunning({}); });
        QTRY_COMPARE(opens.count(), 1);
        sender.join();
        QVERIFY(delivered);
        QCOMPARE(urls.count(), 1);
        QCOMPARE(urls.first().first().toString(), url);
    }

    // What arrives while the application is being set up is acknowledged at once and handed over, in order,
    // once the application can take it.
    void requestsDuringStartUpAreKept()
    {
        SingleInstance running(QStringLiteral("starting"));
        QCOMPARE(running.listen().value(), SingleInstance::Role::First);
        QSignalSpy urls(&running, &SingleInstance::urlReceived);
        QSignalSpy opens(&running, &SingleInstance::activationRequested);
        QList<QString> order;
        connect(&running, &SingleInstance::urlReceived, this, [&order](const QString& url) { order << url; });
        connect(&running, &SingleInstance::activationRequested, this, [&order] { order << QStringLiteral("open"); });

        SingleInstance second(QStringLiteral("starting"));
        const QString first = QStringLiteral("ledgerly://oauth2/GitHub?code=x&state=y");
        const QString last = QStringLiteral("ledgerly://today");
        std::atomic<bool> sent = false;
        bool delivered = false;
        std::thread sender([&] {
            delivered = second.sendToRunning(first) && second.sendToRunning({}) && second.sendToRunning(last);
            sent = true;
        });
        QTRY_VERIFY(sent);
        sender.join();
        QVERIFY(delivered);
        QCOMPARE(urls.count() + opens.count(), 0);

        running.startDelivering();
        QCOMPARE(order, (QList<QString>{first, QStringLiteral("open"), last}));

        // From then on each request is handed over as it comes.
        std::thread again([&] { delivered = second.sendToRunning(last); });
        QTRY_COMPARE(urls.count(), 3);
        again.join();
        QVERIFY(delivered);
    }

    void socketIsOnlyForThisUser()
    {
        SingleInstance running(QStringLiteral("private"));
        QCOMPARE(running.listen().value(), SingleInstance::Role::First);
        const QFileInfo socket(running.socketPath());
        QVERIFY(socket.exists());
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(socket.permissions() & others, QFileDevice::Permissions());
    }

    void staleSocketOfACrashedRunIsTakenOver()
    {
        SingleInstance probe(QStringLiteral("stale"));
        // A socket file nobody listens on, as a killed process leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray path = probe.socketPath().toLocal8Bit();
        qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(probe.socketPath()));
        // Even one that another owner left there: the lock, not the socket, says whether Ledgerly runs.
        if (::geteuid() == 0)
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);

        QCOMPARE(probe.listen().value(), SingleInstance::Role::First);
    }

    // Two launches at the same moment: the lock lets exactly one of them become the running instance.
    void onlyOneOfTwoLaunchesRuns()
    {
        SingleInstance first(QStringLiteral("race"));
        SingleInstance second(QStringLiteral("race"));
        const Result<SingleInstance::Role> one = first.listen();
        const Result<SingleInstance::Role> other = second.listen();
        QVERIFY(one.isSuccess() && other.isSuccess());
        QCOMPARE(one.value(), SingleInstance::Role::First);
        QCOMPARE(other.value(), SingleInstance::Role::AnotherRuns);
        // The second one reaches the first through the socket.
        first.startDelivering();
        QSignalSpy opens(&first, &SingleInstance::activationRequested);
        bool delivered = false;
        std::thread sender([&] { delivered = second.sendToRunning({}); });
        QTRY_COMPARE(opens.count(), 1);
        sender.join();
        QVERIFY(delivered);
    }

    // The socket lives only in a runtime folder that is the user's own. Without a usable XDG_RUNTIME_DIR (unset,
    // a link, another user's), the private folder Qt makes under the temporary folder serves; when that one is
    // taken by another user, Ledgerly stops with a message rather than let them receive its links.
    void runtimeFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("runs");
        QTest::newRow("private folder") << QStringLiteral("private") << true;
        QTest::newRow("XDG_RUNTIME_DIR unset") << QStringLiteral("unset") << true;
        QTest::newRow("a link to a private folder") << QStringLiteral("link") << true;
        QTest::newRow("another user's folder") << QStringLiteral("foreign") << true;
        QTest::newRow("the fallback taken by another user") << QStringLiteral("fallback taken") << false;
    }

    void runtimeFolder()
    {
        QFETCH(QString, kind);
        QFETCH(bool, runs);
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTemp = qgetenv("TMPDIR");
        const auto restore = qScopeGuard([saved, savedTemp] {
            qputenv("XDG_RUNTIME_DIR", saved);
            qputenv("TMPDIR", savedTemp);
        });
        QTemporaryDir dir;
        // Qt's fallback goes under the temporary folder: one of the test's own.
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
        const QString folder = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (kind == QLatin1String("unset")) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else if (kind == QLatin1String("link")) {
            const QString link = dir.filePath(QStringLiteral("link"));
            QVERIFY(QFile::link(folder, link));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(link));
        } else if (kind.contains(QLatin1String("foreign")) || kind.contains(QLatin1String("taken"))) {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
            if (kind.contains(QLatin1String("taken"))) {
                // Another user made the fallback first.
                const QString fallback =
                    dir.filePath(QStringLiteral("runtime-") + QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name));
                QVERIFY(QDir().mkpath(fallback));
                QVERIFY(QFile::setPermissions(fallback, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
                QCOMPARE(::chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
            }
        } else {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        }

        SingleInstance instance(QStringLiteral("folder"));
        const Result<SingleInstance::Role> role = instance.listen();
        QCOMPARE(role.isSuccess(), runs);
        if (runs) {
            QCOMPARE(role.value(), SingleInstance::Role::First);
            QFileInfo socketFolder(QFileInfo(instance.socketPath()).path());
            QCOMPARE(socketFolder.ownerId(), ::getuid());
            QVERIFY(!socketFolder.isSymLink());
            return;
        }
        QVERIFY2(role.error().message().startsWith(QStringLiteral("Ledgerly cannot start: its runtime folder")),
                 qPrintable(role.error().message()));
        QCOMPARE(instance.socketPath(), QString());
        QVERIFY(!instance.sendToRunning({}, 100));
    }

    void hostileRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("not a request") << QByteArray("hello\n");
        QTest::newRow("a megabyte without end") << QByteArray(1024 * 1024, 'x');
        QTest::newRow("a megabyte URL") << QByteArray("url ledgerly://") + QByteArray(1024 * 1024, 'a') + '\n';
        QTest::newRow("binary") << QByteArray("\0\xff\xfe\n", 4);
    }

    void hostileRequestsAreRefused()
    {
        QFETCH(QByteArray, request);
        SingleInstance running(QStringLiteral("hostile"));
        QCOMPARE(running.listen().value(), SingleInstance::Role::First);
        running.startDelivering();
        QSignalSpy urls(&running, &SingleInstance::urlReceived);
        QSignalSpy opens(&running, &SingleInstance::activationRequested);

        QLocalSocket peer;
        peer.connectToServer(running.socketPath());
        QVERIFY(peer.waitForConnected(1000));
        peer.write(request);
        // The running instance hangs up once it has decided on the request.
        QTRY_COMPARE(peer.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(urls.count() + opens.count(), 0);

        // The running instance still serves the next, sound request.
        SingleInstance second(QStringLiteral("hostile"));
        std::thread sender([&] { second.sendToRunning({}); });
        QTRY_COMPARE(opens.count(), 1);
        sender.join();
    }

    void overlongUrlIsNotSent()
    {
        SingleInstance sender(QStringLiteral("unused"));
        QVERIFY(!sender.sendToRunning(QStringLiteral("ledgerly://") + QString(SingleInstance::MaxMessageSize, u'a')));
    }
};

LEDGERLY_TEST_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
