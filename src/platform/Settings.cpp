#include "platform/Settings.h"

#include "platform/OwnerOnly.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>

namespace ledgerly {

namespace {

// QSettings objects are reentrant, not thread-safe; the mutex keeps callers on different threads apart.
QMutex& settingsMutex()
{
    static QMutex mutex;
    return mutex;
}

// Every write is synced at once, so the deferred sync QSettings posts to itself has nothing to do; dropping it
// keeps the object from being touched, outside the mutex, on whichever thread made it.
class WrittenThroughSettings : public QSettings
{
public:
    WrittenThroughSettings()
        : QSettings(QStringLiteral("Ledgerly"), QStringLiteral("Ledgerly"))
    {}

protected:
    bool event(QEvent* event) override { return event->type() == QEvent::UpdateRequest || QSettings::event(event); }
};

// The one settings object of the process, made on first use: the file is read then and kept in memory; every
// write goes straight through to the file. Call with the mutex held.
QSettings& settings()
{
    static WrittenThroughSettings store;
    return store;
}

void write(const QString& key, const QVariant& value)
{
    settings().setValue(key, value);
    settings().sync();
}

} // namespace

std::optional<QString> Settings::string(const QString& key)
{
    QMutexLocker lock(&settingsMutex());
    const QVariant value = settings().value(key);
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void Settings::setString(const QString& key, const QString& value)
{
    QMutexLocker lock(&settingsMutex());
    write(key, value);
}

std::optional<QStringList> Settings::stringList(const QString& key)
{
    QMutexLocker lock(&settingsMutex());
    const QSettings& store = settings();
    if (!store.contains(key))
        return std::nullopt;
    const QVariant value = store.value(key);
    // The settings file writes a list of one text as that text, and an empty list as nothing readable.
    if (!value.isValid())
        return QStringList();
    if (value.typeId() == QMetaType::QString)
        return value.toString().isEmpty() ? QStringList() : QStringList{value.toString()};
    if (value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    return value.toStringList();
}

void Settings::setStringList(const QString& key, const QStringList& value)
{
    QMutexLocker lock(&settingsMutex());
    write(key, value);
}

bool Settings::boolValue(const QString& key)
{
    QMutexLocker lock(&settingsMutex());
    const QVariant value = settings().value(key);
    return value.isValid() && value.toBool();
}

void Settings::setBool(const QString& key, bool value)
{
    QMutexLocker lock(&settingsMutex());
    write(key, value);
}

bool Settings::contains(const QString& key)
{
    QMutexLocker lock(&settingsMutex());
    return settings().contains(key);
}

void Settings::remove(const QString& key)
{
    QMutexLocker lock(&settingsMutex());
    settings().remove(key);
    settings().sync();
}

void Settings::sync()
{
    QMutexLocker lock(&settingsMutex());
    settings().sync();
}

void Settings::makePrivateFolder()
{
    QMutexLocker lock(&settingsMutex());
    const QString file = settings().fileName();
    const QString folder = QFileInfo(file).absolutePath();
    if (QFileInfo::exists(folder)) {
        OwnerOnly::tighten(folder);
        OwnerOnly::tighten(file);
        return;
    }
    if (QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace ledgerly
