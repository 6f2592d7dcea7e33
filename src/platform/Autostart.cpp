#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

namespace ledgerly {

Autostart::Autostart(QString executable, QString configHome)
    : m_executable(std::move(executable))
{
    if (configHome.isEmpty())
        configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    m_entryPath = configHome + QStringLiteral("/autostart/ledgerly.desktop");
}

bool Autostart::isEnabled() const
{
    return QFileInfo::exists(m_entryPath);
}

Result<void> Autostart::setEnabled(bool enabled)
{
    const auto failure = [this](const QString& why) {
        return Error(QStringLiteral("Ledgerly.Autostart"), 1,
                     QStringLiteral("Cannot change the start at login (%1): %2").arg(m_entryPath, why));
    };
    if (!enabled) {
        QFile entryFile(m_entryPath);
        if (entryFile.exists() && !entryFile.remove())
            return failure(entryFile.errorString());
        return {};
    }
    // A line break in the path would end the Exec line early and make the rest a key of its own.
    if (std::any_of(m_executable.cbegin(), m_executable.cend(),
                    [](QChar c) { return c.category() == QChar::Other_Control; }))
        return failure(QStringLiteral("the path of Ledgerly's binary holds a control character"));
    if (!QDir().mkpath(QFileInfo(m_entryPath).absolutePath()))
        return failure(QStringLiteral("its folder cannot be created"));
    // Written whole or not at all: a half-written entry could start something else.
    QSaveFile file(m_entryPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry(m_executable)) < 0 || !file.commit())
        return failure(file.errorString());
    return {};
}

QByteArray Autostart::entry(const QString& executable)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Ledgerly\n");
    text += QStringLiteral("Comment=Keep a list of what you did each day\n");
    text += QStringLiteral("Exec=%1 --login\n").arg(quotedForExec(executable));
    text += QStringLiteral("Icon=ledgerly\n");
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("NoDisplay=true\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

QString Autostart::quotedForExec(const QString& executable)
{
    // A path of plain characters stands as it is; anything else is quoted, with the four characters that
    // stay special inside quotes escaped, and % doubled as field codes demand. The desktop entry format then
    // escapes every backslash once more, as it does in any string value.
    static const QString plain = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-");
    const bool needsQuotes =
        std::any_of(executable.cbegin(), executable.cend(), [](QChar c) { return !plain.contains(c); });
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('%'))
            quoted += QStringLiteral("%%");
        else if (needsQuotes &&
                 (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')))
            quoted += QLatin1Char('\\') + QString(c);
        else
            quoted += c;
    }
    if (!needsQuotes)
        return quoted;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace ledgerly
