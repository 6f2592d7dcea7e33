#pragma once

#include <QString>

namespace ledgerly {

// A tray utility starts with the session: on for a new install, then as the user sets it in the settings. The
// offer is made once; a user who turned it off later is never asked again.
class FirstRunAutostart
{
public:
    // executable: the binary's full path; configHome: where autostart/ lives ($XDG_CONFIG_HOME when empty).
    explicit FirstRunAutostart(QString executable, QString configHome = {});

    // Turns starting at login on, the first time only. A failure to write the entry leaves the offer open for
    // the next start.
    void apply();

private:
    QString m_executable;
    QString m_configHome;
};

} // namespace ledgerly
