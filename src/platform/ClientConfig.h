#pragma once

#include "core/Result.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace ledgerly {

// The deployment settings of Ledgerly (client identifiers and secrets, endpoint overrides), read from the
// first file that exists of $LEDGERLY_INFO, $XDG_CONFIG_HOME/Ledgerly/info.json and
// <prefix>/share/ledgerly/info.json. A value counts only when it is a JSON string.
class ClientConfig
{
public:
    ClientConfig() = default;
    explicit ClientConfig(QJsonObject values)
        : m_values(std::move(values))
    {}

    // Reads the first file of the lookup order; an unreadable or malformed file gives an empty dictionary.
    static ClientConfig load();

    // The path load() reads, or an empty string when none of the candidates exists.
    static QString path();

    std::optional<QString> string(const QString& key) const;

    // The file the user's own values go to: $LEDGERLY_INFO when set, else $XDG_CONFIG_HOME/Ledgerly/info.json.
    static QString userPath();
    // Writes values into the user's file, merged with what load() reads now (the user's file, or the installed
    // one it will shadow from then on), readable by the user alone, replacing the file in one step; returns the
    // dictionary as it reads then. The keys of dropped go from the file. A file that is there but unreadable
    // or not a JSON object is left alone.
    static Result<ClientConfig> saveUserValues(const QMap<QString, QString>& values, const QStringList& dropped = {});

private:
    QJsonObject m_values;
};

} // namespace ledgerly
