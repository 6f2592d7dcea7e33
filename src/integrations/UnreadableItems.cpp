#include "integrations/UnreadableItems.h"

#include <QCoreApplication>
#include <QStringList>

namespace ledgerly::UnreadableItems {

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
