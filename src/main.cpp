#include "app/AppDelegate.h"
#include "platform/oauth2/Browser.h"

#include <QApplication>
#include <QDesktopServices>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ledgerly"));
    QApplication::setOrganizationName(QStringLiteral("Ledgerly"));
    QApplication::setDesktopFileName(QStringLiteral("ledgerly"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Sign-ins happen in the user's own browser.
    ledgerly::Browser::setOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });

    ledgerly::AppDelegate delegate;
    if (delegate.setUpApplication().isFailure())
        return 1;
    return QApplication::exec();
}
