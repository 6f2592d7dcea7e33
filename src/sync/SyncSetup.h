#pragma once

#include <QObject>
#include <QString>

namespace ledgerly {

class ClientSecretStore;
class SyncService;

// Whether this machine syncs, and through which folder: "Sync Folder" in the settings, the passphrase in the
// keyring (asked once per machine, never written to a file), the device id made once. Starts the service at
// launch when both are there. GUI thread only.
class SyncSetup final : public QObject
{
    Q_OBJECT
public:
    SyncSetup(SyncService& service, ClientSecretStore& keyring, QObject* parent = nullptr);

    // The folder kept in the settings; empty while sync is off.
    QString folder() const;
    // Whether the passphrase is still to be typed on this machine (a folder is set, the keyring has none).
    bool needsPassphrase() const { return m_needsPassphrase; }
    SyncService& service() const { return m_service; }

    // Reads the passphrase from the keyring and starts syncing when a folder is set.
    void restore();
    // Keeps the passphrase in the keyring, then the folder in the settings, and starts syncing. A keyring that
    // refuses leaves sync off, and says why.
    void turnOn(const QString& folder, const QString& passphrase);
    void turnOff();

    static constexpr auto PassphraseItem = "Sync Passphrase";

Q_SIGNALS:
    void changed();
    // A turnOn that failed, in words for the user.
    void failed(const QString& message);

private:
    SyncService& m_service;
    ClientSecretStore& m_keyring;
    bool m_needsPassphrase = false;
};

} // namespace ledgerly
