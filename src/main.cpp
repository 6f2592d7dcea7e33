#include "app/Application.h"
#include "app/Popover.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QTextStream>

// ledgerly [URL]: starts Ledgerly, or hands the URL (a ledgerly: link the desktop opened) to the Ledgerly
// that already runs and exits.
int main(int argc, char* argv[])
{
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
    QObject::connect(&instance, &ledgerly::SingleInstance::activationRequested, &delegate, [&delegate] {
        if (!delegate.popover()->isVisible())
            delegate.togglePopover();
    });
    if (!url.isEmpty())
        delegate.handleURLEvent(url);
    return QApplication::exec();
}
