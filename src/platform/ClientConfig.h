#pragma once

#include <QJsonObject>
#include <QString>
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

private:
    QJsonObject m_values;
};

} // namespace ledgerly
