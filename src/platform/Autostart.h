#pragma once

#include "core/Result.h"

#include <QString>

namespace ledgerly {

// Starting Ledgerly when the user logs in: an entry in $XDG_CONFIG_HOME/autostart that runs the binary by
// its full path with --login (a start at login never opens the panel). Desktops that follow the XDG
// autostart rules (GNOME, KDE Plasma, Xfce and most others) read it.
class Autostart
{
public:
    // executable: the binary's full path; configHome: where autostart/ lives ($XDG_CONFIG_HOME when empty).
    explicit Autostart(QString executable, QString configHome = {});

    QString entryPath() const { return m_entryPath; }
    bool isEnabled() const;
    // Writes or removes the entry; a failure says which file and why.
    Result<void> setEnabled(bool enabled);

    // The entry's text for executable.
    static QByteArray entry(const QString& executable);
    // executable quoted as the Exec key of a desktop entry needs it.
    static QString quotedForExec(const QString& executable);

private:
    QString m_executable;
    QString m_entryPath;
};

} // namespace ledgerly
