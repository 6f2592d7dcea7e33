#include "integrations/UnreadableItems.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QStringList>

namespace ledgerly::UnreadableItems {

PulledDay pulledDay(const QString& service, const QList<EventData>& made, const QList<UnreadableItem>& unreadable)
{
    PulledDay pulled{uniqued(made), {}};
    if (const std::optional<QString> line = notice(service, unreadable))
        pulled.notices << *line;
    return pulled;
}

QString recordName(const QJsonValue& record, const QString& titleKey, const QString& fallback)
{
    const QString title = record.toObject().value(titleKey).toString().simplified();
    return title.isEmpty() ? fallback : QLatin1Char('"') + title + QLatin1Char('"');
}

std::optional<QString> notice(const QString& service, const QList<UnreadableItem>& items)
{
    if (items.isEmpty())
        return std::nullopt;
    QStringList lines;
    for (const UnreadableItem& item : items)
        lines << QCoreApplication::translate("Integrations", "%1 could not be read: %2").arg(item.name, item.reason);
    return service + QStringLiteral(": ") + lines.join(QStringLiteral("; "));
}

} // namespace ledgerly::UnreadableItems
