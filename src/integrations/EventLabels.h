#pragma once

#include <QDateTime>
#include <QString>

namespace ledgerly {

// The pieces of the labels that the services' entries carry, which a later pull compares byte for byte.
namespace EventLabels {

// Each word's first letter in upper case and the others in lower case; words are separated by white space.
QString capitalized(const QString& text);
// "changes_requested" gives "ChangesRequested".
QString joinedCapitalized(const QString& text);
// The day of moment, written as its stored value: "2026-03-05 00:00:00 +0000".
QString labelDay(const QDateTime& moment);

} // namespace EventLabels

} // namespace ledgerly
