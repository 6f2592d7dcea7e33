#include "integrations/ServicePage.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace ledgerly {

namespace {

std::optional<int> pageNumber(const QString& text)
{
    bool isNumber = false;
    const int number = text.trimmed().toInt(&isNumber);
    return isNumber && number > 0 ? std::optional<int>(number) : std::nullopt;
}

// The "page" of the rel="next" address of a Link header (RFC 8288).
std::optional<int> nextFromLink(const QByteArray& link)
{
    static const QRegularExpression item(QStringLiteral(R"(<([^>]*)>\s*((?:;[^,]*)*))"));
    static const QRegularExpression next(QStringLiteral(R"(;\s*rel\s*=\s*"?([^";]*\s)?next(\s[^";]*)?"?)"));
    QRegularExpressionMatchIterator it = item.globalMatch(QString::fromLatin1(link));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!next.match(match.captured(2)).hasMatch())
            continue;
        return pageNumber(QUrlQuery(QUrl(match.captured(1)).query()).queryItemValue(QStringLiteral("page")));
    }
    return std::nullopt;
}

} // namespace

ServicePage ServicePage::read(const OAuth2Response& response, QByteArray body)
{
    ServicePage page;
    page.body = std::move(body);
    const QByteArray next = response.header("X-Next-Page").trimmed();
    page.nextPage = next.isEmpty() ? nextFromLink(response.header("Link")) : pageNumber(QString::fromLatin1(next));
    page.totalPages = pageNumber(QString::fromLatin1(response.header("X-Total-Pages")));
    return page;
}

} // namespace ledgerly
