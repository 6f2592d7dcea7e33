#include "platform/DesktopBrowser.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcBrowser, "ledgerly.browser")

namespace ledgerly {

DesktopBrowser::DesktopBrowser(const QString& program, QObject* parent)
    : QObject(parent)
    , m_program(QStandardPaths::findExecutable(program))
{}

DesktopBrowser::~DesktopBrowser()
{
    // An opener still running is the parent of the browser it started in the foreground; ending the opener
    // leaves that browser alone.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
    }
}

bool DesktopBrowser::open(const QUrl& url, const std::function<void()>& failedLater)
{
    if (m_program.isEmpty())
        return false;
    auto* process = new QProcess(this);
    process->setProgram(m_program);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    // Its messages may repeat the address; they are of no use here.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this,
            [this, process, failedLater](int exitCode, QProcess::ExitStatus status) {
                const bool succeeded = status == QProcess::NormalExit && exitCode == 0;
                if (!succeeded) {
                    qCInfo(lcBrowser) << "The desktop's opener could not open the address, exit code" << exitCode;
                    if (failedLater)
                        failedLater();
                }
                process->deleteLater();
                Q_EMIT openerEnded(succeeded);
            });
    process->start();
    if (!process->waitForStarted()) {
        qCInfo(lcBrowser) << "The desktop's opener did not start:" << process->errorString();
        process->disconnect(this);
        process->deleteLater();
        return false;
    }
    return true;
}

} // namespace ledgerly
