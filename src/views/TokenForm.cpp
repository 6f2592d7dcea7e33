#include "views/TokenForm.h"

#include "core/GuiThread.h"
#include "integrations/Integration.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgerly {

TokenForm::TokenForm(Integration* integration, QWidget* parent)
    : QWidget(parent)
    , m_integration(integration)
    , m_token(new QLineEdit(this))
    , m_problem(new QLabel(this))
    , m_connect(new QPushButton(tr("Connect"), this))
    , m_cancel(new QPushButton(tr("Cancel"), this))
{
    const QString name = integration->name();
    setObjectName(QStringLiteral("tokenForm"));
    setAccessibleName(tr("Connect %1 with a token").arg(name));
    auto* steps = new QLabel(integration->tokenSteps(), this);
    steps->setObjectName(QStringLiteral("tokenSteps"));
    steps->setTextFormat(Qt::PlainText);
    steps->setWordWrap(true);
    steps->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_token->setObjectName(QStringLiteral("tokenField"));
    m_token->setAccessibleName(tr("%1 user token").arg(name));
    m_token->setEchoMode(QLineEdit::Password);
    m_token->setPlaceholderText(QStringLiteral("xoxp-…"));
    m_problem->setObjectName(QStringLiteral("tokenProblem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->hide();
    m_connect->setObjectName(QStringLiteral("tokenConnectButton"));
    m_connect->setAccessibleName(tr("Connect %1 with this token").arg(name));
    m_cancel->setObjectName(QStringLiteral("tokenCancelButton"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(steps);
    layout->addWidget(m_token);
    layout->addWidget(m_problem);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_connect);
    layout->addLayout(buttons);
    setFocusProxy(m_token);

    connect(m_token, &QLineEdit::returnPressed, this, &TokenForm::connectToken);
    connect(m_connect, &QPushButton::clicked, this, &TokenForm::connectToken);
    connect(m_cancel, &QPushButton::clicked, this, &TokenForm::cancelled);
}

void TokenForm::connectToken()
{
    if (m_checking || m_token->text().trimmed().isEmpty())
        return;
    m_checking = true;
    m_connect->setEnabled(false);
    m_problem->setText(tr("Checking the token with %1…").arg(m_integration->name()));
    m_problem->show();
    QPointer<TokenForm> self(this);
    m_integration->connectWithToken(m_token->text()).observe([self](Result<QString> account) {
        GuiThread::async([self, account] {
            if (!self)
                return;
            self->m_checking = false;
            self->m_connect->setEnabled(true);
            if (account.isFailure()) {
                self->m_problem->setText(account.error().message());
                self->m_token->setFocus(Qt::OtherFocusReason);
                self->m_token->selectAll();
                return;
            }
            self->m_token->clear();
            Q_EMIT self->connected(account.value());
        });
    });
}

void TokenForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT cancelled();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TokenForm::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    m_token->setFocus(event->reason());
}

} // namespace ledgerly
