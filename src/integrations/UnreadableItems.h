#pragma once

#include "journal/PullSource.h"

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
// What a pull found: made without repeats, and the alert's line for unreadable (none when it is empty).
PulledDay pulledDay(const QString& service, const QList<EventData>& made, const QList<UnreadableItem>& unreadable);

// How the alert names a record of a list that could not be read: its title under titleKey in quotes ("Weekly
// sync"), else fallback ("a meeting").
QString recordName(const QJsonValue& record, const QString& titleKey, const QString& fallback);

std::optional<QString> notice(const QString& service, const QList<UnreadableItem>& items);

} // namespace UnreadableItems

} // namespace ledgerly
