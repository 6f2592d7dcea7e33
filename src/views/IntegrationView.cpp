#include "views/IntegrationView.h"

#include "integrations/Integration.h"
#include "journal/AlertContext.h"
#include "platform/oauth2/OAuth2Client.h"
#include "views/ClientSetupForm.h"
#include "views/IconButton.h"
#include "views/PullStatusLabel.h"
#include "views/SignInPanel.h"
#include "views/TokenForm.h"
#include "views/VisibilityStyle.h"
#include "views/theme/Constants.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ledgerly {

IntegrationView::IntegrationView(Integration* integration, AlertContext* alertContext, QWidget* parent)
    : QWidget(parent)
    , m_integration(integration)
    , m_alertContext(alertContext)
    , m_name(new QLabel(integration->name(), this))
    , m_pullStatus(new PullStatusLabel(this))
    , m_signIn(new SignInPanel(integration->name(), integration->client(), this))
    , m_missing(new QLabel(this))
    , m_setupButton(new QPushButton(tr("Set up…"), this))
    , m_button(new IconButton(QStringLiteral("Gears Colour"),
                              QSize(Constants::smallIconWidth, Constants::smallIconHeight), 1, this))
{
    Q_ASSERT(integration && alertContext);
    setObjectName(QStringLiteral("integrationView ") + integration->name());
    setMinimumHeight(Constants::smallIconHeight);
    m_name->setObjectName(QStringLiteral("integrationName"));
    m_name->setTextFormat(Qt::PlainText);
    m_button->setObjectName(QStringLiteral("integrationButton"));
    m_missing->setObjectName(QStringLiteral("integrationMissing"));
    m_missing->setTextFormat(Qt::PlainText);
    m_missing->setWordWrap(true);
    m_setupButton->setObjectName(QStringLiteral("setUpButton"));
    m_setupButton->setAccessibleName(tr("Set up %1").arg(integration->name()));
    m_setupButton->setAutoDefault(false);

    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(0);
    names->addWidget(m_name);
    names->addWidget(m_pullStatus);
    names->addWidget(m_signIn);
    names->addWidget(m_missing);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The names take the room, so that a sign-in's line under them has the row's width.
    row->addLayout(names, 1);
    row->addSpacing(Constants::smallPadding);
    row->addWidget(m_setupButton, 0, Qt::AlignTop);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    m_names = names;

    connect(m_button, &QAbstractButton::clicked, this, [this] {
        switch (m_integration->state()) {
        case Integration::State::Installed:
            Q_EMIT configureRequested(m_integration->name());
            break;
        case Integration::State::Available:
            if (m_integration->tokenSteps().isEmpty())
                authorise();
            else
                showTokenForm();
            break;
        case Integration::State::Upcoming:
            break;
        }
    });
    connect(m_setupButton, &QPushButton::clicked, this, &IntegrationView::showSetup);
    connect(m_integration, &Integration::stateChanged, this, &IntegrationView::update);
    connect(m_integration, &Integration::isInstalledChanged, this, &IntegrationView::update);
    connect(m_integration, &Integration::clientSecretLookupChanged, this, &IntegrationView::update);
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
    // Only a service with steps to follow can be set up here; Slack waits for Ledgerly itself.
    const bool settable =
        m_integration->state() == Integration::State::Upcoming && !m_integration->setupSteps().isEmpty();
    m_missing->setText(settable ? missingText() : QString());
    m_missing->setVisible(settable && !(m_setup && m_setup->isVisible()));
    m_setupButton->setVisible(settable && !(m_setup && m_setup->isVisible()));
    if (!settable && m_setup)
        hideSetup();
    if (m_tokenForm && m_integration->state() != Integration::State::Available)
        hideTokenForm();
}

QString IntegrationView::missingText() const
{
    if (m_integration->isReadingClientSecret())
        return tr("Waiting for the keyring to give its client secret.");
    if (!m_integration->clientSecretProblem().isEmpty())
        return tr("Not set up: the keyring did not give its client secret (%1).")
            .arg(m_integration->clientSecretProblem());
    const QStringList missing = m_integration->missingClientKeys();
    const bool id = std::any_of(missing.cbegin(), missing.cend(),
                                [](const QString& key) { return key.endsWith(QLatin1String(" ID")); });
    const bool secret = std::any_of(missing.cbegin(), missing.cend(),
                                    [](const QString& key) { return key.endsWith(QLatin1String(" Secret")); });
    if (id && secret)
        return tr("Not set up: needs a client ID and secret of its own.");
    if (secret)
        return tr("Not set up: needs a client secret.");
    return tr("Not set up: needs a client ID of its own.");
}

void IntegrationView::showSetup()
{
    if (!m_setup) {
        m_setup = new ClientSetupForm(m_integration, this);
        m_names->addWidget(m_setup);
        connect(m_setup, &ClientSetupForm::cancelled, this, [this] {
            hideSetup();
            m_setupButton->setFocus(Qt::OtherFocusReason);
        });
        connect(m_setup, &ClientSetupForm::saved, this, [this](const ClientConfig& info) {
            m_integration->configure(info);
            update();
            if (m_integration->state() != Integration::State::Upcoming)
                m_button->setFocus(Qt::OtherFocusReason); // Connect comes next
        });
    }
    m_setup->show();
    m_missing->hide();
    m_setupButton->hide();
    m_setup->setFocus(Qt::OtherFocusReason);
}

void IntegrationView::showTokenForm()
{
    if (!m_tokenForm) {
        m_tokenForm = new TokenForm(m_integration, this);
        m_names->addWidget(m_tokenForm);
        connect(m_tokenForm, &TokenForm::cancelled, this, [this] {
            hideTokenForm();
            m_button->setFocus(Qt::OtherFocusReason);
        });
        connect(m_tokenForm, &TokenForm::connected, this, [this](const QString& account) {
            hideTokenForm();
            if (m_alertContext)
                m_alertContext->setMessage(tr("Connected to %1 as %2.").arg(m_integration->name(), account));
        });
    }
    m_tokenForm->show();
    m_tokenForm->setFocus(Qt::OtherFocusReason);
}

void IntegrationView::hideTokenForm()
{
    // The row hides it as soon as the token installs the service, before the form says it is done.
    if (!m_tokenForm)
        return;
    // Gone rather than hidden: a token typed and left stays in no widget.
    m_tokenForm->deleteLater();
    m_tokenForm = nullptr;
}

void IntegrationView::hideSetup()
{
    // Gone rather than hidden: a secret typed and left stays in no widget.
    m_setup->deleteLater();
    m_setup = nullptr;
    update();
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
