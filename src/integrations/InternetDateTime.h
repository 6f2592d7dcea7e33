#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace ledgerly {

// The internet date-time of RFC 3339 as the services write their moments: "2026-03-05T14:07:31Z" or
// "2026-03-05T15:07:31+01:00". Full date, "T", full time with whole seconds, and a zone designator; nothing
// else is read (no fractional seconds, no missing zone that would silently mean local time).
namespace InternetDateTime {

// The moment text stands for, or nothing when it is not written exactly that way or names no real moment.
std::optional<QDateTime> parse(const QString& text);
// The same, with fractions of a second allowed after the seconds ("2026-03-05T14:07:31.123Z", as GitLab writes
// its moments), kept to the millisecond.
std::optional<QDateTime> parseWithFraction(const QString& text);
// moment in UTC, whole seconds, zone "Z": "2026-03-05T23:00:00Z".
QString write(const QDateTime& moment);

} // namespace InternetDateTime

} // namespace ledgerly
