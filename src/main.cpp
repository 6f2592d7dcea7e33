#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/Popover.h"
#include "app/ReportCommand.h"
#include "app/SlackSendCommand.h"
#include "platform/ClientConfig.h"
#include "platform/Services.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTextStream>

namespace {

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Ledgerly"));
    QCoreApplication::setOrganizationName(QStringLiteral("Ledgerly"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LEDGERLY_VERSION));
}

// ledgerly report ...: reads the store and prints; it needs no display and never reaches a running Ledgerly.
int report(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    nameApplication();
    QTextStream out(stdout);
    QTextStream err(stderr);
    // --send-to: Slack's tokens from the keyring, and the answers on the event loop until the send ends.
    const auto send = [&out, &err](const QString& channel, const QString& message, bool confirmed) {
        QTextStream in(stdin);
        ledgerly::Services services([](const QUrl&, const std::function<void()>&) { return false; });
        ledgerly::SlackSendCommand command(ledgerly::ClientConfig::load(), services.oauth2(), in, out, err);
        command.start(channel, message, confirmed, [](int status) { QCoreApplication::exit(status); });
        return QCoreApplication::exec();
    };
    return ledgerly::ReportCommand::forThisUser().run(QCoreApplication::arguments().mid(1), out, err, send);
}

} // namespace

// ledgerly [--verbose] [URL]: starts Ledgerly, or hands the URL (a ledgerly: link the desktop opened) to the
// Ledgerly that already runs and exits. ledgerly report ...: prints days of the store (ReportCommand).
int main(int argc, char* argv[])
{
    // Decided before anything else: help, a version, a report or a mistyped option must neither start a GUI
    // nor reach the single instance.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ledgerly::CommandLine line = ledgerly::CommandLine::parse(arguments);
    switch (line.action) {
    case ledgerly::CommandLine::Action::Report:
        return report(argc, argv);
    case ledgerly::CommandLine::Action::Help:
        QTextStream(stdout) << ledgerly::CommandLine::helpText();
        return 0;
    case ledgerly::CommandLine::Action::Version:
        QTextStream(stdout) << "Ledgerly " << LEDGERLY_VERSION << '\n';
        return 0;
    case ledgerly::CommandLine::Action::Invalid:
        QTextStream(stderr) << line.error << '\n';
        return 2;
    case ledgerly::CommandLine::Action::Run:
        break;
    }

    // Quiet unless asked: Ledgerly's own debug and info lines only with --verbose (QT_LOGGING_RULES still wins).
    QLoggingCategory::setFilterRules(line.verbose ? QStringLiteral("ledgerly.*=true")
                                                  : QStringLiteral("ledgerly.*.debug=false\nledgerly.*.info=false"));

    QApplication app(argc, argv);
    nameApplication();
    QApplication::setDesktopFileName(QStringLiteral("ledgerly"));
    QApplication::setQuitOnLastWindowClosed(false);

    ledgerly::SingleInstance instance;
    const ledgerly::Result<ledgerly::SingleInstance::Role> role = instance.listen();
    if (role.isFailure()) {
        QTextStream(stderr) << role.error().message() << '\n';
        return 1;
    }
    if (role.value() == ledgerly::SingleInstance::Role::AnotherRuns) {
        if (instance.sendToRunning(line.url))
            return 0;
        QTextStream(stderr) << "Ledgerly is already running but did not take the request\n";
        return 1;
    }

    ledgerly::Application application;
    // Started by the desktop at login: the panel waits until the user asks for it.
    application.setLoginStart(line.login);
    if (application.setUpApplication().isFailure())
        return 1;
    QObject::connect(&instance, &ledgerly::SingleInstance::urlReceived, &application,
                     &ledgerly::Application::handleURLEvent);
    QObject::connect(&instance, &ledgerly::SingleInstance::activationRequested, &application,
                     &ledgerly::Application::activate);
    // What a second launch sent while Ledgerly was setting up was kept until now.
    instance.startDelivering();
    if (!line.url.isEmpty())
        application.handleURLEvent(line.url);
    return QApplication::exec();
}
