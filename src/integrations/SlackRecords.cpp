/*
 * Decodes the JSON of Slack's Web API answers into the SlackRecords types, and turns Slack's error
 * codes into one-line messages. Each LEDGERLY_JSON_OBJECT maps a record's fields to JSON keys for
 * JsonRecordReader. The decode functions read the whole answer under the root name "answer" and
 * unwrap the field the caller wants. They never look at "ok": SlackIntegration calls
 * envelopeFailure first.
 */
#include "integrations/SlackRecords.h"

#include "integrations/JsonRecordReader.h"

#include <QCoreApplication>
#include <QTimeZone>

namespace ledgerly {

using namespace SlackRecords;

namespace {

// The envelope every answer of Slack's Web API comes in.
struct Envelope
{
    bool ok = false;
    std::optional<QString> error;
    // The scope that Slack names alongside missing_scope, which describe puts into its message.
    std::optional<QString> needed;
};

struct UserAnswer
{
    User user;
};

struct MembersAnswer
{
    QList<QString> members;
};

// A missing next_cursor is read as an empty cursor by decodeConversations.
struct Metadata
{
    std::optional<QString> next_cursor;
};

struct ConversationsAnswer
{
    QList<Conversation> channels;
    std::optional<Metadata> response_metadata;
};

struct PermalinkAnswer
{
    QString permalink;
};

} // namespace

LEDGERLY_JSON_OBJECT(Envelope, jsonMember("ok", &Envelope::ok), jsonMember("error", &Envelope::error),
                     jsonMember("needed", &Envelope::needed))

LEDGERLY_JSON_OBJECT(Channel, jsonMember("id", &Channel::id), jsonMember("name", &Channel::name),
                     jsonMember("is_im", &Channel::is_im), jsonMember("is_mpim", &Channel::is_mpim))

LEDGERLY_JSON_OBJECT(Match, jsonMember("ts", &Match::ts), jsonMember("user", &Match::user),
                     jsonMember("channel", &Match::channel))

LEDGERLY_JSON_OBJECT(Paging, jsonMember("page", &Paging::page), jsonMember("pages", &Paging::pages))

LEDGERLY_JSON_OBJECT(Messages, jsonMember("matches", &Messages::matches), jsonMember("paging", &Messages::paging))

LEDGERLY_JSON_OBJECT(SearchPage, jsonMember("messages", &SearchPage::messages))

LEDGERLY_JSON_OBJECT(Profile, jsonMember("display_name", &Profile::display_name),
                     jsonMember("real_name", &Profile::real_name))

LEDGERLY_JSON_OBJECT(User, jsonMember("id", &User::id), jsonMember("name", &User::name),
                     jsonMember("real_name", &User::real_name), jsonMember("profile", &User::profile))

LEDGERLY_JSON_OBJECT(UserAnswer, jsonMember("user", &UserAnswer::user))

LEDGERLY_JSON_OBJECT(MembersAnswer, jsonMember("members", &MembersAnswer::members))

LEDGERLY_JSON_OBJECT(Conversation, jsonMember("id", &Conversation::id), jsonMember("name", &Conversation::name),
                     jsonMember("is_archived", &Conversation::is_archived))

LEDGERLY_JSON_OBJECT(Metadata, jsonMember("next_cursor", &Metadata::next_cursor))

LEDGERLY_JSON_OBJECT(ConversationsAnswer, jsonMember("channels", &ConversationsAnswer::channels),
                     jsonMember("response_metadata", &ConversationsAnswer::response_metadata))

LEDGERLY_JSON_OBJECT(Posted, jsonMember("channel", &Posted::channel), jsonMember("ts", &Posted::ts))

LEDGERLY_JSON_OBJECT(PermalinkAnswer, jsonMember("permalink", &PermalinkAnswer::permalink))

LEDGERLY_JSON_OBJECT(Identity, jsonMember("user_id", &Identity::user_id), jsonMember("team", &Identity::team),
                     jsonMember("user", &Identity::user))

namespace SlackRecords {

namespace {

// The service name JsonRecordReader is given for its decode errors.
const QString service = QStringLiteral("Slack");

QString tr(const char* text)
{
    return QCoreApplication::translate("Slack", text);
}

// What Slack's error code means to the user, in one line.
QString describe(const QString& code, const std::optional<QString>& needed)
{
    // The five codes that mean the token no longer works all lead to the same advice. Any code not
    // listed here is shown verbatim in the last line.
    if (code == QLatin1String("invalid_auth") || code == QLatin1String("not_authed") ||
        code == QLatin1String("token_revoked") || code == QLatin1String("token_expired") ||
        code == QLatin1String("account_inactive"))
        return tr("Slack no longer accepts Ledgerly's token (%1): connect Slack again.").arg(code);
    if (code == QLatin1String("missing_scope"))
        return needed ? tr("Slack's token lacks the scope %1: add it to your Slack app, then connect Slack again.")
                            .arg(*needed)
                      : tr("Slack's token lacks a scope this needs: check your Slack app's scopes, then connect "
                           "Slack again.");
    if (code == QLatin1String("channel_not_found"))
        return tr("Slack does not know that channel, or it is not visible to you: pick another.");
    if (code == QLatin1String("is_archived"))
        return tr("That Slack channel is archived: pick another.");
    if (code == QLatin1String("not_in_channel"))
        return tr("You are not a member of that Slack channel: join it in Slack, or pick another.");
    if (code == QLatin1String("ratelimited"))
        return tr("Slack's rate limit is used up: wait a minute, then try again.");
    return tr("Slack refused the request: %1.").arg(code);
}

// root names the JSON document's top for JsonRecordReader; every decoder here passes "answer".
template <typename T>
Result<T> decode(const QByteArray& body, const char* root)
{
    return JsonRecordReader::decode<T>(service, body, QString::fromLatin1(root));
}

} // namespace

// Returns the first non-blank candidate, trimmed: profile display_name, then profile real_name,
// then real_name, then name. If all are blank or missing it returns the ID. For example, a
// display_name of "  " and a real_name of "Ana Lima" give "Ana Lima".
QString User::shownName() const
{
    for (const std::optional<QString>& candidate :
         {profile ? profile->display_name : std::nullopt, profile ? profile->real_name : std::nullopt, real_name, name})
        if (candidate && !candidate->trimmed().isEmpty())
            return candidate->trimmed();
    return id;
}

// Parses Slack's "seconds.fraction" ts into a UTC moment at millisecond precision. For example,
// "1709650000.123456" has the fraction "123456", which is cut to 123 ms, and the fraction "5" is
// padded to "5000" and cut to 500 ms. Negative seconds, an empty or non-numeric fraction, and a
// fraction over 9 digits give nullopt.
std::optional<QDateTime> momentOf(const QString& ts)
{
    const qsizetype dot = ts.indexOf(QLatin1Char('.'));
    bool isNumber = false;
    const qint64 seconds = (dot < 0 ? ts : ts.left(dot)).toLongLong(&isNumber);
    if (!isNumber || seconds < 0)
        return std::nullopt;
    qint64 millis = 0;
    if (dot >= 0) {
        const QString fraction = ts.mid(dot + 1);
        bool fractionIsNumber = false;
        (void)fraction.toULongLong(&fractionIsNumber);
        if (!fractionIsNumber || fraction.size() > 9)
            return std::nullopt;
        millis = (fraction + QStringLiteral("000")).left(3).toLongLong();
    }
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + millis, Qt::UTC);
}

// Three outcomes: a failure when the body does not decode as an envelope, an empty optional when
// ok is true, and the described message when it is false. A refusal without an error code is
// described as "unknown_error".
Result<std::optional<QString>> envelopeFailure(const QByteArray& body)
{
    Result<Envelope> envelope = decode<Envelope>(body, "answer");
    if (envelope.isFailure())
        return envelope.error();
    if (envelope.value().ok)
        return std::optional<QString>();
    return std::optional<QString>(
        describe(envelope.value().error.value_or(QStringLiteral("unknown_error")), envelope.value().needed));
}

Result<SearchPage> decodeSearchPage(const QByteArray& body)
{
    return decode<SearchPage>(body, "answer");
}

Result<User> decodeUser(const QByteArray& body)
{
    Result<UserAnswer> answer = decode<UserAnswer>(body, "answer");
    if (answer.isFailure())
        return answer.error();
    return std::move(answer.value().user);
}

Result<QList<QString>> decodeMembers(const QByteArray& body)
{
    Result<MembersAnswer> answer = decode<MembersAnswer>(body, "answer");
    if (answer.isFailure())
        return answer.error();
    return std::move(answer.value().members);
}

// Without response_metadata or its next_cursor, the cursor stays empty, which ends
// fetchChannelsFrom's walk.
Result<ConversationPage> decodeConversations(const QByteArray& body)
{
    Result<ConversationsAnswer> answer = decode<ConversationsAnswer>(body, "answer");
    if (answer.isFailure())
        return answer.error();
    ConversationPage page;
    page.channels = std::move(answer.value().channels);
    if (answer.value().response_metadata)
        page.nextCursor = answer.value().response_metadata->next_cursor.value_or(QString());
    return page;
}

Result<Posted> decodePosted(const QByteArray& body)
{
    return decode<Posted>(body, "answer");
}

// Only the permalink string is returned. postMessage checks its scheme.
Result<QString> decodePermalink(const QByteArray& body)
{
    Result<PermalinkAnswer> answer = decode<PermalinkAnswer>(body, "answer");
    if (answer.isFailure())
        return answer.error();
    return std::move(answer.value().permalink);
}

Result<Identity> decodeIdentity(const QByteArray& body)
{
    return decode<Identity>(body, "answer");
}

} // namespace SlackRecords

} // namespace ledgerly
