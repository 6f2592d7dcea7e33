/*
 * Seals change files with libsodium. A key is derived from the passphrase and a device's salt with
 * Argon2id, and the contents are encrypted as one secretstream message tagged FINAL, with the
 * clear header as additional data. A file is the header (magic, a format byte, the device id
 * padded to 36 bytes and a big-endian sequence), then the stream header, the ciphertext and its
 * tag. readHeader parses the clear part without a key, and open checks it before decrypting.
 * sealCheck and opensCheck seal a fixed text as sequence 0, so a failed open can be told apart as
 * another passphrase or as damage.
 */
#include "sync/SyncCipher.h"

#include <QtEndian>
#include <sodium.h>

namespace ledgerly {

namespace {

constexpr char Magic[] = "LDGSYNC"; // seven bytes, then the format
constexpr qsizetype MagicSize = 7;
constexpr qsizetype DeviceSize = 36; // an id in its 8-4-4-4-12 form
// 7 + 1 + 36 + 8 = 52 bytes before the sealed part.
constexpr qsizetype HeaderSize = MagicSize + 1 + DeviceSize + 8;

// Code 1 unless a caller passes another, as open does with NotOpened.
Error failure(const QString& message, int code = 1)
{
    return Error(QStringLiteral("Ledgerly.Sync"), code, message);
}

// What a device's check holds; sealed as its file of sequence 0, which no change file has.
constexpr char CheckText[] = "Ledgerly sync check";

bool sodiumReady()
{
    // Initialised once per process; sodium_init returns 1 when it already ran, which also counts
    // as ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray headerBytes(const SyncFileHeader& header)
{
    QByteArray bytes(Magic, MagicSize);
    bytes += char(header.format);
    // Padded with NUL bytes, or truncated, to exactly 36 bytes, so the sequence always starts at
    // offset 44.
    bytes += header.device.toLatin1().leftJustified(DeviceSize, '\0', true);
    char sequence[8];
    // Big-endian keeps the byte order the same on every machine.
    qToBigEndian(header.sequence, sequence);
    bytes += QByteArray(sequence, 8);
    return bytes;
}

} // namespace

SyncKey::SyncKey()
    : m_bytes(static_cast<unsigned char*>(sodiumReady() ? sodium_malloc(Size) : nullptr))
{
    Q_ASSERT(m_bytes);
}

SyncKey::~SyncKey()
{
    sodium_free(m_bytes); // wipes it first
}

QByteArray SyncCipher::makeSalt()
{
    QByteArray salt(SaltSize, '\0');
    if (sodiumReady())
        randombytes_buf(salt.data(), std::size_t(salt.size()));
    return salt;
}

Result<std::shared_ptr<const SyncKey>> SyncCipher::deriveKey(const QByteArray& passphrase, const QByteArray& salt,
                                                             Cost cost)
{
    // Argon2id writes straight into a key of the size secretstream takes.
    static_assert(crypto_secretstream_xchacha20poly1305_KEYBYTES == SyncKey::Size);
    // crypto_pwhash_SALTBYTES is 16, the same as SaltSize.
    if (!sodiumReady() || salt.size() != crypto_pwhash_SALTBYTES)
        return failure(QStringLiteral("The sync key cannot be made"));
    auto key = std::make_shared<SyncKey>();
    const bool minimum = cost == Cost::Minimum;
    // crypto_pwhash fails when it cannot allocate the memory limit, which is what the message
    // reports.
    if (crypto_pwhash(key->data(), SyncKey::Size, passphrase.constData(), std::size_t(passphrase.size()),
                      reinterpret_cast<const unsigned char*>(salt.constData()),
                      minimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                      minimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        return failure(QStringLiteral("The sync key cannot be made: not enough memory"));
    return std::shared_ptr<const SyncKey>(std::move(key));
}

QByteArray SyncCipher::seal(const SyncKey& key, const SyncFileHeader& header, const QByteArray& contents)
{
    const QByteArray clear = headerBytes(header);
    QByteArray file = clear;
    // Room for header, 24-byte stream header, contents and 17-byte tag: 100 bytes of contents make
    // 52 + 24 + 100 + 17 = 193.
    file.resize(clear.size() + crypto_secretstream_xchacha20poly1305_HEADERBYTES + contents.size() +
                crypto_secretstream_xchacha20poly1305_ABYTES);
    auto* out = reinterpret_cast<unsigned char*>(file.data()) + clear.size();
    crypto_secretstream_xchacha20poly1305_state state;
    // init_push writes the stream header, with its random nonce, right after the clear header.
    crypto_secretstream_xchacha20poly1305_init_push(&state, out, key.data());
    // Passing the clear header as additional data makes a changed device, sequence or format byte
    // fail the tag on open.
    crypto_secretstream_xchacha20poly1305_push(
        &state, out + crypto_secretstream_xchacha20poly1305_HEADERBYTES, nullptr,
        reinterpret_cast<const unsigned char*>(contents.constData()), std::size_t(contents.size()),
        reinterpret_cast<const unsigned char*>(clear.constData()), std::size_t(clear.size()),
        crypto_secretstream_xchacha20poly1305_TAG_FINAL);
    // The stream state holds key material, so it is zeroed before it goes out of scope.
    sodium_memzero(&state, sizeof state);
    return file;
}

Result<SyncFileHeader> SyncCipher::readHeader(const QByteArray& file)
{
    // Size and magic are checked before any byte past them is read.
    if (file.size() < HeaderSize || !file.startsWith(QByteArrayView(Magic, MagicSize)))
        return failure(QStringLiteral("it is not a change file of Ledgerly"));
    SyncFileHeader header;
    header.format = uchar(file[MagicSize]);
    // Only the current format is accepted, whether the file is newer or older.
    if (header.format > Format)
        return failure(QStringLiteral("it was written by a newer version of Ledgerly"));
    if (header.format < Format)
        return failure(QStringLiteral("it was written by an older version of Ledgerly, whose files no longer read"));
    header.device = QString::fromLatin1(file.mid(MagicSize + 1, DeviceSize));
    // The 8 sequence bytes start at offset 7 + 1 + 36 = 44.
    header.sequence = qFromBigEndian<quint64>(file.constData() + MagicSize + 1 + DeviceSize);
    return header;
}

Result<QByteArray> SyncCipher::open(const SyncKey& key, const QByteArray& file)
{
    // A bad header is reported as such rather than as a failed decryption.
    if (Result<SyncFileHeader> header = readHeader(file); header.isFailure())
        return header.error();
    constexpr qsizetype Overhead =
        crypto_secretstream_xchacha20poly1305_HEADERBYTES + crypto_secretstream_xchacha20poly1305_ABYTES;
    // The shortest sealed file is 52 + 24 + 17 = 93 bytes, holding empty contents.
    if (file.size() < HeaderSize + Overhead)
        return failure(QStringLiteral("it is cut short"));
    const auto* in = reinterpret_cast<const unsigned char*>(file.constData()) + HeaderSize;
    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&state, in, key.data()) != 0)
        return failure(QStringLiteral("it is damaged"));
    // Everything past the header, stream header and tag is plaintext length.
    QByteArray contents(file.size() - HeaderSize - Overhead, Qt::Uninitialized);
    unsigned char tag = 0;
    // The additional data is the file's own first 52 bytes, the same bytes seal bound.
    const int opened = crypto_secretstream_xchacha20poly1305_pull(
        &state, reinterpret_cast<unsigned char*>(contents.data()), nullptr, &tag,
        in + crypto_secretstream_xchacha20poly1305_HEADERBYTES,
        std::size_t(file.size() - HeaderSize - crypto_secretstream_xchacha20poly1305_HEADERBYTES),
        reinterpret_cast<const unsigned char*>(file.constData()), HeaderSize);
    sodium_memzero(&state, sizeof state);
    // A wrong key, changed bytes or a message not tagged FINAL all give NotOpened, which callers
    // use to consult the check.
    if (opened != 0 || tag != crypto_secretstream_xchacha20poly1305_TAG_FINAL)
        return failure(QStringLiteral("the sync passphrase does not open it, or it is damaged"), SyncCipher::NotOpened);
    return contents;
}

QByteArray SyncCipher::sealCheck(const SyncKey& key, const QString& device)
{
    // Sequence 0 keeps the check apart from every change file.
    return seal(key, {Format, device, 0}, QByteArray(CheckText));
}

bool SyncCipher::opensCheck(const SyncKey& key, const QString& device, const QByteArray& check)
{
    const Result<SyncFileHeader> header = readHeader(check);
    // The header must name this device and sequence 0 before any decryption is tried.
    if (header.isFailure() || header.value().device != device || header.value().sequence != 0)
        return false;
    const Result<QByteArray> text = open(key, check);
    // Opening alone is not enough; the plaintext must equal the check text exactly.
    return text.isSuccess() && text.value() == QByteArrayView(CheckText);
}

} // namespace ledgerly
