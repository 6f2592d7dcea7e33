#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace ledgerly {

// The items of a pull that a service would not show (deleted, out of reach), each named as the user knows it
// with the reason: they cost only their own entries, and the alert gets one line for them all.
struct UnreadableItem
{
    QString name;   // "team/app#12"
    QString reason; // "404 Not Found"
};

namespace UnreadableItems {

// "GitHub: team/app#12 could not be read: 404 Not Found; team/app#13 could not be read: 410 Gone", or nothing
// when items is empty.
// How the alert names a record of a list that could not be read: its title under titleKey in quotes ("Weekly
// sync"), else fallback ("a meeting").
QString recordName(const QJsonValue& record, const QString& titleKey, const QString& fallback);

std::optional<QString> notice(const QString& service, const QList<UnreadableItem>& items);

} // namespace UnreadableItems

} // namespace ledgerly
