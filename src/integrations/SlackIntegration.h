#pragma once

#include "integrations/Integration.h"
#include "integrations/SlackRecords.h"

#include <QHash>
#include <QList>
#include <QUrl>

namespace ledgerly {

class EventConfiguration;

// Slack: the conversations the user took part in on a day, and the day's entries posted to a channel.
//
// Slack takes only https redirect addresses, so no desktop app can receive its browser sign-in: the user pastes
// the user token of a Slack app of their own (tokenSteps), checked with auth.test and kept in the keyring only.
//
// A pull searches the user's own messages (search.messages, "from:me" between dates one day wider than the local
// day on each side, every page: the first, then the others at once) and keeps those of the local day. Each
// channel or conversation of the day gives one entry (a thread counts with its channel): "Discussed in #backend
// (7 messages)", or for a direct message or a group "Talked with" the other people's names, which users.info
// (and conversations.members for a group) give. An answer with "ok": false fails the pull with one line.
class SlackIntegration final : public Integration
{
    Q_OBJECT
public:
    explicit SlackIntegration(const ClientConfig& info, const OAuth2Services& services, QObject* parent = nullptr);
    ~SlackIntegration() override;

    static Parameters parameters();
    // The query of page of the search for the user's messages of day.
    static QMap<QString, QString> searchParameters(const DayKey& day, int page);

    // The rules (eventConfigurationList): a channel's entry, then a direct message's or group's.

    // Checks the pasted user token with auth.test before keeping it in the keyring.
    Future<QString> connectWithToken(const QString& token) override;

    // A Slack pull has nothing to say beside its entries: pullDay is the base's.
    Future<QList<EventData>> pullEvents(const DayKey& day) override;

    // The names of people by user ID, as the pull looked them up.
    using Names = QHash<QString, QString>;
    // The members of each group conversation of the day, by conversation ID.
    using Members = QHash<QString, QList<QString>>;
    // The entries of the day's messages (already kept to the local day). Fails when a rule does not compile.
    Result<QList<EventData>> makeEventData(const QList<SlackRecords::Match>& matches, const Members& members,
                                           const Names& names) const;

    // The channels the user belongs to that take messages (not archived), by name.
    Future<QList<SlackRecords::Conversation>> memberChannels() const;
    // Where a message went, and its link.
    struct Sent
    {
        QString channel;
        QUrl permalink;
    };
    // Posts text, as is, to channel (an ID); nothing else posts. The link comes from chat.getPermalink.
    Future<Sent> postMessage(const QString& channel, const QString& text) const;

private:
    // The body of the answer to method: fails with Slack's reason when it says "ok": false.
    Future<QByteArray> fetchSlack(const QString& method, const QMap<QString, QString>& parameters) const;
    Future<QList<SlackRecords::Match>> fetchMatches(const DayKey& day) const;
    Future<QList<SlackRecords::Conversation>> fetchChannelsFrom(const QString& cursor,
                                                                QList<SlackRecords::Conversation> before) const;
};

} // namespace ledgerly
