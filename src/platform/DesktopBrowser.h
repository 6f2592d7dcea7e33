#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

namespace ledgerly {

// Opens addresses in the user's web browser through the desktop's opener (xdg-open) and watches how the opener
// ends: it fails when the desktop has no browser set up, which QDesktopServices::openUrl does not tell (it only
// says whether the opener started). GUI thread only.
class DesktopBrowser final : public QObject
{
    Q_OBJECT
public:
    // program: the opener, looked up in PATH.
    explicit DesktopBrowser(const QString& program = QStringLiteral("xdg-open"), QObject* parent = nullptr);
    ~DesktopBrowser() override;

    // Whether the opener was found.
    bool isAvailable() const { return !m_program.isEmpty(); }
    // Starts the opener with url; false when it cannot start. failedLater runs, once, when it ends in failure.
    bool open(const QUrl& url, const std::function<void()>& failedLater);

Q_SIGNALS:
    // Fires when an opener has ended; succeeded is false when it failed.
    void openerEnded(bool succeeded);

private:
    QString m_program;
};

} // namespace ledgerly
