/*
 * Maps the shared folder's layout onto paths and file operations. Each device's folder is
 * <folder>/Ledgerly/<device>, its change files are named by a zero-padded sequence number, and its
 * salt and check sit beside them under fixed names. Listing passes every name through isDeviceId
 * or sequenceOf, so anything else in the folder is ignored. A read gives nothing or an error when
 * its file cannot be opened. Every write goes through writeFile, which creates the device folder
 * first and then commits the file through QSaveFile.
 */
#include "sync/SyncFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>

namespace ledgerly {

namespace {

constexpr char SaltName[] = "salt";
constexpr char CheckName[] = "check";
// Pads the numbers so that text order matches numeric order: sequence 42 is named
// 000000000042.ldg.
constexpr int SequenceDigits = 12;

Error failure(const QString& message)
{
    // Shares the domain with SyncRecord's errors, which use code 3, so the code tells the two
    // sources apart.
    return Error(QStringLiteral("Ledgerly.Sync"), 2, message);
}

} // namespace

SyncFolder::SyncFolder(QString folder)
    : m_folder(std::move(folder))
{}

QString SyncFolder::deviceFolder(const QString& device) const
{
    return m_folder + QStringLiteral("/Ledgerly/") + device;
}

// The round trip refuses any other spelling that QUuid::fromString would still accept, such as
// braces or upper case, and the null id is refused too.
bool SyncFolder::isDeviceId(const QString& name)
{
    // Only the exact form Ledgerly writes: a conflict copy of a folder is no device.
    return name.size() == 36 && name == QUuid::fromString(name).toString(QUuid::WithoutBraces) &&
           !QUuid::fromString(name).isNull();
}

QString SyncFolder::changeName(quint64 sequence)
{
    return QStringLiteral("%1.ldg").arg(sequence, SequenceDigits, 10, QLatin1Char('0'));
}

std::optional<quint64> SyncFolder::sequenceOf(const QString& name)
{
    // Built once and anchored at both ends, so names like 1.ldg or 000000000001.ldg.tmp do not
    // match.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{%1}\\.ldg$").arg(SequenceDigits));
    if (!pattern.match(name).hasMatch())
        return std::nullopt;
    // Twelve decimal digits always fit in a quint64, so the conversion cannot overflow.
    return name.left(SequenceDigits).toULongLong();
}

QStringList SyncFolder::devices() const
{
    // Read as the directory gives them, without sorting by name: a folder is listed at every look.
    QStringList found;
    // When the Ledgerly folder does not exist, the iterator yields nothing and the list is empty.
    for (QDirIterator it(m_folder + QStringLiteral("/Ledgerly"), QDir::Dirs | QDir::NoDotAndDotDot); it.hasNext();) {
        if (const QString name = it.nextFileInfo().fileName(); isDeviceId(name))
            found << name;
    }
    std::sort(found.begin(), found.end());
    return found;
}

QList<quint64> SyncFolder::sequences(const QString& device) const
{
    QList<quint64> found;
    // Names that are not change files, such as temporaries or conflict copies, give no sequence
    // and are skipped.
    for (QDirIterator it(deviceFolder(device), QDir::Files); it.hasNext();) {
        if (const std::optional<quint64> sequence = sequenceOf(it.nextFileInfo().fileName()))
            found << *sequence;
    }
    // Directory order is unspecified, so sorting is what lets callers walk the files in ascending
    // sequence.
    std::sort(found.begin(), found.end());
    return found;
}

bool SyncFolder::hasChange(const QString& device, quint64 sequence) const
{
    // Only checks that the name exists, which is cheaper than listing the folder with sequences.
    return QFileInfo::exists(deviceFolder(device) + QLatin1Char('/') + changeName(sequence));
}

Result<QByteArray> SyncFolder::readChange(const QString& device, quint64 sequence) const
{
    QFile file(deviceFolder(device) + QLatin1Char('/') + changeName(sequence));
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("%1 cannot be read: %2").arg(file.fileName(), file.errorString()));
    return file.readAll();
}

std::optional<QByteArray> SyncFolder::readSalt(const QString& device) const
{
    return readFile(device, QLatin1String(SaltName));
}

std::optional<QByteArray> SyncFolder::readCheck(const QString& device) const
{
    return readFile(device, QLatin1String(CheckName));
}

// Any failure to open, a missing file included, gives nothing, so callers cannot tell absence from
// an unreadable file.
std::optional<QByteArray> SyncFolder::readFile(const QString& device, const QString& name) const
{
    QFile file(deviceFolder(device) + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

Result<void> SyncFolder::writeChange(const QString& device, quint64 sequence, const QByteArray& bytes) const
{
    return writeFile(device, changeName(sequence), bytes);
}

Result<void> SyncFolder::writeSalt(const QString& device, const QByteArray& salt) const
{
    return writeFile(device, QLatin1String(SaltName), salt);
}

Result<void> SyncFolder::writeCheck(const QString& device, const QByteArray& check) const
{
    return writeFile(device, QLatin1String(CheckName), check);
}

Result<void> SyncFolder::writeFile(const QString& device, const QString& name, const QByteArray& bytes) const
{
    const QString folder = deviceFolder(device);
    // mkpath also succeeds when the folder already exists, so this runs before every write.
    if (!QDir().mkpath(folder))
        return failure(QStringLiteral("The sync folder %1 cannot be created").arg(folder));
    // QSaveFile writes a hidden temporary beside the file and renames it over the name when committed.
    QSaveFile file(folder + QLatin1Char('/') + name);
    // A short write or a failed commit returns before committing, and QSaveFile then discards its
    // temporary, so the file already under the name stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return failure(QStringLiteral("%1 cannot be written: %2").arg(file.fileName(), file.errorString()));
    return {};
}

} // namespace ledgerly
