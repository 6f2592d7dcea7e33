#include "views/IntegrationView.h"

#include "integrations/Integration.h"
#include "journal/AlertContext.h"
#include "platform/oauth2/OAuth2Client.h"
#include "views/IconButton.h"
#include "views/PullStatusLabel.h"
#include "views/SignInPanel.h"
#include "views/VisibilityStyle.h"
#include "views/theme/Constants.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace ledgerly {

IntegrationView::IntegrationView(Integration* integration, AlertContext* alertContext, QWidget* parent)
    : QWidget(parent)
    , m_integration(integration)
    , m_alertContext(alertContext)
    , m_name(new QLabel(integration->name(), this))
    , m_pullStatus(new PullStatusLabel(this))
    , m_signIn(new SignInPanel(integration->name(), integration->client(), this))
    , m_button(new IconButton(QStringLiteral("Gears Colour"),
                              QSize(Constants::smallIconWidth, Constants::smallIconHeight), 1, this))
{
    Q_ASSERT(integration && alertContext);
    setObjectName(QStringLiteral("integrationView ") + integration->name());
    setMinimumHeight(Constants::smallIconHeight);
    m_name->setObjectName(QStringLiteral("integrationName"));
    m_name->setTextFormat(Qt::PlainText);
    m_button->setObjectName(QStringLiteral("integrationButton"));

    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(0);
    names->addWidget(m_name);
    names->addWidget(m_pullStatus);
    names->addWidget(m_signIn);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The names take the room, so that a sign-in's line under them has the row's width.
    row->addLayout(names, 1);
    row->addSpacing(Constants::smallPadding);
    row->addWidget(m_button, 0, Qt::AlignVCenter);

    connect(m_button, &QAbstractButton::clicked, this, [this] {
        switch (m_integration->state()) {
        case Integration::State::Installed:
            Q_EMIT configureRequested(m_integration->name());
            break;
        case Integration::State::Available:
            authorise();
            break;
        case Integration::State::Upcoming:
            break;
        }
    });
    connect(m_integration, &Integration::stateChanged, this, &IntegrationView::update);
    connect(m_integration, &Integration::isInstalledChanged, this, &IntegrationView::update);
    connect(m_integration, &Integration::lastPullChanged, this, &IntegrationView::updatePullStatus);
    connect(m_integration->client(), &OAuth2Client::isAuthorizingChanged, this, [this](bool authorizing) {
        // The connect button is disabled while the sign-in runs: a keyboard user on it goes on in its line.
        const bool hadFocus = m_button->hasFocus();
        update();
        if (authorizing && hadFocus && m_signIn->isVisible())
            m_signIn->setFocus(Qt::TabFocusReason);
    });
    update();
}

void IntegrationView::updatePullStatus()
{
    // A signed-out integration's row no longer speaks of pulls.
    const bool installed = m_integration->state() == Integration::State::Installed;
    m_pullStatus->showPull(installed ? m_integration->lastPullEnd() : QDateTime(), m_integration->lastPullFailure());
}

void IntegrationView::update()
{
    updatePullStatus();
    const QString name = m_integration->name();
    switch (m_integration->state()) {
    case Integration::State::Installed:
        m_button->setImageName(QStringLiteral("Gears Colour"));
        m_button->setLabel(tr("Edit %1 rules").arg(name));
        m_button->setEnabled(true);
        VisibilityStyle::apply(m_button, false);
        break;
    case Integration::State::Available: {
        const bool authorising = m_integration->client()->isAuthorizing();
        m_button->setImageName(authorising ? QStringLiteral("Download") : QStringLiteral("Download Colour"));
        m_button->setLabel(authorising ? tr("Connecting %1…").arg(name) : tr("Connect %1").arg(name));
        m_button->setEnabled(!authorising);
        VisibilityStyle::apply(m_button, false);
        break;
    }
    case Integration::State::Upcoming:
        m_button->setLabel(QString());
        VisibilityStyle::apply(m_button, true);
        break;
    }
}

void IntegrationView::authorise()
{
    // The row may be gone by the time the browser comes back; the integration and the alert outlive it.
    Integration* integration = m_integration;
    QPointer<AlertContext> alertContext = m_alertContext;
    integration->client()->authorize([integration, alertContext](Result<QVariantMap> result) {
        if (result.isSuccess()) {
            integration->setInstalled(true);
            if (alertContext)
                alertContext->setMessage(tr("Congratulations! You're all set!"));
        } else if (alertContext) {
            alertContext->setMessage(tr("Authorization was canceled or went wrong: ") + result.error().message());
        }
    });
}

} // namespace ledgerly
