#include "platform/ClientConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcInfo, "ledgerly.info")

namespace ledgerly {

QString ClientConfig::path()
{
    QStringList candidates;
    if (const QString explicitPath = qEnvironmentVariable("LEDGERLY_INFO"); !explicitPath.isEmpty())
        candidates << explicitPath;
    candidates << QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                      QStringLiteral("/Ledgerly/info.json");
    candidates << QStringLiteral(LEDGERLY_INSTALL_PREFIX "/share/ledgerly/info.json");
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

std::optional<QString> ClientConfig::string(const QString& key) const
{
    const QJsonValue value = m_values.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace ledgerly
