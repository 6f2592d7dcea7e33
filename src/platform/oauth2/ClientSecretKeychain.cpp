#include "platform/oauth2/ClientSecretKeychain.h"

#include "platform/oauth2/TokenKeychain.h"

#include <qt6keychain/keychain.h>

namespace ledgerly {

namespace {

Error keychainError(const QKeychain::Job& job)
{
    return Error(QStringLiteral("Ledgerly.Keychain"), int(job.error()), job.errorString());
}

} // namespace

ClientSecretKeychain::ClientSecretKeychain(QObject* parent)
    : QObject(parent)
{}

void ClientSecretKeychain::readSecret(const QString& key, ReadCompletion done)
{
    if (const auto found = m_memory.constFind(key); found != m_memory.constEnd()) {
        done(std::optional<QString>(*found));
        return;
    }
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(TokenKeychain::Service), this);
    job->setInsecureFallback(false);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [this, key, done = std::move(done)](QKeychain::Job* finished) {
        // A secret written since the read began wins.
        if (const auto written = m_memory.constFind(key); written != m_memory.constEnd()) {
            done(std::optional<QString>(*written));
            return;
        }
        if (finished->error() == QKeychain::EntryNotFound) {
            done(std::optional<QString>());
            return;
        }
        if (finished->error() != QKeychain::NoError) {
            done(keychainError(*finished));
            return;
        }
        const QString secret = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
        m_memory.insert(key, secret);
        done(std::optional<QString>(secret));
    });
    job->start();
}

void ClientSecretKeychain::writeSecret(const QString& key, const QString& secret, WriteCompletion done)
{
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(TokenKeychain::Service), this);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(secret);
    connect(job, &QKeychain::Job::finished, this,
            [this, key, secret, done = std::move(done)](QKeychain::Job* finished) {
                if (finished->error() != QKeychain::NoError) {
                    done(keychainError(*finished));
                    return;
                }
                m_memory.insert(key, secret);
                done(Result<void>::success());
            });
    job->start();
}

} // namespace ledgerly
