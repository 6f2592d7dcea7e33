#pragma once

#include <QString>
#include <QVariantMap>

namespace ledgerly {

// A failure as a value: what went wrong, in words a user can read, with an optional domain and code for
// callers that tell kinds of failures apart.
class Error
{
public:
    Error() = default;
    explicit Error(QString description)
        : m_description(std::move(description))
    {}
    Error(QString domain, int code, QString description, QVariantMap details = {})
        : m_domain(std::move(domain))
        , m_code(code)
        , m_description(std::move(description))
        , m_details(std::move(details))
    {}

    const QString& message() const { return m_description; }
    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    const QVariantMap& details() const { return m_details; }

private:
    QString m_domain;
    int m_code = 0;
    QString m_description;
    QVariantMap m_details;
};

} // namespace ledgerly
