/*
 * Keeps OAuth tokens per service name in this run's memory and, through QtKeychain jobs parented
 * to this object, in the system keychain. read answers from memory when it can; otherwise a read
 * job's completion compares a per-name generation counter that write and remove advance, so a slow
 * keychain answer never overrides a newer write or remove. write updates memory at once and then
 * persists. The first failed keychain write switches to memory-only mode through storageFailed,
 * which leaves a one-time message for takeNotice.
 */
#include "platform/oauth2/TokenKeychain.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcKeychain, "ledgerly.keychain")

namespace ledgerly {

TokenKeychain::TokenKeychain(QObject* parent)
    : QObject(parent)
{}

TokenKeychain::~TokenKeychain()
{
    // Every job is created with this as its parent, so direct children are enough; left parented,
    // ~QObject would delete them.
    for (QKeychain::Job* job : findChildren<QKeychain::Job*>(Qt::FindDirectChildrenOnly))
        job->setParent(nullptr);
}

void TokenKeychain::read(const QString& name, ReadCompletion done)
{
    // A hit calls done before read returns, and once a name is in memory the keychain is not asked
    // again.
    if (const auto found = m_memory.constFind(name); found != m_memory.constEnd()) {
        done(*found);
        return;
    }
    // After a failed write, names not already in memory answer nullopt without asking the
    // keychain.
    if (!m_persistent) {
        done(std::nullopt);
        return;
    }

    // A name never written or removed has generation 0. A read captures 0, a write moves it to 1
    // before the job ends, and the completion answers from memory instead.
    const quint64 generation = m_generation.value(name);
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(Service), this);
    job->setInsecureFallback(false);
    job->setKey(name);
    connect(job, &QKeychain::Job::finished, this,
            [this, name, generation, done = std::move(done)](QKeychain::Job* finished) {
                // A write or remove since the read began wins.
                if (m_generation.value(name) != generation) {
                    // After a remove, memory lacks the name, so this yields nullopt.
                    done(m_memory.contains(name) ? std::optional<TokenSet>(m_memory.value(name)) : std::nullopt);
                    return;
                }
                std::optional<TokenSet> tokens;
                const auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
                if (finished->error() == QKeychain::NoError) {
                    // An item that is not token JSON is treated like a missing one, and only
                    // logged.
                    tokens = TokenSet::fromJson(read->binaryData());
                    if (!tokens)
                        qCWarning(lcKeychain) << "the keychain item of" << name << "is not readable; ignoring it";
                } else if (finished->error() != QKeychain::EntryNotFound) {
                    // EntryNotFound is the usual "none stored" answer, so only other errors are
                    // logged.
                    qCWarning(lcKeychain)
                        << "cannot read the tokens of" << name << "from the keychain:" << finished->errorString();
                }
                // Cached so the next read of this name answers at once.
                if (tokens)
                    m_memory.insert(name, *tokens);
                done(std::move(tokens));
            });
    job->start();
}

void TokenKeychain::write(const QString& name, const TokenSet& tokens)
{
    // Memory and generation change before any job, so a read right after finds the new tokens and
    // any running read yields to them.
    m_memory.insert(name, tokens);
    ++m_generation[name];
    if (!m_persistent) {
        // The empty reason logs nothing, because m_persistent is already false.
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
    // The keychain item is deleted even in memory-only mode.
    m_memory.remove(name);
    ++m_generation[name];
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
    // The first call gets the message and clears it; later calls get nullopt.
    return std::exchange(m_notice, std::nullopt);
}

void TokenKeychain::storageFailed(const QString& name, const QString& reason)
{
    if (m_persistent)
        qCWarning(lcKeychain) << "cannot write the tokens of" << name << "to the keychain:" << reason
                              << "- keeping them in memory for this run";
    m_persistent = false;
    // m_noticeGiven stays set after takeNotice clears m_notice, so the message is made at most
    // once per object.
    if (m_noticeGiven)
        return;
    m_noticeGiven = true;
    m_notice = QCoreApplication::translate(
        "OAuth2", "Ledgerly could not save your sign-in in the system keychain, so you will have to sign in again "
                  "the next time you start Ledgerly. Make sure a keyring (GNOME Keyring or KWallet) is running.");
    Q_EMIT noticeAvailable();
}

} // namespace ledgerly
