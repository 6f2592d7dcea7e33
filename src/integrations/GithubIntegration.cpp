#include "integrations/GithubIntegration.h"

#include "integrations/EventConfiguration.h"

namespace ledgerly {

Integration::Parameters GithubIntegration::parameters()
{
    Parameters p;
    p.name = QStringLiteral("GitHub");
    p.baseURL = QStringLiteral("https://api.github.com");
    p.authorizeURL = QStringLiteral("https://github.com/login/oauth/authorize");
    p.tokenURL = QStringLiteral("https://github.com/login/oauth/access_token");
    p.scopes = {QStringLiteral("user"), QStringLiteral("repo")};
    p.secretInBody = true;
    return p;
}

EventConfiguration& GithubIntegration::openedPR()
{
    static EventConfiguration rule(QStringLiteral("Opened PR"), QStringLiteral("title"), QStringLiteral("(?<title>.*)"),
                                   QStringLiteral("Opened $title"));
    return rule;
}

EventConfiguration& GithubIntegration::closedPR()
{
    static EventConfiguration rule(QStringLiteral("Closed PR"), QStringLiteral("title"), QStringLiteral("(?<title>.*)"),
                                   QStringLiteral("Closed $title"));
    return rule;
}

EventConfiguration& GithubIntegration::approvedPR()
{
    static EventConfiguration rule(QStringLiteral("Approved PR"), QStringLiteral("title"),
                                   QStringLiteral("(?<title>.*)"), QStringLiteral("Approved $title"));
    return rule;
}

EventConfiguration& GithubIntegration::discussedPR()
{
    static EventConfiguration rule(QStringLiteral("Discussed PR"), QStringLiteral("title"),
                                   QStringLiteral("(?<title>.*)"), QStringLiteral("Discussed $title"));
    return rule;
}

EventConfiguration& GithubIntegration::rejectedPR()
{
    static EventConfiguration rule(QStringLiteral("Rejected PR"), QStringLiteral("title"),
                                   QStringLiteral("(?<title>.*)"), QStringLiteral("Requested changes from $title"));
    return rule;
}

EventConfiguration& GithubIntegration::pushedCommit()
{
    static EventConfiguration rule(QStringLiteral("Pushed Commit"), QStringLiteral("message"),
                                   QStringLiteral("Merge pull request (?<prinfo>.*)"),
                                   QStringLiteral("Merged $prinfo"));
    return rule;
}

GithubIntegration::GithubIntegration(const InfoDictionary& info, QObject* parent)
    : Integration(parameters(), info, parent)
{
    setEventConfigurationList(
        {&openedPR(), &closedPR(), &approvedPR(), &discussedPR(), &rejectedPR(), &pushedCommit()});
}

QNetworkRequest GithubIntegration::makeRequest(const QUrl& url) const
{
    QNetworkRequest request = Integration::makeRequest(url);
    request.setRawHeader("Accept", "application/vnd.github.v3+json");
    return request;
}

} // namespace ledgerly
