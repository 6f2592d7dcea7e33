#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace ledgerly {

// Slack's Web API answers as Ledgerly reads them, with their field names as Slack spells them. Every answer is
// an envelope whose "ok" says whether the method worked; one with "ok": false is a failure even with HTTP 200,
// and its "error" (with "needed" for a missing scope) says why (see envelopeFailure).
namespace SlackRecords {

// Where a message was written, as search.messages describes it.
struct Channel
{
    QString id;
    // A channel's name without "#"; for a direct message the other person's user ID, for a group "mpdm-…".
    std::optional<QString> name;
    std::optional<bool> is_im;
    std::optional<bool> is_mpim;
};

// One of the user's messages found by search.messages. Its text is plain text to Ledgerly: never interpreted.
struct Match
{
    // The message's moment: epoch seconds with microseconds, "1772700000.000100".
    QString ts;
    std::optional<QString> user;
    Channel channel;
};

struct Paging
{
    qint64 page = 1;
    qint64 pages = 1;
};

struct Messages
{
    QList<Match> matches;
    std::optional<Paging> paging;
};

// The answer to search.messages.
struct SearchPage
{
    Messages messages;
};

struct Profile
{
    std::optional<QString> display_name;
    std::optional<QString> real_name;
};

// The answer to users.info: its "user".
struct User
{
    QString id;
    std::optional<QString> name;
    std::optional<QString> real_name;
    std::optional<Profile> profile;

    // The name people know: the display name, else the real name, else the handle, else the ID.
    QString shownName() const;
};

// One conversation of users.conversations.
struct Conversation
{
    QString id;
    QString name;
    std::optional<bool> is_archived;
};

// The answer to users.conversations, and where its list goes on (an empty cursor: it ends here).
struct ConversationPage
{
    QList<Conversation> channels;
    QString nextCursor;
};

// The answer to chat.postMessage: where the message went and its moment, for its link.
struct Posted
{
    QString channel;
    QString ts;
};

// The Slack moment ts ("1772700000.000100"), or nothing when it is not one.
std::optional<QDateTime> momentOf(const QString& ts);

// Why an answer with "ok": false failed, as one line for the user; nothing when the answer says "ok": true.
// Fails when the body is no Slack envelope at all.
Result<std::optional<QString>> envelopeFailure(const QByteArray& body);

Result<SearchPage> decodeSearchPage(const QByteArray& body);
Result<User> decodeUser(const QByteArray& body);
// The members of conversations.members.
Result<QList<QString>> decodeMembers(const QByteArray& body);
Result<ConversationPage> decodeConversations(const QByteArray& body);
Result<Posted> decodePosted(const QByteArray& body);
// The link of chat.getPermalink.
Result<QString> decodePermalink(const QByteArray& body);
// The user ID and the team's name of auth.test.
struct Identity
{
    QString user_id;
    std::optional<QString> team;
    std::optional<QString> user;
};
Result<Identity> decodeIdentity(const QByteArray& body);

} // namespace SlackRecords

} // namespace ledgerly
