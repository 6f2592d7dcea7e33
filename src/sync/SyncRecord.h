#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace ledgerly {

// One entry as a change carries it: every field of its row but the row number, which is each store's own.
struct SyncEntryState
{
    QString id;
    qint64 date = 0;
    qint64 day = 0;
    std::optional<QString> label;
    std::optional<QString> text;
    std::optional<QString> origin;
    bool binned = false;
    // The meeting a calendar's entry stands for, so another calendar's copy on any device adds nothing.
    std::optional<QString> meeting;

    bool operator==(const SyncEntryState&) const = default;
};

// One change of one entry: its state after the change (nothing once deleted for ever), the changes it was made
// on top of (its parents), when and on which device. An entry is known by its key on every device: its id, or for
// a pulled entry its label and day, so two devices pulling one day make one entry.
struct SyncChange
{
    QString key;
    QString change; // "<device>:<sequence>:<index>", unique among all devices
    QStringList parents;
    qint64 modified = 0;
    QString device;
    std::optional<SyncEntryState> state;

    // The order that decides which of two concurrent changes stays in the entry: the later, ties by device.
    bool winsOver(const SyncChange& other) const;
};

// The contents of one change file: the changes of one export of one device, and how far that device had applied
// every other's files when it wrote it, so a reader applies it only after those.
struct SyncBatch
{
    QString device;
    quint64 sequence = 0;
    QHash<QString, quint64> clock;
    QList<SyncChange> changes;
};

namespace SyncRecord {

inline constexpr int Format = 3;

QString keyOf(const SyncEntryState& state);
QByteArray encode(const SyncBatch& batch);
// Strict: anything but what encode writes fails, and a newer format says so.
Result<SyncBatch> decode(const QByteArray& bytes);
QByteArray encodeState(const std::optional<SyncEntryState>& state);
std::optional<SyncEntryState> decodeState(const QByteArray& bytes);

} // namespace SyncRecord

} // namespace ledgerly
