/*
 * Pulls a day's Slack activity into journal entries and posts text to a channel. Most requests go
 * through fetchSlack, which fails any answer whose envelope says "ok": false. A pull chains
 * fetchMatches (the first search page, then all further pages at once, each kept to the local
 * day), then conversations.members for each direct message or group among the matches, then
 * users.info for each member who is not the user, and then makeEventData. That method groups the
 * matches by conversation and applies the two event rules. connectWithToken and postMessage post
 * through the OAuth2 client themselves, and fetchChannelsFrom follows the channel list cursor by
 * cursor.
 */
#include "integrations/SlackIntegration.h"

#include "core/GuiThread.h"
#include "integrations/DayWindow.h"
#include "integrations/EventConfiguration.h"
#include "integrations/EventLabels.h"
#include "platform/oauth2/OAuth2Client.h"
#include "platform/oauth2/TokenSet.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <vector>

namespace ledgerly {

using namespace SlackRecords;

namespace {

// search.messages hands out at most 100 matches a page and 100 pages.
constexpr int perPage = 100;
// With perPage this caps a day's search at 10,000 matches: pages past the 100th are never
// requested, even when paging reports more.
constexpr int maxPages = 100;

// A direct message (is_im) or a group direct message (is_mpim). A missing flag counts as false, so
// a match whose channel carries neither flag is treated as a channel.
bool isConversationWithPeople(const Channel& channel)
{
    return channel.is_im.value_or(false) || channel.is_mpim.value_or(false);
}

// "Ana", "Ana and Bo", "Ana, Bo and Cy".
QString joinedNames(const QStringList& names)
{
    // With no names, value(0) gives an empty string, and with one name it gives the name itself.
    // For {Ana, Bo, Cy}, mid(0, 2) joins to "Ana, Bo", and then " and Cy" is added.
    if (names.size() < 2)
        return names.value(0);
    return QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")) +
           QCoreApplication::translate("Slack", " and ") + names.last();
}

} // namespace

// The rules' order matters, because makeEventData picks index 0 for a channel and index 1 for a
// conversation with people. Each pattern takes the whole value as a named group, and the rule's
// text refers to that group.
SlackIntegration::SlackIntegration(const ClientConfig& info, const OAuth2Services& services, QObject* parent)
    : Integration(parameters(), info, services, parent)
{
    setEventConfigurationList({
        new EventConfiguration(QStringLiteral("Discussed in Channel"), QStringLiteral("channel"),
                               QStringLiteral("(?<channel>.*)"), QStringLiteral("Discussed in $channel"), this),
        new EventConfiguration(QStringLiteral("Talked With"), QStringLiteral("people"), QStringLiteral("(?<people>.*)"),
                               QStringLiteral("Talked with $people"), this),
    });
}

// Pulls still pending are cancelled first, because their continuations capture this.
SlackIntegration::~SlackIntegration()
{
    cancelPulls();
}

// The static description the base constructor receives: the API and OAuth endpoints, the
// user-token scopes the pull and posting need, and the client secret sent in the request body.
Integration::Parameters SlackIntegration::parameters()
{
    Parameters p;
    p.name = QStringLiteral("Slack");
    p.baseURL = QStringLiteral("https://slack.com/api");
    p.authorizeURL = QStringLiteral("https://slack.com/oauth/v2/authorize");
    p.tokenURL = QStringLiteral("https://slack.com/api/oauth.v2.access");
    p.secretInBody = true;
    // These are the same seven scopes tokenSteps tells the user to add, so a change here needs the
    // same change in that text.
    p.scopes = {QStringLiteral("search:read"), QStringLiteral("users:read"), QStringLiteral("channels:read"),
                QStringLiteral("groups:read"), QStringLiteral("im:read"),    QStringLiteral("mpim:read"),
                QStringLiteral("chat:write")};
    // Slack answers 429 with Retry-After, and no headers of a remaining count.
    p.rateLimits = {{}, {}, {}, 60};
    // Slack takes only https redirect addresses, which a desktop app cannot serve: the user's own app's token.
    p.tokenSteps = tr("Make a Slack app of your own at api.slack.com/apps (From scratch, in your workspace). Under "
                      "OAuth & Permissions add the User Token Scopes search:read, users:read, channels:read, "
                      "groups:read, im:read, mpim:read and chat:write, install the app to your workspace, and paste "
                      "its User OAuth Token (xoxp-…) here. Ledgerly keeps it in your keyring only.");
    return p;
}

// The page number starts at 1: fetchMatches asks for page 1, and then for pages 2 up to the
// reported page count. The dates come from widenedDates under the keys "after" and "before", and a
// missing key leaves an empty string in the query.
QMap<QString, QString> SlackIntegration::searchParameters(const DayKey& day, int page)
{
    // Slack filters by calendar dates of its own, exclusive on both ends: widened, then kept to the local day.
    const QMap<QString, QString> dates = DayWindow::widenedDates(day);
    return {{QStringLiteral("query"),
             QStringLiteral("from:me after:%1 before:%2")
                 .arg(dates.value(QStringLiteral("after")), dates.value(QStringLiteral("before")))},
            {QStringLiteral("count"), QString::number(perPage)},
            {QStringLiteral("page"), QString::number(page)},
            {QStringLiteral("sort"), QStringLiteral("timestamp")},
            {QStringLiteral("sort_dir"), QStringLiteral("asc")}};
}

// There are three outcomes. A body that is not an envelope fails with the decoder's error. An
// envelope with "ok": false fails with describe's one line. Any other body is returned unchanged,
// for the caller's own decoder to read.
Future<QByteArray> SlackIntegration::fetchSlack(const QString& method, const QMap<QString, QString>& parameters) const
{
    return fetchServiceBody(method, parameters).map([](QByteArray body) -> Result<QByteArray> {
        // An outer failure means the body could not be read as an envelope; an inner value means
        // Slack refused.
        Result<std::optional<QString>> failure = envelopeFailure(body);
        if (failure.isFailure())
            return failure.error();
        if (failure.value())
            return Error(*failure.value());
        return body;
    });
}

Future<QList<Match>> SlackIntegration::fetchMatches(const DayKey& day) const
{
    // Decodes one page and drops each match whose ts does not parse or whose moment's dayStart is
    // not day, which narrows the widened search back to the local day. The paging block is left as
    // Slack sent it, so the page count still describes the unfiltered search.
    const auto ofDay = [day](const QByteArray& body) -> Result<SearchPage> {
        Result<SearchPage> page = decodeSearchPage(body);
        if (page.isFailure())
            return page.error();
        page.value().messages.matches.removeIf([&day](const Match& match) {
            const std::optional<QDateTime> moment = momentOf(match.ts);
            return !moment || dayStart(*moment) != day;
        });
        return page;
    };
    return fetchSlack(QStringLiteral("search.messages"), searchParameters(day, 1))
        .flatMap(pullToken(), [this, day, ofDay](QByteArray body) -> Future<QList<Match>> {
            Result<SearchPage> first = ofDay(body);
            if (first.isFailure())
                return Future<QList<Match>>::fromError(first.error());
            // A first page without paging is taken as the only page. For example, pages = 3
            // requests pages 2 and 3, while pages = 250 stops at page 100.
            const qint64 pages = first.value().messages.paging ? first.value().messages.paging->pages : 1;
            std::vector<Future<QList<Match>>> rest;
            for (int page = 2; page <= std::min<qint64>(pages, maxPages); ++page)
                rest.push_back(fetchSlack(QStringLiteral("search.messages"), searchParameters(day, page))
                                   .map([ofDay](QByteArray answer) -> Result<QList<Match>> {
                                       Result<SearchPage> decoded = ofDay(answer);
                                       if (decoded.isFailure())
                                           return decoded.error();
                                       return std::move(decoded.value().messages.matches);
                                   }));
            // The first page's matches come first, followed by each further page's matches in the
            // order of the vector whenAll yields. makeEventData orders conversations by their
            // first appearance in this list.
            return Future<QList<Match>>::whenAll(std::move(rest))
                .map([firstPage = std::move(first.value().messages.matches)](std::vector<QList<Match>> pages) {
                    QList<Match> all = firstPage;
                    for (QList<Match>& page : pages)
                        all.append(std::move(page));
                    return all;
                });
        });
}

Future<QList<EventData>> SlackIntegration::pullEvents(const DayKey& day)
{
    // The matches and the people of each conversation with people, by its ID.
    using Fetched = std::pair<QList<Match>, Members>;
    const CancellationToken& token = pullToken();
    return fetchMatches(day)
        .flatMap(token,
                 [this](QList<Match> matches) -> Future<Fetched> {
                     // The people of each direct message and group of the day.
                     QStringList conversations;
                     // Each conversation ID is listed once, in order of its first match, so
                     // conversations.members is asked once per conversation. Channels are left
                     // out, because their entry counts messages, not people.
                     for (const Match& match : matches) {
                         if (isConversationWithPeople(match.channel) && !conversations.contains(match.channel.id))
                             conversations << match.channel.id;
                     }
                     std::vector<Future<std::pair<QString, QList<QString>>>> requests;
                     for (const QString& id : conversations)
                         requests.push_back(
                             fetchSlack(QStringLiteral("conversations.members"), {{QStringLiteral("channel"), id}})
                                 .map([id](QByteArray body) -> Result<std::pair<QString, QList<QString>>> {
                                     Result<QList<QString>> members = decodeMembers(body);
                                     if (members.isFailure())
                                         return members.error();
                                     // The ID travels with its member list, so the answers can be
                                     // keyed by conversation.
                                     return std::pair(id, std::move(members).value());
                                 }));
                     return Future<std::pair<QString, QList<QString>>>::whenAll(std::move(requests))
                         .map([matches](std::vector<std::pair<QString, QList<QString>>> answers) {
                             Members byConversation;
                             for (auto& [id, members] : answers)
                                 byConversation.insert(id, std::move(members));
                             // When the day had no conversation with people, the requests are
                             // empty and the Members map stays empty.
                             return Fetched{matches, std::move(byConversation)};
                         });
                 })
        .flatMap(token, [this](Fetched fetched) -> Future<QList<EventData>> {
            // The user's own ID is on their messages: everyone else in the conversations is named.
            QSet<QString> me;
            // The search was "from:me", so every user field on a match is taken as the user's own
            // ID.
            for (const Match& match : std::as_const(fetched.first)) {
                if (match.user)
                    me.insert(*match.user);
            }
            QStringList people;
            // Each other member is listed once across all conversations, so users.info is asked
            // once per person, even when that person shares several groups with the user.
            for (const QList<QString>& members : std::as_const(fetched.second)) {
                for (const QString& member : members) {
                    if (!me.contains(member) && !people.contains(member))
                        people << member;
                }
            }
            std::vector<Future<User>> requests;
            for (const QString& person : std::as_const(people))
                requests.push_back(fetchSlack(QStringLiteral("users.info"), {{QStringLiteral("user"), person}})
                                       .map([](QByteArray body) { return decodeUser(body); }));
            return Future<User>::whenAll(std::move(requests))
                .map(pullToken(), [this, fetched, me](std::vector<User> users) {
                    // Keyed by user ID. makeEventData falls back to the bare ID for any member
                    // missing from this map.
                    Names names;
                    for (const User& user : users)
                        names.insert(user.id, user.shownName());
                    // A copy with the user removed from each member list. A conversation that held
                    // only the user ends up empty, and makeEventData skips it.
                    Members others = fetched.second;
                    for (QList<QString>& members : others)
                        members.removeIf([&me](const QString& member) { return me.contains(member); });
                    return makeEventData(fetched.first, others, names);
                });
        });
}

// Groups the matches by channel ID in order of first appearance, skipping those whose ts does not
// parse. It then makes one entry per conversation, whose value is the other members' names joined
// for a conversation with people, or "#name (N messages)" for a channel. The value goes through
// rule 1 or rule 0. A rule that yields no text drops that entry, and a rule that fails fails the
// whole result.
Result<QList<EventData>> SlackIntegration::makeEventData(const QList<Match>& matches, const Members& members,
                                                         const Names& names) const
{
    // The conversations in the order of their first message of the day.
    QList<QString> order;
    QHash<QString, QList<Match>> byConversation;
    for (const Match& match : matches) {
        // Unparsable moments are skipped here, so the dereferences of momentOf below always hold a
        // value.
        if (!momentOf(match.ts))
            continue;
        if (!byConversation.contains(match.channel.id))
            order << match.channel.id;
        byConversation[match.channel.id].append(match);
    }
    QList<EventData> made;
    for (const QString& id : std::as_const(order)) {
        const QList<Match>& messages = byConversation.value(id);
        // The entry's moment is the earliest of the conversation's messages, whatever order they
        // arrived in.
        QDateTime first = *momentOf(messages.first().ts);
        for (const Match& message : messages)
            first = std::min(first, *momentOf(message.ts));
        // The name and the kind of conversation come from the first message's channel record.
        const Channel& channel = messages.first().channel;
        const bool withPeople = isConversationWithPeople(channel);
        QString value;
        if (withPeople) {
            QStringList shown;
            for (const QString& member : members.value(id))
                shown << names.value(member, member);
            // A conversation whose member list is missing, or held only the user, gives no entry.
            if (shown.isEmpty())
                continue;
            value = joinedNames(shown);
        } else {
            // For example, 7 messages in a channel named backend give "#backend (7 messages)". A
            // channel without a name shows its ID after the #.
            const QString count = messages.size() == 1
                                      ? QCoreApplication::translate("Slack", "1 message")
                                      : QCoreApplication::translate("Slack", "%1 messages").arg(messages.size());
            value = QStringLiteral("#%1 (%2)").arg(channel.name.value_or(id), count);
        }
        // Index 1 is the "Talked With" rule and index 0 is "Discussed in Channel", as the
        // constructor sets them.
        Result<std::optional<QString>> text = eventConfigurationList().at(withPeople ? 1 : 0)->apply(value);
        if (text.isFailure())
            return text.error();
        // The rule gave no text for this value, so this conversation has no entry.
        if (!text.value())
            continue;
        EventData data;
        // The label joins the conversation ID and the day of its first message, so a conversation
        // gives one label per day.
        data.label = QStringLiteral("Slack(Conversation#") + id + QLatin1Char('@') + EventLabels::labelDay(first) +
                     QLatin1Char(')');
        data.text = *text.value();
        data.date = first;
        data.refreshes = true;
        made.append(std::move(data));
    }
    return made;
}

// Rejects plainly wrong pastes at once. It then calls auth.test with the pasted token in a form
// body. On success it installs the token on the client and completes with "user in team", or with
// the user alone when there is no team.
Future<QString> SlackIntegration::connectWithToken(const QString& pasted)
{
    const QString token = pasted.trimmed();
    // The bot-token check comes before the general one, so a bot token gets its own message.
    if (token.startsWith(QLatin1String("xoxb-")))
        return Future<QString>::fromError(Error(tr("That is a bot token (xoxb-…): paste the app's User OAuth Token "
                                                   "(xoxp-…), which reads and posts as you.")));
    // Whitespace left after trimming means the paste is not a single token, for example two tokens
    // pasted together.
    if (!token.startsWith(QLatin1String("xoxp-")) || token.contains(QRegularExpression(QStringLiteral("\\s"))))
        return Future<QString>::fromError(
            Error(tr("That is not a Slack user token: it starts with xoxp- (OAuth & Permissions of your app).")));
    // The clock and rate-limit style are taken now, for use inside the network callback. self lets
    // the GUI-thread step see whether the integration is gone.
    const Clock* now = &clock();
    const ServiceAnswers::RateLimitStyle limits = rateLimits();
    QPointer<SlackIntegration> self(this);
    return Future<QString>([this, self, token, now, limits](Future<QString>::Completion completion) {
        // The token goes in the body, as Slack allows: the client signs with the kept token only.
        QNetworkRequest request = makeRequest(requestURL(QStringLiteral("auth.test")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        const QByteArray body = "token=" + QUrl::toPercentEncoding(token);
        client()->post(
            request, body, [self, token, now, limits, completion = std::move(completion)](OAuth2Response response) {
                if (response.error()) {
                    completion(*response.error());
                    return;
                }
                // The same checks as fetchSlack, made by hand because this request carries its own
                // token in the body. First the HTTP answer is checked through
                // ServiceAnswers::body, then Slack's envelope.
                Result<QByteArray> answer = ServiceAnswers::body(response, limits, now->currentDateTime());
                if (answer.isSuccess()) {
                    if (Result<std::optional<QString>> failure = envelopeFailure(answer.value()); failure.isFailure())
                        answer = failure.error();
                    else if (failure.value())
                        answer = Error(*failure.value());
                }
                Result<Identity> identity =
                    answer.isSuccess() ? decodeIdentity(answer.value()) : Result<Identity>(answer.error());
                if (identity.isFailure()) {
                    completion(identity.error());
                    return;
                }
                // Kept on the GUI thread, where the client lives; the completion's own hand-over to
                // the GUI thread comes after it.
                GuiThread::async([self, token] {
                    // If the integration was destroyed meanwhile, the checked token is not
                    // installed.
                    if (!self)
                        return;
                    TokenSet tokens;
                    tokens.accessToken = token;
                    self->client()->reinstateTokens(tokens);
                });
                const Identity& who = identity.value();
                // For example, user "ana" with team "Acme" gives "ana in Acme". Without a user
                // name, user_id stands in.
                completion(who.team ? tr("%1 in %2").arg(who.user.value_or(who.user_id), *who.team)
                                    : who.user.value_or(who.user_id));
            });
    });
}

// Walks every page from an empty cursor, then drops the channels flagged archived and sorts the
// rest by name.
Future<QList<Conversation>> SlackIntegration::memberChannels() const
{
    return fetchChannelsFrom(QString(), {}).map([](QList<Conversation> channels) {
        channels.removeIf([](const Conversation& channel) { return channel.is_archived.value_or(false); });
        std::sort(channels.begin(), channels.end(),
                  [](const Conversation& a, const Conversation& b) { return a.name < b.name; });
        return channels;
    });
}

// Recursive: each call fetches one page of up to 200 channels and appends it to before. It then
// calls itself with the next cursor until that cursor is empty or repeats. The first call passes
// an empty cursor, which leaves the parameter out.
Future<QList<Conversation>> SlackIntegration::fetchChannelsFrom(const QString& cursor, QList<Conversation> before) const
{
    QMap<QString, QString> parameters{{QStringLiteral("types"), QStringLiteral("public_channel,private_channel")},
                                      {QStringLiteral("exclude_archived"), QStringLiteral("true")},
                                      {QStringLiteral("limit"), QStringLiteral("200")}};
    if (!cursor.isEmpty())
        parameters.insert(QStringLiteral("cursor"), cursor);
    return fetchSlack(QStringLiteral("users.conversations"), parameters)
        .flatMap(pullToken(),
                 [this, cursor, before = std::move(before)](QByteArray body) -> Future<QList<Conversation>> {
                     Result<ConversationPage> page = decodeConversations(body);
                     if (page.isFailure())
                         return Future<QList<Conversation>>::fromError(page.error());
                     QList<Conversation> all = before;
                     all.append(page.value().channels);
                     // A cursor that does not move on would go round for ever.
                     if (page.value().nextCursor.isEmpty() || page.value().nextCursor == cursor)
                         return Future<QList<Conversation>>::fromValue(std::move(all));
                     return fetchChannelsFrom(page.value().nextCursor, std::move(all));
                 });
}

// Two steps. First chat.postMessage with a JSON body, checked the way fetchSlack checks answers; a
// failure here fails the result. Then chat.getPermalink for the posted message, whose failure only
// leaves the link empty.
Future<SlackIntegration::Sent> SlackIntegration::postMessage(const QString& channel, const QString& text) const
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("channel"), channel},
                                                      {QStringLiteral("text"), text},
                                                      // Plain names in the text stay words, never mentions.
                                                      {QStringLiteral("link_names"), false},
                                                      {QStringLiteral("parse"), QStringLiteral("none")},
                                                      {QStringLiteral("unfurl_links"), false},
                                                      {QStringLiteral("unfurl_media"), false}})
                                .toJson(QJsonDocument::Compact);
    const Clock* now = &clock();
    const ServiceAnswers::RateLimitStyle limits = rateLimits();
    // Built by hand because the body is JSON, not the query parameters fetchSlack sends.
    auto posted = Future<QByteArray>([this, body, now, limits](Future<QByteArray>::Completion completion) {
        QNetworkRequest request = makeRequest(requestURL(QStringLiteral("chat.postMessage")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
        client()->post(request, body, [now, limits, completion = std::move(completion)](OAuth2Response response) {
            if (response.error()) {
                completion(*response.error());
                return;
            }
            Result<QByteArray> answer = ServiceAnswers::body(response, limits, now->currentDateTime());
            if (answer.isFailure()) {
                completion(answer.error());
                return;
            }
            Result<std::optional<QString>> failure = envelopeFailure(answer.value());
            if (failure.isFailure())
                completion(failure.error());
            else if (failure.value())
                completion(Error(*failure.value()));
            else
                completion(std::move(answer).value());
        });
    });
    return posted.flatMap(pullToken(), [this](QByteArray answer) -> Future<Sent> {
        Result<Posted> sent = decodePosted(answer);
        if (sent.isFailure())
            return Future<Sent>::fromError(sent.error());
        const Posted where = sent.value();
        // The message is posted: a link that cannot be had costs only the link.
        return Future<Sent>([this, where](Future<Sent>::Completion completion) {
            fetchSlack(QStringLiteral("chat.getPermalink"),
                       {{QStringLiteral("channel"), where.channel}, {QStringLiteral("message_ts"), where.ts}})
                .observe([where, completion = std::move(completion)](Result<QByteArray> body) {
                    QUrl link;
                    if (body.isSuccess()) {
                        if (Result<QString> permalink = decodePermalink(body.value()); permalink.isSuccess())
                            link = QUrl(permalink.value(), QUrl::StrictMode);
                    }
                    // Only http and https links are kept. A failed lookup, an undecodable answer
                    // or any other scheme leaves permalink empty.
                    if (link.scheme() != QLatin1String("https") && link.scheme() != QLatin1String("http"))
                        link = QUrl();
                    // The channel is the one Slack reported in its answer, not the one passed in.
                    completion(Sent{where.channel, link});
                });
        });
    });
}

} // namespace ledgerly
