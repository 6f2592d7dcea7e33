#pragma once

#include "platform/oauth2/TokenStore.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

namespace ledgerly {

// The tokens of every service in the system keychain (Secret Service or KWallet, through QtKeychain):
// service "Ledgerly", one item per service name, the secret being the TokenSet's JSON. When the keychain
// cannot take them, tokens stay in memory for this run only, and the user is told once. Tokens are never
// written anywhere else. GUI thread only.
class TokenKeychain final : public QObject, public TokenStore
{
    Q_OBJECT
public:
    static constexpr auto Service = "Ledgerly";

    explicit TokenKeychain(QObject* parent = nullptr);
    // A job still waiting for the keyring is let go, not deleted: the keyring's answer still reaches it (and it
    // deletes itself then), never freed memory. Its completion no longer runs.
    ~TokenKeychain() override;

    // Answers from memory at once when this run already has the tokens, else when the keychain answers.
    void read(const QString& name, ReadCompletion done) override;
    // Keeps tokens for name in memory at once and writes them to the keychain.
    void write(const QString& name, const TokenSet& tokens) override;
    // Forgets the tokens of name and deletes the keychain item.
    void remove(const QString& name) override;

    // False once a write to the keychain failed: tokens then live for this run only.
    bool isPersistent() const { return m_persistent; }
    // The message for the user about tokens that will not outlive the run; given out once, then empty.
    std::optional<QString> takeNotice();

Q_SIGNALS:
    // Fires when a write() has been written to the keychain (persisted) or kept in memory only (not persisted).
    void writeFinished(const QString& name, bool persisted);
    // Fires once per run, the first time tokens could not be written to the keychain; takeNotice() has the text.
    void noticeAvailable();

private:
    void storageFailed(const QString& name, const QString& reason);

    QHash<QString, TokenSet> m_memory;
    // Moves on each write or remove of a name, so that a read begun before does not bring back older tokens.
    QHash<QString, quint64> m_generation;
    bool m_persistent = true;
    bool m_noticeGiven = false;
    std::optional<QString> m_notice;
};

} // namespace ledgerly
