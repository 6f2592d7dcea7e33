#pragma once

#include "platform/oauth2/ClientSecretStore.h"

#include <QHash>
#include <QObject>

namespace ledgerly {

// The client secrets in the system keychain (Secret Service or KWallet, through QtKeychain): service
// "Ledgerly", one item per key ("GitHub Client Secret", beside the "GitHub" item of its tokens), so that
// forgetting a service's tokens leaves its client alone. A secret the keychain refuses is kept nowhere.
class ClientSecretKeychain final : public QObject, public ClientSecretStore
{
    Q_OBJECT
public:
    explicit ClientSecretKeychain(QObject* parent = nullptr);

    // Answers from memory at once when this run already read or wrote the secret, else when the keychain answers.
    void readSecret(const QString& key, ReadCompletion done) override;
    void writeSecret(const QString& key, const QString& secret, WriteCompletion done) override;

private:
    QHash<QString, QString> m_memory;
};

} // namespace ledgerly
