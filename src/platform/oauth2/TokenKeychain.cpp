#include "platform/oauth2/TokenKeychain.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcKeychain, "ledgerly.keychain")

namespace ledgerly {

TokenKeychain::TokenKeychain(QObject* parent)
    : QObject(parent)
{}

TokenKeychain& TokenKeychain::shared()
{
    static TokenKeychain keychain;
    return keychain;
}

std::optional<TokenSet> TokenKeychain::restore(const QString& name, int timeoutMs)
{
    if (const auto found = m_memory.constFind(name); found != m_memory.constEnd())
        return *found;
    if (!m_persistent || !m_keychainEnabled)
        return std::nullopt;

    // A restore belongs to the tokens' generation at its start: a store or remove in the meantime wins.
    const quint64 generation = m_generation.value(name);
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(Service), this);
    job->setInsecureFallback(false);
    job->setKey(name);

    struct Outcome
    {
        bool finished = false;
        bool waiting = true;
        std::optional<TokenSet> tokens;
    };
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    QPointer<QEventLoop> waiter(&loop);
    connect(job, &QKeychain::Job::finished, this, [this, name, generation, outcome, waiter](QKeychain::Job* done) {
        outcome->finished = true;
        const auto* read = static_cast<QKeychain::ReadPasswordJob*>(done);
        if (done->error() == QKeychain::NoError) {
            outcome->tokens = TokenSet::fromJson(read->binaryData());
            if (!outcome->tokens)
                qCWarning(lcKeychain) << "the keychain item of" << name << "is not readable; ignoring it";
        } else if (done->error() != QKeychain::EntryNotFound) {
            qCWarning(lcKeychain) << "cannot read the tokens of" << name << "from the keychain:" << done->errorString();
        }
        if (outcome->waiting) {
            if (waiter)
                waiter->quit();
            return;
        }
        if (outcome->tokens && m_generation.value(name) == generation && !m_memory.contains(name)) {
            m_memory.insert(name, *outcome->tokens);
            Q_EMIT restoredLate(name, *outcome->tokens);
        }
    });
    job->start();
    if (!outcome->finished) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    outcome->waiting = false;
    if (!outcome->finished) {
        qCWarning(lcKeychain) << "the keychain did not answer within" << timeoutMs << "ms for" << name
                              << "- continuing without its tokens for now";
        return std::nullopt;
    }
    if (outcome->tokens)
        m_memory.insert(name, *outcome->tokens);
    return outcome->tokens;
}

void TokenKeychain::store(const QString& name, const TokenSet& tokens)
{
    m_memory.insert(name, tokens);
    ++m_generation[name];
    if (!m_keychainEnabled)
        return;
    if (!m_persistent) {
        storageFailed(name, QString());
        Q_EMIT writeFinished(name, false);
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(Service), this);
    job->setInsecureFallback(false);
    job->setKey(name);
    job->setBinaryData(tokens.toJson());
    connect(job, &QKeychain::Job::finished, this, [this, name](QKeychain::Job* done) {
        const bool persisted = done->error() == QKeychain::NoError;
        if (!persisted)
            storageFailed(name, done->errorString());
        Q_EMIT writeFinished(name, persisted);
    });
    job->start();
}

void TokenKeychain::remove(const QString& name)
{
    m_memory.remove(name);
    ++m_generation[name];
    if (!m_keychainEnabled)
        return;
    auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(Service), this);
    job->setInsecureFallback(false);
    job->setKey(name);
    connect(job, &QKeychain::Job::finished, this, [name](QKeychain::Job* done) {
        if (done->error() != QKeychain::NoError && done->error() != QKeychain::EntryNotFound)
            qCWarning(lcKeychain) << "cannot delete the tokens of" << name
                                  << "from the keychain:" << done->errorString();
    });
    job->start();
}

std::optional<QString> TokenKeychain::takeNotice()
{
    return std::exchange(m_notice, std::nullopt);
}

void TokenKeychain::storageFailed(const QString& name, const QString& reason)
{
    if (m_persistent)
        qCWarning(lcKeychain) << "cannot write the tokens of" << name << "to the keychain:" << reason
                              << "- keeping them in memory for this run";
    m_persistent = false;
    if (m_noticeGiven)
        return;
    m_noticeGiven = true;
    m_notice = QCoreApplication::translate(
        "OAuth2", "Ledgerly could not save your sign-in in the system keychain, so you will have to sign in again "
                  "the next time you start Ledgerly. Make sure a keyring (GNOME Keyring or KWallet) is running.");
    Q_EMIT noticeAvailable();
}

} // namespace ledgerly
