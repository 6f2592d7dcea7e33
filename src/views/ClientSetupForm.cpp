#include "views/ClientSetupForm.h"

#include "integrations/Integration.h"
#include "platform/oauth2/ClientSecretStore.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgerly {

ClientSetupForm::ClientSetupForm(Integration* integration, QWidget* parent)
    : QWidget(parent)
    , m_integration(integration)
    , m_problem(new QLabel(this))
    , m_save(new QPushButton(tr("Save"), this))
    , m_cancel(new QPushButton(tr("Cancel"), this))
{
    Q_ASSERT(integration);
    const QString name = integration->name();
    setObjectName(QStringLiteral("clientSetupForm"));
    setAccessibleName(tr("Set up %1").arg(name));

    auto* steps = new QLabel(integration->setupSteps(), this);
    steps->setObjectName(QStringLiteral("setupSteps"));
    steps->setTextFormat(Qt::PlainText);
    steps->setWordWrap(true);
    // The callback address is to be copied into the service's form.
    steps->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* fields = new QFormLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    const ClientConfig current = ClientConfig::load();
    for (const QString& key : integration->clientKeys()) {
        // "GitHub Client Secret" is labelled "Client secret".
        const bool secret = key.endsWith(QLatin1String(" Secret"));
        QString label = key.mid(name.size() + 1);
        label.replace(QLatin1String(" Secret"), QLatin1String(" secret"));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(secret ? QStringLiteral("clientSecretField") : QStringLiteral("clientIdField"));
        edit->setAccessibleName(tr("%1 %2").arg(name, label));
        if (secret)
            edit->setEchoMode(QLineEdit::Password);
        else
            edit->setText(current.string(key).value_or(QString())); // an ID is no secret: what is there stays
        fields->addRow(label + QLatin1Char(':'), edit);
        m_fields << Field{key, edit};
        connect(edit, &QLineEdit::returnPressed, this, &ClientSetupForm::save);
    }

    m_problem->setObjectName(QStringLiteral("setupProblem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->hide();
    m_save->setObjectName(QStringLiteral("saveSetup"));
    m_save->setAccessibleName(tr("Save the %1 client").arg(name));
    m_cancel->setObjectName(QStringLiteral("cancelSetup"));
    m_cancel->setAccessibleName(tr("Cancel setting up %1").arg(name));
    for (QPushButton* button : {m_save, m_cancel})
        button->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    column->addWidget(steps);
    column->addLayout(fields);
    column->addWidget(m_problem);
    column->addLayout(buttons);

    connect(m_save, &QPushButton::clicked, this, &ClientSetupForm::save);
    connect(m_cancel, &QPushButton::clicked, this, &ClientSetupForm::cancelled);
    if (!m_fields.isEmpty())
        setFocusProxy(m_fields.first().edit);
}

void ClientSetupForm::save()
{
    // Return in a field while the keyring has not answered yet saves nothing twice.
    if (!m_save->isEnabled())
        return;
    QMap<QString, QString> values;
    std::optional<Field> secret;
    for (const Field& field : std::as_const(m_fields)) {
        // Pasted values often carry a space or a line end.
        const QString value = field.edit->text().trimmed();
        if (value.isEmpty()) {
            showProblem(tr("Fill in every field."));
            field.edit->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (field.edit->echoMode() == QLineEdit::Password)
            secret = field;
        else
            values.insert(field.key, value);
    }
    if (!secret) {
        writeInfo(values, {});
        return;
    }
    // The secret goes to the keyring, never into the file; the file is written only once the keyring took it.
    m_save->setEnabled(false);
    QPointer<ClientSetupForm> form(this);
    const QString key = secret->key;
    m_integration->clientSecrets().writeSecret(
        key, secret->edit->text().trimmed(), [form, values, key](Result<void> written) {
            if (!form)
                return;
            form->m_save->setEnabled(true);
            if (written.isFailure()) {
                form->showProblem(tr("The keyring did not keep the client secret (%1). Start a keyring such as "
                                     "GNOME Keyring or KWallet and save again.")
                                      .arg(written.error().message()));
                return;
            }
            // A secret the user once put into the file by hand would hide the new one.
            form->writeInfo(values, {key});
        });
}

void ClientSetupForm::writeInfo(const QMap<QString, QString>& values, const QStringList& dropped)
{
    const Result<ClientConfig> written = ClientConfig::saveUserValues(values, dropped);
    if (written.isFailure()) {
        showProblem(written.error().message());
        return;
    }
    m_problem->hide();
    Q_EMIT saved(written.value());
}

void ClientSetupForm::showProblem(const QString& problem)
{
    m_problem->setText(problem);
    m_problem->show();
}

void ClientSetupForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT cancelled();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace ledgerly
