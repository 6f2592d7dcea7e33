#include "views/IntegrationView.h"

#include "integrations/Integration.h"
#include "journal/AlertContext.h"
#include "platform/NotificationCenter.h"
#include "platform/oauth2/OAuth2Client.h"
#include "platform/oauth2/OAuth2Error.h"
#include "views/IconButton.h"
#include "views/VisibilityStyle.h"
#include "views/theme/Constants.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ledgerly {

IntegrationView::IntegrationView(Integration* integration, AlertContext* alertContext, QWidget* parent)
    : QWidget(parent)
    , m_integration(integration)
    , m_alertContext(alertContext)
    , m_name(new QLabel(integration->name(), this))
    , m_button(new IconButton(QStringLiteral("Gears Colour"),
                              QSize(Constants::smallIconWidth, Constants::smallIconHeight), 1, this))
{
    Q_ASSERT(integration && alertContext);
    setObjectName(QStringLiteral("integrationView ") + integration->name());
    setMinimumHeight(Constants::smallIconHeight);
    m_name->setObjectName(QStringLiteral("integrationName"));
    m_name->setTextFormat(Qt::PlainText);
    m_button->setObjectName(QStringLiteral("integrationButton"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    row->addStretch();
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
    connect(m_integration->client(), &OAuth2Client::isAuthorizingChanged, this, &IntegrationView::update);
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, &IntegrationView::handleRedirect);
    update();
}

void IntegrationView::update()
{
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

QString IntegrationView::lastPathComponent(const QUrl& url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void IntegrationView::handleRedirect(const QString& name, const QVariant& object)
{
    // Only a URL counts: its text, or anything else, is not a redirect.
    if (name != QLatin1String(OAuth2Notification) || object.metaType() != QMetaType::fromType<QUrl>())
        return;
    const QUrl url = object.toUrl();
    if (lastPathComponent(url) != m_integration->name())
        return;
    const Result<void> handled = m_integration->client()->handleRedirectUrl(url);
    // An address without the sign-in's state may come from any program: the client ignored it, and so does the
    // user's view, while the sign-in waits on.
    if (handled.isFailure() && handled.error().code() != OAuth2Error::StateMismatch)
        m_alertContext->setMessage(tr("Authorization failed during redirect handling: ") + handled.error().message());
}

} // namespace ledgerly
