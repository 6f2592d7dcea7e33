#include "views/SignInPanel.h"

#include "platform/oauth2/OAuth2Client.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgerly {

SignInPanel::SignInPanel(const QString& service, OAuth2Client* client, QWidget* parent)
    : QWidget(parent)
    , m_service(service)
    , m_client(client)
    , m_message(new QLabel(this))
    , m_address(new QLineEdit(this))
    , m_copy(new QPushButton(tr("Copy address"), this))
    , m_cancel(new QPushButton(tr("Cancel"), this))
{
    Q_ASSERT(client);
    setObjectName(QStringLiteral("signInPanel"));
    m_message->setObjectName(QStringLiteral("signInMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    // Read-only but focusable and selectable, so that the address can be read, selected and copied by any means.
    m_address->setObjectName(QStringLiteral("signInAddress"));
    m_address->setReadOnly(true);
    m_address->setAccessibleName(tr("Sign-in address for %1").arg(service));
    m_copy->setObjectName(QStringLiteral("copySignInAddress"));
    m_copy->setAccessibleName(tr("Copy the sign-in address for %1").arg(service));
    m_cancel->setObjectName(QStringLiteral("cancelSignIn"));
    m_cancel->setAccessibleName(tr("Cancel the sign-in to %1").arg(service));
    for (QPushButton* button : {m_copy, m_cancel})
        button->setAutoDefault(false);

    auto* addressRow = new QHBoxLayout;
    addressRow->setContentsMargins(0, 0, 0, 0);
    addressRow->addWidget(m_address, 1);
    addressRow->addWidget(m_copy);
    addressRow->addWidget(m_cancel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_message);
    column->addLayout(addressRow);

    connect(m_copy, &QPushButton::clicked, this, &SignInPanel::copyAddress);
    connect(m_cancel, &QPushButton::clicked, this, &SignInPanel::cancel);
    connect(m_client, &OAuth2Client::isAuthorizingChanged, this, &SignInPanel::refresh);
    connect(m_client, &OAuth2Client::browserUnavailable, this, &SignInPanel::refresh);
    refresh();
}

void SignInPanel::copyAddress()
{
    const QUrl address = m_client->signInAddress();
    if (!address.isEmpty())
        QGuiApplication::clipboard()->setText(address.toString(QUrl::FullyEncoded));
}

void SignInPanel::cancel()
{
    m_client->abortAuthorization();
}

void SignInPanel::refresh()
{
    const QUrl address = m_client->signInAddress();
    const bool waiting = m_client->isAuthorizing() && !address.isEmpty();
    const bool byHand = waiting && !m_client->browserOpened();
    m_message->setText(byHand ? tr("Ledgerly could not open a web browser. Open this address in one to sign in to "
                                   "%1:")
                                    .arg(m_service)
                              : tr("Sign in to %1 in your web browser.").arg(m_service));
    m_address->setText(byHand ? address.toString(QUrl::FullyEncoded) : QString());
    m_address->setCursorPosition(0);
    m_address->setVisible(byHand);
    m_copy->setVisible(byHand);
    // Whoever moves the focus here lands on what is most likely wanted next.
    setFocusProxy(byHand ? static_cast<QWidget*>(m_copy) : m_cancel);
    setVisible(waiting);
}

} // namespace ledgerly
