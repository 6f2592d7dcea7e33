#include "app/FirstRunAutostart.h"

#include "platform/Autostart.h"
#include "platform/Settings.h"

namespace ledgerly {

FirstRunAutostart::FirstRunAutostart(QString executable, QString configHome)
    : m_executable(std::move(executable))
    , m_configHome(std::move(configHome))
{}

void FirstRunAutostart::apply()
{
    const QString offered = QString::fromLatin1(Settings::Keys::StartAtLoginOffered);
    if (Settings::contains(offered))
        return;
    if (Autostart(m_executable, m_configHome).setEnabled(true).isSuccess())
        Settings::setBool(offered, true);
}

} // namespace ledgerly
