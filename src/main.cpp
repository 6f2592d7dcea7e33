#include "app/Application.h"
#include "app/Popover.h"
#include "app/ReportCommand.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QTextStream>

namespace {

// ledgerly report ...: reads the store and prints; it needs no display and never reaches a running Ledgerly.
int report(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Ledgerly"));
    QCoreApplication::setOrganizationName(QStringLiteral("Ledgerly"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return ledgerly::ReportCommand::forThisUser().run(QCoreApplication::arguments().mid(1), out, err);
}

} // namespace

// ledgerly [URL]: starts Ledgerly, or hands the URL (a ledgerly: link the desktop opened) to the Ledgerly
// that already runs and exits. ledgerly report ...: prints days of the store (ReportCommand).
int main(int argc, char* argv[])
{
    // Decided before anything else: a report must not start a GUI nor reach the single instance.
    if (argc > 1 && ledgerly::ReportCommand::isReport({QString::fromLocal8Bit(argv[1])}))
        return report(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ledgerly"));
    QApplication::setOrganizationName(QStringLiteral("Ledgerly"));
    QApplication::setDesktopFileName(QStringLiteral("ledgerly"));
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList arguments = QApplication::arguments().mid(1);
    const QString url = arguments.value(0);

    ledgerly::SingleInstance instance;
    if (!instance.listen()) {
        if (instance.sendToRunning(url))
            return 0;
        QTextStream(stderr) << "Ledgerly is already running but did not take the request\n";
        return 1;
    }

    ledgerly::Application delegate;
    if (delegate.setUpApplication().isFailure())
        return 1;
    QObject::connect(&instance, &ledgerly::SingleInstance::urlReceived, &delegate,
                     &ledgerly::Application::handleURLEvent);
    QObject::connect(&instance, &ledgerly::SingleInstance::activationRequested, &delegate,
                     &ledgerly::Application::activate);
    // What a second launch sent while Ledgerly was setting up was kept until now.
    instance.startDelivering();
    if (!url.isEmpty())
        delegate.handleURLEvent(url);
    return QApplication::exec();
}
