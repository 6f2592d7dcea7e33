#pragma once

#include <QObject>
#include <QVariant>

namespace ledgerly {

// The name under which OAuth redirects of the ledgerly: scheme are posted.
inline constexpr auto OAuth2Notification = "OAuth2Notification";

// The process-wide notification centre: a poster and any number of listeners that do not know each other.
class NotificationCenter final : public QObject
{
    Q_OBJECT
public:
    static NotificationCenter& defaultCenter();

    void post(const QString& name, const QVariant& object);

Q_SIGNALS:
    // Fires on the GUI thread for every post, whatever its name.
    void posted(const QString& name, const QVariant& object);

private:
    NotificationCenter() = default;
};

} // namespace ledgerly
