#pragma once

#include "integrations/Integration.h"

namespace ledgerly {

class EventConfiguration;

// GitHub: pull requests opened, closed and reviewed, and merge commits pushed, through GitHub's REST API.
class GithubIntegration final : public Integration
{
    Q_OBJECT
public:
    explicit GithubIntegration(const InfoDictionary& info, QObject* parent = nullptr);

    static Parameters parameters();

    // The six rules, each one instance for the whole program, created on first use (thread-safe).
    static EventConfiguration& openedPR();
    static EventConfiguration& closedPR();
    static EventConfiguration& approvedPR();
    static EventConfiguration& discussedPR();
    static EventConfiguration& rejectedPR();
    static EventConfiguration& pushedCommit();

    // Asks for GitHub's version-3 JSON on every request.
    QNetworkRequest makeRequest(const QUrl& url) const override;
};

} // namespace ledgerly
