#pragma once

#include "core/Clock.h"
#include "platform/oauth2/ClientSecretStore.h"
#include "platform/oauth2/InMemoryTokenStore.h"
#include "platform/oauth2/NetworkAccess.h"
#include "platform/oauth2/OAuth2Services.h"

#include <QHash>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <deque>

namespace ledgerly::test {

// Client secrets in memory. Reads answer at once, or wait for release() while held, as a keyring does that asks
// for its password; a refusal set by the test stands for a keyring that will not answer.
class InMemoryClientSecretStore final : public ClientSecretStore
{
public:
    void readSecret(const QString& key, ReadCompletion done) override
    {
        if (held)
            m_pending.push_back({key, std::move(done)});
        else
            answer(key, done);
    }
    void writeSecret(const QString& key, const QString& secret, WriteCompletion done) override
    {
        if (refusal) {
            done(*refusal);
            return;
        }
        secrets.insert(key, secret);
        done(Result<void>::success());
    }
    // Answers every waiting read, in the order they came, and the reads that follow at once.
    void release()
    {
        held = false;
        for (auto& [key, done] : std::exchange(m_pending, {}))
            answer(key, done);
    }

    QHash<QString, QString> secrets;
    std::optional<Error> refusal;
    bool held = false;

private:
    void answer(const QString& key, const ReadCompletion& done) const
    {
        if (refusal)
            done(*refusal);
        else if (const auto found = secrets.constFind(key); found != secrets.constEnd())
            done(std::optional<QString>(*found));
        else
            done(std::optional<QString>());
    }

    struct Pending
    {
        QString key;
        ReadCompletion done;
    };
    std::deque<Pending> m_pending;
};

// What OAuth clients share in a test: a clock that stands still until the test moves it, tokens in memory,
// client secrets in memory, a browser the test decides about (none at first), and one network access manager.
struct TestServices
{
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    InMemoryTokenStore tokens;
    InMemoryClientSecretStore secrets;
    BrowserOpener openBrowser;
    QNetworkAccessManager network;
    NetworkAccess networkAccess{network};

    OAuth2Services services() { return {clock, tokens, secrets, openBrowser, networkAccess}; }
};

// A token store whose reads wait until the test releases them, as a keyring does that asks for its password:
// the GUI thread goes on meanwhile. Writes and removes go to the store in memory at once.
class HeldTokenStore final : public TokenStore
{
public:
    void read(const QString& name, ReadCompletion done) override { m_pending.push_back({name, std::move(done)}); }
    void write(const QString& name, const TokenSet& tokens) override { m_memory.write(name, tokens); }
    void remove(const QString& name) override { m_memory.remove(name); }

    InMemoryTokenStore& memory() { return m_memory; }
    int pendingReads() const { return int(m_pending.size()); }
    // Answers every waiting read from memory, in the order they came.
    void release()
    {
        for (auto& [name, done] : std::exchange(m_pending, {}))
            done(m_memory.tokens(name));
    }

private:
    struct Pending
    {
        QString name;
        ReadCompletion done;
    };
    InMemoryTokenStore m_memory;
    std::deque<Pending> m_pending;
};

} // namespace ledgerly::test
