#include "platform/OwnerOnly.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace ledgerly {

bool OwnerOnly::tighten(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0 || status.st_uid != ::geteuid())
        return false;
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return false;
    const mode_t others = S_IRWXG | S_IRWXO;
    if ((status.st_mode & others) == 0)
        return true;
    return ::chmod(name.constData(), status.st_mode & S_IRWXU) == 0;
}

} // namespace ledgerly
