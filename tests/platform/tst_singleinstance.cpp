#include "TestEnvironment.h"
#include "platform/SingleInstance.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <atomic>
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
        QVERIFY(running.listen());
        running.startDelivering();
        QSignalSpy urls(&running, &SingleInstance::urlReceived);
        QSignalSpy opens(&running, &SingleInstance::activationRequested);

        // The sender blocks while it waits for the answer, so it runs on a thread of its own.
        SingleInstance second(QStringLiteral("first"));
        QVERIFY(!second.listen());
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
        QVERIFY(running.listen());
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
        QVERIFY(running.listen());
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

        QVERIFY(probe.listen());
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
        QVERIFY(running.listen());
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
