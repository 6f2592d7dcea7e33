#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace ledgerly {

// The pieces of the labels that the services' entries carry, which a later pull compares byte for byte.
namespace EventLabels {

// Each word's first letter in upper case and the others in lower case; words are separated by white space.
QString capitalized(const QString& text);
// "changes_requested" gives "ChangesRequested".
QString joinedCapitalized(const QString& text);
// The day of moment, written as its stored value: "2026-03-05 00:00:00 +0000".
QString labelDay(const QDateTime& moment);
// The meeting that starts at start under title, as every calendar names it ("2026-03-05T09:00:00Z Weekly sync"),
// so that one meeting in two calendars gives one entry (EventData::meeting).
// The title of a meeting, or "(No title)" (as the calendars show it) for one without.
QString meetingTitle(const std::optional<QString>& title);
QString meetingKey(const QDateTime& start, const QString& title);

} // namespace EventLabels

} // namespace ledgerly
