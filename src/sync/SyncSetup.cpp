/*
 * Keeps the sync choice across launches, with the folder in the settings and the passphrase in the
 * keyring, and starts or stops the SyncService to match. Keyring calls answer through callbacks,
 * so each holds a QPointer and returns if the setup is gone by then. restore also gives up if the
 * folder changed while its read was pending.
 */
#include "sync/SyncSetup.h"

#include "platform/Settings.h"
#include "platform/oauth2/ClientSecretStore.h"
#include "sync/SyncService.h"

#include <QDir>
#include <QPointer>

namespace ledgerly {

namespace {

QString folderKey()
{
    return QString::fromLatin1(Settings::Keys::SyncFolder);
}

} // namespace

SyncSetup::SyncSetup(SyncService& service, ClientSecretStore& keyring, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_keyring(keyring)
{}

QString SyncSetup::folder() const
{
    return Settings::string(folderKey()).value_or(QString());
}

void SyncSetup::restore()
{
    const QString kept = folder();
    if (kept.isEmpty())
        return;
    const QPointer<SyncSetup> self(this);
    m_keyring.readSecret(QString::fromLatin1(PassphraseItem), [self, kept](Result<std::optional<QString>> read) {
        if (!self || self->folder() != kept)
            return;
        // A failed read, a missing item and an empty one all count as missing: the service stays
        // off and needsPassphrase tells the UI to ask.
        self->m_needsPassphrase = read.isFailure() || !read.value() || read.value()->isEmpty();
        if (!self->m_needsPassphrase)
            self->m_service.start(kept, read.value()->toUtf8(), SyncService::deviceId());
        Q_EMIT self->changed();
    });
}

void SyncSetup::turnOn(const QString& folder, const QString& passphrase)
{
    // Trimmed, then cleaned: for example " /a/b/ " becomes "/a/b".
    const QString chosen = QDir::cleanPath(folder.trimmed());
    if (chosen.isEmpty() || !QDir(chosen).exists()) {
        Q_EMIT failed(tr("Choose a folder that exists, one your machines already sync."));
        return;
    }
    if (passphrase.isEmpty()) {
        Q_EMIT failed(tr("Type the sync passphrase: the same on every machine."));
        return;
    }
    const QPointer<SyncSetup> self(this);
    // The folder is saved only after the keyring write succeeds, so a refused write leaves the
    // settings unchanged and sync off.
    m_keyring.writeSecret(
        QString::fromLatin1(PassphraseItem), passphrase, [self, chosen, passphrase](Result<void> written) {
            if (!self)
                return;
            if (written.isFailure()) {
                Q_EMIT self->failed(tr("The keyring did not keep the passphrase, so sync stays off: %1")
                                        .arg(written.error().message()));
                return;
            }
            Settings::setString(folderKey(), chosen);
            self->m_needsPassphrase = false;
            self->m_service.start(chosen, passphrase.toUtf8(), SyncService::deviceId());
            Q_EMIT self->changed();
        });
}

void SyncSetup::turnOff()
{
    // The passphrase stays in the keyring; with no folder set, restore does nothing.
    Settings::remove(folderKey());
    m_needsPassphrase = false;
    m_service.stop();
    Q_EMIT changed();
}

} // namespace ledgerly
