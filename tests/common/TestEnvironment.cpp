#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace ledgerly::test {

namespace {

QTemporaryDir& home()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ledgerly-test-XXXXXX"));
    return dir;
}

} // namespace

void isolateEnvironment()
{
    const QString root = home().path();
    const auto folder = [&root](const char* name) {
        const QString path = root + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(path);
        return path.toLocal8Bit();
    };
    qputenv("HOME", root.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", folder(".config"));
    qputenv("XDG_DATA_HOME", folder(".local/share"));
    qputenv("XDG_CACHE_HOME", folder(".cache"));
    const QByteArray runtime = folder("runtime");
    QFile::setPermissions(QString::fromLocal8Bit(runtime),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime);
    qunsetenv("LEDGERLY_INFO");
}

QString isolatedHome()
{
    return home().path();
}

} // namespace ledgerly::test
