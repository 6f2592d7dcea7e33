#include "platform/oauth2/ServiceTokens.h"

#include "core/Clock.h"
#include "platform/oauth2/OAuth2Log.h"
#include "platform/oauth2/TokenAnswer.h"
#include "platform/oauth2/TokenStore.h"

#include <QMutexLocker>
#include <QPointer>
#include <utility>

namespace ledgerly {

ServiceTokens::ServiceTokens(QString service, TokenStore& store, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_store(store)
    , m_clock(clock)
{}

void ServiceTokens::restore()
{
    if (m_restoring)
        return;
    m_restoring = true;
    const quint64 generation = m_generation;
    const QPointer<ServiceTokens> self(this);
    m_store.read(m_service, [self, generation](std::optional<TokenSet> tokens) {
        if (!self)
            return;
        self->m_restoring = false;
        // A sign-in or a removal since the restore began wins.
        const bool found = tokens && !tokens->isEmpty() && generation == self->m_generation && !self->hasTokens();
        if (found) {
            {
                QMutexLocker lock(&self->m_mutex);
                self->m_tokens = *tokens;
            }
            qCDebug(lcOAuth2).noquote() << self->m_service + QStringLiteral(": restored tokens from the store");
            Q_EMIT self->changed();
        }
        Q_EMIT self->restoreFinished(found);
    });
}

std::optional<QString> ServiceTokens::accessToken() const
{
    QMutexLocker lock(&m_mutex);
    if (m_tokens.accessToken.isEmpty())
        return std::nullopt;
    return m_tokens.accessToken;
}

std::optional<QString> ServiceTokens::refreshToken() const
{
    QMutexLocker lock(&m_mutex);
    if (m_tokens.refreshToken.isEmpty())
        return std::nullopt;
    return m_tokens.refreshToken;
}

bool ServiceTokens::hasTokens() const
{
    QMutexLocker lock(&m_mutex);
    return !m_tokens.isEmpty();
}

bool ServiceTokens::isAccessTokenExpired() const
{
    QMutexLocker lock(&m_mutex);
    return m_tokens.expiry.isValid() && m_clock.currentDateTime() >= m_tokens.expiry.addSecs(-ExpiryMarginSecs);
}

void ServiceTokens::replace(const TokenAnswer& answer, bool keepRefreshToken)
{
    TokenSet tokens;
    tokens.accessToken = answer.accessToken;
    tokens.refreshToken = answer.refreshToken;
    tokens.scope = answer.scope;
    if (answer.expiresInSecs)
        tokens.expiry = m_clock.currentDateTime().addSecs(*answer.expiresInSecs);
    {
        QMutexLocker lock(&m_mutex);
        if (keepRefreshToken && tokens.refreshToken.isEmpty())
            tokens.refreshToken = m_tokens.refreshToken;
        if (keepRefreshToken && tokens.scope.isEmpty())
            tokens.scope = m_tokens.scope;
        m_tokens = tokens;
    }
    if (!keepRefreshToken)
        ++m_generation;
    qCDebug(lcOAuth2).noquote()
        << m_service +
               (answer.expiresInSecs
                    ? QStringLiteral(": new tokens, the access token expires in %1 s").arg(*answer.expiresInSecs)
                    : QStringLiteral(": new tokens, no expiry announced"));
    m_store.write(m_service, tokens);
    Q_EMIT changed();
}

TokenSet ServiceTokens::forget()
{
    ++m_generation;
    TokenSet dropped;
    {
        QMutexLocker lock(&m_mutex);
        dropped = std::exchange(m_tokens, {});
    }
    qCDebug(lcOAuth2).noquote() << m_service + QStringLiteral(": tokens forgotten");
    m_store.remove(m_service);
    Q_EMIT changed();
    return dropped;
}

void ServiceTokens::reinstate(const TokenSet& tokens)
{
    if (tokens.isEmpty())
        return;
    ++m_generation;
    {
        QMutexLocker lock(&m_mutex);
        m_tokens = tokens;
    }
    qCDebug(lcOAuth2).noquote() << m_service + QStringLiteral(": forgotten tokens taken back");
    m_store.write(m_service, tokens);
    Q_EMIT changed();
}

} // namespace ledgerly
