/*
 * Binds the JiraRecords structs to Jira's JSON keys and decodes each kind of answer through
 * JsonRecordReader. Each decode passes the service name "Jira" and a root word, and that root word
 * starts every problem path. Most answers are read in one strict pass, so any misfit fails the
 * whole answer. Search pages are read in two steps: RawSearchPage keeps the issues as raw JSON
 * values, and then each issue is read by its own reader, so an issue that does not fit is only
 * named in SearchPage::unreadable. parseMoment rewrites Jira's colon-less offset before
 * InternetDateTime reads it.
 */
#include "integrations/JiraRecords.h"

#include "integrations/InternetDateTime.h"
#include "integrations/JsonRecordReader.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace ledgerly {

using namespace JiraRecords;

// Each key must match Jira's spelling exactly. A member declared std::optional may be missing or
// null, and every other member must be present and of its type, so a site without "url" fails the
// whole sites answer.
LEDGERLY_JSON_OBJECT(Site, jsonMember("id", &Site::id), jsonMember("url", &Site::url), jsonMember("name", &Site::name),
                     jsonMember("scopes", &Site::scopes))

LEDGERLY_JSON_OBJECT(Myself, jsonMember("accountId", &Myself::accountId), jsonMember("timeZone", &Myself::timeZone))

LEDGERLY_JSON_OBJECT(User, jsonMember("accountId", &User::accountId))

LEDGERLY_JSON_OBJECT(ChangeItem, jsonMember("field", &ChangeItem::field), jsonMember("fieldId", &ChangeItem::fieldId),
                     jsonMember("toString", &ChangeItem::toString))

LEDGERLY_JSON_OBJECT(History, jsonMember("id", &History::id), jsonMember("author", &History::author),
                     jsonMember("created", &History::created), jsonMember("items", &History::items))

LEDGERLY_JSON_OBJECT(Comment, jsonMember("id", &Comment::id), jsonMember("author", &Comment::author),
                     jsonMember("created", &Comment::created))

LEDGERLY_JSON_OBJECT(CommentPage, jsonMember("startAt", &CommentPage::startAt),
                     jsonMember("total", &CommentPage::total), jsonMember("comments", &CommentPage::comments))

LEDGERLY_JSON_OBJECT(Changelog, jsonMember("startAt", &Changelog::startAt), jsonMember("total", &Changelog::total),
                     jsonMember("histories", &Changelog::histories))

LEDGERLY_JSON_OBJECT(ChangelogPage, jsonMember("startAt", &ChangelogPage::startAt),
                     jsonMember("total", &ChangelogPage::total), jsonMember("values", &ChangelogPage::values))

LEDGERLY_JSON_OBJECT(IssueFields, jsonMember("summary", &IssueFields::summary),
                     jsonMember("created", &IssueFields::created), jsonMember("creator", &IssueFields::creator),
                     jsonMember("comment", &IssueFields::comment))

LEDGERLY_JSON_OBJECT(Issue, jsonMember("id", &Issue::id), jsonMember("key", &Issue::key),
                     jsonMember("fields", &Issue::fields), jsonMember("changelog", &Issue::changelog))

namespace {

// Goes into every error text as "Jira's answer could not be read: ...".
const QString service = QStringLiteral("Jira");

// The search page's own members; its issues are read one by one.
struct RawSearchPage
{
    // Kept as raw values, so reading the page itself never looks inside an issue.
    QList<QJsonValue> issues;
    std::optional<QString> nextPageToken;
    // A raw value rather than a bool, so a non-boolean isLast does not fail the page;
    // decodeSearchPage then falls back to the token.
    std::optional<QJsonValue> isLast;
};

} // namespace

LEDGERLY_JSON_OBJECT(RawSearchPage, jsonMember("issues", &RawSearchPage::issues),
                     jsonMember("nextPageToken", &RawSearchPage::nextPageToken),
                     jsonMember("isLast", &RawSearchPage::isLast))

namespace JiraRecords {

Result<QList<Site>> decodeSites(const QByteArray& body)
{
    return JsonRecordReader::decode<QList<Site>>(service, body, QStringLiteral("resources"));
}

Result<Myself> decodeMyself(const QByteArray& body)
{
    return JsonRecordReader::decode<Myself>(service, body, QStringLiteral("myself"));
}

Result<SearchPage> decodeSearchPage(const QByteArray& body)
{
    Result<RawSearchPage> raw = JsonRecordReader::decode<RawSearchPage>(service, body, QStringLiteral("search"));
    if (raw.isFailure())
        return raw.error();
    // Example: a page with no isLast and a nextPageToken of "abc" gives isLast false, and a page
    // with neither gives true.
    SearchPage page;
    page.nextPageToken = raw.value().nextPageToken;
    // Without isLast, the page is the last when it names no next one.
    page.isLast = raw.value().isLast && raw.value().isLast->isBool() ? raw.value().isLast->toBool()
                                                                     : !page.nextPageToken.has_value();
    const QList<QJsonValue>& issues = raw.value().issues;
    for (qsizetype i = 0; i < issues.size(); ++i) {
        // A fresh reader for each issue, so failed() reports only this issue's problem and an
        // earlier bad issue cannot reject a later good one.
        JsonRecordReader reader;
        const std::optional<Issue> issue =
            JsonRecord<Issue>::read(reader, issues.at(i), QStringLiteral("search.issues[%1]").arg(i));
        // The id goes into the addresses of the issue's longer lists: Jira's are numbers, anything else is refused.
        static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
        if (issue && !reader.failed() && number.match(issue->id).hasMatch()) {
            page.issues.append(*issue);
            continue;
        }
        // A non-object issue reads as an empty object here, so it gets a one-based fallback name,
        // as does an issue without a string key: the third issue would be "issue 3 of a page".
        const QJsonValue key = issues.at(i).toObject().value(QLatin1String("key"));
        page.unreadable.append(key.isString() ? key.toString() : QStringLiteral("issue %1 of a page").arg(i + 1));
    }
    return page;
}

Result<CommentPage> decodeCommentPage(const QByteArray& body)
{
    return JsonRecordReader::decode<CommentPage>(service, body, QStringLiteral("comments"));
}

Result<ChangelogPage> decodeChangelogPage(const QByteArray& body)
{
    return JsonRecordReader::decode<ChangelogPage>(service, body, QStringLiteral("changelog"));
}

std::optional<QDateTime> parseMoment(const QString& text)
{
    // "+0100" at the end becomes "+01:00"; everything else is read as RFC 3339 with a fraction.
    static const QRegularExpression compactOffset(QStringLiteral("([+-]\\d\\d)(\\d\\d)$"));
    // Example: text ending in "+0100" ends in "+01:00" afterwards, while text already ending in
    // "+01:00" or "Z" does not match the pattern and passes unchanged.
    QString written = text;
    written.replace(compactOffset, QStringLiteral("\\1:\\2"));
    return InternetDateTime::parseWithFraction(written);
}

} // namespace JiraRecords

} // namespace ledgerly
