#pragma once

#include "platform/oauth2/TokenSet.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <optional>

namespace ledgerly {

class Clock;
class TokenStore;
struct TokenAnswer;

// The tokens of one service as this run holds them: restored from the token store, replaced by a sign-in or a
// renewal (and written back), forgotten. Changed on the GUI thread; read from any thread.
class ServiceTokens final : public QObject
{
    Q_OBJECT
public:
    // Renewal is due a little before the announced expiry, so a token does not run out on the way.
    static constexpr qint64 ExpiryMarginSecs = 30;

    // service is the name of the tokens in store. store and clock must outlive this object.
    ServiceTokens(QString service, TokenStore& store, const Clock& clock, QObject* parent = nullptr);

    // Starts reading the stored tokens; restoreFinished() fires when the store answered (possibly before this
    // returns). Tokens obtained or forgotten meanwhile win over what the store finds.
    void restore();
    bool isRestoring() const { return m_restoring; }

    std::optional<QString> accessToken() const;
    std::optional<QString> refreshToken() const;
    bool hasTokens() const;
    // The access token's announced expiry (less the margin) has passed.
    bool isAccessTokenExpired() const;

    // Changes whenever the tokens are replaced by a sign-in or forgotten, so that a late renewal of the tokens
    // of before can tell.
    quint64 generation() const { return m_generation; }

    // Takes the tokens of a sign-in (a new generation) or of a renewal (keepRefreshToken: the refresh token and
    // scope stay when the answer has none), and writes them to the store.
    void replace(const TokenAnswer& answer, bool keepRefreshToken);
    // Drops the tokens here and in the store, and returns what they were (for an undo; memory only).
    TokenSet forget();
    // Takes back tokens that forget() dropped: a new generation, written to the store again.
    void reinstate(const TokenSet& tokens);

Q_SIGNALS:
    // Fires when tokens were obtained, renewed, restored or forgotten.
    void changed();
    // Fires once when the restore has finished; found says whether it brought tokens.
    void restoreFinished(bool found);

private:
    QString m_service;
    TokenStore& m_store;
    const Clock& m_clock;
    // Written on the GUI thread, read on any thread.
    mutable QMutex m_mutex;
    TokenSet m_tokens;
    quint64 m_generation = 0;
    bool m_restoring = false;
};

} // namespace ledgerly
