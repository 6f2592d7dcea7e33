#include "app/AppDelegate.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ledgerly"));
    QApplication::setOrganizationName(QStringLiteral("Ledgerly"));
    QApplication::setDesktopFileName(QStringLiteral("ledgerly"));
    QApplication::setQuitOnLastWindowClosed(false);

    ledgerly::AppDelegate delegate;
    if (delegate.setUpApplication().isFailure())
        return 1;
    return QApplication::exec();
}
