#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace ledgerly {

// The key of one device's change files, in memory the operating system may not swap out, wiped when it goes.
class SyncKey final
{
public:
    SyncKey();
    ~SyncKey();
    SyncKey(const SyncKey&) = delete;
    SyncKey& operator=(const SyncKey&) = delete;

    unsigned char* data() { return m_bytes; }
    const unsigned char* data() const { return m_bytes; }
    static constexpr int Size = 32;

private:
    unsigned char* m_bytes;
};

// The clear start of a change file: what it is, which format, whose and which. It is bound to the sealed
// contents, so a file renamed or moved to another device's folder does not open.
struct SyncFileHeader
{
    int format = 0;
    QString device;
    quint64 sequence = 0;
};

// Seals and opens change files: a key from the sync passphrase and the writing device's salt (Argon2id), and
// the contents as one authenticated XChaCha20-Poly1305 stream message with the clear header as additional data.
namespace SyncCipher {

// The format of the whole file, its sealed record included (3: the record in CBOR).
inline constexpr int Format = 3;
inline constexpr int SaltSize = 16;
// The code of an open that failed at the seal itself: another passphrase, or damage past the clear header.
inline constexpr int NotOpened = 5;

// How hard the key is to guess: the interactive limits for people, the minimum for tests.
enum class Cost
{
    Interactive,
    Minimum
};

// A fresh random salt for a device.
QByteArray makeSalt();
// The key of the passphrase with salt; fails only when memory runs out.
Result<std::shared_ptr<const SyncKey>> deriveKey(const QByteArray& passphrase, const QByteArray& salt, Cost cost);

QByteArray seal(const SyncKey& key, const SyncFileHeader& header, const QByteArray& contents);
// The header alone, before any key is at hand (which device's key opens the rest).
Result<SyncFileHeader> readHeader(const QByteArray& file);
// The contents of a sealed file, or one clear line: a newer format, a wrong passphrase or a damaged file.
Result<QByteArray> open(const SyncKey& key, const QByteArray& file);
// A short known text sealed with a device's key, kept beside its files: a file that does not open although the
// check does is damaged; one whose check does not open either was sealed with another passphrase.
QByteArray sealCheck(const SyncKey& key, const QString& device);
bool opensCheck(const SyncKey& key, const QString& device, const QByteArray& check);

} // namespace SyncCipher

} // namespace ledgerly
