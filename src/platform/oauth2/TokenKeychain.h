#pragma once

#include "platform/oauth2/TokenSet.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

namespace ledgerly {

// The tokens of every service in the system keychain (Secret Service or KWallet, through QtKeychain):
// service "Ledgerly", one item per service name, the secret being the TokenSet's JSON. When the keychain
// cannot take them, tokens stay in memory for this run only, and the user is told once. Tokens are never
// written anywhere else. GUI thread only.
class TokenKeychain final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto Service = "Ledgerly";
    static constexpr int DefaultRestoreTimeoutMs = 2'000;

    static TokenKeychain& shared();

    // The tokens stored for name, waiting at most timeoutMs for the keychain (a locked keyring may ask for
    // its password). When the keychain answers later, restoredLate() carries the tokens.
    std::optional<TokenSet> restore(const QString& name, int timeoutMs = DefaultRestoreTimeoutMs);
    // Keeps tokens for name in memory at once and writes them to the keychain.
    void store(const QString& name, const TokenSet& tokens);
    // Forgets the tokens of name and deletes the keychain item.
    void remove(const QString& name);

    // False once a write to the keychain failed: tokens then live for this run only.
    bool isPersistent() const { return m_persistent; }
    // Tests that are not about the keychain keep tokens in memory only, silently, with no keychain traffic.
    void setKeychainEnabled(bool enabled) { m_keychainEnabled = enabled; }
    // The message for the user about tokens that will not outlive the run; given out once, then empty.
    std::optional<QString> takeNotice();

Q_SIGNALS:
    // Fires when a restore that outlasted its wait finally found tokens for name.
    void restoredLate(const QString& name, const TokenSet& tokens);
    // Fires when a store() has been written to the keychain (persisted) or kept in memory only (not persisted).
    void writeFinished(const QString& name, bool persisted);
    // Fires once per run, the first time tokens could not be written to the keychain; takeNotice() has the text.
    void noticeAvailable();

private:
    explicit TokenKeychain(QObject* parent = nullptr);

    void storageFailed(const QString& name, const QString& reason);

    QHash<QString, TokenSet> m_memory;
    QHash<QString, quint64> m_generation;
    bool m_persistent = true;
    bool m_keychainEnabled = true;
    bool m_noticeGiven = false;
    std::optional<QString> m_notice;
};

} // namespace ledgerly
