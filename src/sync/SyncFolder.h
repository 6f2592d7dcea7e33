#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace ledgerly {

// The layout of the folder the user's sync engine shares: <folder>/Ledgerly/<device-id>/, where each device
// writes only into its own folder its salt, its passphrase check and numbered change files, each complete before it
// gets its name. Everything else there (a sync engine's conflict copies, partial and temporary files) is not Ledgerly's
// and is never read.
class SyncFolder final
{
public:
    explicit SyncFolder(QString folder);

    const QString& folder() const { return m_folder; }
    QString deviceFolder(const QString& device) const;
    // The other devices that have a folder there (names that are device ids only).
    QStringList devices() const;
    // The sequence numbers of device's change files, in order.
    QList<quint64> sequences(const QString& device) const;
    // Whether device's change file of sequence is there (complete or not), without listing the folder.
    bool hasChange(const QString& device, quint64 sequence) const;

    Result<QByteArray> readChange(const QString& device, quint64 sequence) const;
    std::optional<QByteArray> readSalt(const QString& device) const;
    // The device's passphrase check (SyncCipher::sealCheck); nothing before it arrived or from an older Ledgerly.
    std::optional<QByteArray> readCheck(const QString& device) const;

    // Written under a temporary name beside it and renamed over it once complete, so a sync engine never
    // copies half a file under the real name.
    Result<void> writeChange(const QString& device, quint64 sequence, const QByteArray& bytes) const;
    Result<void> writeSalt(const QString& device, const QByteArray& salt) const;
    Result<void> writeCheck(const QString& device, const QByteArray& check) const;

    static QString changeName(quint64 sequence);
    // The sequence of a change file's name; nothing for any other name.
    static std::optional<quint64> sequenceOf(const QString& name);
    static bool isDeviceId(const QString& name);

private:
    std::optional<QByteArray> readFile(const QString& device, const QString& name) const;
    Result<void> writeFile(const QString& device, const QString& name, const QByteArray& bytes) const;

    QString m_folder;
};

} // namespace ledgerly
