#include "platform/ClientConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcInfo, "ledgerly.info")

namespace ledgerly {

QString ClientConfig::userPath()
{
    if (const QString explicitPath = qEnvironmentVariable("LEDGERLY_INFO"); !explicitPath.isEmpty())
        return explicitPath;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Ledgerly/info.json");
}

QString ClientConfig::path()
{
    const QStringList candidates = {userPath(), QStringLiteral(LEDGERLY_INSTALL_PREFIX "/share/ledgerly/info.json")};
    for (const QString& candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

ClientConfig ClientConfig::load()
{
    const QString file = path();
    if (file.isEmpty())
        return {};
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        qCWarning(lcInfo) << "cannot read" << file << in.errorString();
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll(), &error);
    if (!document.isObject()) {
        qCWarning(lcInfo) << file << "is not a JSON object:" << error.errorString();
        return {};
    }
    return ClientConfig(document.object());
}

Result<ClientConfig> ClientConfig::saveUserValues(const QMap<QString, QString>& values, const QStringList& dropped)
{
    const QString target = userPath();
    const auto failure = [&target](const QString& why) {
        return Error(QStringLiteral("Ledgerly.Info"), 1, QStringLiteral("%1 cannot be written: %2").arg(target, why));
    };
    // What is read now stays: the user's file, or the installed one the user's will stand in front of.
    QJsonObject merged;
    if (const QString current = path(); !current.isEmpty()) {
        QFile in(current);
        if (!in.open(QIODevice::ReadOnly)) {
            if (current == target)
                return failure(in.errorString());
        } else {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(in.readAll(), &error);
            if (document.isObject())
                merged = document.object();
            else if (current == target)
                return failure(QStringLiteral("it is not a JSON object (%1)").arg(error.errorString()));
        }
    }
    for (auto value = values.cbegin(); value != values.cend(); ++value)
        merged.insert(value.key(), value.value());
    for (const QString& key : dropped)
        merged.remove(key);

    const QString folder = QFileInfo(target).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return failure(QStringLiteral("its folder cannot be created"));
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Written beside it and renamed over it: a crash leaves the old file or the new one, never half of either.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return failure(out.errorString());
    if (!out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        out.cancelWriting();
        return failure(QStringLiteral("its permissions cannot be set"));
    }
    out.write(QJsonDocument(merged).toJson(QJsonDocument::Indented));
    if (!out.commit())
        return failure(out.errorString());
    return ClientConfig(merged);
}

std::optional<QString> ClientConfig::string(const QString& key) const
{
    const QJsonValue value = m_values.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace ledgerly
